// Drawing offsets of one image or of a range, written in place.
#include "ops/ops.h"

namespace {

// A whole number as the offset dialog reads it in the modes that set values.
int32_t ReadWholeNumber(const std::string& text) {
  int32_t v;
  if (!TryStrToInt(text, v)) throw SelvaneError("'" + text + "' is not a valid integer value");
  return v;
}

}  // namespace

TOffsetResult EditOffsets(TWMImages& lib, const TOffsetOptions& opt,
                          const TProgressFn& progress) {
  TOffsetResult r;
  if (!lib.Validated()) {
    r.Message = opsmsg::kLocked;
    return r;
  }
  switch (opt.Mode) {
    case omSingle: {
      const int32_t x = ReadWholeNumber(opt.XText);
      const int32_t y = ReadWholeNumber(opt.YText);
      lib.SetPos(opt.Index, x, y);
      r.Changed = 1;
      r.Message = opsmsg::kOffsetOk;
      return r;
    }
    case omSetRange: {
      const int32_t x = ReadWholeNumber(opt.XText);
      const int32_t y = ReadWholeNumber(opt.YText);
      const int total = opt.EndIndex >= opt.StartIndex ? opt.EndIndex - opt.StartIndex + 1 : 0;
      for (int32_t i = opt.StartIndex; i <= opt.EndIndex; ++i) {
        // The library raises its out-of-range error for an index past the
        // last image; the images before it stay set.
        lib.SetPos(i, x, y);
        ++r.Changed;
        if (progress && !progress(i - opt.StartIndex + 1, total)) break;
      }
      r.Message = opsmsg::kOffsetRangeOk;
      return r;
    }
    case omAddRange: {
      const int32_t dx = StrToIntDef(opt.XText);
      const int32_t dy = StrToIntDef(opt.YText);
      const int total = opt.EndIndex >= opt.StartIndex ? opt.EndIndex - opt.StartIndex + 1 : 0;
      for (int32_t i = opt.StartIndex; i <= opt.EndIndex; ++i) {
        int32_t w, h, x, y;
        if (lib.GetImgSize(i, w, h, x, y)) {
          // The sum wraps like the stored 16-bit value does.
          lib.SetPos(i, static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(dx)),
                     static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(dy)));
          ++r.Changed;
        }
        if (progress && !progress(i - opt.StartIndex + 1, total)) break;
      }
      r.Message = opsmsg::kOffsetRangeOk;
      return r;
    }
  }
  return r;
}
