// Trimming Data package images: which pixels count as filled at each depth,
// the four bounds with their quirks (column and row 0 never count for the
// left and top, both made even, the last filled column and row cut off), the
// moved offset, 8-bit results in the main palette, PNG images kept as PNG,
// and the images that are left alone.
#include <gtest/gtest.h>

#include "pkg_helpers.h"

using namespace pkgfix;
using namespace pkgtest;

namespace {

// A filled rectangle [x0, x1) x [y0, y1); later ones paint over earlier ones.
// colour is 0xRRGGBB, or the palette index at 8 bits.
struct Rect {
  int x0, y0, x1, y1;
  uint32_t colour;
};

uint32_t ColourAt(const std::vector<Rect>& rects, int x, int y) {
  uint32_t c = 0;
  for (const Rect& r : rects)
    if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) c = r.colour;
  return c;
}

uint32_t RgbOf(int bits, uint32_t colour) {
  if (bits != 8) return colour;
  const TRGBQuad q = Bit8MainPalette[colour];
  return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
}

// Padded rows, top row first.
std::vector<uint8_t> Paint(int bits, int w, int h, const std::vector<Rect>& rects) {
  const int rb = RowBytes(bits, w);
  std::vector<uint8_t> rows(size_t(rb) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = ColourAt(rects, x, y);
      uint8_t* p = rows.data() + size_t(y) * rb + x * bits / 8;
      const uint8_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
      switch (bits) {
        case 8: p[0] = static_cast<uint8_t>(c); break;
        case 16: {
          const uint16_t word = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
          p[0] = word & 0xFF;
          p[1] = word >> 8;
          break;
        }
        default:
          p[0] = b;
          p[1] = g;
          p[2] = r;  // a fourth byte stays 0
      }
    }
  return rows;
}

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

struct RawCase {
  const char* name;
  int bits, w, h;
  std::vector<Rect> rects;
  int px, py;
  // Expected result; trimmed false: the image is left exactly as it was.
  bool trimmed;
  int nx = 0, ny = 0, outW = 0, outH = 0;
};

const RawCase kRawCases[] = {
    {"16-bit block", 16, 20, 20, {{3, 5, 11, 13, kRed}}, 10, -5, true, 2, 4, 8, 8},
    {"8-bit block", 8, 20, 20, {{3, 5, 11, 13, 249}}, 0, 0, true, 2, 4, 8, 8},
    {"column 0 only", 16, 12, 12, {{0, 0, 1, 12, kRed}}, 3, 4, true, 0, 0, 0, 0},
    {"every column", 24, 12, 10, {{0, 0, 12, 10, kGreen}}, 1, 1, true, 0, 0, 11, 9},
    {"24-bit blue is empty",
     24,
     20,
     20,
     {{2, 2, 18, 18, kBlue}, {5, 6, 9, 10, kGreen}},
     0,
     0,
     true,
     4,
     6,
     4,
     3},
    {"32-bit red is empty",
     32,
     20,
     20,
     {{2, 2, 18, 18, kRed}, {5, 6, 9, 10, kGreen}},
     -3,
     7,
     true,
     4,
     6,
     4,
     3},
    {"8 wide", 8, 8, 100, {{2, 2, 6, 90, 249}}, 0, 0, false},
    {"8 high", 16, 100, 8, {{2, 2, 90, 6, kRed}}, 0, 0, false},
};

// Every image of one package is trimmed in one bracket, as "全部优化" does.
TEST(FitBitmap, RawImages) {
  TempDir dir;
  Writer w(kData);
  for (const RawCase& c : kRawCases)
    w.AddImage(Raw(c.bits, c.w, c.h, Paint(c.bits, c.w, c.h, c.rects), c.px, c.py));
  // Left alone: no record, mini-client marker, offset only, no data.
  w.index.push_back(0);
  w.index.push_back(-1);
  w.AddImage(OffsetOnly(6, 6));
  Record noData = Raw(16, 20, 20, Paint(16, 20, 20, {{3, 5, 11, 13, kRed}}));
  noData.data.clear();
  w.AddImage(noData);
  const std::string path = dir.File("fit.Data");
  w.Save(path);

  auto lib = Open(kData, path);
  const int n = lib->ImageCount();
  ASSERT_EQ(n, int(std::size(kRawCases)) + 4);
  lib->BeginUpdate();
  for (int i = 0; i < n; ++i) lib->FitBitmap(i);
  EXPECT_THROW(lib->FitBitmap(n), SelvaneError);
  lib->EndUpdate();

  for (size_t i = 0; i < std::size(kRawCases); ++i) {
    const RawCase& c = kRawCases[i];
    SCOPED_TRACE(c.name);
    const ImgSize s = SizeOf(*lib, int(i));
    if (!c.trimmed) {
      EXPECT_EQ(s.w, c.w);
      EXPECT_EQ(s.h, c.h);
      EXPECT_EQ(s.px, c.px);
      ExpectRows(lib->GetGraphic(int(i)).get(), c.bits, c.w, c.h, Paint(c.bits, c.w, c.h, c.rects));
      continue;
    }
    EXPECT_EQ(s.px, c.px + c.nx);
    EXPECT_EQ(s.py, c.py + c.ny);
    EXPECT_EQ(s.w, c.outW);
    EXPECT_EQ(s.h, c.outH);
    if (c.outW == 0) {
      EXPECT_EQ(lib->GetGraphic(int(i)), nullptr);
      continue;
    }
    EXPECT_EQ(s.type, gtDIB);
    // 8 bits in the main palette, the kept area pixel for pixel.
    std::vector<uint8_t> want(size_t(RowBytes(8, c.outW)) * c.outH, 0);
    for (int y = 0; y < c.outH; ++y)
      for (int x = 0; x < c.outW; ++x)
        want[size_t(y) * RowBytes(8, c.outW) + x] =
            NearestMainPaletteIndex(RgbOf(c.bits, ColourAt(c.rects, x + c.nx, y + c.ny)));
    ExpectRows(lib->GetGraphic(int(i)).get(), 8, c.outW, c.outH, want);
  }
  EXPECT_EQ(NearestMainPaletteIndex(kRed), 249);

  const int rest = int(std::size(kRawCases));
  EXPECT_EQ(lib->IndexList()[rest], 0);
  EXPECT_EQ(lib->IndexList()[rest + 1], -1);
  EXPECT_EQ(SizeOf(*lib, rest + 2).px, 6);
  EXPECT_EQ(SizeOf(*lib, rest + 3).w, 20);
}

TEST(FitBitmap, PngImages) {
  // Transparent ground, an opaque red frame (red does not count) and a
  // half-transparent green block (it does).
  QImage img(20, 20, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  for (int y = 2; y < 18; ++y)
    for (int x = 2; x < 18; ++x) img.setPixel(x, y, qRgba(255, 0, 0, 255));
  for (int y = 6; y < 10; ++y)
    for (int x = 5; x < 9; ++x) img.setPixel(x, y, qRgba(30 * x, 200, 10 * y, 128));
  QImage columnZero(12, 12, QImage::Format_ARGB32);
  columnZero.fill(Qt::transparent);
  for (int y = 0; y < 12; ++y) columnZero.setPixel(0, y, qRgba(0, 0, 255, 255));

  TempDir dir;
  Writer w(kData, 1);
  w.AddImage(Png(img, 1, 2));
  w.AddImage(Png(columnZero, 3, 4));
  const std::string path = dir.File("png.Data");
  w.Save(path);
  auto lib = Open(kData, path);
  lib->BeginUpdate();
  lib->FitBitmap(0);
  lib->FitBitmap(1);
  lib->EndUpdate();

  const ImgSize s = SizeOf(*lib, 0);
  EXPECT_EQ(s.type, gtRealPng);
  EXPECT_EQ(s.w, 4);
  EXPECT_EQ(s.h, 3);
  EXPECT_EQ(s.px, 1 + 4);
  EXPECT_EQ(s.py, 2 + 6);
  ExpectSameImage(lib->GetGraphic(0).get(), img.copy(4, 6, 4, 3));
  const ImgSize e = SizeOf(*lib, 1);
  EXPECT_EQ(e.w, 0);
  EXPECT_EQ(e.px, 3);
  EXPECT_EQ(lib->GetGraphic(1), nullptr);
}

// Trimming rebuilds the file; a protected package keeps its password.
TEST(FitBitmap, ProtectedPackageStaysProtected) {
  TempDir dir;
  const std::string path = dir.File("locked.Data");
  TWMPackageImages::CreateNewFile(path, "秘密");
  const auto rows = Paint(16, 20, 20, {{3, 5, 11, 13, kRed}});
  {
    auto lib = Open(kData, path, std::string("秘密"));
    TDib d(16, 20, 20);
    for (int y = 0; y < 20; ++y) std::memcpy(d.ScanLine(19 - y), rows.data() + y * 40, 40);
    lib->BeginUpdate();
    ASSERT_TRUE(lib->Add(&d, 0, 0, gtDIB));  // rows handed over bottom first
    lib->EndUpdate();
  }
  {
    auto lib = Open(kData, path, std::string("秘密"));
    ASSERT_EQ(lib->ImageCount(), 1);
    lib->BeginUpdate();
    lib->FitBitmap(0);
    lib->EndUpdate();
  }
  const Header h = ReadHeader(kData, ReadFile(path));
  EXPECT_EQ(h.version, 1);
  EXPECT_EQ(h.password, Utf8ToGbk("秘密"));
  int prompts = 0;
  auto lib = Open(kData, path, std::string("秘密"), &prompts);
  EXPECT_EQ(prompts, 1);
  const ImgSize s = SizeOf(*lib, 0);
  EXPECT_EQ(s.w, 8);
  EXPECT_EQ(s.h, 8);
  EXPECT_EQ(s.px, 2);
  EXPECT_EQ(s.py, 4);
  EXPECT_EQ(Open(kData, path, std::string("wrong"))->ImageCount(), 0);
}

}  // namespace
