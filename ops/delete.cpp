// Deleting, blanking and marking a range of images, in one library call.
#include "ops/delete.h"
#include "ops/common.h"

void ClampDeleteRange(int32_t N, int32_t& s, int32_t& e) {
  if (s < 0) s = 0;
  if (e > N - 1) e = N - 1;
  if (s > N - 1) s = N - 1;
  if (s > e) s = e;
}

TDeleteResult DeleteImages(TWMImages& lib, const TDeleteOptions& opt) {
  TDeleteResult r;
  if (!lib.Validated()) {
    r.Message = opsmsg::kLocked;
    return r;
  }
  const int32_t N = lib.ImageCount();
  int32_t s = opt.StartIndex, e = opt.EndIndex;
  ClampDeleteRange(N, s, e);
  r.Start = s;
  r.End = e;
  if (!(e >= s && s >= 0 && e < N)) return r;

  r.Called = true;
  TUpdateGuard bracket(lib);
  switch (opt.Mode) {
    case dmFill: r.Ok = lib.Fill(s, e); break;
    case dmMiniClient: r.Ok = lib.FillMiniClient(s, e); break;
    case dmDelete:
    default: r.Ok = lib.Delete(s, e); break;
  }
  if (r.Ok) {
    bracket.Commit();
  } else {
    // The library refused: nothing is pending, so the file is left alone.
    bracket.Dismiss();
  }
  const bool mini = opt.Mode == dmMiniClient;
  if (r.Ok)
    r.Message = mini ? opsmsg::kMiniOk : opsmsg::kDeleteOk;
  else
    r.Message = mini ? opsmsg::kMiniFailed : opsmsg::kDeleteFailed;
  return r;
}
