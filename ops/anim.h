#pragma once
// Animations: a run of images written as an animated GIF (giflib) or an
// animated WebP (libwebp's animation encoder). Every frame is drawn at its
// drawing offset on one canvas that holds them all, so the sprite stays in
// place as it does in the game; transparency is kept (a bitmap's black is
// transparent).
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "core/wmimages.h"
#include "ops/common.h"

enum TAnimFormat { afGif = 0, afWebp = 1 };

struct TAnimOptions {
  std::string File;  // OUT.gif or OUT.webp
  TAnimFormat Format = afGif;
  // The images in the order they play; those outside the library or empty
  // give an empty (transparent) frame.
  std::vector<int32_t> Frames;
  int32_t DelayMs = 100;  // time of one frame
  double Scale = 1.0;     // zoom of the canvas, nearest neighbour
  bool Loop = true;       // false: the frames play once
};

struct TAnimResult {
  bool Refused = false;  // nothing written (see Message)
  bool Stopped = false;
  int Frames = 0;                    // frames written
  int Pictures = 0;                  // frames that hold a picture
  int32_t Width = 0, Height = 0;     // the canvas, scaled
  int32_t OriginX = 0, OriginY = 0;  // where offset (0, 0) lies on the unscaled canvas
  std::string Message;
};

// The format a file name asks for: .gif or .webp in any letter case; false
// for any other name.
bool AnimFormatOf(const std::string& file, TAnimFormat& format);

// The frames of a run: Start, Start + 1, ..., Start + Count - 1.
std::vector<int32_t> AnimRun(int32_t Start, int32_t Count);

// The frames placed on their common canvas, unscaled, as straight ARGB32.
struct TAnimCanvas {
  std::vector<QImage> Frames;
  int32_t OriginX = 0, OriginY = 0;  // where offset (0, 0) lies on the canvas
  int Pictures = 0;                  // frames that hold a picture
  bool Stopped = false;
};
TAnimCanvas AnimCanvasFrames(TWMImages& lib, const std::vector<int32_t>& frames,
                             const TProgressFn& progress = {});

TAnimResult WriteAnimation(TWMImages& lib, const TAnimOptions& opt,
                           const TProgressFn& progress = {});
