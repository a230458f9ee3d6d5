// Decoding every image of a library to find the damaged ones.
#include <algorithm>
#include <cstring>

#include "core/fileio.h"
#include "ops/verify.h"
#include "ops/workers.h"

namespace {

// What the check of one image found.
struct TImageCheck {
  bool Picture = false;
  std::string Problem;
};

std::string ProblemOf(const std::exception& ex) {
  std::string problem = ex.what();
  return problem.empty() ? "decoding failed" : problem;
}

// The decoding half of the check of one image (runs on a worker).
TImageCheck CheckDecoded(const TRawPicture* raw, int32_t entry, int64_t end, int64_t fileSize,
                         int32_t w, int32_t h) {
  TImageCheck c;
  try {
    std::shared_ptr<const TGraphic> g = raw ? raw->Decode() : nullptr;
    if (entry >= fileSize) {
      c.Problem = "record position " + std::to_string(entry) + " lies beyond the end of the file";
    } else if (end > fileSize) {
      c.Problem = "image data runs past the end of the file";
    } else if (w > 0 && h > 0) {
      if (!g)
        c.Problem = "no picture could be decoded";
      else if (g->Width() != w || g->Height() != h)
        c.Problem = "decoded picture is " + std::to_string(g->Width()) + "x" +
                    std::to_string(g->Height()) + ", record says " + std::to_string(w) + "x" +
                    std::to_string(h);
      else
        c.Picture = true;
    }
  } catch (const std::exception& ex) {
    c.Problem = ProblemOf(ex);
  }
  return c;
}

}  // namespace

TVerifyResult VerifyImages(TWMImages& lib, const TProgressFn& progress) {
  TVerifyResult r;
  const int32_t n = lib.ImageCount();
  const std::vector<int32_t>& index = lib.IndexList();
  const int64_t fileSize = FileSizeOf(lib.FileName());
  const int64_t stored = lib.StoredIndexEntries();
  r.InterruptedEdit = lib.InterruptedEdit();

  // The records are read here and decoded on the workers; the results are
  // taken in index order, so the report is that of a single thread.
  TOrderedWork<TImageCheck> work;
  const int32_t readable = static_cast<int32_t>(std::min<int64_t>(n, std::max<int64_t>(stored, 0)));
  int32_t read = 0;
  auto readNext = [&] {
    const int32_t i = read++;
    const int32_t entry = static_cast<size_t>(i) < index.size() ? index[i] : 0;
    if (entry < 1) {
      work.PushReady({});
      return;
    }
    TRawPicture::TFacts facts;
    std::shared_ptr<TRawPicture> raw;
    try {
      raw = lib.ReadRawImage(i, facts, true);
    } catch (const std::exception& ex) {
      lib.FreeBitmap(i);
      work.PushReady({false, ProblemOf(ex)});
      return;
    }
    lib.FreeBitmap(i);
    work.Push([raw, entry, facts, fileSize] {
      return CheckDecoded(raw.get(), entry, facts.DataEnd, fileSize, facts.Width, facts.Height);
    });
  };

  for (int32_t i = 0; i < n; ++i) {
    ++r.Checked;
    if (i >= stored) {
      // Every image from here on lacks its entry: one run, not one line each
      // (a damaged header may claim millions).
      r.Damaged.push_back({i, "the index ends before the entries of these images", n - 1});
      r.Checked = n;
      if (progress) progress(n, n);
      break;
    }
    while (read < readable && (work.Empty() || work.HasRoom())) readNext();
    const TImageCheck c = work.Next();
    if (c.Picture) ++r.Pictures;
    if (!c.Problem.empty()) r.Damaged.push_back({i, c.Problem});
    if (progress && !progress(i + 1, n)) {
      r.Stopped = i + 1 < n;
      break;
    }
  }
  return r;
}
