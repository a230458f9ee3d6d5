// Drawing offsets of one image or of a range, written in place.
#include <algorithm>

#include "ops/common.h"
#include "ops/offset.h"

namespace {

// A whole number as the offset dialog reads it in the modes that set values.
int32_t ReadWholeNumber(const std::string& text) {
  int32_t v;
  if (!TryStrToInt(text, v)) throw SelvaneError("'" + text + "' is not a valid integer value");
  return v;
}

}  // namespace

TOffsetResult EditOffsets(TWMImages& lib, const TOffsetOptions& opt, const TProgressFn& progress) {
  TOffsetResult r;
  if (!lib.Validated()) {
    r.Message = opsmsg::kLocked;
    return r;
  }
  // A read-only kind or file would take the values in memory only.
  if (!lib.Editing() || lib.OpenedReadOnly()) {
    r.Message = opsmsg::kOffsetReadOnly;
    return r;
  }
  if (opt.Mode != omSingle && opt.StartIndex > opt.EndIndex) {
    r.Message = opsmsg::kOffsetBadRange;
    return r;
  }
  // A range run that found nothing to change is no success.
  auto rangeMessage = [&r] {
    return r.Changed + r.Damaged > 0 ? opsmsg::kOffsetRangeOk : opsmsg::kOffsetNoImages;
  };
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
      // Every kind raises its out-of-range error for the index equal to the
      // image count and for a negative one (the images set before it stay
      // set), so the run is bounded by -1 and the image count.
      const int64_t first = std::max<int64_t>(opt.StartIndex, -1);
      const int64_t last = std::min<int64_t>(opt.EndIndex, lib.ImageCount());
      const int total =
          last >= first ? static_cast<int>(std::min<int64_t>(last - first + 1, INT32_MAX)) : 0;
      // One edit for the whole range: a crash leaves all or none of it.
      TUpdateGuard bracket(lib);
      for (int64_t i = first; i <= last; ++i) {
        try {
          lib.SetPos(static_cast<int32_t>(i), x, y);
          ++r.Changed;
        } catch (const SelvaneDamagedRecord&) {
          ++r.Damaged;
        }
        if (progress &&
            !progress(static_cast<int>(std::min<int64_t>(i - first + 1, INT32_MAX)), total))
          break;
      }
      bracket.Commit();
      r.Message = rangeMessage();
      return r;
    }
    case omAddRange: {
      const int32_t dx = StrToIntDef(opt.XText);
      const int32_t dy = StrToIntDef(opt.YText);
      // Indices outside the library are skipped (their size cannot be read),
      // so the run covers the images that exist.
      const int32_t first = std::max(opt.StartIndex, 0);
      const int32_t last = std::min(opt.EndIndex, lib.ImageCount() - 1);
      const int total = last >= first ? last - first + 1 : 0;
      TUpdateGuard bracket(lib);
      for (int32_t i = first; i <= last; ++i) {
        int32_t w, h, x, y;
        if (lib.GetImgSize(i, w, h, x, y)) {
          // The sum wraps like the stored 16-bit value does.
          try {
            lib.SetPos(i,
                       static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(dx)),
                       static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(dy)));
            ++r.Changed;
          } catch (const SelvaneDamagedRecord&) {
            ++r.Damaged;
          }
        }
        if (progress && !progress(i - first + 1, total)) break;
      }
      bracket.Commit();
      r.Message = rangeMessage();
      return r;
    }
  }
  return r;
}
