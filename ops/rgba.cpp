// Pictures as straight RGBA for the interchange files.
#include "ops/rgba.h"

#include <QBuffer>
#include <QImageWriter>
#include <filesystem>
#include <utility>

#include "core/fileio.h"
#include "core/types.h"

// An empty picture gives a null image; any other is converted to ARGB32, and a null result after
// that is reported as std::bad_alloc.
QImage TransparentRgba(const TGraphic& pic) {
  if (pic.Empty()) return QImage();
  QImage img = pic.ToQImage();
  // A bitmap's opaque RGB32 view is ARGB32 already bit for bit: converted in
  // place, without a copy.
  if (img.format() != QImage::Format_ARGB32)
    img = std::move(img).convertToFormat(QImage::Format_ARGB32);
  if (img.isNull()) throw std::bad_alloc();
  // Only bitmaps get the black rule: a pixel whose RGB bits are all zero becomes 0x00000000,
  // whatever its alpha byte, while a PNG picture keeps its alpha.
  if (dynamic_cast<const TDib*>(&pic)) {
    for (int y = 0; y < img.height(); ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x)
        if ((row[x] & 0xFFFFFFu) == 0) row[x] = 0;
    }
  }
  return img;
}

std::unique_ptr<TGraphic> PictureFromRgba(const QImage& rgba, int bits) {
  if (bits == 0) return std::make_unique<TPngPicture>(rgba.convertToFormat(QImage::Format_ARGB32));
  // Transparent pixels are black in a bitmap whatever colour they carry.
  QImage opaque = rgba.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < opaque.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(opaque.scanLine(y));
    // Alpha 0 becomes opaque black; any other pixel keeps its colour channels and gets alpha 0xFF,
    // so partial alpha is dropped rather than blended.
    for (int x = 0; x < opaque.width(); ++x)
      row[x] = qAlpha(row[x]) == 0 ? 0xFF000000u : (row[x] | 0xFF000000u);
  }
  return TDib::FromQImage(opaque, bits);
}

int InterchangeBits(const TDib& dib) {
  // An 8-bit table that differs from the main palette in any red, green or blue entry gives 24;
  // reserved bytes are not compared.
  if (dib.BitCount() != 8) return dib.BitCount();
  const TPalette& t = dib.ColorTable();
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].rgbRed != Bit8MainPalette[i].rgbRed || t[i].rgbGreen != Bit8MainPalette[i].rgbGreen ||
        t[i].rgbBlue != Bit8MainPalette[i].rgbBlue)
      return 24;
  return 8;
}

QByteArray EncodePng(const QImage& img) {
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  QImageWriter writer(&buf, "PNG");
  if (img.isNull() || !writer.write(img))
    throw SelvaneError("Cannot encode the PNG picture: " + writer.errorString().toStdString());
  return out;
}

void WriteWholeFile(const std::string& path, const QByteArray& bytes) {
  try {
    TFileStream fs(path, TFileStream::fmCreate);
    fs.Write(bytes.constData(), static_cast<size_t>(bytes.size()));
  } catch (...) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) std::filesystem::remove(path, ec);
    throw;
  }
}
