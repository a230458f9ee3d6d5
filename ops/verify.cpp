// Decoding every image of a library to find the damaged ones.
#include <algorithm>
#include <cstring>

#include "core/fileio.h"
#include "formats/datapkg.h"
#include "formats/wzl.h"
#include "ops/ops.h"

namespace {

// Where the stored data of a record claims to end, when the kind tells it;
// -1 when not known.
int64_t RecordDataEnd(TWMImages& lib, int32_t position, TFileStream* wzlData) {
  if (auto* pkg = dynamic_cast<TWMPackageImages*>(&lib)) {
    if (!pkg->RecordFits(position)) return -1;
    const TPackImageInfo info = pkg->ReadImageInfoAt(position);
    if (info.GraphicType == gtRealPng) return -1;  // the PNG reader finds its end
    return int64_t{position} +
           pkgformat::InfoBlockSize(pkg->Format(), pkg->DataHeader().XVersion) + info.nSize;
  }
  if (wzlData) {
    TWZLImageInfo info{};
    if (wzlData->ReadAt(position, &info, sizeof info) != sizeof info) return -1;
    return int64_t{position} + int64_t{sizeof info} + info.m_Len;
  }
  return -1;
}

// How many leading index entries the library's files hold. The readers take
// the entries a cut-off index file no longer holds as empty images, so the
// images behind them are lost without an error.
int64_t StoredIndexEntries(TWMImages& lib) {
  const int64_t count = lib.ImageCount();
  if (auto* pkg = dynamic_cast<TWMPackageImages*>(&lib)) {
    const int64_t pos = pkg->DataHeader().IndexOffSet;
    if (pos == pkg->Format().HeaderBlockSize) return count;  // no index stored: all empty
    const int64_t size = FileSizeOf(lib.FileName());
    if (pos < 0 || size < pos) return 0;
    return std::min(count, (size - pos) / 4);
  }
  if (auto* wzl = dynamic_cast<TWZLImages*>(&lib)) {
    const std::string idx = wzl->IndexFileName();
    const int64_t size = idx.empty() ? -1 : FileSizeOf(idx);
    if (size < int64_t{sizeof(TWZLIndexHeader)}) return 0;
    return std::min(count, (size - int64_t{sizeof(TWZLIndexHeader)}) / 4);
  }
  return std::min<int64_t>(count, static_cast<int64_t>(lib.IndexList().size()));
}

}  // namespace

TVerifyResult VerifyImages(TWMImages& lib, const TProgressFn& progress) {
  TVerifyResult r;
  const int32_t n = lib.ImageCount();
  const std::vector<int32_t>& index = lib.IndexList();
  const int64_t fileSize = FileSizeOf(lib.FileName());
  std::unique_ptr<TFileStream> wzlData;
  if (dynamic_cast<TWZLImages*>(&lib))
    wzlData = std::make_unique<TFileStream>(lib.FileName(), TFileStream::fmOpenRead);

  const int64_t stored = StoredIndexEntries(lib);

  r.InterruptedEdit = lib.InterruptedEdit();
  for (int32_t i = 0; i < n; ++i) {
    ++r.Checked;
    const int32_t entry = static_cast<size_t>(i) < index.size() ? index[i] : 0;
    if (i >= stored) {
      // Every image from here on lacks its entry: one run, not one line each
      // (a damaged header may claim millions).
      r.Damaged.push_back({i, "the index ends before the entries of these images", n - 1});
      r.Checked = n;
      if (progress) progress(n, n);
      break;
    }
    if (entry >= 1) {
      std::string problem;
      try {
        int32_t w = 0, h = 0, px = 0, py = 0;
        lib.GetImgSize(i, w, h, px, py);
        const int64_t end = RecordDataEnd(lib, entry, wzlData.get());
        std::shared_ptr<const TGraphic> g = lib.GetGraphic(i);
        if (entry >= fileSize) {
          problem = "record position " + std::to_string(entry) + " lies beyond the end of the file";
        } else if (end > fileSize) {
          problem = "image data runs past the end of the file";
        } else if (w > 0 && h > 0) {
          if (!g)
            problem = "no picture could be decoded";
          else if (g->Width() != w || g->Height() != h)
            problem = "decoded picture is " + std::to_string(g->Width()) + "x" +
                      std::to_string(g->Height()) + ", record says " + std::to_string(w) + "x" +
                      std::to_string(h);
          else
            ++r.Pictures;
        }
      } catch (const std::exception& ex) {
        problem = ex.what();
        if (problem.empty()) problem = "decoding failed";
      }
      lib.FreeBitmap(i);
      if (!problem.empty()) r.Damaged.push_back({i, problem});
    }
    if (progress && !progress(i + 1, n)) {
      r.Stopped = i + 1 < n;
      break;
    }
  }
  return r;
}
