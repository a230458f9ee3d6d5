// Decoding every image of a library to find the damaged ones.
#include <algorithm>
#include <cstring>

#include "core/fileio.h"
#include "ops/verify.h"

TVerifyResult VerifyImages(TWMImages& lib, const TProgressFn& progress) {
  TVerifyResult r;
  const int32_t n = lib.ImageCount();
  const std::vector<int32_t>& index = lib.IndexList();
  const int64_t fileSize = FileSizeOf(lib.FileName());
  const int64_t stored = lib.StoredIndexEntries();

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
        const int64_t end = lib.RecordDataEnd(entry);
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
