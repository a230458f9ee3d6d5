// Scaled drawing of library images: the target rectangle (ceiling sizes, top-
// or bottom-left anchor), nearest-pixel stretching, mirroring, and black drawn
// transparent by DrawZoomEx through SpliteBitmap.
#include <gtest/gtest.h>

#include <QPainter>

#include "core/picfile.h"
#include "core/wmimages.h"

namespace {

// Touched counts every pixel that differs from this colour as drawn, so no test colour may equal
// it.
constexpr QRgb kBackground = 0xFF123456;  // used by no test picture

// A 24-bit picture from rows of 0xRRGGBB colours, top row first.
std::shared_ptr<TDib> Picture(const std::vector<std::vector<uint32_t>>& rows) {
  // The first row sets the width, so every row must be non-empty and as long as the first; the
  // picture is 24 bits per pixel.
  auto dib = std::make_shared<TDib>(24, int(rows[0].size()), int(rows.size()));
  for (int y = 0; y < dib->Height(); ++y)
    for (int x = 0; x < dib->Width(); ++x) {
      // The low byte of each colour goes to p[0], so each pixel is stored as blue, green, red.
      uint8_t* p = dib->ScanLine(y) + 3 * x;
      p[0] = uint8_t(rows[y][x]);
      p[1] = uint8_t(rows[y][x] >> 8);
      p[2] = uint8_t(rows[y][x] >> 16);
    }
  return dib;
}

std::shared_ptr<TDib> Solid(int w, int h, uint32_t rgb) {
  return Picture(
      std::vector<std::vector<uint32_t>>(size_t(h), std::vector<uint32_t>(size_t(w), rgb)));
}

// A library held in memory: image i decodes to pictures[i]; a null picture
// stands for an empty image without a record.
class MemoryImages : public TWMImages {
 public:
  // Records are numbered from 1: a present picture at index i gets position i + 1, and a null one
  // gets 0, meaning no record.
  explicit MemoryImages(std::vector<std::shared_ptr<TDib>> pictures)
      : FPictures(std::move(pictures)) {
    for (size_t i = 0; i < FPictures.size(); ++i)
      m_IndexList.push_back(FPictures[i] ? int32_t(i + 1) : 0);
    FImageCount = int32_t(FPictures.size());
  }
  void LoadBmpImage(int32_t position, std::shared_ptr<TGraphic>& out) override {
    // Makes a fresh copy of the stored picture for every load, so drawing can never alter
    // FPictures; position is the 1-based number set in the constructor.
    out = std::make_shared<TDib>(*FPictures[size_t(position - 1)]);
  }

 private:
  std::vector<std::shared_ptr<TDib>> FPictures;
};

QImage Canvas() {
  // Uses RGB32 so pixels read back with alpha 0xFF, which the expected colours and kBackground
  // include.
  QImage img(160, 160, QImage::Format_RGB32);
  img.fill(kBackground);
  return img;
}

// The smallest rectangle holding every pixel that differs from the background.
QRect Touched(const QImage& canvas) {
  // Starts null; uniting a null rect with a pixel gives that pixel, so the result stays null only
  // when nothing was drawn.
  QRect r;
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x)
      if (canvas.pixel(x, y) != kBackground) r |= QRect(x, y, 1, 1);
  return r;
}

using DrawFn = void (TWMImages::*)(QPainter*, int, int, int, double, bool, bool, bool);

struct RectCase {
  const char* name;
  int w, h;
  double zoom;
  bool leftzero;
  int X, Y;
  QRect want;  // null: nothing drawn
};

// Sizes round up: 3 × 1.5 = 4.5 becomes 5, and 3 × 0.1 becomes 1. A bottom-left anchor subtracts
// the scaled height: 100 − 20 = 80, and 60 − 2 × 10 = 40. At (−4, −6), a 10 × 10 picture is
// clipped to x 0..5 and y 0..3.
const RectCase kRectCases[] = {
    {"zoom 1.5 on 3x3 covers 5x5", 3, 3, 1.5, true, 2, 3, QRect(2, 3, 5, 5)},
    {"zoom 0 draws nothing", 3, 3, 0.0, true, 2, 3, QRect()},
    {"negative zoom draws nothing", 3, 3, -1.0, true, 20, 30, QRect()},
    {"small zoom still covers one pixel", 3, 3, 0.1, true, 5, 5, QRect(5, 5, 1, 1)},
    {"bottom-left anchor stands on the point", 4, 20, 1.0, false, 10, 100, QRect(10, 80, 4, 20)},
    {"bottom-left anchor, zoom 2", 3, 10, 2.0, false, 50, 60, QRect(50, 40, 6, 20)},
    {"partly off the surface", 10, 10, 1.0, true, -4, -6, QRect(0, 0, 6, 4)},
};

TEST(DrawZoom, TargetRectangle) {
  const std::pair<const char*, DrawFn> fns[] = {{"DrawZoom", &TWMImages::DrawZoom},
                                                {"DrawZoomEx", &TWMImages::DrawZoomEx}};
  // A solid red picture has no black, so DrawZoomEx must cover exactly the rectangle DrawZoom
  // covers.
  for (const auto& [fnName, fn] : fns)
    for (const RectCase& c : kRectCases) {
      SCOPED_TRACE(std::string(fnName) + ": " + c.name);
      MemoryImages lib({Solid(c.w, c.h, 0xFF0000)});
      QImage canvas = Canvas();
      {
        // The painter is scoped so painting ends before the canvas is read back.
        QPainter p(&canvas);
        (lib.*fn)(&p, c.X, c.Y, 0, c.zoom, c.leftzero, false, false);
      }
      const QRect got = Touched(canvas);
      EXPECT_EQ(got, c.want);
      // Every pixel of the rectangle is painted, none outside it.
      for (int y = got.top(); y <= got.bottom(); ++y)
        for (int x = got.left(); x <= got.right(); ++x) ASSERT_EQ(canvas.pixel(x, y), 0xFFFF0000u);
    }
}

TEST(DrawZoom, StretchesByNearestPixelAndMirrors) {
  const uint32_t a = 0xFF0000, b = 0x00FF00, c = 0x0000FF, d = 0xFFFF00;
  // Each colour here differs in every channel from its neighbours, so a swap or a blend shows up.
  MemoryImages lib({Picture({{a, b}, {c, d}})});
  struct Case {
    const char* name;
    bool mirrorX, mirrorY;
    uint32_t tl, tr, bl, br;
  };
  const Case cases[] = {
      {"plain", false, false, a, b, c, d},
      {"mirrored left for right", true, false, b, a, d, c},
      {"MirrorY has no effect", false, true, a, b, c, d},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QImage canvas = Canvas();
    {
      QPainter p(&canvas);
      // At zoom 2 the 2 × 2 picture fills the 4 × 4 square whose top-left corner is (10, 20).
      lib.DrawZoom(&p, 10, 20, 0, 2.0, true, k.mirrorX, k.mirrorY);
    }
    ASSERT_EQ(Touched(canvas), QRect(10, 20, 4, 4));
    // Each picture pixel becomes a solid 2 x 2 block: no blending at edges.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const uint32_t want = y < 2 ? (x < 2 ? k.tl : k.tr) : (x < 2 ? k.bl : k.br);
        // Masks off alpha, because the canvas stores 0xFF there and the expected colours have
        // none.
        ASSERT_EQ(canvas.pixel(10 + x, 20 + y) & 0xFFFFFF, want) << x << "," << y;
      }
  }
}

TEST(DrawZoom, NothingForImagesWithoutPicture) {
  // Index 1 is the null picture, -1 is negative, and 2 and 1000 lie past the two images; each is
  // tried with and without mirroring.
  MemoryImages lib({Solid(2, 2, 0xFF0000), nullptr});
  for (DrawFn fn : {&TWMImages::DrawZoom, &TWMImages::DrawZoomEx})
    for (int index : {1, -1, 2, 1000}) {
      QImage canvas = Canvas();
      {
        QPainter p(&canvas);
        (lib.*fn)(&p, 5, 5, index, 1.0, true, false, false);
        (lib.*fn)(&p, 5, 5, index, 1.0, true, true, false);
      }
      EXPECT_TRUE(Touched(canvas).isNull()) << index;
      (lib.*fn)(nullptr, 5, 5, 0, 1.0, true, false, false);  // no surface: nothing
    }
}

TEST(DrawZoomEx, BlackStaysTransparent) {
  const uint32_t r = 0xFF0000, k = 0x000000, g = 0x00FF00;
  MemoryImages lib({Picture({{r, k, g}, {k, g, k}})});
  for (bool leftzero : {true, false}) {
    SCOPED_TRACE(leftzero ? "top-left anchor" : "bottom-left anchor");
    QImage canvas = Canvas();
    {
      QPainter p(&canvas);
      lib.DrawZoomEx(&p, 10, 40, 0, 2.0, leftzero, false, false);
    }
    // With the bottom-left anchor, the top is 40 minus the scaled height of 2 × 2, which gives 36.
    const int top = leftzero ? 40 : 36;
    // Black cells are written as 0 and expected to leave kBackground showing.
    const uint32_t want[2][3] = {{r, 0, g}, {0, g, 0}};  // 0: background shows
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        const uint32_t w = want[y / 2][x / 2];
        ASSERT_EQ(canvas.pixel(10 + x, top + y), w ? 0xFF000000u | w : kBackground)
            << x << "," << y;
      }
    // The red and green corner cells lie on the outer rows and columns, so the touched area still
    // spans the full 6 × 4.
    EXPECT_EQ(Touched(canvas), QRect(10, top, 6, 4));
  }
}

TEST(SpliteBitmap, LeavesOutOnlyTheTransparentColour) {
  QImage bitmap(3, 1, QImage::Format_RGB32);
  // White is the key here, so only this pixel is skipped; this shows that the key, not black,
  // decides what is left out.
  bitmap.setPixel(0, 0, 0xFFFFFFFF);  // white: transparent here
  bitmap.setPixel(1, 0, 0xFF000000);  // black: drawn, it is not the key
  bitmap.setPixel(2, 0, 0xFF00FF00);
  QImage canvas = Canvas();
  {
    QPainter p(&canvas);
    SpliteBitmap(p, 7, 9, bitmap, qRgb(255, 255, 255));
  }
  EXPECT_EQ(canvas.pixel(7, 9), kBackground);
  EXPECT_EQ(canvas.pixel(8, 9), 0xFF000000u);
  EXPECT_EQ(canvas.pixel(9, 9), 0xFF00FF00u);
  EXPECT_EQ(Touched(canvas), QRect(8, 9, 2, 1));
}

TEST(DuplicateBitmap, IndependentCopyInDisplayFormat) {
  QImage src(4, 3, QImage::Format_RGB888);
  src.fill(QColor(1, 2, 3));
  // Converts RGB888 to RGB32 while keeping the pixel values.
  QImage copy = DuplicateBitmap(src);
  ASSERT_EQ(copy.size(), src.size());
  EXPECT_EQ(copy.format(), QImage::Format_RGB32);
  EXPECT_EQ(copy.pixel(3, 2), qRgb(1, 2, 3));
  // Already in the display format: still a copy of its own.
  QImage same(2, 2, QImage::Format_RGB32);
  same.fill(0xFF0A0B0C);
  QImage dup = DuplicateBitmap(same);
  // Changing the source after duplicating must not reach dup, even when no format conversion was
  // needed.
  same.setPixel(0, 0, 0xFFFFFFFF);
  EXPECT_EQ(dup.pixel(0, 0), 0xFF0A0B0Cu);
  // A null image gives a null result.
  EXPECT_TRUE(DuplicateBitmap(QImage()).isNull());
}

}  // namespace
