#pragma once
// Trimming the empty margins of one image or of every image.
#include <cstdint>
#include <string>

#include "core/wmimages.h"
#include "ops/common.h"

struct TFitResult {
  int Processed = 0;
  int64_t ElapsedMs = 0;
  bool Stopped = false;
  std::string Label;  // "用时: %d" after a run over all images
};
// "优化": one image; nothing when the index is outside the library.
TFitResult FitOne(TWMImages& lib, int32_t index);
// "全部优化": every image in one bracket. The progress callback gets
// (Value, ImageCount) after image Value was trimmed; FitProgressLabel gives
// the overlay text for it.
TFitResult FitAll(TWMImages& lib, const TProgressFn& progress = {});
std::string FitProgressLabel(int value, int count);  // "进度：%d/%d"
std::string FitElapsedLabel(int64_t ms);             // "用时: %d"
