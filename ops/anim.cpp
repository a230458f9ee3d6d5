// Animated GIF (giflib) and animated WebP (libwebp's animation encoder) of a
// run of images placed by their drawing offsets.
#include "ops/anim.h"

#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <QByteArray>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "core/fileio.h"
#include "ops/rgba.h"

namespace {

// WebP holds at most 16383 pixels a side (GIF 65535); one limit for both.
constexpr int32_t kMaxCanvasSide = 16383;
// Every frame is held until the file is written.
constexpr int64_t kMaxFramesBytes = int64_t(1) << 30;

// GIF knows one level of transparency: a pixel at least half opaque is drawn.
bool Opaque(QRgb c) { return qAlpha(c) >= 128; }

// giflib's output callback: UserData is the QByteArray that EncodeGif hands to EGifOpen, so every
// chunk giflib emits is appended there, and returning len reports the whole chunk as written.
int GifWrite(GifFileType* gif, const GifByteType* data, int len) {
  static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), len);
  return len;
}

// Turns a giflib error code into a SelvaneError naming the step that failed; it never returns, so
// callers need no code after it.
[[noreturn]] void GifFail(const char* what, int code) {
  throw SelvaneError(std::string("Cannot write the GIF (") + what + "): " + GifErrorString(code));
}

// The colours of the GIF: the frames' own colours when they are 255 or fewer
// (exact), else 255 colours chosen by giflib's median cut. Index 255 is the
// transparent one. `indices` gets one index per pixel of every frame.
void GifPalette(const std::vector<QImage>& frames, GifColorType (&map)[256],
                std::vector<GifByteType>& indices) {
  // AnimCanvasFrames gives every frame the same W x H canvas, so the first frame's size holds for
  // all. Because indices starts as all 255, transparent pixels need no later pass.
  const size_t per = size_t(frames.front().width()) * size_t(frames.front().height());
  indices.assign(per * frames.size(), 255);
  std::memset(map, 0, sizeof map);
  // Maps a 24-bit RGB value to its palette slot; slots are given in order of first appearance, 0
  // upward.
  std::unordered_map<uint32_t, int> seen;
  bool many = false;
  for (const QImage& f : frames) {
    const QRgb* p = reinterpret_cast<const QRgb*>(f.constBits());
    for (size_t i = 0; i < per && !many; ++i) {
      if (!Opaque(p[i])) continue;
      // Alpha is dropped, so two opaque enough pixels that differ only in alpha share one entry.
      const uint32_t rgb = p[i] & 0xFFFFFFu;
      if (seen.count(rgb)) continue;
      // A 256th distinct colour would need slot 255, which is kept for transparency, so the exact
      // palette gives up and median cut takes over.
      if (seen.size() == 255) {
        many = true;
        break;
      }
      const int k = static_cast<int>(seen.size());
      seen.emplace(rgb, k);
      map[k] = {static_cast<GifByteType>(qRed(rgb)), static_cast<GifByteType>(qGreen(rgb)),
                static_cast<GifByteType>(qBlue(rgb))};
    }
  }
  // Exact path: every opaque colour was entered in seen by the pass above, so seen[] here always
  // finds an existing slot and never adds one.
  if (!many) {
    for (size_t n = 0; n < frames.size(); ++n) {
      const QRgb* p = reinterpret_cast<const QRgb*>(frames[n].constBits());
      for (size_t i = 0; i < per; ++i)
        if (Opaque(p[i])) indices[n * per + i] = static_cast<GifByteType>(seen[p[i] & 0xFFFFFFu]);
    }
    return;
  }
  // Median cut path: only the opaque pixels are collected, as three parallel channel arrays, and
  // where keeps each pixel's position in indices so the results can be put back.
  std::vector<GifByteType> r, g, b;
  std::vector<size_t> where;
  for (size_t n = 0; n < frames.size(); ++n) {
    const QRgb* p = reinterpret_cast<const QRgb*>(frames[n].constBits());
    for (size_t i = 0; i < per; ++i) {
      if (!Opaque(p[i])) continue;
      r.push_back(static_cast<GifByteType>(qRed(p[i])));
      g.push_back(static_cast<GifByteType>(qGreen(p[i])));
      b.push_back(static_cast<GifByteType>(qBlue(p[i])));
      where.push_back(n * per + i);
    }
  }
  // The count is passed to giflib as an unsigned width with a height of 1, so it must fit in
  // unsigned.
  if (where.size() > UINT_MAX) throw SelvaneError("Too many pixels for one GIF");
  std::vector<GifByteType> out(where.size());
  GifColorType chosen[256];
  // In and out: 255 colours are asked for; the copy below takes at most 255 entries whatever size
  // comes back.
  int size = 255;
  if (GifQuantizeBuffer(static_cast<unsigned>(where.size()), 1, &size, r.data(), g.data(), b.data(),
                        out.data(), chosen) != GIF_OK)
    throw SelvaneError("Cannot choose the colours of the GIF");
  for (int k = 0; k < size && k < 255; ++k) map[k] = chosen[k];
  // Clamping to 254 keeps any opaque pixel off the transparent index 255.
  for (size_t j = 0; j < where.size(); ++j) indices[where[j]] = std::min<GifByteType>(out[j], 254);
}

// Builds the palette and index buffer first, then writes through giflib into a QByteArray: the
// screen descriptor, the optional loop block, and for each frame a graphics control extension, a
// full-canvas image descriptor and its rows.
QByteArray EncodeGif(const std::vector<QImage>& frames, int32_t delayMs, bool loop) {
  GifColorType colours[256];
  std::vector<GifByteType> indices;
  GifPalette(frames, colours, indices);
  const int W = frames.front().width(), H = frames.front().height();
  const size_t per = size_t(W) * size_t(H);
  // The colour map is freed when this function leaves, whether by return or by throw.
  std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(GifMakeMapObject(256, colours),
                                                                 GifFreeMapObject);
  if (!map) throw std::bad_alloc();

  QByteArray out;
  int err = 0;
  // When EGifOpen fails it returns null and leaves its error code in err.
  GifFileType* gif = EGifOpen(&out, GifWrite, &err);
  if (!gif) GifFail("open", err);
  // EGifCloseFile frees the file object on every path.
  auto fail = [gif](const char* what) {
    // The code is read before EGifCloseFile, because closing frees gif.
    const int code = gif->Error;
    int ignored = 0;
    EGifCloseFile(gif, &ignored);
    GifFail(what, code);
  };
  // true asks for GIF89a, the version that carries the graphics control and application extensions
  // written below.
  EGifSetGifVersion(gif, true);
  // The transparent index 255 is the background too.
  if (EGifPutScreenDesc(gif, W, H, 8, 255, map.get()) == GIF_ERROR) fail("header");
  if (loop) {
    // The NETSCAPE2.0 block: repeat for ever (count 0).
    static const GifByteType kApp[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // Byte 1 marks the loop sub-block; the next two bytes hold the repeat count, low byte first.
    static const GifByteType kLoop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, sizeof kApp, kApp) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, sizeof kLoop, kLoop) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif) == GIF_ERROR)
      fail("loop block");
  }
  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSE_BACKGROUND;  // each frame replaces the last one
  gcb.UserInputFlag = false;
  // GIF delays are in hundredths of a second: 100 ms gives 10, 15 ms gives 1.5 rounded to 2, and 4
  // ms gives 0, raised to the minimum of 1.
  gcb.DelayTime = std::max(1, static_cast<int>(std::lround(delayMs / 10.0)));
  gcb.TransparentColor = 255;
  GifByteType control[4];
  // Every frame shares one delay and one disposal, so these control bytes are built once and
  // written before each frame.
  const size_t controlLen = EGifGCBToExtension(&gcb, control);
  for (size_t n = 0; n < frames.size(); ++n) {
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(controlLen), control) ==
            GIF_ERROR ||
        EGifPutImageDesc(gif, 0, 0, W, H, false, nullptr) == GIF_ERROR)
      fail("frame");
    // Frame n's indices start at n * per, and its row y at y * W within that.
    for (int y = 0; y < H; ++y)
      if (EGifPutLine(gif, indices.data() + n * per + size_t(y) * size_t(W), W) == GIF_ERROR)
        fail("frame");
  }
  // Closing flushes the last data and frees gif; on failure err holds the code.
  if (EGifCloseFile(gif, &err) == GIF_ERROR) GifFail("end", err);
  return out;
}

// Feeds each frame to libwebp's animation encoder as an ARGB picture stamped with its start time,
// then adds an end marker and assembles the file in memory.
QByteArray EncodeWebp(const std::vector<QImage>& frames, int32_t delayMs, bool loop) {
  const int W = frames.front().width(), H = frames.front().height();
  WebPAnimEncoderOptions eopt;
  if (!WebPAnimEncoderOptionsInit(&eopt)) throw SelvaneError("libwebp: version mismatch");
  // A loop count of 0 plays for ever and 1 plays once.
  eopt.anim_params.loop_count = loop ? 0 : 1;
  eopt.anim_params.bgcolor = 0;  // transparent
  WebPAnimEncoder* enc = WebPAnimEncoderNew(W, H, &eopt);
  if (!enc) throw SelvaneError("libwebp: cannot start an animation");
  // From here on, the encoder is deleted on every exit, including the throws below.
  struct Closer {
    WebPAnimEncoder* e;
    ~Closer() { WebPAnimEncoderDelete(e); }
  } closer{enc};
  WebPConfig cfg;
  if (!WebPConfigInit(&cfg)) throw SelvaneError("libwebp: version mismatch");
  cfg.lossless = 1;  // sprites keep every pixel
  // exact keeps the RGB values under fully transparent pixels instead of letting the encoder
  // change them.
  cfg.exact = 1;
  int timestamp = 0;
  for (const QImage& f : frames) {
    WebPPicture pic;
    if (!WebPPictureInit(&pic)) throw SelvaneError("libwebp: version mismatch");
    pic.use_argb = 1;
    pic.width = W;
    pic.height = H;
    // The allocated picture's stride may be wider than W, so the rows are copied one at a time.
    if (!WebPPictureAlloc(&pic)) throw std::bad_alloc();
    // QImage::Format_ARGB32 holds one 0xAARRGGBB word per pixel, as WebP's
    // ARGB picture does.
    for (int y = 0; y < H; ++y)
      std::memcpy(pic.argb + size_t(y) * size_t(pic.argb_stride), f.constScanLine(y),
                  size_t(W) * 4);
    const int ok = WebPAnimEncoderAdd(enc, &pic, timestamp, &cfg);
    // The picture is freed before ok is checked, so a failed add does not leak it.
    WebPPictureFree(&pic);
    if (!ok)
      throw SelvaneError(std::string("Cannot write the WebP: ") + WebPAnimEncoderGetError(enc));
    // Timestamps are in ms: with three frames at 100 ms they start at 0, 100 and 200, and the end
    // marker falls at 300.
    timestamp += delayMs;
  }
  // A null frame at the final timestamp sets how long the last frame lasts.
  if (!WebPAnimEncoderAdd(enc, nullptr, timestamp, nullptr))
    throw SelvaneError(std::string("Cannot write the WebP: ") + WebPAnimEncoderGetError(enc));
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAssemble(enc, &data))
    throw SelvaneError(std::string("Cannot write the WebP: ") + WebPAnimEncoderGetError(enc));
  // The bytes are copied into the QByteArray before WebPDataClear releases libwebp's buffer.
  QByteArray out(reinterpret_cast<const char*>(data.bytes), static_cast<qsizetype>(data.size));
  WebPDataClear(&data);
  return out;
}

}  // namespace

// The extension is compared in upper case: "walk.Gif" gives ".GIF" and so afGif. On false, format
// is left as it was.
bool AnimFormatOf(const std::string& file, TAnimFormat& format) {
  const std::string ext = UpperCase(ExtractFileExt(file));
  if (ext == ".GIF") {
    format = afGif;
    return true;
  }
  if (ext == ".WEBP") {
    format = afWebp;
    return true;
  }
  return false;
}

std::vector<int32_t> AnimRun(int32_t Start, int32_t Count) {
  std::vector<int32_t> v;
  // The sum is formed in 64 bits. A Count of zero or less gives an empty run.
  for (int64_t i = 0; i < Count; ++i) v.push_back(static_cast<int32_t>(int64_t{Start} + i));
  return v;
}

// First pass: each valid image is converted, keeping its offset, and the union box of all pictures
// is grown. Second pass: each one is drawn on a transparent canvas the size of that box.
TAnimCanvas AnimCanvasFrames(TWMImages& lib, const std::vector<int32_t>& frames,
                             const TProgressFn& progress) {
  TAnimCanvas c;
  struct TPlaced {
    QImage Img;
    int32_t X = 0, Y = 0;
  };
  std::vector<TPlaced> placed(frames.size());
  // The box is kept in 64 bits so that offset plus width cannot overflow. It starts inverted, so
  // the first picture sets it.
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  const int total = static_cast<int>(frames.size());
  for (size_t n = 0; n < frames.size(); ++n) {
    const int32_t i = frames[n];
    // An index outside the library leaves placed[n] with a null image, which becomes a fully
    // transparent frame.
    if (i >= 0 && i < lib.ImageCount()) {
      int32_t w = 0, h = 0, px = 0, py = 0;
      lib.GetImgSize(i, w, h, px, py);
      std::shared_ptr<const TGraphic> g = lib.GetGraphic(i);
      if (g && !g->Empty()) {
        placed[n] = {TransparentRgba(*g), px, py};
        ++c.Pictures;
        x0 = std::min<int64_t>(x0, px);
        y0 = std::min<int64_t>(y0, py);
        x1 = std::max<int64_t>(x1, int64_t{px} + g->Width());
        y1 = std::max<int64_t>(y1, int64_t{py} + g->Height());
      }
      // Only the converted copy is kept: the graphic is dropped and the library is asked to free
      // image i's bitmap at once.
      g.reset();
      lib.FreeBitmap(i);
    }
    // A false from progress stops the work only while frames remain; a false after the last frame
    // is ignored and the canvas is built as usual.
    if (progress && !progress(static_cast<int>(n) + 1, total)) {
      c.Stopped = n + 1 < frames.size();
      if (c.Stopped) return c;
    }
  }
  // x1 < x0 holds only when no picture was placed.
  if (x1 < x0) x0 = y0 = 0, x1 = y1 = 1;  // no picture at all: one transparent pixel
  // For example, a 200 x 150 box with 50 frames needs 200*150*4*50 = 6,000,000 bytes, far under
  // the 1 GiB ceiling.
  if (x1 - x0 > kMaxCanvasSide || y1 - y0 > kMaxCanvasSide ||
      (x1 - x0) * (y1 - y0) * 4 * static_cast<int64_t>(frames.size()) > kMaxFramesBytes)
    throw SelvaneError("The frames' offsets spread over " + std::to_string(x1 - x0) + " x " +
                       std::to_string(y1 - y0) + " pixels: too large for an animation");
  const int W = static_cast<int>(x1 - x0), H = static_cast<int>(y1 - y0);
  // For a picture at px = -30 that sets the minimum, x0 is -30 and offset 0 lies 30 pixels in from
  // the left.
  c.OriginX = static_cast<int32_t>(-x0);
  c.OriginY = static_cast<int32_t>(-y0);
  std::vector<QImage>& out = c.Frames;
  out.reserve(frames.size());
  for (TPlaced& p : placed) {
    QImage canvas(W, H, QImage::Format_ARGB32);
    if (canvas.isNull()) throw std::bad_alloc();
    canvas.fill(0);
    if (!p.Img.isNull()) {
      // dx and dy are never negative because x0 and y0 are minima, and each picture fits because
      // x1 and y1 are maxima.
      const int dx = static_cast<int>(p.X - x0), dy = static_cast<int>(p.Y - y0);
      for (int y = 0; y < p.Img.height(); ++y)
        std::memcpy(canvas.scanLine(dy + y) + size_t(dx) * 4, p.Img.constScanLine(y),
                    size_t(p.Img.width()) * 4);
      p.Img = QImage();
    }
    out.push_back(std::move(canvas));
  }
  return c;
}

// Checks the options, builds the common canvas, scales it, checks the scaled size, encodes by
// format and writes the file.
TAnimResult WriteAnimation(TWMImages& lib, const TAnimOptions& opt, const TProgressFn& progress) {
  TAnimResult r;
  if (opt.Frames.empty()) {
    r.Refused = true;
    r.Message = "no frames to write";
    return r;
  }
  // Written as !(Scale > 0) so that a NaN scale is refused as well.
  if (!(opt.Scale > 0) || opt.DelayMs < 1) {
    r.Refused = true;
    r.Message = "the scale must be above 0 and the delay at least 1 ms";
    return r;
  }
  TAnimCanvas canvas = AnimCanvasFrames(lib, opt.Frames, progress);
  if (canvas.Stopped) {
    r.Stopped = true;
    return r;
  }
  std::vector<QImage>& frames = canvas.Frames;
  r.OriginX = canvas.OriginX;
  r.OriginY = canvas.OriginY;
  r.Pictures = canvas.Pictures;
  const int W = frames.front().width(), H = frames.front().height();
  // Sides are rounded and kept at least 1: 33 x 20 at scale 0.5 gives 17 x 10.
  const int64_t sw = std::max<int64_t>(1, std::llround(W * opt.Scale));
  const int64_t sh = std::max<int64_t>(1, std::llround(H * opt.Scale));
  if (sw > kMaxCanvasSide || sh > kMaxCanvasSide ||
      sw * sh * 4 * static_cast<int64_t>(frames.size()) > kMaxFramesBytes) {
    r.Refused = true;
    r.Message = "a canvas of " + std::to_string(sw) + " x " + std::to_string(sh) +
                " pixels is too large for an animation";
    return r;
  }
  for (QImage& f : frames) {
    // Frames are scaled only when the size changes; FastTransformation picks nearest neighbours,
    // so no new colours appear.
    if (sw != W || sh != H)
      f = f.scaled(static_cast<int>(sw), static_cast<int>(sh), Qt::IgnoreAspectRatio,
                   Qt::FastTransformation);
    if (f.isNull()) throw std::bad_alloc();
  }
  // Any format other than afGif is written as WebP.
  const QByteArray bytes = opt.Format == afGif ? EncodeGif(frames, opt.DelayMs, opt.Loop)
                                               : EncodeWebp(frames, opt.DelayMs, opt.Loop);
  // The file is written only after the whole animation has been encoded in memory.
  WriteWholeFile(opt.File, bytes);
  r.Frames = static_cast<int>(frames.size());
  r.Width = static_cast<int32_t>(sw);
  r.Height = static_cast<int32_t>(sh);
  r.Message = opsmsg::kExportOk;
  return r;
}
