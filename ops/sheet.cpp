// Sprite sheets in TexturePacker's "JSON hash" layout, written and imported.
#include "ops/sheet.h"

#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>

#include "core/fileio.h"
#include "ops/export.h"
#include "ops/rgba.h"

namespace {

// The largest atlas written or read: 16384 x 16384 pixels of 4 bytes.
constexpr int64_t kMaxAtlasBytes = int64_t(1) << 30;

// The box of the pixels that are not 0x00000000; (0, 0, 1, 1) when there are
// none, so that every frame keeps a size.
TPackRect VisibleBox(const QImage& img) {
  // x0 and y0 start past the last pixel and x1 and y1 at -1, so the first visible pixel sets all
  // four. Rows run downward, so y1 is simply the last visible row. Example: a 4x3 image whose only
  // visible pixel is (2, 1) gives {2, 1, 1, 1}.
  int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < img.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      if (row[x] == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = y;
    }
  }
  if (x1 < 0) return {0, 0, 1, 1};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Copies a w x h block of ARGB32 pixels.
void CopyPixels(const QImage& src, int sx, int sy, QImage& dst, int dx, int dy, int w, int h) {
  // Both images must be ARGB32, 4 bytes per pixel, and the callers keep the block inside both; no
  // bounds are checked here.
  for (int r = 0; r < h; ++r)
    std::memcpy(dst.scanLine(dy + r) + size_t(dx) * 4, src.constScanLine(sy + r) + size_t(sx) * 4,
                size_t(w) * 4);
}

QJsonObject Rect(int32_t x, int32_t y, int32_t w, int32_t h) {
  return {{"x", x}, {"y", y}, {"w", w}, {"h", h}};
}
QJsonObject Size(int32_t w, int32_t h) { return {{"w", w}, {"h", h}}; }
QJsonObject Point(int32_t x, int32_t y) { return {{"x", x}, {"y", y}}; }

// One packed picture while the sheet is made.
struct TFrame {
  // Library index of the picture; the JSON key is made from it.
  int32_t Index = 0;
  // The visible box cut out of the picture's RGBA; this is what the atlas receives.
  QImage Trimmed;
  TPackRect Box;  // inside the source picture
  int32_t SourceW = 0, SourceH = 0;
  int32_t Px = 0, Py = 0;
  TGraphicType Kind = gtDIB;
  int Bits = 0;  // 0: a PNG picture
};

// The number a frame name stands for ("00012.png" -> 12); false when the
// name without its extension is not a whole number.
bool FrameNumber(const QString& name, int32_t& n) {
  // An empty stem such as ".png", or any non-digit like "12a.png", gives false; whether the digits
  // fit an int32_t is left to TryStrToInt.
  const std::string s = name.toStdString();
  const std::string ext = ExtractFileExt(s);
  const std::string stem = s.substr(0, s.size() - ext.size());
  return !stem.empty() &&
         std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         TryStrToInt(stem, n);
}

bool IntOf(const QJsonObject& o, const char* key, int32_t& out) {
  const QJsonValue v = o.value(QLatin1String(key));
  // Only JSON numbers count: a string "3", a fraction 3.5 or a value outside int32_t gives false
  // and leaves out unchanged, which lets callers keep their defaults.
  if (!v.isDouble()) return false;
  const double d = v.toDouble();
  if (d != std::floor(d) || d < INT32_MIN || d > INT32_MAX) return false;
  out = static_cast<int32_t>(d);
  return true;
}

// One image the import places.
struct TSlot {
  // None marks a place in the range that no frame or empty entry filled; the import adds it as an
  // empty image.
  enum TWhat { None, Picture, Empty };
  TWhat What = None;
  QString Name;
  TPackRect Frame, Sprite;
  int32_t SourceW = 0, SourceH = 0;
  int32_t Px = 0, Py = 0;
  TGraphicType Kind = gtDIB;
  int Bits = 0;
  bool Mini = false;
};

[[noreturn]] void Bad(const std::string& jsonFile, const std::string& what) {
  throw SelvaneError(jsonFile + ": " + what);
}

}  // namespace

TPackResult PackShelves(const std::vector<TPackRect>& sizes, int32_t maxWidth, int32_t padding) {
  TPackResult r;
  r.Rects.resize(sizes.size());
  if (sizes.empty()) return r;
  // A negative padding counts as 0; the sums are int64_t so that large sizes cannot overflow
  // before the check below.
  const int64_t p = std::max(padding, 0);
  int64_t widest = 0;
  double area = 0;
  for (const TPackRect& s : sizes) {
    widest = std::max<int64_t>(widest, s.W);
    area += double(s.W + p) * double(s.H + p);
  }
  // Rows near square for a small set, at most maxWidth wide, never narrower
  // than the widest rectangle.
  const int64_t square = static_cast<int64_t>(std::ceil(std::sqrt(area * 1.1))) + p;
  const int64_t rowWidth =
      std::max<int64_t>(widest + 2 * p, std::min<int64_t>(std::max(maxWidth, 1), square));

  std::vector<size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Tallest first, then widest, so each row's height is set by its first rectangle; stable_sort
  // keeps equal sizes in their given order.
  std::stable_sort(order.begin(), order.end(), [&sizes](size_t a, size_t b) {
    if (sizes[a].H != sizes[b].H) return sizes[a].H > sizes[b].H;
    return sizes[a].W > sizes[b].W;
  });
  int64_t x = p, y = p, rowH = 0, used = 0;
  for (size_t i : order) {
    const TPackRect& s = sizes[i];
    // The x > p test puts the first rectangle of a row in place even when it is wider than
    // rowWidth. In the example, 10x20 goes to (2, 2), then 14 + 30 + 2 > 34 starts a row at y = 24
    // for 30x5.
    if (x > p && x + s.W + p > rowWidth) {
      y += rowH + p;
      x = p;
      rowH = 0;
    }
    // The throw fires only when a position plus padding would pass INT32_MAX.
    if (y + s.H + p > INT32_MAX || x + s.W + p > INT32_MAX)
      throw SelvaneError("The sprite sheet would be too large");
    r.Rects[i] = {static_cast<int32_t>(x), static_cast<int32_t>(y), s.W, s.H};
    x += s.W + p;
    rowH = std::max<int64_t>(rowH, s.H);
    // x already includes the right padding, so used is the width with its right margin: 34 in the
    // example.
    used = std::max(used, x);
  }
  r.Width = static_cast<int32_t>(used);
  // The last row's height plus bottom padding: 24 + 5 + 2 = 31 in the example. No rectangles
  // returns 0 x 0.
  r.Height = static_cast<int32_t>(y + rowH + p);
  return r;
}

std::string SheetJsonFor(const std::string& imageFile) { return ChangeFileExt(imageFile, ".json"); }

TSheetResult WriteSheet(TWMImages& lib, const TSheetOptions& opt, const TProgressFn& progress) {
  TSheetResult r;
  const int32_t s = opt.StartIndex, e = opt.EndIndex;
  // The range must lie in 0..ImageCount()-1; an empty library always refuses, with -1 as the top
  // of the message.
  if (!(s <= e && s >= 0 && e < lib.ImageCount())) {
    r.Refused = true;
    r.Message = "range " + std::to_string(s) + ".." + std::to_string(e) +
                " is not within the library's images 0.." + std::to_string(lib.ImageCount() - 1);
    return r;
  }
  const int total = e - s + 1;
  const std::vector<int32_t>& index = lib.IndexList();
  std::vector<TFrame> frames;
  QJsonArray empties;
  for (int32_t i = s; i <= e; ++i) {
    std::shared_ptr<const TGraphic> g;
    int32_t w = 0, h = 0, px = 0, py = 0;
    TGraphicType kind = gtDIB;
    bool damaged = false;
    try {
      // An exception from either call marks the image damaged; the offset and kind already filled
      // stay in its empty entry.
      lib.GetImgSize(i, w, h, px, py, kind);
      g = lib.GetGraphic(i);
    } catch (const std::exception&) {
      damaged = true;  // listed as an empty image and counted
    }
    const auto* dib = dynamic_cast<const TDib*>(g.get());
    const auto* png = dynamic_cast<const TPngPicture*>(g.get());
    // Missing, empty or damaged images, and graphics of any other class, become entries of
    // meta.empty instead of frames.
    if (!damaged && g && !g->Empty() && (dib || png)) {
      TFrame f;
      f.Index = i;
      const QImage rgba = TransparentRgba(*g);
      f.Box = VisibleBox(rgba);
      f.Trimmed = rgba.copy(f.Box.X, f.Box.Y, f.Box.W, f.Box.H);
      if (f.Trimmed.isNull()) throw std::bad_alloc();
      f.SourceW = g->Width();
      f.SourceH = g->Height();
      f.Px = px;
      f.Py = py;
      f.Kind = kind;
      f.Bits = dib ? InterchangeBits(*dib) : 0;
      frames.push_back(std::move(f));
    } else {
      // An index entry of -1 is written as "mini" so that the import can restore the mark.
      const int32_t entry = static_cast<size_t>(i) < index.size() ? index[i] : 0;
      QJsonObject o{{"index", i}, {"offset", Point(px, py)}, {"kind", static_cast<int>(kind)}};
      if (entry == -1) o.insert(QStringLiteral("mini"), true);
      if (damaged) {
        o.insert(QStringLiteral("damaged"), true);
        ++r.Damaged;
      }
      empties.append(o);
      ++r.Empties;
    }
    // The picture is released after each image; only the trimmed copy is kept.
    g.reset();
    lib.FreeBitmap(i);
    // A false from progress returns before either file is written. Stopped is set only when images
    // remained after this one.
    if (progress && !progress(i - s + 1, total)) {
      r.Stopped = i < e;
      return r;  // nothing written
    }
  }

  std::vector<TPackRect> sizes;
  sizes.reserve(frames.size());
  // Packing uses the trimmed sizes in frame order, so pack.Rects[k] is the place of frames[k].
  for (const TFrame& f : frames) sizes.push_back({0, 0, f.Box.W, f.Box.H});
  const TPackResult pack = PackShelves(sizes, opt.MaxWidth, opt.Padding);
  // No frames give a 0 x 0 pack, raised to a 1 x 1 atlas here.
  const int32_t W = std::max(pack.Width, 1), H = std::max(pack.Height, 1);
  // The size is checked before the atlas is allocated; 16384 x 16384 is the largest accepted.
  if (int64_t{W} * H * 4 > kMaxAtlasBytes) {
    r.Refused = true;
    r.Message = "the sheet would be " + std::to_string(W) + " x " + std::to_string(H) +
                " pixels; give a smaller range or a larger maximum width";
    return r;
  }
  QImage atlas(W, H, QImage::Format_ARGB32);
  if (atlas.isNull()) throw std::bad_alloc();
  // Zero-filling makes the padding and the gaps between shelves transparent.
  atlas.fill(0);

  QJsonObject jframes;
  for (size_t k = 0; k < frames.size(); ++k) {
    const TFrame& f = frames[k];
    const TPackRect& at = pack.Rects[k];
    CopyPixels(f.Trimmed, 0, 0, atlas, at.X, at.Y, at.W, at.H);
    QJsonObject o{
        {"frame", Rect(at.X, at.Y, at.W, at.H)},
        {"rotated", false},
        {"trimmed", f.Box.W != f.SourceW || f.Box.H != f.SourceH},
        {"spriteSourceSize", Rect(f.Box.X, f.Box.Y, f.Box.W, f.Box.H)},
        {"sourceSize", Size(f.SourceW, f.SourceH)},
        {"offset", Point(f.Px, f.Py)},
        {"kind", static_cast<int>(f.Kind)},
    };
    // bits is written only for bitmaps; its absence makes the import build a PNG picture.
    if (f.Bits) o.insert(QStringLiteral("bits"), f.Bits);
    jframes.insert(QString::fromStdString(ExportFileName(f.Index, efPng, true)), o);
  }
  // The trimmed copies are freed before the atlas is encoded.
  frames.clear();

  const QJsonObject meta{
      {"app", "selvane"},
      {"version", "1.0"},
      {"image", QString::fromStdString(ExtractFileName(opt.ImageFile))},
      {"format", "RGBA8888"},
      {"size", Size(W, H)},
      {"scale", "1"},
      {"first", s},
      {"count", total},
      {"empty", empties},
  };
  const QJsonObject root{{"frames", jframes}, {"meta", meta}};
  r.JsonFile = SheetJsonFor(opt.ImageFile);
  // The PNG is written before the JSON, so a failed JSON write leaves the atlas without its
  // description.
  WriteWholeFile(opt.ImageFile, EncodePng(atlas));
  WriteWholeFile(r.JsonFile, QJsonDocument(root).toJson(QJsonDocument::Indented));
  r.Frames = static_cast<int>(jframes.size());
  r.Width = W;
  r.Height = H;
  r.Message = opsmsg::kExportOk;
  return r;
}

TSheetImportResult ImportSheet(TWMImages& lib, const std::string& jsonFile,
                               const TProgressFn& progress) {
  TSheetImportResult r;
  // An unvalidated library refuses before the JSON file is opened.
  if (!lib.Validated()) {
    r.Refused = true;
    r.Message = opsmsg::kLocked;
    return r;
  }
  std::vector<TSlot> places;
  QImage atlas;
  // Only SelvaneError turns into a refusal here. Everything is read and checked before the library
  // is touched, so a bad sheet changes nothing.
  try {
    QFile f(QString::fromStdString(jsonFile));
    if (!f.open(QIODevice::ReadOnly)) Bad(jsonFile, "cannot be read");
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &perr);
    if (doc.isNull() || !doc.isObject())
      Bad(jsonFile, "not a sprite sheet description (" + perr.errorString().toStdString() + ")");
    const QJsonObject root = doc.object();
    const QJsonObject frames = root.value(QLatin1String("frames")).toObject();
    const QJsonObject meta = root.value(QLatin1String("meta")).toObject();
    const std::string image = meta.value(QLatin1String("image")).toString().toStdString();
    if (image.empty()) Bad(jsonFile, "names no atlas image (meta.image)");
    // A name starting with '/' is used as it is; any other is taken relative to the JSON file's
    // folder.
    const std::string imagePath = image.front() == '/' ? image
                                  : ExtractFileDir(jsonFile).empty()
                                      ? image
                                      : ExtractFileDir(jsonFile) + "/" + image;
    QImageReader reader(QString::fromStdString(imagePath));
    atlas = reader.read();
    if (atlas.isNull())
      Bad(jsonFile, "its atlas " + imagePath + " cannot be read (" +
                        reader.errorString().toStdString() + ")");
    // CopyPixels needs 4-byte ARGB32 rows, whatever format the file had.
    atlas = atlas.convertToFormat(QImage::Format_ARGB32);
    if (atlas.isNull()) throw std::bad_alloc();

    std::vector<std::pair<int32_t, TSlot>> numbered;  // by frame number
    std::vector<TSlot> named;                         // names that are no number
    for (auto it = frames.begin(); it != frames.end(); ++it) {
      const std::string name = it.key().toStdString();
      const QJsonObject o = it.value().toObject();
      TSlot sl;
      sl.What = TSlot::Picture;
      sl.Name = it.key();
      const QJsonObject fr = o.value(QLatin1String("frame")).toObject();
      if (!IntOf(fr, "x", sl.Frame.X) || !IntOf(fr, "y", sl.Frame.Y) ||
          !IntOf(fr, "w", sl.Frame.W) || !IntOf(fr, "h", sl.Frame.H))
        Bad(jsonFile, "frame " + name + " has no whole-number frame rectangle");
      if (o.value(QLatin1String("rotated")).toBool())
        Bad(jsonFile, "frame " + name + " is rotated; rotated frames cannot be imported");
      // The int64_t sums keep x + w from overflowing before the comparison with the atlas size.
      if (sl.Frame.W <= 0 || sl.Frame.H <= 0 || sl.Frame.X < 0 || sl.Frame.Y < 0 ||
          int64_t{sl.Frame.X} + sl.Frame.W > atlas.width() ||
          int64_t{sl.Frame.Y} + sl.Frame.H > atlas.height())
        Bad(jsonFile, "frame " + name + " does not lie inside the atlas");
      // Without the trim keys a frame is its own whole picture: sprite at 0,0, source size equal
      // to the frame.
      sl.Sprite = {0, 0, sl.Frame.W, sl.Frame.H};
      sl.SourceW = sl.Frame.W;
      sl.SourceH = sl.Frame.H;
      // Only x and y of spriteSourceSize are read; the width and height stay those of the frame.
      if (o.contains(QLatin1String("spriteSourceSize"))) {
        const QJsonObject ss = o.value(QLatin1String("spriteSourceSize")).toObject();
        if (!IntOf(ss, "x", sl.Sprite.X) || !IntOf(ss, "y", sl.Sprite.Y))
          Bad(jsonFile, "frame " + name + " has a bad spriteSourceSize");
      }
      if (o.contains(QLatin1String("sourceSize"))) {
        const QJsonObject ss = o.value(QLatin1String("sourceSize")).toObject();
        if (!IntOf(ss, "w", sl.SourceW) || !IntOf(ss, "h", sl.SourceH))
          Bad(jsonFile, "frame " + name + " has a bad sourceSize");
      }
      // Each source side may be at most 0xFFFF, and the frame placed at the sprite position must
      // fit inside the source.
      if (sl.Sprite.X < 0 || sl.Sprite.Y < 0 || sl.SourceW > 0xFFFF || sl.SourceH > 0xFFFF ||
          int64_t{sl.Sprite.X} + sl.Sprite.W > sl.SourceW ||
          int64_t{sl.Sprite.Y} + sl.Sprite.H > sl.SourceH)
        Bad(jsonFile, "frame " + name + " does not fit its sourceSize");
      const QJsonObject off = o.value(QLatin1String("offset")).toObject();
      // A missing offset leaves 0, 0 because IntOf does not write on failure.
      IntOf(off, "x", sl.Px);
      IntOf(off, "y", sl.Py);
      int32_t bits = 0, kind = -1;
      if (o.contains(QLatin1String("bits")) &&
          (!IntOf(o, "bits", bits) || (bits != 8 && bits != 16 && bits != 24 && bits != 32)))
        Bad(jsonFile, "frame " + name + " has a depth other than 8, 16, 24 or 32 bits");
      sl.Bits = bits;
      // A kind outside gtDIB..gtNone, or none at all, falls back to gtDIB for a bitmap frame and
      // gtRealPng for one without bits.
      if (IntOf(o, "kind", kind) && kind >= gtDIB && kind <= gtNone)
        sl.Kind = static_cast<TGraphicType>(kind);
      else
        sl.Kind = bits ? gtDIB : gtRealPng;
      int32_t n = 0;
      if (FrameNumber(it.key(), n))
        numbered.emplace_back(n, sl);
      else
        named.push_back(sl);
    }
    // Stable, so frames with the same number keep the order in which the frames object gave them.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    int32_t first = 0, count = 0;
    // One frame name that is not a number sends the whole sheet down the other tool's path, even
    // with first and count present.
    if (IntOf(meta, "first", first) && IntOf(meta, "count", count) && named.empty()) {
      // A sheet of this tool: every image at its own place in the range.
      if (count < 0 || count > kMaxLibraryImages) Bad(jsonFile, "has a bad image count");
      places.resize(static_cast<size_t>(count));
      auto place = [&](int32_t n, TSlot sl, const std::string& what) {
        // The number's place in the range: with first 100 and count 3, frame 101 goes to slot 1,
        // while 99 or 103 refuses.
        const int64_t at = int64_t{n} - first;
        if (at < 0 || at >= count || places[static_cast<size_t>(at)].What != TSlot::None)
          Bad(jsonFile, what + " " + std::to_string(n) + " lies outside the sheet's range " +
                            "or twice in it");
        places[static_cast<size_t>(at)] = std::move(sl);
      };
      // A frame number also listed in meta.empty refuses, because the second place call finds the
      // slot taken.
      for (auto& [n, sl] : numbered) place(n, sl, "frame");
      const QJsonArray empties = meta.value(QLatin1String("empty")).toArray();
      for (qsizetype j = 0; j < empties.size(); ++j) {
        const QJsonObject o = empties.at(j).toObject();
        TSlot sl;
        sl.What = TSlot::Empty;
        int32_t n = 0, kind = 0;
        if (!IntOf(o, "index", n)) Bad(jsonFile, "lists an empty image without its index");
        const QJsonObject off = o.value(QLatin1String("offset")).toObject();
        IntOf(off, "x", sl.Px);
        IntOf(off, "y", sl.Py);
        if (IntOf(o, "kind", kind) && kind >= gtDIB && kind <= gtNone)
          sl.Kind = static_cast<TGraphicType>(kind);
        sl.Mini = o.value(QLatin1String("mini")).toBool();
        place(n, sl, "empty image");
      }
    } else {
      // Another tool's sheet: its frames in the order of their numbers, then
      // of their names.
      for (auto& [n, sl] : numbered) places.push_back(std::move(sl));
      std::stable_sort(named.begin(), named.end(),
                       [](const TSlot& a, const TSlot& b) { return a.Name < b.Name; });
      for (TSlot& sl : named) places.push_back(std::move(sl));
    }
  } catch (const SelvaneError& e) {
    r.Refused = true;
    r.Message = e.what();
    return r;
  }

  // The limit is checked on the combined count before any image is added.
  if (int64_t{lib.ImageCount()} + static_cast<int64_t>(places.size()) > kMaxLibraryImages) {
    r.Refused = true;
    r.Message = opsmsg::kTooManyImages;
    return r;
  }

  // The imported images follow the existing ones, so slot k becomes image base + k.
  const int32_t base = lib.ImageCount();
  const int total = static_cast<int>(places.size());
  int refused = 0;
  std::vector<std::pair<int32_t, int32_t>> miniRuns;
  TUpdateGuard bracket(lib);
  for (int k = 0; k < total; ++k) {
    const TSlot& sl = places[static_cast<size_t>(k)];
    bool ok;
    if (sl.What == TSlot::Picture) {
      // The canvas restores the untrimmed picture. With source 64x48, sprite at (5, 7) and a 20x10
      // frame, only columns 5..24 of rows 7..16 are copied; the rest stays transparent.
      QImage canvas(sl.SourceW, sl.SourceH, QImage::Format_ARGB32);
      if (canvas.isNull()) throw std::bad_alloc();
      canvas.fill(0);
      CopyPixels(atlas, sl.Frame.X, sl.Frame.Y, canvas, sl.Sprite.X, sl.Sprite.Y, sl.Frame.W,
                 sl.Frame.H);
      std::unique_ptr<TGraphic> pic = PictureFromRgba(canvas, sl.Bits);
      FlipForStore(*pic);
      ok = lib.Add(pic.get(), sl.Px, sl.Py, sl.Kind);
      ++r.Pictures;
    } else {
      // Slots of kind None also reach this branch, so a gap in the range is added as an empty
      // image at offset 0, 0 with kind gtDIB.
      ok = lib.Add(nullptr, sl.Px, sl.Py, sl.Kind);
      if (sl.Mini) {
        const int32_t at = base + k;
        // Consecutive marked indices merge into runs: base+3, base+4 and base+7 give the runs 3..4
        // and 7..7 past base.
        if (!miniRuns.empty() && miniRuns.back().second == at - 1)
          miniRuns.back().second = at;
        else
          miniRuns.emplace_back(at, at);
      }
      ++r.Empties;
    }
    // A failed Add is counted but does not stop the import.
    if (!ok) ++refused;
    if (progress && !progress(k + 1, total)) {
      r.Stopped = k + 1 < total;
      break;
    }
  }
  // The mini runs are filled after every add, including after a stop; each failed fill counts as a
  // refusal.
  for (const auto& run : miniRuns)
    if (!lib.FillMiniClient(run.first, run.second)) ++refused;
  bracket.Commit();
  // r.Refused stays false here: refusals only change the message, and the images already added
  // remain.
  r.Message = refused ? opsmsg::kImportFailed : opsmsg::kImportOk;
  return r;
}
