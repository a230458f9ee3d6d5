// In-memory pictures (TDib), decoded PNG pictures (TPngPicture) and the
// nearest-colour lookup that maps true colours onto a 256-entry table.
#include "core/graphic.h"

#include <QBuffer>
#include <QImageWriter>
#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

namespace {

// Only these four depths are accepted; SetBitCount throws for any other, so every other function
// here can assume one of them.
bool ValidBits(int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// Rows are padded to a whole number of 32-bit words. Example: 3 pixels at 24 bits give (72+31)/32
// = 3 words, so 12 bytes; 5 pixels at 8 bits give 8 bytes. A zero or negative width gives 0.
int64_t RowBytes64(int64_t width, int bits) {
  if (width <= 0 || bits <= 0) return 0;
  return ((width * bits + 31) / 32) * 4;
}

inline uint32_t QuadRGB(const TRGBQuad& q) {
  return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
}

// 5-6-5 word <-> 0xRRGGBB. Expanding repeats the top bits into the low ones so
// that 0x1F becomes 0xFF; packing truncates, which makes the round trip
// word -> colour -> word exact.
inline uint32_t Rgb565ToRGB(uint16_t w) {
  // Example: a red field of 0x1F expands to (31<<3)|(31>>2) = 248|7 = 0xFF, and a green field of
  // 0x3F expands to 252|3 = 0xFF.
  uint32_t r = (w >> 11) & 0x1F, g = (w >> 5) & 0x3F, b = w & 0x1F;
  r = (r << 3) | (r >> 2);
  g = (g << 2) | (g >> 4);
  b = (b << 3) | (b >> 2);
  return (r << 16) | (g << 8) | b;
}
// Rgb565ToRGB split by the word's bytes, opaque: the expansion of each
// channel takes bits of one byte only (green's high bits, and the copy of
// them that fills its low bits, are the high byte's), so a pixel is
// kRgb565Low[low byte] | kRgb565High[high byte].
struct TRgb565Table {
  uint32_t v[256];
  // In the high byte, bits 7..3 are red and bits 2..0 are green's top three bits; shifting them by
  // 5 lands them where g<<2 puts them, and gHigh>>1 supplies g>>4. Only the high table sets alpha,
  // so the OR of both tables is opaque.
  constexpr explicit TRgb565Table(bool high) : v() {
    for (uint32_t b = 0; b < 256; ++b) {
      if (high) {
        const uint32_t r = b >> 3, gHigh = b & 7;
        v[b] = 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((gHigh << 5) | (gHigh >> 1)) << 8);
      } else {
        // The low byte carries green's three low bits, which g<<2 places at bits 4..2, and all of
        // blue, whose low fill comes from blue itself.
        const uint32_t gLow = b >> 5, bl = b & 0x1F;
        v[b] = ((gLow << 2) << 8) | ((bl << 3) | (bl >> 2));
      }
    }
  }
  constexpr uint32_t operator[](uint8_t b) const { return v[b]; }
};
constexpr TRgb565Table kRgb565Low(false), kRgb565High(true);

// Keeps the top 5, 6 and 5 bits. Example: 0xFF8040 packs to red 0x1F, green 0x20 and blue 0x08.
inline uint16_t RGBTo565(uint32_t rgb) {
  return uint16_t((((rgb >> 19) & 0x1F) << 11) | (((rgb >> 10) & 0x3F) << 5) | ((rgb >> 3) & 0x1F));
}

inline int Dist2(const TRGBQuad& q, int r, int g, int b) {
  int dr = int(q.rgbRed) - r, dg = int(q.rgbGreen) - g, db = int(q.rgbBlue) - b;
  return dr * dr + dg * dg + db * db;
}

// Exact nearest-colour search accelerated by a grid over the colour cube. For
// each 8x8x8 cell the table keeps only the entries that can be nearest to
// some colour inside the cell: an entry is dropped when even its closest
// point of the cell is farther than the farthest point of the cell from some
// other entry. The result is the same as a full scan (lowest index on ties).
class TPaletteMatcher {
 public:
  // Squared distance to a box splits into per-axis terms, so both the nearest and the farthest
  // point of a cell follow from the per-axis tables. Any entry whose nearest distance exceeds the
  // smallest farthest distance (best) can never win inside that cell.
  explicit TPaletteMatcher(const TPalette& pal) : FPal(pal) {
    // Per axis and cell: squared distance of each entry's component to the
    // nearest and to the farthest value of the cell's range.
    std::vector<int> dn(3 * kSide * 256), dx(3 * kSide * 256);
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < kSide; ++c)
        for (int i = 0; i < 256; ++i) {
          const int v = k == 0 ? pal[i].rgbRed : k == 1 ? pal[i].rgbGreen : pal[i].rgbBlue;
          // Cell c spans [a, z]. Example: c=3 covers 24..31, so a component of 20 gives a nearest
          // distance of 4 and a farthest of 11.
          const int a = c * kStep, z = a + kStep - 1;
          const int n = v < a ? a - v : (v > z ? v - z : 0);
          const int f = std::max(std::abs(v - a), std::abs(v - z));
          dn[(k * kSide + c) * 256 + i] = n * n;
          dx[(k * kSide + c) * 256 + i] = f * f;
        }
    // FStart has one extra slot, so the candidates of a cell are FCand[FStart[cell],
    // FStart[cell+1]), including for the last cell.
    FStart.resize(kCells + 1);
    FCand.reserve(kCells * 8);
    int dmin[256];
    for (int cr = 0; cr < kSide; ++cr)
      for (int cg = 0; cg < kSide; ++cg)
        for (int cb = 0; cb < kSide; ++cb) {
          const int* nr = &dn[(0 * kSide + cr) * 256];
          const int* ng = &dn[(1 * kSide + cg) * 256];
          const int* nb = &dn[(2 * kSide + cb) * 256];
          const int* xr = &dx[(0 * kSide + cr) * 256];
          const int* xg = &dx[(1 * kSide + cg) * 256];
          const int* xb = &dx[(2 * kSide + cb) * 256];
          int best = INT_MAX;
          for (int i = 0; i < 256; ++i) {
            dmin[i] = nr[i] + ng[i] + nb[i];
            best = std::min(best, xr[i] + xg[i] + xb[i]);
          }
          const int cell = (cr * kSide + cg) * kSide + cb;
          FStart[cell] = uint32_t(FCand.size());
          // Entries are pushed in ascending index order, and ties with best are kept, so the
          // strict comparison in Nearest still picks the lowest index, as a full scan would.
          for (int i = 0; i < 256; ++i)
            if (dmin[i] <= best) FCand.push_back(uint8_t(i));
        }
    FStart[kCells] = uint32_t(FCand.size());
  }

  uint8_t Nearest(uint32_t rgb) const {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // Example: 0x10FF08 has r=16, g=255 and b=8, giving cell (2*32+31)*32+1 = 3041.
    const int cell = ((r / kStep) * kSide + g / kStep) * kSide + b / kStep;
    uint8_t bestIdx = 0;
    int best = INT_MAX;
    for (uint32_t k = FStart[cell]; k < FStart[cell + 1]; ++k) {
      const uint8_t i = FCand[k];
      const int d = Dist2(FPal[i], r, g, b);
      if (d < best) {
        best = d;
        bestIdx = i;
        // A distance of 0 cannot be beaten, and earlier candidates have lower indices, so stopping
        // here keeps the full-scan result.
        if (d == 0) break;
      }
    }
    return bestIdx;
  }

 private:
  static constexpr int kStep = 8;
  static constexpr int kSide = 256 / kStep;
  static constexpr int kCells = kSide * kSide * kSide;
  TPalette FPal;
  std::vector<uint32_t> FStart;
  std::vector<uint8_t> FCand;
};

// Built once on first use; C++ guarantees that the initialisation of a function-local static runs
// only once, even across threads.
const TPaletteMatcher& MainMatcher() {
  static const TPaletteMatcher m(Bit8MainPalette);
  return m;
}

// Nearest-entry lookup for one conversion: the main palette uses the shared
// grid; any other table is searched in full, remembering colours already seen
// (pictures repeat few colours, and building a grid would cost more than a
// small conversion).
class TColorMapper {
 public:
  // FMain decides once whether the shared grid applies, by comparing the whole table with the main
  // palette.
  explicit TColorMapper(const TPalette& pal) : FPal(pal), FMain(pal == Bit8MainPalette) {}
  uint8_t operator()(uint32_t rgb) {
    // The top byte is dropped, so ARGB input and its 0xRRGGBB form map to the same entry and share
    // memo entries.
    rgb &= 0xFFFFFF;
    if (FMain) return MainMatcher().Nearest(rgb);
    // FLastRGB starts at 0xFFFFFFFF, which no masked colour equals, so the first call never takes
    // this shortcut.
    if (rgb == FLastRGB) return FLastIdx;
    auto it = FMemo.find(rgb);
    uint8_t idx;
    if (it != FMemo.end()) {
      idx = it->second;
    } else {
      idx = NearestPaletteIndex(FPal, rgb);
      // The memo stops growing at 65536 colours; colours beyond that limit are searched in full on
      // each call.
      if (FMemo.size() < 65536) FMemo.emplace(rgb, idx);
    }
    FLastRGB = rgb;
    FLastIdx = idx;
    return idx;
  }

 private:
  // Only a reference is held, so the mapper must not outlive the palette it was built from.
  const TPalette& FPal;
  bool FMain;
  uint32_t FLastRGB = 0xFFFFFFFF;
  uint8_t FLastIdx = 0;
  std::unordered_map<uint32_t, uint8_t> FMemo;
};

// Reads one pixel of a row as 0xRRGGBB.
inline uint32_t ReadPixel(const uint8_t* row, int x, int bits, const TPalette& pal) {
  // 16-bit words are little-endian 5-6-5; 24- and 32-bit pixels are stored blue, green, red, and
  // the fourth byte of a 32-bit pixel is ignored.
  switch (bits) {
    case 8: return QuadRGB(pal[row[x]]);
    case 16: {
      const uint8_t* p = row + 2 * x;
      return Rgb565ToRGB(uint16_t(p[0] | (p[1] << 8)));
    }
    case 24: {
      const uint8_t* p = row + 3 * x;
      return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
    default: {
      const uint8_t* p = row + 4 * x;
      return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
  }
}

// Writes one pixel in a non-palette format (16, 24 or 32 bits).
inline void WriteTruePixel(uint8_t* row, int x, int bits, uint32_t rgb) {
  // An 8-bit depth would fall into the 32-bit branch, so callers handle 8 bits through a
  // TColorMapper instead.
  switch (bits) {
    case 16: {
      const uint16_t w = RGBTo565(rgb);
      row[2 * x] = uint8_t(w);
      row[2 * x + 1] = uint8_t(w >> 8);
      break;
    }
    case 24: {
      uint8_t* p = row + 3 * x;
      p[0] = uint8_t(rgb);
      p[1] = uint8_t(rgb >> 8);
      p[2] = uint8_t(rgb >> 16);
      break;
    }
    default: {
      uint8_t* p = row + 4 * x;
      p[0] = uint8_t(rgb);
      p[1] = uint8_t(rgb >> 8);
      p[2] = uint8_t(rgb >> 16);
      // The fourth byte of a 32-bit pixel is always written as 0.
      p[3] = 0;
      break;
    }
  }
}

}  // namespace

// Masks the alpha byte before the grid lookup, so ARGB values are accepted.
uint8_t NearestMainPaletteIndex(uint32_t rgb) { return MainMatcher().Nearest(rgb & 0xFFFFFF); }

uint8_t NearestPaletteIndex(const TPalette& pal, uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  uint8_t bestIdx = 0;
  int best = INT_MAX;
  // A full scan of all 256 entries; the strict < keeps the lowest index when distances tie.
  for (int i = 0; i < 256; ++i) {
    const int d = Dist2(pal[i], r, g, b);
    if (d < best) {
      best = d;
      bestIdx = uint8_t(i);
      if (d == 0) break;
    }
  }
  return bestIdx;
}

// ---------------------------------------------------------------- TDib

TDib::TDib(int bitCount, int width, int height) {
  // The depth must be set first, because SetSize derives the row length from FBitCount.
  SetBitCount(bitCount);
  SetSize(width, height);
}

void TDib::SetBitCount(int bits) {
  if (!ValidBits(bits))
    throw SelvaneError("Unsupported pixel depth: " + std::to_string(bits) + " bits");
  // Setting the current depth again returns early and keeps the pixels.
  if (bits == FBitCount) return;
  if (FWidth > 0 && FHeight > 0 && FBitCount != 0) {
    // Changing the depth of a sized picture converts its pixels.
    TDib conv(bits, FWidth, FHeight);
    conv.Draw(*this, 0, 0);
    *this = std::move(conv);
    return;
  }
  // An 8-bit picture starts with the main palette; decoders that carry their
  // own table replace it.
  if (bits == 8) FColorTable = Bit8MainPalette;
  FBitCount = bits;
  if (bits == 16) {
    FRedMask = 0xF800;
    FGreenMask = 0x07E0;
    FBlueMask = 0x001F;
  } else {
    FRedMask = 0xFF0000;
    FGreenMask = 0xFF00;
    FBlueMask = 0xFF;
  }
  // This is reached only while the picture has no pixels, so reallocating at the new row length
  // loses nothing.
  if (!FBits.empty() || FWidth != 0 || FHeight != 0) SetSize(FWidth, FHeight);
}

void TDib::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // A picture given a size before any depth becomes 8-bit.
  if (FBitCount == 0) SetBitCount(8);
  const int64_t rowBytes = RowBytes64(width, FBitCount);
  // The limit is checked by division so the product cannot overflow, and it throws before any
  // field changes, which leaves the picture intact.
  if (height > 0 && rowBytes > kMaxPictureBytes / height)
    throw SelvaneError("Picture too large: " + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels at " + std::to_string(FBitCount) +
                       " bits");
  FWidth = width;
  FHeight = height;
  // Resizing zero-fills the buffer, so earlier pixels are discarded.
  FBits.assign(size_t(rowBytes * height), 0);
}

int TDib::RowBytesFor(int width, int bits) {
  const int64_t n = RowBytes64(width, bits);
  return n > INT_MAX ? INT_MAX : int(n);
}

int TDib::RowBytes() const { return RowBytesFor(FWidth, FBitCount); }

uint8_t* TDib::ScanLine(int rowFromTop) {
  return const_cast<uint8_t*>(std::as_const(*this).ScanLine(rowFromTop));
}

const uint8_t* TDib::ScanLine(int rowFromTop) const {
  if (rowFromTop < 0 || rowFromTop >= FHeight || FBits.empty())
    throw SelvaneError("Picture row " + std::to_string(rowFromTop) + " out of range");
  // Rows are stored bottom-up. Example: with a height of 10, row 0 from the top starts at offset 9
  // * RowBytes.
  return FBits.data() + size_t(FHeight - 1 - rowFromTop) * size_t(RowBytes());
}

void TDib::FlipVertical() {
  const size_t rb = size_t(RowBytes());
  if (rb == 0) return;
  // Swapping whole stored rows, padding included, reverses the picture from top to bottom.
  for (int i = 0, j = FHeight - 1; i < j; ++i, --j)
    std::swap_ranges(FBits.begin() + i * rb, FBits.begin() + (i + 1) * rb, FBits.begin() + j * rb);
}

void TDib::MirrorHorizontal() {
  const size_t rb = size_t(RowBytes());
  const int bpp = BytesPerPixel();
  // Only pixel-sized chunks are swapped, so the padding at the end of each row stays where it is.
  if (rb == 0 || FWidth < 2) return;
  for (int y = 0; y < FHeight; ++y) {
    uint8_t* row = FBits.data() + y * rb;
    for (int a = 0, b = FWidth - 1; a < b; ++a, --b)
      std::swap_ranges(row + a * bpp, row + (a + 1) * bpp, row + b * bpp);
  }
}

void TDib::Fill(uint32_t rgb) {
  if (Empty()) return;
  rgb &= 0xFFFFFF;
  const int bpp = BytesPerPixel();
  // One pixel in the picture's own format, repeated along the first row, then
  // the row copied to the others (padding bytes stay 0).
  uint8_t px[4] = {0, 0, 0, 0};
  // At 8 bits the fill colour becomes its nearest table entry, so the result can differ from rgb.
  if (FBitCount == 8)
    px[0] = TColorMapper(FColorTable)(rgb);
  else
    WriteTruePixel(px, 0, FBitCount, rgb);
  const size_t rb = size_t(RowBytes());
  uint8_t* first = FBits.data();
  for (int x = 0; x < FWidth; ++x) std::memcpy(first + x * bpp, px, size_t(bpp));
  // The first row is copied with its padding, so every row's padding stays 0.
  for (int y = 1; y < FHeight; ++y) std::memcpy(first + y * rb, first, rb);
}

void TDib::Draw(const TDib& src, int x, int y) {
  if (Empty() || src.Empty()) return;
  // Drawing a picture onto itself reads from a copy, so rows overwritten early are not read back
  // as source.
  if (&src == this) {
    const TDib copy(*this);
    Draw(copy, x, y);
    return;
  }
  // Clip the source rectangle to this picture.
  const int64_t x0 = std::max<int64_t>(0, x), y0 = std::max<int64_t>(0, y);
  const int64_t x1 = std::min<int64_t>(FWidth, int64_t(x) + src.FWidth);
  const int64_t y1 = std::min<int64_t>(FHeight, int64_t(y) + src.FHeight);
  if (x0 >= x1 || y0 >= y1) return;
  const int w = int(x1 - x0);
  const int sx = int(x0 - x);

  // For the same depth, and at 8 bits the same table, the bytes are copied unchanged.
  const bool sameFormat =
      src.FBitCount == FBitCount && (FBitCount != 8 || src.FColorTable == FColorTable);
  // 8 bits onto 8 bits with another table: translate each index once.
  uint8_t xlat[256];
  std::unique_ptr<TColorMapper> mapper;
  if (FBitCount == 8) {
    mapper = std::make_unique<TColorMapper>(FColorTable);
    if (src.FBitCount == 8 && !sameFormat)
      for (int i = 0; i < 256; ++i) xlat[i] = (*mapper)(QuadRGB(src.FColorTable[i]));
  }
  const int dbpp = BytesPerPixel();
  for (int64_t dy = y0; dy < y1; ++dy) {
    const uint8_t* s = src.ScanLine(int(dy - y));
    uint8_t* d = ScanLine(int(dy)) + x0 * dbpp;
    if (sameFormat) {
      // dbpp also serves as the source's pixel size here, because sameFormat implies equal depths.
      std::memcpy(d, s + sx * dbpp, size_t(w) * dbpp);
    } else if (FBitCount == 8 && src.FBitCount == 8) {
      for (int i = 0; i < w; ++i) d[i] = xlat[s[sx + i]];
    } else if (FBitCount == 8) {
      for (int i = 0; i < w; ++i)
        d[i] = (*mapper)(ReadPixel(s, sx + i, src.FBitCount, src.FColorTable));
    } else {
      for (int i = 0; i < w; ++i)
        WriteTruePixel(d, i, FBitCount, ReadPixel(s, sx + i, src.FBitCount, src.FColorTable));
    }
  }
}

uint32_t TDib::PixelRGB(int x, int y) const {
  if (x < 0 || x >= FWidth || y < 0 || y >= FHeight)
    throw SelvaneError("Pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") out of range");
  // y counts from the top; ScanLine translates it to the bottom-up storage.
  return ReadPixel(ScanLine(y), x, FBitCount, FColorTable);
}

std::unique_ptr<TGraphic> TDib::Clone() const { return std::make_unique<TDib>(*this); }

QImage TDib::ToQImage() const {
  if (Empty()) return QImage();
  QImage img(FWidth, FHeight, QImage::Format_RGB32);
  // Qt yields a null image when it cannot allocate, which is reported here as std::bad_alloc.
  if (img.isNull()) throw std::bad_alloc();
  QRgb lut[256];
  if (FBitCount == 8)
    for (int i = 0; i < 256; ++i) lut[i] = 0xFF000000u | QuadRGB(FColorTable[i]);
  for (int y = 0; y < FHeight; ++y) {
    const uint8_t* s = ScanLine(y);
    QRgb* d = reinterpret_cast<QRgb*>(img.scanLine(y));
    switch (FBitCount) {
      case 8:
        for (int x = 0; x < FWidth; ++x) d[x] = lut[s[x]];
        break;
      case 16:
        for (int x = 0; x < FWidth; ++x)
          d[x] = 0xFF000000u | Rgb565ToRGB(uint16_t(s[2 * x] | (s[2 * x + 1] << 8)));
        break;
      case 24:
        for (int x = 0; x < FWidth; ++x, s += 3)
          d[x] = 0xFF000000u | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | s[0];
        break;
      default:
        for (int x = 0; x < FWidth; ++x, s += 4)
          d[x] = 0xFF000000u | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | s[0];
        break;
    }
  }
  return img;
}

QImage TDib::ToQImageScaled(int width, int height) const {
  if (Empty() || width <= 0 || height <= 0) return QImage();
  QImage img(width, height, QImage::Format_RGB32);
  if (img.isNull()) throw std::bad_alloc();
  // Each target pixel takes the source pixel under its centre.
  std::vector<int> cols(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x)
    cols[x] = static_cast<int>((2 * int64_t{x} + 1) * FWidth / (2 * int64_t{width}));
  for (int y = 0; y < height; ++y) {
    const uint8_t* s =
        ScanLine(static_cast<int>((2 * int64_t{y} + 1) * FHeight / (2 * int64_t{height})));
    QRgb* d = reinterpret_cast<QRgb*>(img.scanLine(y));
    if (FBitCount == 16) {
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = s + 2 * cols[x];
        // Two table lookups replace Rgb565ToRGB and give the same colour, already opaque.
        d[x] = kRgb565Low[p[0]] | kRgb565High[p[1]];
      }
    } else if (FBitCount == 8) {
      for (int x = 0; x < width; ++x) d[x] = 0xFF000000u | QuadRGB(FColorTable[s[cols[x]]]);
    } else {
      for (int x = 0; x < width; ++x)
        d[x] = 0xFF000000u | ReadPixel(s, cols[x], FBitCount, FColorTable);
    }
  }
  return img;
}

std::unique_ptr<TDib> TDib::FromQImage(const QImage& img, int bits, const TPalette& palette) {
  auto dib = std::make_unique<TDib>();
  dib->SetBitCount(bits);
  // The caller's table replaces the main palette that SetBitCount put in; SetSize does not touch
  // it.
  if (bits == 8) dib->FColorTable = palette;
  // A null or empty image still yields a picture of the requested depth, with no pixels, rather
  // than null.
  if (img.isNull() || img.width() <= 0 || img.height() <= 0) {
    dib->SetSize(0, 0);
    return dib;
  }
  dib->SetSize(img.width(), img.height());
  // Other formats are converted so that each scan line can be read as QRgb values; the alpha is
  // then masked off.
  const QImage src = img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_ARGB32
                         ? img
                         : img.convertToFormat(QImage::Format_ARGB32);
  if (src.isNull()) throw std::bad_alloc();
  std::unique_ptr<TColorMapper> mapper;
  if (bits == 8) mapper = std::make_unique<TColorMapper>(dib->FColorTable);
  for (int y = 0; y < dib->FHeight; ++y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    uint8_t* d = dib->ScanLine(y);
    if (bits == 8) {
      for (int x = 0; x < dib->FWidth; ++x) d[x] = (*mapper)(s[x] & 0xFFFFFF);
    } else {
      for (int x = 0; x < dib->FWidth; ++x) WriteTruePixel(d, x, bits, s[x] & 0xFFFFFF);
    }
  }
  return dib;
}

// ---------------------------------------------------------------- TPngPicture

std::unique_ptr<TPngPicture> TPngPicture::FromPngBytes(const QByteArray& bytes) {
  static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  // Data that is not PNG or cannot be decoded gives nullptr instead of an exception.
  if (bytes.size() < 8 || std::memcmp(bytes.constData(), kSignature, 8) != 0) return nullptr;
  QImage img;
  if (!img.loadFromData(bytes, "PNG") || img.isNull()) return nullptr;
  auto png = std::make_unique<TPngPicture>(std::move(img));
  // The undecoded bytes are kept, so SavePng can return them without re-encoding.
  png->FOriginal = bytes;
  return png;
}

std::unique_ptr<TGraphic> TPngPicture::Clone() const {
  return std::make_unique<TPngPicture>(*this);
}

QImage TPngPicture::ToQImage() const {
  if (FImage.isNull()) return QImage();
  // The image is converted on every call, so the result is always ARGB32.
  return FImage.convertToFormat(QImage::Format_ARGB32);
}

void TPngPicture::SetImage(QImage img) {
  FImage = std::move(img);
  // Clearing the original bytes makes SavePng encode the new image.
  FOriginal.clear();
}

QByteArray TPngPicture::SavePng() const {
  // The original bytes take precedence, so an unchanged picture is written back byte for byte.
  if (!FOriginal.isEmpty()) return FOriginal;
  if (FImage.isNull()) throw SelvaneError("Cannot write an empty PNG picture");
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  QImageWriter writer(&buf, "PNG");
  if (!writer.write(FImage))
    throw SelvaneError("Cannot encode the PNG picture: " + writer.errorString().toStdString());
  return out;
}
