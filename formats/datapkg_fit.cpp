// Trimming of Data package images: the empty margins are cut off one stored
// image and its drawing offset moves by what was cut on the left and top, so
// that the image keeps its place on screen. Raw bitmaps come out at 8 bits in
// the main palette, PNG images stay PNG with their transparency.
#include <QImage>

#include "formats/datapkg.h"

namespace {

struct TFitBounds {
  int nx = 0, Rnx = 0, ny = 0, Bny = 0;
};

// The four bounds as the trimming has always found them: a filled column or
// row 0 does not count for the left and top bounds, and each search stops at
// the first column or row (from 1 on) that holds a filled pixel.
template <class Filled>
TFitBounds FindBounds(int W, int H, Filled filled) {
  TFitBounds b;
  const auto column = [&](int x) {
    for (int y = 0; y < H; ++y)
      if (filled(x, y)) return true;
    return false;
  };
  const auto row = [&](int y) {
    for (int x = 0; x < W; ++x)
      if (filled(x, y)) return true;
    return false;
  };
  for (int x = 0; x < W && b.nx == 0; ++x)
    if (column(x) && x > b.nx) b.nx = x;
  for (int x = W - 1; x >= 0 && b.Rnx == 0; --x)
    if (column(x) && x > b.Rnx) b.Rnx = x;
  for (int y = 0; y < H && b.ny == 0; ++y)
    if (row(y) && y > b.ny) b.ny = y;
  for (int y = H - 1; y >= 0 && b.Bny == 0; --y)
    if (row(y) && y > b.Bny) b.Bny = y;
  b.nx -= b.nx & 1;
  b.ny -= b.ny & 1;
  return b;
}

// A filled pixel has a non-zero colour word; which channels that covers
// depends on the depth (24 bits: red and green; 32 bits: blue and green).
TFitBounds BoundsOfDib(const TDib& d) {
  const int bits = d.BitCount();
  return FindBounds(d.Width(), d.Height(), [&](int x, int y) {
    const uint8_t* p = d.ScanLine(y);
    switch (bits) {
      case 8: return p[x] != 0;
      case 16: return (p[2 * x] | p[2 * x + 1]) != 0;
      case 24: return (p[3 * x + 1] | p[3 * x + 2]) != 0;
      default: return (p[4 * x] | p[4 * x + 1]) != 0;
    }
  });
}

// The PNG drawn over black (premultiplied), then tested like 32 bits.
TFitBounds BoundsOfPng(const QImage& img) {
  const QImage scan = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return FindBounds(scan.width(), scan.height(), [&](int x, int y) {
    const QRgb p = reinterpret_cast<const QRgb*>(scan.constScanLine(y))[x];
    return qBlue(p) > 0 || qGreen(p) > 0;
  });
}

}  // namespace

void TWMPackageImages::FitBitmap(int32_t index) {
  if (!CanWrite() || !m_FileStream) return;
  const int32_t pos = EntryForEdit(index);
  if (pos < 1 || !RecordFits(pos)) return;
  const TPackImageInfo info = ReadImageInfoAt(pos);
  // Images of 8 pixels or less either way are never trimmed.
  if (info.nWidth <= 8 || info.nHeight <= 8 || info.nSize == 0) return;

  std::shared_ptr<TGraphic> pic;
  try {
    if (info.GraphicType == gtRealPng)
      LoadGraphicImage(pos, pic);
    else
      LoadBmpImage(pos, pic);
  } catch (const SelvaneError&) {
    return;  // an image that does not decode is left as it is
  }
  if (!pic) return;

  const int32_t px = info.px, py = info.py;
  if (const auto* dib = dynamic_cast<const TDib*>(pic.get())) {
    const TFitBounds b = BoundsOfDib(*dib);
    const int w = b.Rnx - b.nx, h = b.Bny - b.ny;
    if (w <= 0 || h <= 0) {
      Replace(index, nullptr, px + b.nx, py + b.ny, gtDIB);
      return;
    }
    TDib out(8, w, h);
    out.ColorTable() = Bit8MainPalette;
    for (int y = 0; y < h; ++y) {
      uint8_t* row = out.ScanLine(y);
      for (int x = 0; x < w; ++x)
        row[x] = NearestMainPaletteIndex(dib->PixelRGB(b.nx + x, b.ny + y));
    }
    out.FlipVertical();  // stored top row first
    Replace(index, &out, px + b.nx, py + b.ny, gtDIB);
    return;
  }
  if (const auto* png = dynamic_cast<const TPngPicture*>(pic.get())) {
    const TFitBounds b = BoundsOfPng(png->Image());
    const int w = b.Rnx - b.nx, h = b.Bny - b.ny;
    if (w <= 0 || h <= 0) {
      Replace(index, nullptr, px + b.nx, py + b.ny, gtDIB);
      return;
    }
    const TPngPicture cut(png->Image().copy(b.nx, b.ny, w, h));
    auto stored = TPngPicture::FromPngBytes(cut.SavePng());
    if (!stored) return;  // keep the image rather than lose it
    Replace(index, stored.get(), px + b.nx, py + b.ny, gtRealPng);
  }
}
