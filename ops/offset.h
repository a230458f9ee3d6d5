#pragma once
// Drawing offsets of one image or of a range.
#include <cstdint>
#include <string>

#include "core/wmimages.h"
#include "ops/common.h"

enum TOffsetMode { omSingle = 0, omSetRange = 1, omAddRange = 2 };
struct TOffsetOptions {
  TOffsetMode Mode = omSingle;
  int32_t Index = 0;       // mode 0
  int32_t StartIndex = 0;  // modes 1, 2
  int32_t EndIndex = 0;
  std::string XText = "0";
  std::string YText = "0";
};
struct TOffsetResult {
  int Changed = 0;
  int Damaged = 0;  // images of a range left unchanged: their records are damaged
  std::string Message;
};
// Modes 0 and 1 raise SelvaneError for a text that is not a whole number,
// before any offset is written; mode 2 reads such a text as 0. A library
// that cannot be written, a range whose start is past its end and a range
// without images change nothing and say so in Message.
TOffsetResult EditOffsets(TWMImages& lib, const TOffsetOptions& opt,
                          const TProgressFn& progress = {});
