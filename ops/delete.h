#pragma once
// Deleting, blanking and marking a range of images.
#include <cstdint>
#include <string>

#include "core/wmimages.h"

enum TDeleteMode { dmDelete = 0, dmFill = 1, dmMiniClient = 2 };
struct TDeleteOptions {
  int32_t StartIndex = 0;
  int32_t EndIndex = 0;
  TDeleteMode Mode = dmDelete;
};
struct TDeleteResult {
  bool Called = false;  // the range was valid after clamping
  bool Ok = false;
  int32_t Start = 0;  // the clamped range
  int32_t End = 0;
  std::string Message;  // empty when nothing was called
};
// Clamping of the delete dialog: s >= 0, e <= N-1, s <= N-1, s <= e.
void ClampDeleteRange(int32_t N, int32_t& s, int32_t& e);
TDeleteResult DeleteImages(TWMImages& lib, const TDeleteOptions& opt);
