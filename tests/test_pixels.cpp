// Pixel layouts, the main palette, TDib and TPngPicture.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <climits>
#include <random>
#include <sstream>
#include <string>

#include "core/graphic.h"
#include "core/types.h"

namespace {

// Packs a palette entry into the 0xRRGGBB layout that PixelRGB returns and the nearest-colour
// lookups take, so an entry and a colour compare as one integer; red 0xFF, green 0x80, blue 0x00
// gives 0xFF8000.
uint32_t QuadRGB(const TRGBQuad& q) {
  return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
}

// Full scan, the reference for the accelerated lookup.
uint8_t BruteNearest(const TPalette& pal, uint32_t rgb) {
  // Splits the 0xRRGGBB argument into channels, e.g. 0x123456 gives r 0x12, g 0x34, b 0x56.
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  // best starts at INT_MAX so entry 0 always replaces it; idx then only moves on a strictly
  // smaller distance.
  int best = INT_MAX, idx = 0;
  for (int i = 0; i < 256; ++i) {
    const int dr = pal[i].rgbRed - r, dg = pal[i].rgbGreen - g, db = pal[i].rgbBlue - b;
    // Squared distance keeps the same order as the true distance without a square root; the
    // largest value, 3 * 255 * 255 = 195075, fits easily in an int.
    const int d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the first entry on a tie, which is the lowest-index rule the
    // accelerated lookup is held to.
    if (d < best) best = d, idx = i;
  }
  return uint8_t(idx);
}

// A picture whose every pixel differs, written through PixelRGB-independent
// raw bytes: byte k of the buffer is k * 7 + 1 (padding included).
TDib Numbered(int bits, int w, int h) {
  TDib d(bits, w, h);
  // Every byte, padding included, gets a value, so a flip or mirror that moves padding shows up in
  // Buffer. The uint8_t cast wraps modulo 256 (k = 37 gives 260, stored as 4); because 7 is odd,
  // any 256 consecutive bytes hold 256 different values.
  for (size_t k = 0; k < d.BitsSize(); ++k) d.Bits()[k] = uint8_t(k * 7 + 1);
  return d;
}

std::vector<uint8_t> Buffer(const TDib& d) {
  // Copies the whole buffer including row padding, so EXPECT_EQ on two results compares every
  // stored byte.
  return std::vector<uint8_t>(d.Bits(), d.Bits() + d.BitsSize());
}

// The four depths the loops cover; a depth outside these, such as 12, is expected to throw (see
// SizingRules).
const int kDepths[] = {8, 16, 24, 32};

}  // namespace

TEST(MainPalette, TabledEntries) {
  // Fields are in blue, green, red order, the same order TRGBQuad is brace-initialised in further
  // down.
  struct Case {
    int index;
    uint8_t b, g, r;
  } cases[] = {
      {0, 0x00, 0x00, 0x00},   {1, 0x00, 0x00, 0x80},   {7, 0xc0, 0xc0, 0xc0},
      {8, 0x97, 0x80, 0x55},   {31, 0x99, 0xaa, 0xff},  {64, 0x11, 0x44, 0x88},
      {127, 0x10, 0x29, 0x31}, {145, 0xde, 0xc6, 0x63}, {191, 0x2c, 0x35, 0xca},
      {215, 0x00, 0xff, 0x10}, {243, 0x2a, 0xb4, 0xf0}, {249, 0x00, 0x00, 0xff},
      {250, 0x00, 0xff, 0x00}, {252, 0xff, 0x00, 0x00}, {255, 0xff, 0xff, 0xff},
  };
  for (const Case& c : cases) {
    // Puts the entry number into any failure message from this iteration.
    SCOPED_TRACE(c.index);
    const TRGBQuad& q = Bit8MainPalette[c.index];
    EXPECT_EQ(q.rgbBlue, c.b);
    EXPECT_EQ(q.rgbGreen, c.g);
    EXPECT_EQ(q.rgbRed, c.r);
  }
  // The fourth byte of all 256 entries must be zero, not only of the spot-checked ones.
  for (const TRGBQuad& q : Bit8MainPalette) EXPECT_EQ(q.rgbReserved, 0);
}

// The whole fixed table: rows of 16 entries, each entry "blue green
// red" in hex, the row starting with the number of its first entry.
TEST(MainPalette, EveryEntryMatchesTheFixedTable) {
  const std::string table =
      "0: 00 00 00, 00 00 80, 00 80 00, 00 80 80, 80 00 00, 80 00 80, 80 80 00, c0 c0 c0, 97 80 "
      "55, c8 b9 9d, 73 73 7b, 29 29 2d, 52 52 5a, 5a 5a 63, 39 39 42, 18 18 1d\n"
      "16: 10 10 18, 18 18 29, 08 08 10, 71 79 f2, 5f 67 e1, 5a 5a ff, 31 31 ff, 52 5a d6, 00 10 "
      "94, 18 29 94, 00 08 39, 00 10 73, 00 18 b5, 52 63 bd, 10 18 42, 99 aa ff\n"
      "32: 00 10 5a, 29 39 73, 31 4a a5, 73 7b 94, 31 52 bd, 10 21 52, 18 31 7b, 10 18 2d, 31 4a "
      "8c, 00 29 94, 00 31 bd, 52 73 c6, 18 31 6b, 42 6b c6, 00 4a ce, 39 63 a5\n"
      "48: 18 31 5a, 00 10 2a, 00 08 15, 00 18 3a, 00 00 08, 00 00 29, 00 00 4a, 00 00 9d, 00 00 "
      "dc, 00 00 de, 00 00 fb, 52 73 9c, 4a 6b 94, 29 4a 73, 18 31 52, 18 4a 8c\n"
      "64: 11 44 88, 00 21 4a, 10 18 21, 5a 94 d6, 21 6b c6, 00 6b ef, 00 77 ff, 84 94 a5, 21 31 "
      "42, 08 10 18, 08 18 29, 00 10 21, 18 29 39, 39 63 8c, 10 29 42, 18 42 6b\n"
      "80: 18 4a 7b, 00 4a 94, 7b 84 8c, 5a 63 6b, 39 42 4a, 18 21 29, 29 39 46, 94 a5 b5, 5a 6b "
      "7b, 94 b1 ce, 73 8c a5, 5a 73 8c, 73 94 b5, 73 a5 d6, 4a a5 ef, 8c c6 ef\n"
      "96: 42 63 7b, 39 56 6b, 5a 94 bd, 00 39 63, ad c6 d6, 29 42 52, 18 63 94, ad d6 ef, 63 8c "
      "a5, 4a 5a 63, 7b a5 bd, 18 42 5a, 31 8c bd, 29 31 35, 63 84 94, 4a 6b 7b\n"
      "112: 5a 8c a5, 29 4a 5a, 39 7b 9c, 10 31 42, 21 ad ef, 00 10 18, 00 21 29, 00 6b 9c, 5a 84 "
      "94, 18 42 52, 29 5a 6b, 21 63 7b, 21 7b 9c, 00 a5 de, 39 52 5a, 10 29 31\n"
      "128: 7b bd ce, 39 5a 63, 4a 84 94, 29 a5 c6, 18 9c 10, 4a 8c 42, 42 8c 31, 29 94 10, 10 18 "
      "08, 18 18 08, 10 29 08, 29 42 18, ad b5 a5, 73 73 6b, 29 29 18, 4a 42 18\n"
      "144: 4a 42 31, de c6 63, ff dd 44, ef d6 8c, 39 6b 73, 39 de f7, 8c ef f7, 00 e7 f7, 5a 6b "
      "6b, a5 8c 5a, ef b5 39, ce 9c 4a, b5 84 31, 6b 52 31, d6 de de, b5 bd bd\n"
      "160: 84 8c 8c, de f7 f7, 18 08 00, 39 18 08, 29 10 08, 00 18 08, 00 29 08, a5 52 00, de 7b "
      "00, 4a 29 10, 6b 39 10, 8c 52 10, a5 5a 21, 5a 31 10, 84 42 10, 84 52 31\n"
      "176: 31 21 18, 7b 5a 4a, a5 6b 52, 63 39 29, de 4a 10, 21 29 29, 39 4a 4a, 18 29 29, 29 4a "
      "4a, 42 7b 7b, 4a 9c 9c, 29 5a 5a, 14 42 42, 00 39 39, 00 59 59, 2c 35 ca\n"
      "192: 21 73 6b, 00 31 29, 10 39 31, 18 39 31, 00 4a 42, 18 63 52, 29 73 5a, 18 4a 31, 00 21 "
      "18, 00 31 18, 10 39 18, 4a 84 63, 4a bd 6b, 4a b5 63, 4a bd 63, 4a 9c 5a\n"
      "208: 39 8c 4a, 4a c6 63, 4a d6 63, 4a 84 52, 29 73 31, 5a c6 63, 4a bd 52, 00 ff 10, 18 29 "
      "18, 4a 88 4a, 4a e7 4a, 00 5a 00, 00 88 00, 00 94 00, 00 de 00, 00 ee 00\n"
      "224: 00 fb 00, 94 5a 4a, b5 73 63, d6 8c 7b, d6 7b 6b, ff 88 77, ce c6 c6, 9c 94 94, c6 94 "
      "9c, 39 31 31, 84 18 29, 84 00 18, 52 42 4a, 7b 42 52, 73 5a 63, f7 b5 ce\n"
      "240: 9c 7b 8c, cc 22 77, ff aa dd, 2a b4 f0, 9f 00 df, b3 17 e3, f0 fb ff, a4 a0 a0, 80 80 "
      "80, 00 00 ff, 00 ff 00, 00 ff ff, ff 00 00, ff 00 ff, ff ff 00, ff ff ff\n";
  // Each table line is read back as its own stream, so a parse failure in one row cannot carry
  // into the next.
  std::istringstream in(table);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    int first = -1;
    char colon = 0;
    // Reads the row's decimal starting index and then the single colon character after it.
    row >> first >> colon;
    // Row n must start at n * 16, so rows out of order, missing or doubled stop the test here.
    ASSERT_EQ(first, rows * 16);
    ASSERT_EQ(colon, ':');
    for (int k = 0; k < 16; ++k) {
      unsigned b = 0, g = 0, r = 0;
      // The three bytes of an entry are hex; the stream is put back to decimal afterwards.
      row >> std::hex >> b >> g >> r >> std::dec;
      // A short row or a token that is not hex sets the fail bit, and the test stops before
      // comparing garbage.
      ASSERT_FALSE(row.fail()) << "row " << first << " entry " << k;
      // The sixteenth entry of a row has no trailing comma.
      if (k < 15) {
        char comma = 0;
        row >> comma;
        ASSERT_EQ(comma, ',');
      }
      const TRGBQuad& q = Bit8MainPalette[first + k];
      // Brace order is blue, green, red, reserved, so the whole entry, reserved byte included, is
      // compared in one check.
      EXPECT_EQ((TRGBQuad{uint8_t(b), uint8_t(g), uint8_t(r), 0}), q) << "entry " << first + k;
    }
    ++rows;
  }
  // Sixteen rows of sixteen entries cover all 256 indices exactly once.
  EXPECT_EQ(rows, 16);
}

TEST(MainPalette, EightBitPictureShowsRedAndBlack) {
  TDib d(8, 2, 1);
  EXPECT_EQ(d.ColorTable(), Bit8MainPalette);  // new 8-bit pictures carry it
  // Entry 249 is blue 00, green 00, red ff in the table above, so this pixel must read back as
  // pure red.
  d.ScanLine(0)[0] = 249;
  d.ScanLine(0)[1] = 0;
  EXPECT_EQ(d.PixelRGB(0, 0), 0xFF0000u);
  EXPECT_EQ(d.PixelRGB(1, 0), 0x000000u);
  const QImage img = d.ToQImage();
  // QImage::pixel adds an opaque alpha byte on top, hence 0xFF in the high byte that PixelRGB
  // leaves at zero.
  EXPECT_EQ(img.pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(img.pixel(1, 0), 0xFF000000u);
}

TEST(NearestColour, MatchesFullScan) {
  // Every palette colour finds an entry of exactly that colour.
  for (int i = 0; i < 256; ++i) {
    const uint32_t rgb = QuadRGB(Bit8MainPalette[i]);
    // Colours are compared rather than indices, so a duplicate of the colour at a lower index
    // still passes.
    EXPECT_EQ(QuadRGB(Bit8MainPalette[NearestMainPaletteIndex(rgb)]), rgb) << i;
  }
  // Random colours and the corners of the cube agree with the full scan,
  // index for index (ties go to the lowest entry in both).
  std::mt19937 rng(12345);
  std::vector<uint32_t> colours = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF,
                                   0x070707, 0x080808, 0xF8F8F8, 0x7F7F7F, 0x808080};
  // rng() yields 32 bits; the mask keeps the 24 that form an 0xRRGGBB colour.
  for (int i = 0; i < 50000; ++i) colours.push_back(rng() & 0xFFFFFF);
  for (uint32_t c : colours) {
    // ASSERT stops at the first disagreement instead of reporting thousands of failures.
    ASSERT_EQ(NearestMainPaletteIndex(c), BruteNearest(Bit8MainPalette, c)) << std::hex << c;
    // The general lookup, given the main palette as a table, must agree with the full scan as
    // well.
    ASSERT_EQ(NearestPaletteIndex(Bit8MainPalette, c), BruteNearest(Bit8MainPalette, c));
  }
}

TEST(Dib, RowLengthsAndMasks) {
  struct Case {
    // rowBytes is the width in bytes rounded up to a multiple of 4: 24 bits at width 3 is 9 bytes,
    // padded to 12; 16 bits at width 5 is 10, padded to 12; width 0 gives 0.
    int bits, width, rowBytes;
  } cases[] = {
      {8, 3, 4},  {24, 3, 12}, {16, 5, 12}, {8, 1, 4},   {8, 4, 4},   {8, 5, 8},
      {16, 2, 4}, {16, 3, 8},  {24, 1, 4},  {24, 4, 12}, {32, 3, 12}, {8, 0, 0},
  };
  for (const Case& c : cases) {
    // Labels a failure as width@bits, e.g. "3@24".
    SCOPED_TRACE(testing::Message() << c.width << "@" << c.bits);
    EXPECT_EQ(TDib::RowBytesFor(c.width, c.bits), c.rowBytes);
    TDib d(c.bits, c.width, 3);
    EXPECT_EQ(d.RowBytes(), c.rowBytes);
    // The buffer is one padded row per line of height 3.
    EXPECT_EQ(d.BitsSize(), size_t(c.rowBytes) * 3);
    const bool is16 = c.bits == 16;
    // 16-bit pictures use 5-6-5 masks; every other depth uses the 8-8-8 masks of 0xRRGGBB.
    EXPECT_EQ(d.RedMask(), is16 ? 0xF800u : 0xFF0000u);
    EXPECT_EQ(d.GreenMask(), is16 ? 0x07E0u : 0xFF00u);
    EXPECT_EQ(d.BlueMask(), is16 ? 0x001Fu : 0xFFu);
  }
}

TEST(Dib, SizingRules) {
  TDib unset;
  // With no depth set beforehand, SetSize falls back to 8 bits and the main palette.
  unset.SetSize(3, 2);
  EXPECT_EQ(unset.BitCount(), 8);
  EXPECT_EQ(unset.ColorTable(), Bit8MainPalette);

  // Negative sizes are clamped to zero rather than rejected.
  TDib neg(24, -5, -1);
  EXPECT_EQ(neg.Width(), 0);
  EXPECT_EQ(neg.Height(), 0);
  EXPECT_TRUE(neg.Empty());
  EXPECT_EQ(neg.BitsSize(), 0u);
  EXPECT_TRUE(neg.ToQImage().isNull());

  // Sizes from a damaged header end in an error, not a huge allocation.
  EXPECT_THROW(TDib(32, 100000, 100000), SelvaneError);
  EXPECT_THROW(TDib(32, INT_MAX, INT_MAX), SelvaneError);
  EXPECT_THROW(TDib(12, 4, 4), SelvaneError);

  // Changing the depth of a sized picture converts its pixels.
  TDib d(24, 2, 1);
  d.Fill(0xFF0000);
  // Going from 24 to 16 bits at width 2 gives 4 bytes, already a multiple of 4, so RowBytes and
  // BitsSize are both 4.
  d.SetBitCount(16);
  EXPECT_EQ(d.RowBytes(), 4);
  EXPECT_EQ(d.BitsSize(), 4u);
  // Pure red survives the depth change because 0xF800 reads back as 0xFF0000 (see
  // SixteenBitWords).
  EXPECT_EQ(d.PixelRGB(1, 0), 0xFF0000u);
}

TEST(Dib, SixteenBitWords) {
  struct Case {
    uint16_t word;
    uint32_t rgb;
  } cases[] = {{0xF800, 0xFF0000}, {0x07E0, 0x00FF00}, {0x001F, 0x0000FF},
               {0xFFFF, 0xFFFFFF}, {0x0000, 0x000000}, {0x8410, 0x848284}};
  for (const Case& c : cases) {
    TDib d(16, 1, 1);
    // The 16-bit word is stored low byte first.
    d.Bits()[0] = uint8_t(c.word);  // little-endian word
    d.Bits()[1] = uint8_t(c.word >> 8);
    EXPECT_EQ(d.PixelRGB(0, 0), c.rgb) << std::hex << c.word;
    // and back: filling with the colour gives the same word
    TDib f(16, 1, 1);
    f.Fill(c.rgb);
    // Fill must produce exactly the word that decodes to the colour, so these colours make the
    // round trip in both directions.
    EXPECT_EQ(f.Bits()[0] | (f.Bits()[1] << 8), c.word);
  }
}

TEST(Dib, BottomRowFirst) {
  for (int bits : kDepths) {
    TDib d(bits, 3, 4);
    // Row 0 is the top of the picture and is stored last: at 3 * RowBytes for a height of 4.
    EXPECT_EQ(d.ScanLine(0), d.Bits() + 3 * d.RowBytes()) << bits;
    EXPECT_EQ(d.ScanLine(3), d.Bits()) << bits;
    // Row indices outside 0 to height-1 are refused with an exception, on both sides.
    EXPECT_THROW(d.ScanLine(4), SelvaneError);
    EXPECT_THROW(d.ScanLine(-1), SelvaneError);
  }
}

TEST(Dib, Mirroring) {
  for (int bits : kDepths) {
    // Heights 1, 4 and 5 cover a single row, an even count and an odd count whose middle row stays
    // in place.
    for (int h : {1, 4, 5}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, height " << h);
      const TDib orig = Numbered(bits, 3, h);
      TDib d = orig;
      d.FlipVertical();
      // The first row of the buffer is now the former top row.
      EXPECT_TRUE(std::equal(d.Bits(), d.Bits() + d.RowBytes(), orig.ScanLine(0)));
      for (int y = 0; y < h; ++y)
        EXPECT_TRUE(
            std::equal(d.ScanLine(y), d.ScanLine(y) + d.RowBytes(), orig.ScanLine(h - 1 - y)));
      d.FlipVertical();
      // Flipping twice must restore every byte, padding included.
      EXPECT_EQ(Buffer(d), Buffer(orig));

      // Mirroring reverses pixels within each row; at width 3, pixels 0 and 2 swap and pixel 1
      // stays.
      d.MirrorHorizontal();
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(d.PixelRGB(x, y), orig.PixelRGB(2 - x, y));
      // padding bytes stay where they were
      const int used = 3 * bits / 8;
      for (int y = 0; y < h; ++y)
        EXPECT_TRUE(std::equal(d.ScanLine(y) + used, d.ScanLine(y) + d.RowBytes(),
                               orig.ScanLine(y) + used));
      d.MirrorHorizontal();
      EXPECT_EQ(Buffer(d), Buffer(orig));
    }
  }
}

TEST(Dib, FillKeepsPaddingZero) {
  for (int bits : kDepths) {
    TDib d(bits, 3, 2);
    d.Fill(0x00FF00);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) EXPECT_EQ(d.PixelRGB(x, y), 0x00FF00u) << bits;
      // Bytes from the end of the pixels to RowBytes must be zero after Fill at every depth.
      for (int k = 3 * bits / 8; k < d.RowBytes(); ++k) EXPECT_EQ(d.ScanLine(y)[k], 0) << bits;
    }
  }
  TDib p(8, 2, 2);
  // 0xFE0101 is not a palette colour; it lies at squared distance 1 + 1 + 1 = 3 from entry 249,
  // which is pure red.
  p.Fill(0xFE0101);  // nearest main-palette entry: pure red
  EXPECT_EQ(p.ScanLine(1)[1], 249);
}

TEST(Dib, DrawConvertsAndClips) {
  // Source 2x2: top row red, green; bottom row blue, white.
  TDib src(24, 2, 2);
  // Fill first, so padding is set by Fill before the pixels are written by hand.
  src.Fill(0xFFFFFF);
  const uint32_t colours[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      // A 24-bit pixel is three bytes in blue, green, red order starting at 3 * x.
      uint8_t* p = src.ScanLine(y) + 3 * x;
      p[0] = uint8_t(colours[y][x]);
      p[1] = uint8_t(colours[y][x] >> 8);
      p[2] = uint8_t(colours[y][x] >> 16);
    }
  for (int bits : kDepths) {
    SCOPED_TRACE(bits);
    TDib dst(bits, 3, 3);
    dst.Fill(0x000000);
    // Offsets count from the top-left, so the source's top row lands on destination row 1 and
    // column 0 and row 0 stay black.
    dst.Draw(src, 1, 1);
    EXPECT_EQ(dst.PixelRGB(0, 0), 0u);
    EXPECT_EQ(dst.PixelRGB(1, 1), 0xFF0000u);
    EXPECT_EQ(dst.PixelRGB(2, 1), 0x00FF00u);
    EXPECT_EQ(dst.PixelRGB(1, 2), 0x0000FFu);
    EXPECT_EQ(dst.PixelRGB(2, 2), 0xFFFFFFu);
    // Partly outside on the top-left and the bottom-right.
    TDib c(bits, 2, 2);
    c.Fill(0x000000);
    // At (-1, -1) only the source's bottom-right pixel, white, lands inside, at (0, 0).
    c.Draw(src, -1, -1);
    EXPECT_EQ(c.PixelRGB(0, 0), 0xFFFFFFu);
    EXPECT_EQ(c.PixelRGB(1, 1), 0u);
    c.Draw(src, 1, 1);
    EXPECT_EQ(c.PixelRGB(1, 1), 0xFF0000u);
    c.Draw(src, 5, 5);  // entirely outside: nothing changes
    // Offsets where adding the source size overflows an int must leave the picture unchanged too.
    c.Draw(src, INT_MAX, INT_MIN);
    EXPECT_EQ(c.PixelRGB(1, 1), 0xFF0000u);
  }
  // 8 bits onto 8 bits with another colour table goes by colour, not index.
  TDib own(8, 1, 1);
  // TRGBQuad is built as blue, green, red, reserved, so index 3 of this picture's own table is
  // pure red.
  own.ColorTable()[3] = TRGBQuad{0x00, 0x00, 0xFF, 0};  // red at index 3
  own.Bits()[0] = 3;
  TDib main8(8, 1, 1);
  main8.Draw(own, 0, 0);
  // The pixel is drawn by its colour, so main8 gets the main-palette index for red, 249, not the
  // source index 3.
  EXPECT_EQ(main8.Bits()[0], 249);
}

TEST(Dib, QImageOrientationAndRoundTrip) {
  // 2x3 picture: top row red, bottom row blue.
  QImage img(2, 3, QImage::Format_RGB32);
  img.fill(QColor(0, 255, 0));
  img.setPixel(0, 0, qRgb(255, 0, 0));
  img.setPixel(1, 0, qRgb(255, 0, 0));
  img.setPixel(0, 2, qRgb(0, 0, 255));
  img.setPixel(1, 2, qRgb(0, 0, 255));
  for (int bits : kDepths) {
    SCOPED_TRACE(bits);
    // FromQImage returns a pointer, hence the arrow access below.
    auto d = TDib::FromQImage(img, bits);
    ASSERT_EQ(d->BitCount(), bits);
    ASSERT_EQ(d->Width(), 2);
    ASSERT_EQ(d->Height(), 3);
    EXPECT_EQ(d->PixelRGB(0, 0), 0xFF0000u);
    EXPECT_EQ(d->PixelRGB(1, 2), 0x0000FFu);
    // top row is stored last in the buffer
    EXPECT_EQ(d->ScanLine(0), d->Bits() + 2 * d->RowBytes());
    const QImage back = d->ToQImage();
    EXPECT_EQ(back.format(), QImage::Format_RGB32);
    // The round trip is exact at all four depths because the test colours are only pure red, green
    // and blue, which 16 bits stores exactly and which the main palette holds at 249, 250 and 252.
    EXPECT_EQ(back, img);
  }
  // 8 bits picks the nearest entry of the given table.
  TPalette grey{};
  // A grey ramp: entry i is (i, i, i).
  for (int i = 0; i < 256; ++i) grey[i] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  QImage g(1, 1, QImage::Format_RGB32);
  g.setPixel(0, 0, qRgb(100, 102, 104));
  auto d = TDib::FromQImage(g, 8, grey);
  // (100, 102, 104) is at squared distance 4 + 0 + 4 = 8 from grey 102, against 1 + 1 + 9 = 11
  // from 101 and from 103, so index 102 wins.
  EXPECT_EQ(d->Bits()[0], 102);
  // The table passed in becomes the picture's colour table.
  EXPECT_EQ(d->ColorTable(), grey);
  // Other source formats are converted; a null image gives an empty picture.
  QImage idx(1, 1, QImage::Format_Indexed8);
  // An indexed source is converted before reading; its only entry is blue.
  idx.setColorTable({qRgb(0, 0, 255)});
  idx.setPixel(0, 0, 0);
  EXPECT_EQ(TDib::FromQImage(idx, 24)->PixelRGB(0, 0), 0x0000FFu);
  // A null QImage yields an empty picture, not a null pointer.
  EXPECT_TRUE(TDib::FromQImage(QImage(), 16)->Empty());
}

// A thumbnail takes the source pixel under the centre of each of its
// pixels, in the colours the full conversion gives, for every depth.
TEST(Dib, ScaledQImagePicksTheNearestPixel) {
  const struct {
    int w, h, tw, th;
  } sizes[] = {{5, 3, 5, 3}, {8, 6, 4, 3}, {7, 5, 3, 2}, {3, 9, 3, 1}};
  for (int bits : kDepths) {
    for (const auto& sz : sizes) {
      SCOPED_TRACE(testing::Message()
                   << bits << " bits, " << sz.w << "x" << sz.h << " to " << sz.tw << "x" << sz.th);
      QImage src(sz.w, sz.h, QImage::Format_RGB32);
      for (int y = 0; y < sz.h; ++y)
        for (int x = 0; x < sz.w; ++x) src.setPixel(x, y, qRgb(40 * x, 25 * y, 200 - 20 * x));
      const auto d = TDib::FromQImage(src, bits);
      // The reference is the picture's own full conversion, so 8-bit and 16-bit quantisation is
      // the same on both sides.
      const QImage full = d->ToQImage();
      const QImage t = d->ToQImageScaled(sz.tw, sz.th);
      ASSERT_EQ(t.size(), QSize(sz.tw, sz.th));
      EXPECT_EQ(t.format(), QImage::Format_RGB32);
      for (int y = 0; y < sz.th; ++y)
        for (int x = 0; x < sz.tw; ++x) {
          // The centre of thumbnail pixel x is at (x + 0.5) * w / tw; doubling numerator and
          // denominator keeps it in integers. For w 7 and tw 3: x 0 gives 7/6 = 1, x 1 gives 21/6
          // = 3, x 2 gives 35/6 = 5.
          const int sx = (2 * x + 1) * sz.w / (2 * sz.tw), sy = (2 * y + 1) * sz.h / (2 * sz.th);
          EXPECT_EQ(t.pixel(x, y), full.pixel(sx, sy)) << x << "," << y;
        }
    }
  }
  // Every 16-bit word, in a thumbnail the picture's own size.
  TDib all(16, 256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // The low byte is x and the high byte is y, so each of the 65536 16-bit words appears
      // exactly once.
      all.ScanLine(y)[2 * x] = uint8_t(x);
      all.ScanLine(y)[2 * x + 1] = uint8_t(y);
    }
  EXPECT_EQ(all.ToQImageScaled(256, 256), all.ToQImage());
  // A zero target dimension, or an empty source, gives a null image.
  EXPECT_TRUE(TDib(16, 4, 4).ToQImageScaled(0, 2).isNull());
  EXPECT_TRUE(TDib(16, 0, 0).ToQImageScaled(2, 2).isNull());
}

TEST(Dib, CloneIsDeep) {
  TDib d = Numbered(24, 2, 2);
  // Clone returns a base-class pointer; the dynamic_cast below checks that it is a TDib.
  auto c = d.Clone();
  // Wiping the source after cloning must leave the clone's bytes as they were.
  d.Fill(0);
  const auto* cd = dynamic_cast<const TDib*>(c.get());
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(Buffer(*cd), Buffer(Numbered(24, 2, 2)));
}

TEST(PngPicture, KeepsBytesAndAlpha) {
  QImage img(3, 2, QImage::Format_ARGB32);
  // A fully transparent fill, with one half-transparent red pixel, so the test sees whether alpha
  // is kept.
  img.fill(qRgba(10, 20, 30, 0));
  img.setPixel(1, 0, qRgba(255, 0, 0, 128));
  QByteArray bytes;
  {
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, "PNG");
    // A text chunk that re-encoding would lose, so an exact byte match shows the original bytes
    // are stored.
    w.setText("Comment", "kept");  // any encoder would drop this chunk
    ASSERT_TRUE(w.write(img));
  }
  auto png = TPngPicture::FromPngBytes(bytes);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->Width(), 3);
  EXPECT_EQ(png->Height(), 2);
  // Unmodified, SavePng must give back the bytes that were read.
  EXPECT_EQ(png->SavePng(), bytes);  // unmodified: written back byte for byte
  const QImage argb = png->ToQImage();
  EXPECT_EQ(argb.format(), QImage::Format_ARGB32);
  EXPECT_EQ(argb.pixel(1, 0), qRgba(255, 0, 0, 128));
  EXPECT_EQ(qAlpha(argb.pixel(0, 0)), 0);

  auto copy = png->Clone();
  EXPECT_EQ(copy->ToQImage(), argb);

  // Once replaced, the picture is encoded afresh and still reads back.
  QImage other(1, 1, QImage::Format_ARGB32);
  other.fill(qRgba(1, 2, 3, 4));
  // After SetImage the stored bytes no longer apply and the picture is encoded again.
  png->SetImage(other);
  const QByteArray saved = png->SavePng();
  EXPECT_NE(saved, bytes);
  auto again = TPngPicture::FromPngBytes(saved);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->ToQImage().pixel(0, 0), qRgba(1, 2, 3, 4));
}

TEST(PngPicture, RejectsOtherData) {
  QByteArray bmp;
  {
    QBuffer buf(&bmp);
    buf.open(QIODevice::WriteOnly);
    QImage img(2, 2, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(&buf, "BMP"));
  }
  // Empty data, text, a valid BMP file and a PNG signature with no chunks after it must all be
  // refused with a null pointer.
  const QByteArray cases[] = {
      QByteArray(), QByteArray("not a picture"), bmp,
      QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, '\0'),  // signature only
  };
  for (const QByteArray& c : cases) EXPECT_EQ(TPngPicture::FromPngBytes(c), nullptr);
}
