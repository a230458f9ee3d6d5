// The interchange files: PNG exports with transparency, sprite sheets in the
// TexturePacker "JSON hash" layout and their import, animated GIF and WebP.
// Round trips run on libraries of every writable kind; the CLI is run as a
// process, and ImageMagick's identify (when installed) reads the animations.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <webp/demux.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "core/picfile.h"
#include "ops/ops.h"
#include "ops_fixtures.h"

using namespace opsfix;

namespace {

// Each parameterised suite below runs once per entry; the entry ends the library file names, and
// KindParamName turns it into the instance name.
const char* const kWritableKinds[] = {".wzl", ".Data", ".pak"};

// Skips the leading dot, so ".wzl" names the instance "wzl"; gtest accepts only letters, digits
// and underscores in parameter names.
std::string KindParamName(const testing::TestParamInfo<const char*>& p) {
  return std::string(p.param + 1);
}

// A picture with a black frame around its pattern: trimming must cut it and
// import must put it back.
std::unique_ptr<TGraphic> FramedPicture(int bits, int w, int h, unsigned seed) {
  QImage img = PatternImage(w, h, seed);
  // Blackens columns 0 and 1, row 0, the last column and the last three rows; for a 9 x 7 picture
  // the pattern survives only at x 2..7, y 1..3.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (x < 2 || y < 1 || x >= w - 1 || y >= h - 3) img.setPixel(x, y, qRgb(0, 0, 0));
  return TDib::FromQImage(img, bits);
}

// A PNG picture with partial transparency and a clear margin.
std::unique_ptr<TGraphic> AlphaPng(int w, int h, unsigned seed) {
  QImage img(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb c = PatternColour(x, y, seed);
      // Alpha follows (x * 50 + y * 20) % 256 and wraps, so (5, 1) gives 270 % 256 = 14; column 0
      // and the bottom row are fully transparent whatever the pattern.
      img.setPixel(
          x, y,
          x == 0 || y == h - 1 ? 0 : qRgba(qRed(c), qGreen(c), qBlue(c), (x * 50 + y * 20) % 256));
    }
  return std::make_unique<TPngPicture>(img);
}

// Adds a picture (right side up) to an open library in a bracket of its own.
void AddPicture(TWMImages& lib, std::unique_ptr<TGraphic> pic, int px, int py, TGraphicType kind) {
  // Only bitmaps are flipped; a PNG picture goes to Add as it is.
  if (auto* dib = dynamic_cast<TDib*>(pic.get())) FlipForStore(*dib);
  // An ASSERT in a helper returns from the helper only, so the calling test carries on after a
  // failed Add.
  ASSERT_TRUE(lib.Add(pic.get(), px, py, kind));
}

// 200 images of every sort a library holds: bitmaps of each depth (some with
// black frames, one all black), PNG pictures with alpha, the gtPng mark,
// empty images with and without offsets, download marks.
std::unique_ptr<TWMImages> MixedLibrary(const std::string& path) {
  std::unique_ptr<TWMImages> lib = CreateLibrary(path, "");
  std::vector<int32_t> minis;
  // All 200 additions and the mini-client marks below fall in this one update bracket, which
  // Commit closes.
  TUpdateGuard bracket(*lib);
  const int depths[] = {8, 16, 24, 32};
  for (int i = 0; i < 200; ++i) {
    const unsigned seed = static_cast<unsigned>(i);
    // Sizes and offsets cycle with i: width 3..25, height 2..20, px -20..20, py -30..6; i = 7
    // gives 6 x 18 at (-11, -27).
    const int w = 3 + (i * 7) % 23, h = 2 + (i * 5) % 19;
    const int px = (i * 13) % 41 - 20, py = (i * 11) % 37 - 30;
    // The last digit of i picks the sort, 20 images each for 0 to 5 and 80 for 6 to 9: empty with
    // an offset, empty at the origin, empty then marked, an alpha PNG, a framed 16-bit bitmap
    // stored as gtPng, an all-black bitmap, then plain or framed bitmaps.
    switch (i % 10) {
      case 0: lib->Add(nullptr, px, py, gtDIB); break;
      case 1: lib->Add(nullptr, 0, 0, gtDIB); break;
      case 2:
        lib->Add(nullptr, 0, 0, gtDIB);
        minis.push_back(i);
        break;
      case 3: AddPicture(*lib, AlphaPng(w, h, seed), px, py, gtRealPng); break;
      case 4: AddPicture(*lib, FramedPicture(16, w + 4, h + 4, seed), px, py, gtPng); break;
      case 5: {
        QImage black(w, h, QImage::Format_RGB32);
        black.fill(Qt::black);  // nothing visible: a 1 x 1 frame
        AddPicture(*lib, TDib::FromQImage(black, 24), px, py, gtDIB);
        break;
      }
      default: {
        // For i ending in 6 to 9, i % 4 visits every depth: i = 6, 7, 8, 9 give 24, 32, 8 and 16
        // bits.
        const int bits = depths[i % 4];
        // A framed picture is 4 larger each way than w x h; when i % 3 == 0 (e.g. 9) the bare
        // pattern is used, with nothing to trim.
        AddPicture(*lib,
                   i % 3 ? FramedPicture(bits, w + 4, h + 4, seed)
                         : std::unique_ptr<TGraphic>(PatternDib(bits, w, h, seed)),
                   px, py, gtDIB);
      }
    }
  }
  // The indices gathered in case 2 (2, 12, ..., 192) are marked once all 200 images exist, still
  // inside the bracket.
  for (int32_t i : minis) lib->FillMiniClient(i, i);
  bracket.Commit();
  return lib;
}

// The pixel buffer of a bitmap (an empty one has none).
std::vector<uint8_t> Bytes(const TDib& d) { return {d.Bits(), d.Bits() + d.BitsSize()}; }

// What an image is in a library, as far as any reader can tell.
void ExpectSameImage(TWMImages& a, TWMImages& b, int32_t i) {
  SCOPED_TRACE(i);
  // Index entries must agree on being negative and on being zero; their values themselves are not
  // compared.
  EXPECT_EQ(Facts(a, i), Facts(b, i));
  const int32_t ea = a.IndexList()[i], eb = b.IndexList()[i];
  EXPECT_EQ(ea < 0, eb < 0);
  EXPECT_EQ(ea == 0, eb == 0);
  auto ga = a.GetGraphic(i), gb = b.GetGraphic(i);
  // Both libraries must agree on which images have no graphic; bitmaps are then compared by depth
  // and raw bytes, any other picture by its QImage.
  ASSERT_EQ(ga == nullptr, gb == nullptr);
  if (!ga) return;
  const auto* da = dynamic_cast<const TDib*>(ga.get());
  const auto* db = dynamic_cast<const TDib*>(gb.get());
  ASSERT_EQ(da == nullptr, db == nullptr);
  if (da) {
    ASSERT_EQ(da->BitCount(), db->BitCount());
    ASSERT_EQ(da->BitsSize(), db->BitsSize());
    EXPECT_EQ(Bytes(*da), Bytes(*db));
  } else {
    EXPECT_EQ(ga->ToQImage(), gb->ToQImage());
  }
}

// A failed open is reported but not fatal: readAll then yields nothing and the caller receives an
// empty object.
QJsonObject ReadJson(const std::string& path) {
  QFile f(QString::fromStdString(path));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path;
  return QJsonDocument::fromJson(f.readAll()).object();
}
void WriteJson(const std::string& path, const QJsonObject& o) {
  QFile f(QString::fromStdString(path));
  // Truncate drops whatever a previous case left in the file, so each write holds exactly one JSON
  // document.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QJsonDocument(o).toJson());
}

// ---- the CLI as a process, output in files of the test's folder.
struct CliRun {
  int code = -1;
  std::string out, err;
};
// stdout and stderr go to cli.out and cli.err in the test's folder, overwritten by each run; the
// code is WEXITSTATUS, or -1 when the process did not exit normally.
CliRun Cli(const TempDir& dir, const std::string& args) {
  const std::string out = dir / "cli.out", err = dir / "cli.err";
  const int status =
      std::system((std::string(SELVANE_CLI) + " " + args + " >" + out + " 2>" + err).c_str());
  CliRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto o = ReadBytes(out), e = ReadBytes(err);
  r.out.assign(o.begin(), o.end());
  r.err.assign(e.begin(), e.end());
  return r;
}

// identify's answer, "" when ImageMagick is not installed.
std::string Identify(const std::string& format, const std::string& file) {
  // command -v fails when identify is not on the path; the empty answer tells callers to skip
  // their identify checks.
  if (std::system("command -v identify >/dev/null 2>&1") != 0) return {};
  // The format sits in single quotes, so the shell hands its backslash escapes to identify
  // untouched.
  std::string cmd = "identify -format '" + format + "' '" + file + "' 2>/dev/null";
  std::string out;
  // Reads the pipe in 256-byte pieces until fread returns 0, then closes it.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace

// ================================================================ PNG export

class PngExport : public testing::TestWithParam<const char*> {};

// Six images: framed bitmaps at 8, 16, 24 and 32 bits, an alpha PNG and an empty image with an
// offset, so the export covers every sort once.
TEST_P(PngExport, KeepsAlphaAndImportsBackInEveryDepth) {
  TempDir dir;
  const std::string ext = GetParam();
  auto src = CreateLibrary(dir / ("src" + ext), "");
  {
    TUpdateGuard bracket(*src);
    AddPicture(*src, FramedPicture(8, 9, 7, 1), 3, -4, gtDIB);
    AddPicture(*src, FramedPicture(16, 8, 6, 2), -5, 6, gtDIB);
    AddPicture(*src, FramedPicture(24, 7, 9, 3), 0, 0, gtDIB);
    AddPicture(*src, FramedPicture(32, 6, 6, 4), 1, 1, gtDIB);
    AddPicture(*src, AlphaPng(7, 5, 5), 2, 2, gtRealPng);
    src->Add(nullptr, 7, 8, gtDIB);
    bracket.Commit();
  }
  const std::string out = dir.Sub("out");
  TExportOptions o;
  o.Folder = out;
  o.StartIndex = 0;
  // EndIndex is inclusive: 0..5 covers all six images, five with pictures and one empty.
  o.EndIndex = 5;
  o.Format = efPng;
  const TExportResult r = ExportImages(*src, o);
  ASSERT_EQ(r.Failed, 0);
  EXPECT_EQ(r.Pictures, 5);
  EXPECT_EQ(r.Empties, 1);
  // Exports land in a folder named after the library's base name inside the chosen folder.
  const std::string base = out + "/src/";
  // The empty image is still written, as a zero-byte file, and comes back as an empty image on
  // import below.
  EXPECT_EQ(std::filesystem::file_size(base + "00005.png"), 0u);
  EXPECT_TRUE(std::filesystem::exists(base + "Placements/00001.png.txt"));
  EXPECT_FALSE(std::filesystem::exists(base + "00000.BMP"));

  // Each file holds the picture with its black pixels transparent (a PNG
  // picture: its own alpha).
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    QImage file(QString::fromStdString(base + ExportFileName(i, efPng, true)));
    ASSERT_FALSE(file.isNull());
    auto g = src->GetGraphic(i);
    EXPECT_EQ(file.convertToFormat(QImage::Format_ARGB32), TransparentRgba(*g));
    if (dynamic_cast<const TDib*>(g.get())) {
      // For framed bitmaps (0, 0) lies in the black frame and (2, 1) is the first pixel inside it;
      // the PNG at index 4 is skipped since its alpha is its own.
      EXPECT_EQ(qAlpha(file.pixel(0, 0)), 0);
      EXPECT_EQ(qAlpha(file.pixel(2, 1)), 255);
    }
  }

  // Imported back, every bitmap gives its own bytes again in its own depth.
  auto dst = CreateLibrary(dir / ("dst" + ext), "");
  TImportOptions io;
  io.Folder = base;
  // Import reads the same folder, empty file and placement texts included, into a fresh library of
  // the same kind.
  const TImportResult ir = ImportImages(*dst, io);
  ASSERT_EQ(ir.Message, opsmsg::kImportOk);
  ASSERT_EQ(dst->ImageCount(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    int32_t w, h, px, py, w2, h2, px2, py2;
    src->GetImgSize(i, w, h, px, py);
    dst->GetImgSize(i, w2, h2, px2, py2);
    EXPECT_EQ(std::tie(w, h, px, py), std::tie(w2, h2, px2, py2));
    auto a = src->GetGraphic(i), b = dst->GetGraphic(i);
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a) continue;
    if (const auto* dib = dynamic_cast<const TDib*>(a.get())) {
      // The imported picture is rebuilt in the source depth from its transparent RGBA, so the
      // bytes match only if black-to-transparent and back loses nothing.
      auto back = PictureFromRgba(TransparentRgba(*b), dib->BitCount());
      const auto& bd = dynamic_cast<const TDib&>(*back);
      ASSERT_EQ(bd.BitsSize(), dib->BitsSize());
      EXPECT_EQ(Bytes(bd), Bytes(*dib));
    } else {
      EXPECT_EQ(TransparentRgba(*a), TransparentRgba(*b));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PngExport, testing::ValuesIn(kWritableKinds), KindParamName);

// A long run is encoded on worker threads: every file is still written once
// and right, and the files that cannot be written are all reported, in order.
TEST(PngExport, LongRunWritesEveryFileAndReportsTheFailedOnes) {
  TempDir dir;
  std::vector<ImageSpec> specs;
  // Every seventh image (i % 7 == 3) is empty, 86 of 600; the rest alternate 16 and 8 bits, placed
  // at (i, -i) with seed i.
  for (int i = 0; i < 600; ++i)
    specs.push_back(i % 7 == 3 ? EmptyImg(i, -i)
                               : Pic(i % 2 ? 16 : 8, 3 + i % 5, 2 + i % 4, i, -i, i));
  auto lib = BuildLibrary(dir / "long.wzl", specs);
  const std::string base = dir.Sub("out") + "/long/";
  // None of 5, 250, 599 is empty (their i % 7 are 5, 5, 4), so each is a picture whose file cannot
  // be created.
  const std::set<int> blocked = {5, 250, 599};  // a folder stands where the file goes
  // A directory standing at the file's own path makes that one write fail.
  for (int i : blocked) std::filesystem::create_directories(base + ExportFileName(i, efPng, false));
  TExportOptions o;
  o.Folder = dir / "out";
  o.EndIndex = 599;
  o.Format = efPng;
  int calls = 0;
  // done must rise by exactly one per call, so progress arrives in order even with encoding on
  // worker threads; empties and failures count too, 600 calls in all.
  const TExportResult r = ExportImages(*lib, o, [&calls](int done, int total) {
    EXPECT_EQ(done, ++calls);
    EXPECT_EQ(total, 600);
    return true;
  });
  EXPECT_EQ(calls, 600);
  EXPECT_EQ(r.Failed, 3);
  std::vector<std::string> want;
  for (int i : blocked) want.push_back(base + ExportFileName(i, efPng, false));
  // FailedFiles lists the blocked paths in index order, whatever order the workers finished in.
  EXPECT_EQ(r.FailedFiles, want);
  int empties = 0;
  for (int i = 0; i < 600; ++i) empties += i % 7 == 3;
  EXPECT_EQ(r.Empties, empties);
  // 600 - 86 empties - 3 failures = 511 pictures written.
  EXPECT_EQ(r.Pictures, 600 - empties - 3);
  for (int i = 0; i < 600; ++i) {
    if (i % 7 == 3 || blocked.count(i)) continue;
    SCOPED_TRACE(i);
    const QImage file(QString::fromStdString(base + ExportFileName(i, efPng, false)));
    ASSERT_EQ(file.convertToFormat(QImage::Format_ARGB32), TransparentRgba(*lib->GetGraphic(i)));
    TPoint pt;
    TGraphicType kind = gtRealPng;
    // The placement written beside each file must give back the offset (i, -i) used to build it.
    ASSERT_TRUE(GetPoint(base + ExportFileName(i, efPng, false), pt, kind));
    EXPECT_EQ(pt, (TPoint{i, -i}));
  }
}

TEST(PngExport, BmpStaysTheDefaultWithItsOwnBytes) {
  TempDir dir;
  auto lib = BuildLibrary(dir / "lib.Data",
                          {Pic(8, 5, 3, 1, 2, 2), Pic(16, 4, 4, 0, 0, 3), PngPic(3, 3, 0, 0, 4)});
  // No Format is set, so the default applies: bitmaps are written as BMP files byte for byte as
  // DibToBmpBytes gives them.
  TExportOptions o;
  o.Folder = dir.Path();
  o.EndIndex = 2;
  ASSERT_EQ(ExportImages(*lib, o).Failed, 0);
  for (int i = 0; i < 2; ++i) {
    auto dib = lib->GetImageBitmap(i);
    const QByteArray bmp = DibToBmpBytes(*dib);
    EXPECT_EQ(ReadBytes(dir / ("lib/" + ExportName(i, false))),
              std::vector<uint8_t>(bmp.begin(), bmp.end()));
  }
  // Index 2 is a PNG picture, written as a .PNG file rather than a BMP.
  EXPECT_TRUE(std::filesystem::exists(dir / "lib/00002.PNG"));
}

// ================================================================ packing

TEST(SheetPacking, RectanglesLieInsideApartAndWithinTheWidth) {
  // A fixed seed draws the same sizes in every run.
  std::mt19937 rnd(7);
  struct Case {
    int count, maxSide, maxWidth, padding;
  } cases[] = {{1, 10, 2048, 2}, {200, 60, 256, 1}, {500, 30, 2048, 0}, {50, 300, 128, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<TPackRect> sizes;
    for (int i = 0; i < c.count; ++i)
      sizes.push_back({0, 0, 1 + int(rnd() % c.maxSide), 1 + int(rnd() % c.maxSide)});
    const TPackResult p = PackShelves(sizes, c.maxWidth, c.padding);
    ASSERT_EQ(p.Rects.size(), sizes.size());
    int widest = 0;
    for (const auto& s : sizes) widest = std::max(widest, s.W);
    // The width may pass maxWidth only for a rectangle wider than it, plus padding on both sides:
    // in the last case up to 300 + 2 * 3 = 306.
    EXPECT_LE(p.Width, std::max(c.maxWidth, widest + 2 * c.padding));
    for (size_t i = 0; i < sizes.size(); ++i) {
      const TPackRect& a = p.Rects[i];
      EXPECT_EQ(a.W, sizes[i].W);
      EXPECT_EQ(a.H, sizes[i].H);
      // Every rectangle keeps the padding from all four edges of the sheet.
      EXPECT_GE(a.X, c.padding);
      EXPECT_GE(a.Y, c.padding);
      EXPECT_LE(a.X + a.W + c.padding, p.Width);
      EXPECT_LE(a.Y + a.H + c.padding, p.Height);
      for (size_t j = i + 1; j < sizes.size(); ++j) {
        const TPackRect& b = p.Rects[j];
        // Two rectangles are apart when a gap of at least the padding separates them along x or y;
        // with padding 0 they may touch.
        const bool apart = a.X + a.W + c.padding <= b.X || b.X + b.W + c.padding <= a.X ||
                           a.Y + a.H + c.padding <= b.Y || b.Y + b.H + c.padding <= a.Y;
        ASSERT_TRUE(apart) << i << " and " << j;
      }
    }
  }
}

// ================================================================ sheets

class SheetRoundTrip : public testing::TestWithParam<const char*> {};

TEST_P(SheetRoundTrip, GivesBackEveryImageExactly) {
  TempDir dir;
  const std::string ext = GetParam();
  auto src = MixedLibrary(dir / ("src" + ext));
  ASSERT_EQ(src->ImageCount(), 200);
  TSheetOptions o;
  o.ImageFile = dir / "atlas.png";
  o.EndIndex = 199;
  o.MaxWidth = 512;
  const TSheetResult r = WriteSheet(*src, o);
  ASSERT_FALSE(r.Refused) << r.Message;
  // Frames and empties together account for every image in the range.
  EXPECT_EQ(r.Frames + r.Empties, 200);
  EXPECT_EQ(r.JsonFile, dir / "atlas.json");

  auto dst = CreateLibrary(dir / ("dst" + ext), "");
  const TSheetImportResult ir = ImportSheet(*dst, r.JsonFile);
  ASSERT_FALSE(ir.Refused) << ir.Message;
  ASSERT_EQ(ir.Message, opsmsg::kImportOk);
  ASSERT_EQ(dst->ImageCount(), 200);
  for (int32_t i = 0; i < 200; ++i) ExpectSameImage(*src, *dst, i);

  // A sub-range imports after what a library already holds.
  o.StartIndex = 37;
  o.EndIndex = 61;
  ASSERT_FALSE(WriteSheet(*src, o).Refused);
  ASSERT_FALSE(ImportSheet(*dst, r.JsonFile).Refused);
  // The 25 images are appended, so image 37 lands at 200 and 61 at 224.
  ASSERT_EQ(dst->ImageCount(), 225);
  for (int32_t i = 37; i <= 61; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Facts(*src, i), Facts(*dst, 200 + i - 37));
    auto a = src->GetGraphic(i), b = dst->GetGraphic(200 + i - 37);
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a) {
      EXPECT_EQ(a->ToQImage(), b->ToQImage());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SheetRoundTrip, testing::ValuesIn(kWritableKinds), KindParamName);

// The keys Phaser's JSON hash loader reads, each frame inside the atlas and
// no two frames sharing a pixel.
TEST(Sheet, JsonHasTheKeysOfTheLoadersAndFramesApart) {
  TempDir dir;
  auto lib = MixedLibrary(dir / "src.Data");
  TSheetOptions o;
  o.ImageFile = dir / "s.png";
  o.EndIndex = 199;
  o.MaxWidth = 300;
  o.Padding = 1;
  ASSERT_FALSE(WriteSheet(*lib, o).Refused);
  const QJsonObject root = ReadJson(dir / "s.json");
  const QJsonObject meta = root["meta"].toObject();
  EXPECT_EQ(meta["image"].toString(), QStringLiteral("s.png"));
  EXPECT_EQ(meta["format"].toString(), QStringLiteral("RGBA8888"));
  EXPECT_EQ(meta["scale"].toString(), QStringLiteral("1"));
  const QImage atlas(QString::fromStdString(dir / "s.png"));
  ASSERT_FALSE(atlas.isNull());
  EXPECT_EQ(meta["size"].toObject()["w"].toInt(), atlas.width());
  EXPECT_EQ(meta["size"].toObject()["h"].toInt(), atlas.height());
  EXPECT_LE(atlas.width(), 300);

  const QJsonObject frames = root["frames"].toObject();
  // Frames hold only images with pixels; the empty ones are listed under meta "empty", and the two
  // together cover all 200.
  EXPECT_EQ(frames.size() + meta["empty"].toArray().size(), 200);
  std::vector<QRect> rects;
  for (auto it = frames.begin(); it != frames.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    const QJsonObject f = it.value().toObject();
    for (const char* key : {"frame", "rotated", "trimmed", "spriteSourceSize", "sourceSize"})
      EXPECT_TRUE(f.contains(QLatin1String(key))) << key;
    EXPECT_FALSE(f["rotated"].toBool());
    const QJsonObject fr = f["frame"].toObject(), ss = f["spriteSourceSize"].toObject(),
                      src = f["sourceSize"].toObject();
    const QRect rc(fr["x"].toInt(), fr["y"].toInt(), fr["w"].toInt(), fr["h"].toInt());
    EXPECT_TRUE(atlas.rect().contains(rc));
    EXPECT_EQ(ss["w"].toInt(), rc.width());
    EXPECT_EQ(ss["h"].toInt(), rc.height());
    // The trimmed frame must sit inside its untrimmed source at its spriteSourceSize position.
    EXPECT_LE(ss["x"].toInt() + rc.width(), src["w"].toInt());
    EXPECT_LE(ss["y"].toInt() + rc.height(), src["h"].toInt());
    // trimmed is true exactly when the frame is narrower or shorter than its source.
    EXPECT_EQ(f["trimmed"].toBool(),
              rc.width() != src["w"].toInt() || rc.height() != src["h"].toInt());
    // The drawing offset the library reports.
    const int32_t index = it.key().left(5).toInt();
    int32_t w, h, px, py;
    lib->GetImgSize(index, w, h, px, py);
    EXPECT_EQ(f["offset"].toObject()["x"].toInt(), px);
    EXPECT_EQ(f["offset"].toObject()["y"].toInt(), py);
    rects.push_back(rc);
  }
  // Every pair of frames is checked; padding is not part of the QRect test.
  for (size_t i = 0; i < rects.size(); ++i)
    for (size_t j = i + 1; j < rects.size(); ++j)
      ASSERT_FALSE(rects[i].intersects(rects[j])) << i << " and " << j;
}

TEST(Sheet, ImportRefusesABadSheetBeforeAnyChange) {
  TempDir dir;
  auto src = BuildLibrary(dir / "src.Data",
                          {Pic(16, 6, 4, 1, 2, 1), EmptyImg(3, 4), Pic(8, 5, 5, 0, 0, 2)});
  TSheetOptions o;
  o.ImageFile = dir / "s.png";
  o.EndIndex = 2;
  ASSERT_FALSE(WriteSheet(*src, o).Refused);
  // Each case below edits a copy of this valid JSON in one place.
  const QJsonObject good = ReadJson(dir / "s.json");

  // Qt's JSON objects are values, so the edited frame and then the frames object must be written
  // back level by level for the change to reach root.
  auto frame0 = [](QJsonObject root, const char* key, const QJsonValue& v) {
    QJsonObject frames = root["frames"].toObject();
    QJsonObject f = frames["00000.png"].toObject();
    f[QLatin1String(key)] = v;
    frames["00000.png"] = f;
    root["frames"] = frames;
    return root;
  };
  auto withMeta = [](QJsonObject root, const char* key, const QJsonValue& v) {
    QJsonObject meta = root["meta"].toObject();
    meta[QLatin1String(key)] = v;
    root["meta"] = meta;
    return root;
  };
  const struct Case {
    const char* what;
    QJsonObject json;
    const char* message;  // part of the refusal
  } cases[] = {
      {"frame outside the atlas",
       frame0(good, "frame", QJsonObject{{"x", 0}, {"y", 0}, {"w", 9999}, {"h", 2}}),
       "inside the atlas"},
      {"rotated frame", frame0(good, "rotated", true), "rotated"},
      {"frame past its source", frame0(good, "sourceSize", QJsonObject{{"w", 1}, {"h", 1}}),
       "sourceSize"},
      {"bad depth", frame0(good, "bits", 12), "depth"},
      {"missing atlas", withMeta(good, "image", "nowhere.png"), "cannot be read"},
      {"frame outside the range", withMeta(good, "count", 2), "outside the sheet's range"},
  };
  // A one-image library; its file bytes are taken to check at the end that no refusal wrote to it.
  auto dst = BuildLibrary(dir / "dst.Data", {Pic(16, 3, 3, 0, 0, 9)});
  const auto before = ReadBytes(dir / "dst.Data");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteJson(dir / "bad.json", c.json);
    const TSheetImportResult r = ImportSheet(*dst, dir / "bad.json");
    EXPECT_TRUE(r.Refused);
    // The message is checked only for containing the case's phrase.
    EXPECT_NE(r.Message.find(c.message), std::string::npos) << r.Message;
    EXPECT_EQ(dst->ImageCount(), 1);
  }
  // Not JSON at all.
  WriteText(dir / "bad.json", "{ frames: ");
  EXPECT_TRUE(ImportSheet(*dst, dir / "bad.json").Refused);
  // After all seven refusals the file is byte for byte as before.
  EXPECT_EQ(ReadBytes(dir / "dst.Data"), before);
}

// A sheet of another packer: frames named by their pictures, none of this
// tool's keys. They import in the order of their numbers, then of their names,
// as PNG pictures with their untrimmed size.
TEST(Sheet, ImportsAnotherPackersSheet) {
  TempDir dir;
  QImage atlas(20, 10, QImage::Format_ARGB32);
  atlas.fill(0);
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 10; ++y) atlas.setPixel(x, y, qRgba(x * 10, y * 20, 50, 200));
  ASSERT_TRUE(atlas.save(QString::fromStdString(dir / "other.png")));
  // frame(x, w, sx) cuts a w x 10 strip at atlas x, drawn sx pixels in from the left of a (w + sx)
  // x 10 source.
  auto frame = [](int x, int w, int sx) {
    return QJsonObject{{"frame", QJsonObject{{"x", x}, {"y", 0}, {"w", w}, {"h", 10}}},
                       {"rotated", false},
                       {"trimmed", sx != 0},
                       {"spriteSourceSize", QJsonObject{{"x", sx}, {"y", 0}, {"w", w}, {"h", 10}}},
                       {"sourceSize", QJsonObject{{"w", w + sx}, {"h", 10}}}};
  };
  WriteJson(dir / "other.json", QJsonObject{{"frames", QJsonObject{{"walk.png", frame(0, 5, 0)},
                                                                   {"2.png", frame(5, 5, 3)},
                                                                   {"10.png", frame(10, 10, 0)}}},
                                            {"meta", QJsonObject{{"image", "other.png"}}}});
  auto lib = CreateLibrary(dir / "lib.pak", "");
  const TSheetImportResult r = ImportSheet(*lib, dir / "other.json");
  ASSERT_FALSE(r.Refused) << r.Message;
  ASSERT_EQ(lib->ImageCount(), 3);
  // Numbered names sort by number, 2 before 10 unlike text order, then walk follows; 2.png's width
  // comes back as 5 + 3 = 8.
  const int widths[] = {8, 10, 5};  // 2.png (trimmed by 3), 10.png, walk.png
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Facts(*lib, i), (ImageFacts{widths[i], 10, 0, 0, gtRealPng})) << i;
  }
  auto first = lib->GetGraphic(0)->ToQImage();
  EXPECT_EQ(first.pixel(0, 0), 0u);  // the trimmed margin comes back transparent
  // Picture x 3 is the first column after the trimmed margin, taken from atlas x 5 where 2.png's
  // frame starts.
  EXPECT_EQ(first.pixel(3, 4), atlas.pixel(5, 4));
}

// ================================================================ animations

namespace {

// Eight 8-bit frames whose offsets move the sprite about; few enough colours
// for an exact GIF palette.
std::unique_ptr<TWMImages> AnimLibrary(const std::string& path) {
  auto lib = CreateLibrary(path, "");
  TUpdateGuard bracket(*lib);
  lib->Add(nullptr, 0, 0, gtDIB);  // image 0: not part of the run
  // Picture k is (4 + k % 3) x (3 + k % 2) at (3k - 10, 5 - 2k), so offsets step right and up from
  // frame to frame.
  for (int k = 0; k < 8; ++k)
    AddPicture(*lib, PatternDib(8, 4 + k % 3, 3 + k % 2, static_cast<unsigned>(k)), k * 3 - 10,
               5 - k * 2, gtDIB);
  bracket.Commit();
  return lib;
}

// The canvas of images 1..8 of AnimLibrary: x from -10 to 14+6, y from -9 to 5+4.
struct Canvas {
  int x0, y0, w, h;
};
// With AnimLibrary's sizes and offsets this gives x0 = -10, y0 = -9, right edge 11 + 5 = 16 and
// bottom edge 5 + 3 = 8, a 26 x 17 canvas.
Canvas AnimCanvas(TWMImages& lib) {
  // Starting at INT_MAX and INT_MIN lets the first image set all four bounds.
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
  for (int i = 1; i <= 8; ++i) {
    int32_t w, h, px, py;
    lib.GetImgSize(i, w, h, px, py);
    x0 = std::min(x0, px);
    y0 = std::min(y0, py);
    x1 = std::max(x1, px + w);
    y1 = std::max(y1, py + h);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// The colour the frame of image i must show at canvas point (x, y): the
// picture's where it covers the point and is not black, else transparent.
QRgb Expected(TWMImages& lib, const Canvas& c, int i, int x, int y) {
  int32_t w, h, px, py;
  lib.GetImgSize(i, w, h, px, py);
  // Canvas point back into picture coordinates: for image 1 at (-10, 5) on a canvas at (-10, -9),
  // canvas (0, 14) is picture (0, 0).
  const int sx = x + c.x0 - px, sy = y + c.y0 - py;
  // Points outside the picture give 0, fully transparent.
  if (sx < 0 || sy < 0 || sx >= w || sy >= h) return 0;
  return TransparentRgba(*lib.GetGraphic(i)).pixel(sx, sy);
}

}  // namespace

TEST(Animation, GifAndWebpHoldEveryFrameAtItsOffset) {
  TempDir dir;
  auto lib = AnimLibrary(dir / "anim.wzl");
  const Canvas c = AnimCanvas(*lib);
  for (const char* name : {"a.gif", "a.webp"}) {
    SCOPED_TRACE(name);
    // --start 1 leaves out the empty image 0; each frame lasts 80 ms.
    const CliRun run = Cli(dir, "anim " + (dir / "anim.wzl") + " " + (dir / name) +
                                    " --start 1 --frames 8 --delay 80");
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string id = Identify("%n %W %H\\n", dir / name);
    if (!id.empty()) {
      // One line per frame, each naming the frame count and the canvas.
      const std::string line = "8 " + std::to_string(c.w) + " " + std::to_string(c.h) + "\n";
      // Only the first line is matched exactly; the newline count then asks for eight lines.
      EXPECT_EQ(id.substr(0, line.size()), line) << id;
      EXPECT_EQ(std::count(id.begin(), id.end(), '\n'), 8) << id;
    }
  }

  // The GIF decoded by giflib: frame 5 (image 6), pixel by pixel.
  int err = 0;
  GifFileType* gif = DGifOpenFileName((dir / "a.gif").c_str(), &err);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->SWidth, c.w);
  EXPECT_EQ(gif->SHeight, c.h);
  // Frame 5 of the run is image 6, since the run starts at image 1.
  ASSERT_EQ(gif->ImageCount, 8);
  GraphicsControlBlock gcb{};
  ASSERT_EQ(DGifSavedExtensionToGCB(gif, 5, &gcb), GIF_OK);
  // GIF delays count hundredths of a second: 80 ms is 8.
  EXPECT_EQ(gcb.DelayTime, 8);
  const SavedImage& si = gif->SavedImages[5];
  // A frame's own colour map wins over the global one.
  const ColorMapObject* map = si.ImageDesc.ColorMap ? si.ImageDesc.ColorMap : gif->SColorMap;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      const QRgb want = Expected(*lib, c, 6, x, y);
      // Indexing with the canvas width expects each stored frame to span the whole canvas.
      const int k = si.RasterBits[y * c.w + x];
      if (qAlpha(want) == 0) {
        ASSERT_EQ(k, gcb.TransparentColor) << x << "," << y;
      } else {
        const GifColorType& got = map->Colors[k];
        // want is made opaque since a GIF pixel is either fully transparent or fully opaque.
        ASSERT_EQ(qRgb(got.Red, got.Green, got.Blue), want | 0xFF000000u) << x << "," << y;
      }
    }
  DGifCloseFile(gif, &err);

  // The WebP decoded by libwebp's demuxer: every frame exact (lossless).
  const auto bytes = ReadBytes(dir / "a.webp");
  // data only points into bytes, which must outlive the decoder.
  WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoderOptions dopt;
  ASSERT_TRUE(WebPAnimDecoderOptionsInit(&dopt));
  dopt.color_mode = MODE_RGBA;
  WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &dopt);
  ASSERT_NE(dec, nullptr);
  WebPAnimInfo info;
  ASSERT_TRUE(WebPAnimDecoderGetInfo(dec, &info));
  EXPECT_EQ(info.canvas_width, static_cast<uint32_t>(c.w));
  EXPECT_EQ(info.canvas_height, static_cast<uint32_t>(c.h));
  EXPECT_EQ(info.frame_count, 8u);
  // A loop count of 0 means endless looping.
  EXPECT_EQ(info.loop_count, 0u);
  for (int f = 0; WebPAnimDecoderHasMoreFrames(dec); ++f) {
    uint8_t* rgba = nullptr;
    int timestamp = 0;
    ASSERT_TRUE(WebPAnimDecoderGetNext(dec, &rgba, &timestamp));
    // Timestamps mark the end of each frame: 80, 160, ... 640 ms.
    EXPECT_EQ(timestamp, 80 * (f + 1));
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const uint8_t* p = rgba + 4 * (y * c.w + x);
        const QRgb want = Expected(*lib, c, 1 + f, x, y);
        // Transparent pixels must decode as all zeros, colour included.
        ASSERT_EQ(qRgba(p[0], p[1], p[2], p[3]), qAlpha(want) ? want : 0u)
            << f << ": " << x << "," << y;
      }
  }
  WebPAnimDecoderDelete(dec);
}

TEST(Animation, ManyColoursScaleAndRefusals) {
  TempDir dir;
  // Two 24-bit frames of 40 x 30 colours each: more than a GIF palette holds.
  auto lib = BuildLibrary(dir / "big.Data",
                          {Pic(24, 40, 30, 0, 0, 1), Pic(24, 40, 30, 2, 1, 2), EmptyImg()});
  TAnimOptions o;
  o.File = dir / "big.gif";
  // AnimRun(0, 3) takes all three images, the empty one giving the third frame.
  o.Frames = AnimRun(0, 3);
  // Scale 2 doubles the bounding canvas of both pictures, 42 x 31 (40 + 2 by 30 + 1), to 84 x 62.
  o.Scale = 2;
  o.Loop = false;
  const TAnimResult r = WriteAnimation(*lib, o);
  ASSERT_FALSE(r.Refused) << r.Message;
  EXPECT_EQ(r.Frames, 3);
  EXPECT_EQ(r.Pictures, 2);
  EXPECT_EQ(r.Width, 84);
  EXPECT_EQ(r.Height, 62);
  int err = 0;
  GifFileType* gif = DGifOpenFileName(o.File.c_str(), &err);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->SWidth, 84);
  ASSERT_EQ(gif->ImageCount, 3);
  GraphicsControlBlock gcb{};
  ASSERT_EQ(DGifSavedExtensionToGCB(gif, 0, &gcb), GIF_OK);
  // The first frame covers the canvas but its last two rows and columns
  // (scaled twice): those are transparent, the rest is drawn; the empty image
  // gives a wholly transparent frame.
  const GifByteType* px = gif->SavedImages[0].RasterBits;
  EXPECT_NE(px[0], gcb.TransparentColor);
  // 83 is the last column of row 0 and 61 * 84 the first pixel of the last row; the first picture,
  // doubled, ends at column 79 and row 59.
  EXPECT_EQ(px[83], gcb.TransparentColor);
  EXPECT_EQ(px[61 * 84], gcb.TransparentColor);
  const GifByteType* empty = gif->SavedImages[2].RasterBits;
  EXPECT_TRUE(std::all_of(empty, empty + 84 * 62,
                          [&](GifByteType k) { return k == gcb.TransparentColor; }));
  // Played once: no loop block.
  bool loopBlock = false;
  // Loop = false must leave out the application extension that carries a loop count.
  for (int i = 0; i < gif->SavedImages[0].ExtensionBlockCount; ++i)
    loopBlock |= gif->SavedImages[0].ExtensionBlocks[i].Function == APPLICATION_EXT_FUNC_CODE;
  EXPECT_FALSE(loopBlock);
  DGifCloseFile(gif, &err);

  // Runs past the three images or starting below 0 exit with 2 and leave no file behind.
  for (const char* args : {"--start 0 --frames 9", "--start -1 --frames 2"}) {
    const CliRun run = Cli(dir, "anim " + (dir / "big.Data") + " " + (dir / "x.gif") + " " + args);
    EXPECT_EQ(run.code, 2) << args;
    EXPECT_FALSE(std::filesystem::exists(dir / "x.gif"));
  }
  // Bad arguments exit with 1: a .png output, no --start, zero frames, scale 0.
  for (const char* args : {"x.png --start 0 --frames 1", "x.gif --frames 1",
                           "x.gif --start 0 --frames 0", "x.gif --start 0 --frames 1 --scale 0"}) {
    EXPECT_EQ(Cli(dir, "anim " + (dir / "big.Data") + " " + args).code, 1) << args;
  }
}

// ================================================================ the CLI end to end

TEST(InterchangeCli, ExportSheetAndImportRoundTrip) {
  TempDir dir;
  auto src = MixedLibrary(dir / "src.wzl");
  const std::string lib = dir / "src.wzl";
  // Exports images 3..5 as PNG; the files go under png/src/.
  CliRun r = Cli(dir, "export " + lib + " " + dir.Sub("png") + " --format png --start 3 --end 5");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "png/src/00003.png"));
  // gif is refused as an export format with 1.
  EXPECT_EQ(Cli(dir, "export " + lib + " " + dir.Path() + " --format gif").code, 1);

  // 10..69 is 60 images; the command prints the JSON path it wrote.
  r = Cli(dir, "sheet " + lib + " " + (dir / "sheet.png") +
                   " --start 10 --end 69 --max-width 200 --padding 0");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("sheet.json"), std::string::npos) << r.out;
  EXPECT_LE(QImage(QString::fromStdString(dir / "sheet.png")).width(), 200);
  // new creates an empty .pak to import into.
  EXPECT_EQ(Cli(dir, "new " + (dir / "dst.pak")).code, 0);
  r = Cli(dir, "import " + (dir / "dst.pak") + " " + (dir / "sheet.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  auto dst = OpenLibrary(dir / "dst.pak", "");
  ASSERT_EQ(dst->ImageCount(), 60);
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Facts(*src, 10 + i), Facts(*dst, i));
    // Kinds differ in how they hand out an empty image (null or 0 x 0).
    auto a = src->GetGraphic(10 + i), b = dst->GetGraphic(i);
    // An image counts as empty when its graphic is null or Empty(), whichever the kind hands out.
    ASSERT_EQ(!a || a->Empty(), !b || b->Empty());
    if (a && !a->Empty()) {
      EXPECT_EQ(a->ToQImage(), b->ToQImage());
    }
  }
  // A sheet import with --mode insert is refused with 1.
  EXPECT_EQ(
      Cli(dir, "import " + (dir / "dst.pak") + " " + (dir / "sheet.json") + " --mode insert").code,
      1);
  // A missing JSON file exits with 2, as does the sheet below asking for images up to 500 of 200.
  EXPECT_EQ(Cli(dir, "import " + (dir / "dst.pak") + " " + (dir / "none.json")).code, 2);
  EXPECT_EQ(Cli(dir, "sheet " + lib + " " + (dir / "s.png") + " --start 5 --end 500").code, 2);
}
