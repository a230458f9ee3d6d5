#include "core/picfile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <cstring>
#include <limits>

namespace {

// BMP compression codes that store plain pixel rows.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t BI_ALPHABITFIELDS = 6;

constexpr int kFileHeaderSize = 14;
constexpr int kMaxPictureSide = 65535;
constexpr int kInfoHeaderSize = 40;

uint16_t Get16(const QByteArray& b, int at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                               (static_cast<uint8_t>(b[at + 1]) << 8));
}
uint32_t Get32(const QByteArray& b, int at) {
  return static_cast<uint32_t>(Get16(b, at)) | (static_cast<uint32_t>(Get16(b, at + 2)) << 16);
}
void Put16(QByteArray& b, uint16_t v) {
  b.append(static_cast<char>(v & 0xFF));
  b.append(static_cast<char>(v >> 8));
}
void Put32(QByteArray& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v & 0xFFFF));
  Put16(b, static_cast<uint16_t>(v >> 16));
}

// What the loader needs from a BMP file's headers.
struct TBmpFacts {
  int bitCount = 0;
  uint32_t compression = BI_RGB;
  int64_t width = 0;
  int64_t height = 0;  // absolute value; negative heights mean top row first
  uint32_t offBits = 0;
};

// Reads the file header and the start of the info header (any of the
// BITMAPCOREHEADER, OS/2 and BITMAPINFOHEADER..V5 sizes).
bool ParseBmpHeader(const QByteArray& head, TBmpFacts& f) {
  if (head.size() < kFileHeaderSize + 16 || head[0] != 'B' || head[1] != 'M') return false;
  f.offBits = Get32(head, 10);
  const uint32_t infoSize = Get32(head, 14);
  if (infoSize == 12) {  // BITMAPCOREHEADER: 16-bit sizes
    f.width = Get16(head, 18);
    f.height = Get16(head, 20);
    f.bitCount = Get16(head, 24);
    f.compression = BI_RGB;
    return true;
  }
  // The info header sizes that exist (OS/2 2.x headers may be cut anywhere
  // from 16 to 64 bytes); a decoder told of another would seek past the
  // file and read whatever its device then gives.
  const bool known = (infoSize >= 16 && infoSize <= 64) || infoSize == 108 || infoSize == 124;
  if (!known || head.size() < kFileHeaderSize + 20) return false;
  f.width = static_cast<int32_t>(Get32(head, 18));
  const int32_t h = static_cast<int32_t>(Get32(head, 22));
  f.height = h < 0 ? -static_cast<int64_t>(h) : h;
  f.bitCount = Get16(head, 28);
  f.compression = infoSize >= 20 && head.size() >= 34 ? Get32(head, 30) : BI_RGB;
  return true;
}

// A BMP of plain rows must hold all of them: the decoder would otherwise hand
// back a picture whose missing rows are made up.
bool BmpRowsComplete(const TBmpFacts& f, int64_t fileSize) {
  if (static_cast<int64_t>(f.offBits) > fileSize) return false;  // pixels past the end
  if (f.compression != BI_RGB && f.compression != BI_BITFIELDS &&
      f.compression != BI_ALPHABITFIELDS)
    return true;  // run-length and embedded formats are left to the decoder
  if (f.width <= 0 || f.bitCount <= 0) return true;
  // Sizes from the header are untrusted: a product that overflows cannot fit.
  int64_t bits = 0, rows = 0;
  if (__builtin_mul_overflow(f.width, int64_t{f.bitCount}, &bits)) return false;
  const int64_t rowBytes = ((bits + 31) / 32) * 4;
  if (__builtin_mul_overflow(rowBytes, f.height, &rows)) return false;
  return static_cast<int64_t>(f.offBits) + rows <= fileSize;
}

// Depth of the in-memory picture for a decoded image that is not a BMP or a
// JPEG: by the depth of its decoded pixels.
int BitsForDecoded(const QImage& img) {
  const int d = img.depth();
  if (d <= 8) return 8;
  if (d == 16) return 16;
  if (d == 24) return 24;
  return 32;
}

int BitsForBmp(int bitCount) {
  switch (bitCount) {
    case 1:
    case 2:
    case 4:
    case 8: return 8;
    case 16: return 16;
    case 24: return 24;
    case 32: return 32;
    default: return 0;
  }
}

// The decoded image as opaque 0xFFRRGGBB pixels; transparent parts are laid
// over black, as drawing onto a black-filled picture would.
QImage OpaqueRgb32(const QImage& img) {
  if (!img.hasAlphaChannel()) return img.convertToFormat(QImage::Format_RGB32);
  // Premultiplied colour is exactly the colour over black.
  QImage pm = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage out(pm.size(), QImage::Format_RGB32);
  if (pm.isNull() || out.isNull()) return {};
  for (int y = 0; y < pm.height(); ++y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(pm.constScanLine(y));
    QRgb* d = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < pm.width(); ++x) d[x] = s[x] | 0xFF000000u;
  }
  return out;
}

std::unique_ptr<TDib> MakeDib(const QImage& decoded, int bits) {
  const QImage rgb = OpaqueRgb32(decoded);
  if (rgb.isNull()) return nullptr;
  // 16 bits keep the top bits of each channel, so a 5-6-5 file gives its own
  // words back (and 5-5-5 the same colour with green widened to 6 bits).
  return TDib::FromQImage(rgb, bits, Bit8MainPalette);
}

// Decodes into a picture that starts with every byte `fill`, so that what
// the file leaves unset does not come from stale memory (the BMP decoder of a
// run-length file only writes the pixels its codes reach).
QImage ReadPrefilled(QIODevice& dev, uint8_t fill) {
  if (!dev.seek(0)) return {};
  QImageReader reader(&dev);
  reader.setDecideFormatFromContent(true);
  QImage img;
  const QSize size = reader.size();
  const QImage::Format format = reader.imageFormat();
  if (size.isValid() && format != QImage::Format_Invalid) {
    img = QImage(size, format);
    if (img.isNull()) return {};
    img.fill(fill);
  }
  if (!reader.read(&img)) return {};
  return img;
}

// A run-length BMP may skip pixels (end-of-line and delta codes). Decoded
// twice, over two different fills, the pixels that differ are those the file
// never set: they become black.
QImage DecodeRunLengthBmp(QIODevice& dev) {
  const QImage a = ReadPrefilled(dev, 0x00);
  const QImage b = ReadPrefilled(dev, 0x01);
  if (a.isNull() || b.isNull() || a.size() != b.size() || a.format() != b.format()) return {};
  QImage out = a.convertToFormat(QImage::Format_RGB32);
  if (out.isNull()) return {};
  const int bpp = a.depth() / 8;
  for (int y = 0; y < a.height(); ++y) {
    const uchar* ra = a.constScanLine(y);
    const uchar* rb = b.constScanLine(y);
    QRgb* d = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const bool unset = a.depth() < 8 ? false : std::memcmp(ra + x * bpp, rb + x * bpp, bpp) != 0;
      if (unset) d[x] = 0xFF000000u;
    }
  }
  return out;
}

// The usual picture of an import, a plain 24-bit BMP (an info header of 40
// bytes, no compression), holds its rows as the picture keeps them: they are
// copied, without the decoder and its conversions. Null for any other file.
std::unique_ptr<TDib> ReadPlain24BitBmp(QIODevice& dev) {
  if (!dev.seek(0)) return nullptr;
  const QByteArray head = dev.read(kFileHeaderSize + 40);
  TBmpFacts f;
  if (!ParseBmpHeader(head, f) || head.size() < kFileHeaderSize + 40 || Get32(head, 14) != 40 ||
      Get16(head, 26) != 1 || f.bitCount != 24 || f.compression != BI_RGB || f.width <= 0 ||
      f.height <= 0 || f.width > kMaxPictureSide || f.height > kMaxPictureSide ||
      f.offBits < kFileHeaderSize + 40 || !BmpRowsComplete(f, dev.size()))
    return nullptr;
  const bool topFirst = static_cast<int32_t>(Get32(head, 22)) < 0;
  const int w = static_cast<int>(f.width), h = static_cast<int>(f.height);
  const qint64 rowBytes = TDib::RowBytesFor(w, 24);
  if (!dev.seek(f.offBits)) return nullptr;
  const QByteArray rows = dev.read(rowBytes * h);
  if (rows.size() != rowBytes * h) return nullptr;
  auto dib = std::make_unique<TDib>(24, w, h);
  // Only the pixels: the padding at the end of each row stays zero.
  for (int k = 0; k < h; ++k)
    std::memcpy(dib->ScanLine(topFirst ? k : h - 1 - k), rows.constData() + k * rowBytes,
                static_cast<size_t>(w) * 3);
  return dib;
}

// The loader proper, on a seekable device positioned anywhere.
std::unique_ptr<TGraphic> LoadFromSeekable(QIODevice& dev, TGraphicType& AGraphicType) {
  if (auto plain = ReadPlain24BitBmp(dev)) return plain;
  if (!dev.seek(0)) return nullptr;
  QByteArray format;
  {
    QImageReader probe(&dev);
    // The bytes decide the format, never the file's name: a file and the
    // same bytes in memory load alike.
    probe.setDecideFormatFromContent(true);
    format = probe.format().toLower();
    // No library stores a side longer than 65535 pixels: such a picture is
    // refused before anything of its size is decoded.
    const QSize size = probe.size();
    if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) return nullptr;
  }
  if (format.isEmpty()) return nullptr;

  if (format == "png") {
    AGraphicType = gtRealPng;
    if (!dev.seek(0)) return nullptr;
    const QByteArray bytes = dev.readAll();
    auto png = TPngPicture::FromPngBytes(bytes);
    if (!png || png->Empty()) return nullptr;
    return png;
  }

  int bits = 0;
  QImage decoded;
  if (format == "bmp") {
    if (!dev.seek(0)) return nullptr;
    const QByteArray head = dev.read(64);
    TBmpFacts facts;
    // A header the loader cannot read (cut short, or an info header of an
    // impossible size) is refused rather than decoded by guesswork.
    if (!ParseBmpHeader(head, facts) || !BmpRowsComplete(facts, dev.size())) return nullptr;
    // The reader's size probe does not report every header (a top-down
    // run-length file, for one): check the sides the header itself states.
    if (facts.width > kMaxPictureSide || facts.height > kMaxPictureSide) return nullptr;
    bits = BitsForBmp(facts.bitCount);
    decoded = facts.compression == BI_RLE8 || facts.compression == BI_RLE4 ? DecodeRunLengthBmp(dev)
                                                                           : ReadPrefilled(dev, 0);
  } else {
    decoded = ReadPrefilled(dev, 0);
    if (format == "jpeg" || format == "jpg") bits = 24;
  }
  if (decoded.isNull()) return nullptr;
  if (bits == 0) bits = BitsForDecoded(decoded);
  return MakeDib(decoded, bits);
}

bool WriteAll(QIODevice& device, const QByteArray& bytes) {
  return !bytes.isEmpty() && device.write(bytes) == bytes.size();
}

bool WriteFileBytes(const std::string& path, const QByteArray& bytes) {
  if (bytes.isEmpty()) return false;
  QSaveFile f(QString::fromStdString(path));
  // A folder that allows no new file but holds a writable old one: write in place.
  f.setDirectWriteFallback(true);
  if (!f.open(QIODevice::WriteOnly)) return false;
  if (!WriteAll(f, bytes)) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

}  // namespace

std::unique_ptr<TGraphic> LoadDIBFromFile(const std::string& AFileName,
                                          TGraphicType& AGraphicType) {
  AGraphicType = gtDIB;
  try {
    const QString name = QString::fromStdString(AFileName);
    if (!QFileInfo(name).isFile()) return nullptr;
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly) || f.isSequential()) return nullptr;
    return LoadFromSeekable(f, AGraphicType);
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<TGraphic> LoadDIBFromFileStream(QIODevice& AFileName, TGraphicType& AGraphicType) {
  AGraphicType = gtDIB;
  try {
    if (!AFileName.isOpen() || !AFileName.isReadable()) return nullptr;
    if (AFileName.isSequential()) {
      // Keep what is left of the stream so that it can be read twice.
      const QByteArray bytes = AFileName.readAll();
      return LoadDIBFromFileStream(bytes, AGraphicType);
    }
    return LoadFromSeekable(AFileName, AGraphicType);
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<TGraphic> LoadDIBFromFileStream(const QByteArray& AFileBytes,
                                                TGraphicType& AGraphicType) {
  AGraphicType = gtDIB;
  try {
    QByteArray bytes = AFileBytes;  // shared, not copied: QBuffer only reads it
    QBuffer buf(&bytes);
    if (!buf.open(QIODevice::ReadOnly)) return nullptr;
    return LoadFromSeekable(buf, AGraphicType);
  } catch (...) {
    return nullptr;
  }
}

QByteArray DibToBmpBytes(const TDib& dib) {
  const int bits = dib.BitCount();
  if (dib.Empty() || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return {};
  const uint64_t imageSize = static_cast<uint64_t>(dib.RowBytes()) * dib.Height();
  if (dib.BitsSize() != imageSize) return {};
  const uint32_t extra = bits == 8 ? 256 * 4 : bits == 16 ? 3 * 4 : 0;
  const uint64_t offBits = kFileHeaderSize + kInfoHeaderSize + extra;
  const uint64_t fileSize = offBits + imageSize;
  if (fileSize > std::numeric_limits<uint32_t>::max() ||
      fileSize > static_cast<uint64_t>(std::numeric_limits<qsizetype>::max()))
    return {};

  QByteArray b;
  b.reserve(static_cast<qsizetype>(fileSize));
  // BITMAPFILEHEADER
  b.append("BM", 2);
  Put32(b, static_cast<uint32_t>(fileSize));
  Put32(b, 0);
  Put32(b, static_cast<uint32_t>(offBits));
  // BITMAPINFOHEADER; a positive height: the rows run bottom first.
  Put32(b, kInfoHeaderSize);
  Put32(b, static_cast<uint32_t>(dib.Width()));
  Put32(b, static_cast<uint32_t>(dib.Height()));
  Put16(b, 1);
  Put16(b, static_cast<uint16_t>(bits));
  Put32(b, bits == 16 ? BI_BITFIELDS : BI_RGB);
  Put32(b, static_cast<uint32_t>(imageSize));
  Put32(b, 0);  // pixels per metre: not known
  Put32(b, 0);
  Put32(b, bits == 8 ? 256 : 0);
  Put32(b, 0);
  if (bits == 8) {
    for (const TRGBQuad& q : dib.ColorTable()) {
      b.append(static_cast<char>(q.rgbBlue));
      b.append(static_cast<char>(q.rgbGreen));
      b.append(static_cast<char>(q.rgbRed));
      b.append('\0');
    }
  } else if (bits == 16) {
    Put32(b, 0xF800);
    Put32(b, 0x07E0);
    Put32(b, 0x001F);
  }
  b.append(reinterpret_cast<const char*>(dib.Bits()), static_cast<qsizetype>(imageSize));
  return b;
}

bool WriteDibAsBmp(const TDib& dib, const std::string& path) {
  try {
    return WriteFileBytes(path, DibToBmpBytes(dib));
  } catch (...) {
    return false;
  }
}

bool WriteDibAsBmp(const TDib& dib, QIODevice& device) {
  try {
    return WriteAll(device, DibToBmpBytes(dib));
  } catch (...) {
    return false;
  }
}

bool WritePngPicture(const TPngPicture& png, const std::string& path) {
  try {
    if (png.Empty()) return false;
    return WriteFileBytes(path, png.SavePng());
  } catch (...) {
    return false;
  }
}

bool WriteGraphicToFile(const TGraphic& graphic, const std::string& path) {
  if (const auto* dib = dynamic_cast<const TDib*>(&graphic)) return WriteDibAsBmp(*dib, path);
  if (const auto* png = dynamic_cast<const TPngPicture*>(&graphic))
    return WritePngPicture(*png, path);
  return false;
}
