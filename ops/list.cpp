/*
 * Calls `each` for a run of images clipped to the library, in index order and on the calling
 * thread. When the library hands back no raw block for the first chunk, each image is asked
 * through GetImgSize one at a time. Otherwise blocks of up to `chunk` records are read here and
 * decoded as TOrderedWork jobs, and reading stays ahead of decoding only while the queue has room.
 */
#include "ops/list.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "ops/workers.h"

void ListImages(TWMImages& lib, int32_t first, int32_t last, const TListFn& each, int32_t chunk) {
  first = std::max(first, 0);
  last = std::min(last, lib.ImageCount() - 1);
  chunk = std::max(chunk, 1);
  if (first > last) return;

  // This first read decides the path: for first 10, last 2000 and chunk 1024 it covers images 10
  // to 1033.
  std::unique_ptr<TRawSizes> head = lib.ReadRawSizes(first, std::min(chunk, last - first + 1));
  if (!head) {
    for (int32_t i = first; i <= last; ++i) {
      TRawPicture::TFacts f;
      lib.GetImgSize(i, f.Width, f.Height, f.X, f.Y, f.Kind);
      each(i, f);
    }
    return;
  }

  // Each job decodes one chunk; the results come back in order.
  TOrderedWork<std::vector<TRawPicture::TFacts>> work(WorkerCount(), 1);
  auto push = [&work](std::unique_ptr<TRawSizes> raw) {
    work.Push([raw = std::shared_ptr<const TRawSizes>(std::move(raw))] { return raw->Decode(); });
  };
  push(std::move(head));
  int32_t read = std::min(chunk, last - first + 1);  // images read so far
  int32_t index = first;
  while (index <= last) {
    while (first + read <= last && work.HasRoom()) {
      const int32_t count = std::min(chunk, last - (first + read) + 1);
      std::unique_ptr<TRawSizes> raw = lib.ReadRawSizes(first + read, count);
      if (!raw) throw std::logic_error("a library stopped reading records in runs");
      push(std::move(raw));
      read += count;
    }
    for (const TRawPicture::TFacts& f : work.Next()) each(index++, f);
  }
}
