#pragma once
// Copying every image of one library into another.
#include "core/wmimages.h"
#include "ops/common.h"

struct TConvertResult {
  int Images = 0;
  int Pictures = 0;
  int Empties = 0;
  int MiniMarkers = 0;
  int Widened = 0;  // 8-bit pictures with their own palette stored at 24 bits
  bool Stopped = false;
};
// Copies every image of src, in order, into dst (a new, open, writable
// library): offsets, picture kinds, empty images and -1 markers kept; every
// pixel keeps its colour.
TConvertResult ConvertImages(TWMImages& src, TWMImages& dst, const TProgressFn& progress = {});
