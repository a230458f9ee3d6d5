// Trimming the empty margins of one image or of every image.
#include <chrono>
#include <cstdio>

#include "ops/common.h"
#include "ops/fit.h"

std::string FitProgressLabel(int value, int count) {
  return opsmsg::Filled(opsmsg::kFitProgress, {value, count});
}

std::string FitElapsedLabel(int64_t ms) { return opsmsg::Filled(opsmsg::kFitElapsed, {ms}); }

TFitResult FitOne(TWMImages& lib, int32_t index) {
  TFitResult r;
  // A locked library or an out-of-range index returns Processed 0, and no bracket is opened.
  if (!lib.Validated()) return r;
  if (index < 0 || index >= lib.ImageCount()) return r;
  // If FitBitmap throws, the guard's destructor still ends the bracket.
  TUpdateGuard bracket(lib);
  lib.FitBitmap(index);
  bracket.Commit();
  r.Processed = 1;
  return r;
}

TFitResult FitAll(TWMImages& lib, const TProgressFn& progress) {
  TFitResult r;
  if (!lib.Validated()) return r;
  const auto t0 = std::chrono::steady_clock::now();
  {
    TUpdateGuard bracket(lib);
    // The count is fixed before the loop; only the progress total is read again at each step.
    const int32_t n = lib.ImageCount();
    for (int32_t value = 0; value < n; ++value) {
      lib.FitBitmap(value);
      ++r.Processed;
      // The progress callback receives the 0-based index of the image just trimmed, so the first
      // call is (0, n) and the last is (n-1, n).
      if (progress && !progress(value, lib.ImageCount())) {
        // A stop at the last image is not reported as a stop.
        r.Stopped = value + 1 < n;
        break;
      }
    }
    // The time shown is that of the trimming; the rebuild of EndUpdate follows.
    r.ElapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    r.Label = FitElapsedLabel(r.ElapsedMs);
    bracket.Commit();
  }
  return r;
}
