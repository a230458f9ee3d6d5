// Picture files: loading every kind of outside picture into library pictures
// (depth, kind and pixels), and writing pictures back as BMP and PNG files
// that other readers accept.
#include <gtest/gtest.h>
#include <malloc.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "core/picfile.h"

namespace {

// Every depth pads its rows: with W of 5, rows take 8 bytes at 8 bits (5 used), 12 at 16 bits (10
// used) and 16 at 24 bits (15 used). At 32 bits the row is exactly 20 bytes, and the unused fourth
// byte of each pixel plays that part.
constexpr int W = 5;  // odd, so that every depth pads its rows
constexpr int H = 3;

// Colours of the test pattern; all but the last are entries of the main
// palette (black 0, red 249, green 250, yellow 251, blue 252, white 255,
// grey 248, silver 7).
const std::vector<uint32_t> kColours = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF,
                                        0xFFFFFF, 0x808080, 0xC0C0C0, 0x123456};
// Steps through the colour list diagonally, so neighbouring rows are shifted by two entries. With
// the default n of 9, pixel (4, 2) gives index 8, which is 0x123456. With n of 8, as the 4-bit
// case uses, the same pixel wraps to 0, which is black.
uint32_t Pattern(int x, int y, size_t n = kColours.size()) { return kColours[(x + 2 * y) % n]; }

// Keeps the top 5, 6 and 5 bits of red, green and blue. For 0xFF8040, red is 0x1F, green 0x80 >> 2
// = 0x20 and blue 0x40 >> 3 = 8, which packs to 0xFC08.
uint16_t To565(uint32_t c) {
  return uint16_t((((c >> 19) & 0x1F) << 11) | (((c >> 10) & 0x3F) << 5) | ((c >> 3) & 0x1F));
}
// Like To565, but green also keeps only 5 bits, in bits 5 to 9, and red sits in bits 10 to 14.
uint16_t To555(uint32_t c) {
  return uint16_t((((c >> 19) & 0x1F) << 10) | (((c >> 11) & 0x1F) << 5) | ((c >> 3) & 0x1F));
}
uint32_t QuadRGB(const TRGBQuad& q) {
  return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
}
// What an 8-bit picture in the main palette shows for a colour: a full scan,
// independent of the lookup table the loader uses.
uint32_t MainPaletteColour(uint32_t rgb) {
  // Expected 8-bit pixels are the colour of the entry NearestPaletteIndex picks, not the source
  // colour, because loaders map every 8-bit picture onto the main palette.
  return QuadRGB(Bit8MainPalette[NearestPaletteIndex(Bit8MainPalette, rgb)]);
}

// Bytes are appended little-endian, as BMP headers store them.
void Put16(QByteArray& b, uint32_t v) {
  b.append(char(v & 0xFF));
  b.append(char((v >> 8) & 0xFF));
}
void Put32(QByteArray& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
uint32_t Get32(const QByteArray& b, int at) {
  // The last byte is widened to uint32_t before the shift by 24, so a byte of 0x80 or more does
  // not shift into the sign bit of an int.
  return uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8) | (uint8_t(b[at + 2]) << 16) |
         (uint32_t(uint8_t(b[at + 3])) << 24);
}
uint16_t Get16(const QByteArray& b, int at) {
  return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}

// A BMP file put together byte by byte, independent of the writer under test.
// `pixel(x, y)` gives the stored value of a pixel (palette index, 16-bit word
// or 0xXXRRGGBB), y counted from the top. A negative height stores the rows
// top first.
QByteArray RawBmp(int bits, int w, int h, uint32_t compression, const QByteArray& extra,
                  const std::function<uint32_t(int, int)>& pixel) {
  const int rows = h < 0 ? -h : h;
  // Rows are rounded up to whole 32-bit words. At 24 bits and width 5 that is ((120 + 31) / 32) *
  // 4 = 16 bytes.
  const int rowBytes = ((w * bits + 31) / 32) * 4;
  QByteArray px;
  for (int i = 0; i < rows; ++i) {
    // With a positive height the first stored row is the bottom one, so stored row i holds y =
    // rows - 1 - i.
    const int y = h < 0 ? i : rows - 1 - i;
    QByteArray row(rowBytes, '\0');
    for (int x = 0; x < w; ++x) {
      const uint32_t v = pixel(x, y);
      switch (bits) {
        // The leftmost pixel takes the high bit of its byte: x of 5 lands in byte 0, bit 2.
        case 1: row[x / 8] = char(uint8_t(row[x / 8]) | ((v & 1) << (7 - x % 8))); break;
        // Even x fills the high nibble and odd x the low nibble of the same byte.
        case 4: row[x / 2] = char(uint8_t(row[x / 2]) | ((v & 0xF) << (x % 2 ? 0 : 4))); break;
        case 8: row[x] = char(v); break;
        case 16:
          row[2 * x] = char(v);
          row[2 * x + 1] = char(v >> 8);
          break;
        default:
          // For 24 and 32 bits the value goes out low byte first, so 0xRRGGBB is stored as blue,
          // green, red. At 32 bits the fourth byte comes from bits 24 to 31, which Pattern leaves
          // zero.
          for (int k = 0; k < bits / 8; ++k) row[x * bits / 8 + k] = char(v >> (8 * k));
      }
    }
    px += row;
  }
  QByteArray b("BM");
  // The pixel offset counts the 14-byte file header, the 40-byte info header and the table or
  // masks. With the three 16-bit masks that is 14 + 40 + 12 = 66.
  const int off = 14 + 40 + int(extra.size());
  Put32(b, uint32_t(off + px.size()));
  Put32(b, 0);
  Put32(b, uint32_t(off));
  Put32(b, 40);
  Put32(b, uint32_t(w));
  // A negative height is stored as its two's-complement bit pattern, which readers take as a
  // signed value.
  Put32(b, uint32_t(h));
  Put16(b, 1);
  Put16(b, uint32_t(bits));
  Put32(b, compression);
  Put32(b, uint32_t(px.size()));
  // The same value is written for both resolution fields.
  Put32(b, 2835);
  Put32(b, 2835);
  // The colour count is one per four bytes of extra data, and only at 8 bits or fewer; 256 entries
  // in 1024 bytes give 256. At 16 bits the extra data is masks, so 0 is written.
  Put32(b, bits <= 8 ? uint32_t(extra.size() / 4) : 0);
  Put32(b, 0);
  return b + extra + px;
}

QByteArray PaletteBytes(const std::vector<uint32_t>& colours) {
  QByteArray b;
  // Masking off the top byte and writing the value low byte first leaves the reserved fourth byte
  // of each entry at zero.
  for (uint32_t c : colours) Put32(b, c & 0xFFFFFF);  // blue, green, red, 0
  return b;
}

QImage PatternImage(QImage::Format f = QImage::Format_RGB32) {
  QImage img(W, H, f);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) img.setPixel(x, y, 0xFF000000u | Pattern(x, y));
  return img;
}

QByteArray Encode(const QImage& img, const char* format, int quality = -1) {
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  QImageWriter w(&buf, format);
  // A negative quality leaves the writer's default in place; the JPEG case passes 100 to keep the
  // loss small.
  if (quality >= 0) w.setQuality(quality);
  // A failed encode is reported with the format name, and whatever bytes were written are still
  // returned.
  EXPECT_TRUE(w.write(img)) << format;
  return out;
}

// A PNG whose pixels carry alpha 0, 128 and 255.
QImage TranslucentImage() {
  static const int kAlpha[3] = {0, 128, 255};
  QImage img(W, H, QImage::Format_ARGB32);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint32_t c = Pattern(x, y);
      // Alpha cycles with (x + y) % 3, so each row and each column holds all three levels.
      img.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), kAlpha[(x + y) % 3]));
    }
  return img;
}

void ExpectDibPixels(const TGraphic& g, int bits, const std::function<uint32_t(int, int)>& want) {
  // The cast checks the loaded object's class, so a picture of the wrong class fails here before
  // any pixel is read.
  const auto* dib = dynamic_cast<const TDib*>(&g);
  ASSERT_NE(dib, nullptr);
  ASSERT_EQ(dib->BitCount(), bits);
  ASSERT_EQ(dib->Width(), W);
  ASSERT_EQ(dib->Height(), H);
  if (bits == 8) {
    // Every 8-bit result must carry the main palette, whatever table the source file had.
    EXPECT_EQ(dib->ColorTable(), Bit8MainPalette);
  }
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(dib->PixelRGB(x, y), want(x, y)) << x << "," << y;
}

// Compares the stored 16-bit words themselves, read low byte first from each row, rather than the
// colours they show.
void ExpectWords565(const TGraphic& g, const std::function<uint16_t(int, int)>& want) {
  const auto* dib = dynamic_cast<const TDib*>(&g);
  ASSERT_NE(dib, nullptr);
  ASSERT_EQ(dib->BitCount(), 16);
  ASSERT_EQ(dib->Width(), W);
  // A red mask of 0xF800 marks 5-6-5 storage.
  EXPECT_EQ(dib->RedMask(), 0xF800u);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t* row = dib->ScanLine(y);
      ASSERT_EQ(uint16_t(row[2 * x] | (row[2 * x + 1] << 8)), want(x, y)) << x << "," << y;
    }
}

struct LoaderCase {
  const char* name;
  // Cases "24-bit bmp, fourth byte zero" and "with junk in the padding" share the name e.bmp. That
  // is harmless because each test run writes into its own temporary folder.
  const char* fileName;  // the name matters to nothing: content decides
  std::function<QByteArray()> make;
  bool loads;
  // For refused data this is compared only when it is not gtRealPng. Refused non-PNG data must
  // report gtDIB.
  TGraphicType kind;  // checked when it loads, and for refusals of non-PNG data
  // Null for cases that must be refused; it is called only when a picture loads.
  std::function<void(const TGraphic&)> check;
};

const std::vector<LoaderCase>& LoaderCases() {
  static const std::vector<LoaderCase> cases = {
      {"png with transparency", "a.png", [] { return Encode(TranslucentImage(), "png"); }, true,
       gtRealPng,
       [](const TGraphic& g) {
         const auto* png = dynamic_cast<const TPngPicture*>(&g);
         ASSERT_NE(png, nullptr);
         ASSERT_TRUE(png->Image().hasAlphaChannel());
         const QImage want = TranslucentImage();
         const QImage got = png->ToQImage();
         for (int y = 0; y < H; ++y)
           for (int x = 0; x < W; ++x) ASSERT_EQ(got.pixel(x, y), want.pixel(x, y));
       }},
      {"png content under a bmp name", "b.bmp", [] { return Encode(PatternImage(), "png"); }, true,
       gtRealPng,
       [](const TGraphic& g) { EXPECT_NE(dynamic_cast<const TPngPicture*>(&g), nullptr); }},
      {"24-bit bmp", "c.bmp",
       [] { return RawBmp(24, W, H, 0, {}, [](int x, int y) { return Pattern(x, y); }); }, true,
       gtDIB,
       [](const TGraphic& g) {
         ExpectDibPixels(g, 24, [](int x, int y) { return Pattern(x, y); });
       }},
      {"24-bit bmp stored top row first", "d.bmp",
       [] { return RawBmp(24, W, -H, 0, {}, [](int x, int y) { return Pattern(x, y); }); }, true,
       gtDIB,
       [](const TGraphic& g) {
         ExpectDibPixels(g, 24, [](int x, int y) { return Pattern(x, y); });
       }},
      {"32-bit bmp, fourth byte zero", "e.bmp",
       [] { return RawBmp(32, W, H, 0, {}, [](int x, int y) { return Pattern(x, y); }); }, true,
       gtDIB,
       [](const TGraphic& g) {
         ExpectDibPixels(g, 32, [](int x, int y) { return Pattern(x, y); });
       }},
      {"16-bit bmp 5-6-5 keeps its words", "f.bmp",
       [] {
         QByteArray masks;
         // The masks follow the 40-byte header and, with compression 3, tell the reader where each
         // channel sits.
         Put32(masks, 0xF800);
         Put32(masks, 0x07E0);
         Put32(masks, 0x001F);
         // Low bits set too, which a rounding conversion would lose.
         return RawBmp(16, W, H, 3, masks,
                       [](int x, int y) { return To565(Pattern(x, y)) | 0x0821u; });
       },
       true, gtDIB,
       [](const TGraphic& g) {
         ExpectWords565(g, [](int x, int y) { return uint16_t(To565(Pattern(x, y)) | 0x0821u); });
       }},
      {"16-bit bmp 5-5-5 becomes 5-6-5", "g.bmp",
       [] { return RawBmp(16, W, H, 0, {}, [](int x, int y) { return To555(Pattern(x, y)); }); },
       true, gtDIB,
       [](const TGraphic& g) {
         ExpectWords565(g, [](int x, int y) {
           const uint16_t w = To555(Pattern(x, y));
           // Red moves up one bit and green gains a low bit that stays 0, so a green field of 0x1F
           // becomes 0x7C0, not 0x7E0.
           return uint16_t(((w >> 10) & 0x1F) << 11 | ((w >> 5) & 0x1F) << 6 | (w & 0x1F));
         });
       }},
      {"8-bit bmp with its own table matched to the main palette", "h.bmp",
       [] {
         std::vector<uint32_t> grey;
         // Each entry i is grey (i, i, i), so pixel values must be matched to the main palette
         // rather than kept as indices.
         for (uint32_t i = 0; i < 256; ++i) grey.push_back(i * 0x010101);
         return RawBmp(8, W, H, 0, PaletteBytes(grey),
                       [](int x, int y) { return uint32_t((x * 61 + y * 97) % 256); });
       },
       true, gtDIB,
       [](const TGraphic& g) {
         ExpectDibPixels(g, 8, [](int x, int y) {
           // Pixel (4, 2) stores (244 + 194) % 256 = 182 and should show the main-palette colour
           // nearest grey 0xB6B6B6.
           return MainPaletteColour(uint32_t((x * 61 + y * 97) % 256) * 0x010101);
         });
       }},
      {"4-bit bmp becomes 8 bits", "i.bmp",
       [] {
         // Only the first 8 of the 9 colours are reachable, because indices wrap with % 8.
         return RawBmp(4, W, H, 0, PaletteBytes(kColours),
                       [](int x, int y) { return uint32_t((x + 2 * y) % 8); });
       },
       true, gtDIB,
       [](const TGraphic& g) {
         // Eight bits are expected, not the file's 4, and the colours are the first eight of the
         // pattern. The list's comment names all of them as main-palette entries, so they come
         // back unchanged.
         ExpectDibPixels(g, 8, [](int x, int y) { return Pattern(x, y, 8); });
       }},
      {"1-bit bmp becomes 8 bits", "j.bmp",
       [] {
         return RawBmp(1, W, H, 0, PaletteBytes({0x000000, 0xFF0000}),
                       [](int x, int y) { return uint32_t((x + y) % 2); });
       },
       true, gtDIB,
       [](const TGraphic& g) {
         ExpectDibPixels(g, 8, [](int x, int y) { return (x + y) % 2 ? 0xFF0000u : 0u; });
         // Red is entry 249 of the main palette.
         EXPECT_EQ(static_cast<const TDib&>(g).ScanLine(0)[1], 249);
       }},
      {"jpeg gives 24 bits", "k.jpg",
       [] {
         // A flat 16 by 16 fill keeps JPEG's block artefacts small. A tolerance of 4 per channel
         // is allowed below because the format is lossy.
         QImage img(16, 16, QImage::Format_RGB32);
         img.fill(QColor(0x33, 0x66, 0xCC));
         return Encode(img, "jpeg", 100);
       },
       true, gtDIB,
       [](const TGraphic& g) {
         const auto* dib = dynamic_cast<const TDib*>(&g);
         ASSERT_NE(dib, nullptr);
         EXPECT_EQ(dib->BitCount(), 24);
         ASSERT_EQ(dib->Width(), 16);
         ASSERT_EQ(dib->Height(), 16);
         const uint32_t c = dib->PixelRGB(7, 9);
         EXPECT_NEAR(int(c >> 16), 0x33, 4);
         EXPECT_NEAR(int((c >> 8) & 0xFF), 0x66, 4);
         EXPECT_NEAR(int(c & 0xFF), 0xCC, 4);
       }},
      {"ppm goes by its decoded depth", "l.ppm", [] { return Encode(PatternImage(), "ppm"); }, true,
       gtDIB,
       [](const TGraphic& g) {
         // The expectation is 32 bits, the depth the PPM decodes to, rather than the file's 24
         // bits of colour.
         ExpectDibPixels(g, 32, [](int x, int y) { return Pattern(x, y); });
       }},
      {"pgm (8-bit grey) gives 8 bits", "m.pgm",
       [] { return Encode(PatternImage().convertToFormat(QImage::Format_Grayscale8), "pgm"); },
       true, gtDIB,
       [](const TGraphic& g) {
         const QImage grey = PatternImage().convertToFormat(QImage::Format_Grayscale8);
         ExpectDibPixels(
             g, 8, [&](int x, int y) { return MainPaletteColour(grey.pixel(x, y) & 0xFFFFFF); });
       }},
      {"24-bit bmp with junk in the padding of its rows", "e.bmp",
       [] {
         QByteArray bmp = RawBmp(24, W, H, 0, {}, [](int x, int y) { return Pattern(x, y); });
         const int rowBytes = ((W * 24 + 31) / 32) * 4;
         for (int r = 0; r < H; ++r)
           for (int k = W * 3; k < rowBytes; ++k) bmp[54 + r * rowBytes + k] = char(0xA5);
         return bmp;
       },
       true, gtDIB,
       [](const TGraphic& g) {
         ExpectDibPixels(g, 24, [](int x, int y) { return Pattern(x, y); });
         const auto& dib = static_cast<const TDib&>(g);
         for (int y = 0; y < H; ++y)
           for (int k = W * 3; k < dib.RowBytes(); ++k) ASSERT_EQ(dib.ScanLine(y)[k], 0) << y;
       }},
      {"text named .png", "n.png", [] { return QByteArray("just some text, not a picture\n"); },
       false, gtDIB, nullptr},
      {"truncated png", "o.png",
       [] {
         const QByteArray png = Encode(TranslucentImage(), "png");
         // Half of a PNG file cuts into its image data, which the loader must refuse.
         return png.left(png.size() / 2);
       },
       false, gtRealPng, nullptr},
      {"bmp missing its last rows", "p.bmp",
       [] {
         const QByteArray bmp = RawBmp(24, W, H, 0, {}, [](int x, int y) { return Pattern(x, y); });
         // The file is 54 + 3 * 16 = 102 bytes. Dropping 8 leaves the last stored row short.
         return bmp.left(bmp.size() - 8);
       },
       false, gtDIB, nullptr},
      {"bmp header only", "q.bmp",
       [] { return RawBmp(24, W, H, 0, {}, [](int x, int y) { return Pattern(x, y); }).left(54); },
       false, gtDIB, nullptr},
      {"empty file", "r.bmp", [] { return QByteArray(); }, false, gtDIB, nullptr},
  };
  return cases;
}

// A device that cannot seek, as a pipe or a socket.
class SequentialDevice : public QIODevice {
 public:
  explicit SequentialDevice(QByteArray data) : FData(std::move(data)) { open(ReadOnly); }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    // Includes bytes QIODevice has already buffered, as the base class counts them.
    return FData.size() - FAt + QIODevice::bytesAvailable();
  }

 protected:
  qint64 readData(char* data, qint64 max) override {
    // Reads at most the rest of the data; at the end n is 0, which tells the caller the device has
    // run dry.
    const qint64 n = std::min<qint64>(max, FData.size() - FAt);
    memcpy(data, FData.constData() + FAt, size_t(n));
    FAt += n;
    return n;
  }
  // Writing always fails with -1; the device is opened read-only anyway.
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray FData;
  // Read position in FData, advanced only by readData.
  qint64 FAt = 0;
};

class LoaderTest : public ::testing::TestWithParam<size_t> {};

TEST_P(LoaderTest, EveryEntryPointGivesTheSamePicture) {
  const LoaderCase& c = LoaderCases()[GetParam()];
  SCOPED_TRACE(c.name);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QByteArray bytes = c.make();
  const QString path = dir.filePath(c.fileName);
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }

  // Four ways into the loader: a path, raw bytes, a seekable device and a device that cannot seek.
  // Each must give the same result.
  const std::vector<std::pair<const char*, std::function<std::unique_ptr<TGraphic>(TGraphicType&)>>>
      entries = {
          {"file", [&](TGraphicType& t) { return LoadDIBFromFile(path.toStdString(), t); }},
          {"bytes", [&](TGraphicType& t) { return LoadDIBFromFileStream(bytes, t); }},
          {"seekable device left at its end",
           [&](TGraphicType& t) {
             QBuffer buf(&bytes);
             buf.open(QIODevice::ReadOnly);
             // The case expects a full picture, so a loader that read only from the device's
             // current position would get nothing here.
             buf.seek(bytes.size());
             return LoadDIBFromFileStream(static_cast<QIODevice&>(buf), t);
           }},
          {"sequential device",
           [&](TGraphicType& t) {
             SequentialDevice dev(bytes);
             return LoadDIBFromFileStream(static_cast<QIODevice&>(dev), t);
           }},
      };
  for (const auto& [how, load] : entries) {
    SCOPED_TRACE(how);
    // Starting at gtNone shows whether the loader sets the kind even when it refuses the data.
    TGraphicType kind = gtNone;
    const std::unique_ptr<TGraphic> g = load(kind);
    if (!c.loads) {
      EXPECT_EQ(g, nullptr);
      // A truncated PNG is not held to gtDIB, since its kind may already have been found from its
      // signature.
      if (c.kind != gtRealPng) {
        EXPECT_EQ(kind, gtDIB);
      }
      continue;
    }
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(kind, c.kind);
    c.check(*g);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, LoaderTest, ::testing::Range<size_t>(0, LoaderCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& p) {
                           std::string n = LoaderCases()[p.param].name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(Loader, MissingFileOrFolderGivesNone) {
  QTemporaryDir dir;
  TGraphicType kind = gtNone;
  EXPECT_EQ(LoadDIBFromFile(dir.filePath("missing.bmp").toStdString(), kind), nullptr);
  // Even a missing file reports the kind as gtDIB.
  EXPECT_EQ(kind, gtDIB);
  EXPECT_EQ(LoadDIBFromFile(dir.path().toStdString(), kind), nullptr);
  EXPECT_EQ(LoadDIBFromFile("", kind), nullptr);
  QBuffer closed;
  // A QBuffer never opened cannot be read and must give no picture.
  EXPECT_EQ(LoadDIBFromFileStream(static_cast<QIODevice&>(closed), kind), nullptr);
}

// Files that leave pixels unset or end early. Memory handed out is filled
// with a pattern first, so that a pixel taken from stale memory shows.
TEST(Loader, PixelsAFileDoesNotSetAreBlackAndCutFilesAreRefused) {
  // glibc then fills newly allocated and freed memory with values derived from this byte, so
  // pixels read from memory the loader never wrote do not come out as zero by chance.
  mallopt(M_PERTURB, 0xA5);
  const std::string data = SELVANE_TESTDATA_DIR "/crashers/";
  TGraphicType kind = gtNone;
  // Loaded first, so that its pixels are what stale memory would hold.
  auto marker = LoadDIBFromFile(data + "marker32x16.bmp", kind);
  ASSERT_NE(marker, nullptr);
  // Freeing the marker returns its buffers, so the next picture's pixel memory may reuse them and
  // show stale pixels if any are left unset.
  marker.reset();
  // A valid run-length file whose rows all end at once (end-of-line codes).
  auto pic = LoadDIBFromFile(data + "rle8-32x16-all-rows-skipped.bmp", kind);
  ASSERT_NE(pic, nullptr);
  const auto* dib = dynamic_cast<const TDib*>(pic.get());
  ASSERT_NE(dib, nullptr);
  ASSERT_EQ(dib->Width(), 32);
  ASSERT_EQ(dib->Height(), 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(dib->PixelRGB(x, y), 0u) << x << "," << y;
  // 49 bytes whose info header claims a size of 0.
  EXPECT_EQ(LoadDIBFromFile(data + "truncated-100x100.bmp", kind), nullptr);
  QFile f(QString::fromStdString(data + "truncated-100x100.bmp"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The same refusal is checked for the bytes form, so the path loader is not the only one holding
  // it.
  EXPECT_EQ(LoadDIBFromFileStream(f.readAll(), kind), nullptr);
  // Setting 0 turns the perturbing off again for later tests.
  mallopt(M_PERTURB, 0);
}

// ---------------------------------------------------------------- writers

// A picture of the given depth whose buffer holds every kind of value,
// padding and the unused fourth byte at 32 bits included.
TDib PatternDib(int bits) {
  TDib dib(bits, W, H);
  if (bits == 8)  // a table of its own, to show the file carries it
    for (int i = 0; i < 256; ++i)
      dib.ColorTable()[i] = {uint8_t(255 - i), uint8_t(i), uint8_t(i / 2 + 7), 0};
  // Every byte, padding included, gets a value that varies with its position. Byte 7, for example,
  // gets 7 * 37 + 11 = 270, which truncates to 14.
  for (size_t i = 0; i < dib.BitsSize(); ++i) dib.Bits()[i] = uint8_t(i * 37 + 11);
  return dib;
}

// The colour a reader shows for a pixel, cut to the precision of the depth
// (readers widen 5- and 6-bit channels in different ways).
uint32_t Cut(uint32_t rgb, int bits) { return bits == 16 ? To565(rgb) : (rgb & 0xFFFFFF); }

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  // An unreadable file gives an empty array, which then fails the size check rather than crashing.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class BmpWriterTest : public ::testing::TestWithParam<int> {};

TEST_P(BmpWriterTest, FileHoldsTheBufferAndReadsBackEverywhere) {
  const int bits = GetParam();
  const TDib dib = PatternDib(bits);
  QTemporaryDir dir;
  const QString path = dir.filePath("00012.BMP");
  {  // an older, longer file of that name is replaced
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // A stale 10000-byte file; the exact size check below fails unless the writer truncates it.
    old.write(QByteArray(10000, 'x'));
  }
  ASSERT_TRUE(WriteDibAsBmp(dib, path.toStdString()));

  // The bytes: headers of the depth, then the buffer exactly.
  const QByteArray file = ReadFile(path);
  // 1024 bytes are a 256-entry table of four bytes each, and 12 bytes are the three 16-bit masks.
  const uint32_t extra = bits == 8 ? 1024 : bits == 16 ? 12 : 0;
  ASSERT_EQ(file.size(), qsizetype(54 + extra + dib.BitsSize()));
  EXPECT_EQ(file.left(2), QByteArray("BM"));
  // Offsets follow the BMP layout: 2 is the file size, 10 the pixel offset, 14 the info header
  // size, 18 the width and 22 the height.
  EXPECT_EQ(Get32(file, 2), uint32_t(file.size()));
  EXPECT_EQ(Get32(file, 10), 54 + extra);
  EXPECT_EQ(Get32(file, 14), 40u);
  EXPECT_EQ(int32_t(Get32(file, 18)), W);
  EXPECT_EQ(int32_t(Get32(file, 22)), H);  // positive: bottom row first
  // Offset 28 is the bit count, 30 the compression (3 for the 16-bit masks), 34 the image size and
  // 46 the colour count.
  EXPECT_EQ(Get16(file, 28), bits);
  EXPECT_EQ(Get32(file, 30), bits == 16 ? 3u : 0u);
  EXPECT_EQ(Get32(file, 34), uint32_t(dib.BitsSize()));
  if (bits == 16) {
    EXPECT_EQ(Get32(file, 54), 0xF800u);
    EXPECT_EQ(Get32(file, 58), 0x07E0u);
    EXPECT_EQ(Get32(file, 62), 0x001Fu);
  }
  if (bits == 8) {
    EXPECT_EQ(Get32(file, 46), 256u);
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(Get32(file, 54 + 4 * i), QuadRGB(dib.ColorTable()[i])) << i;
  }
  // The pixel bytes must match the buffer byte for byte, padding and fourth bytes included.
  EXPECT_EQ(file.mid(54 + extra),
            QByteArray(reinterpret_cast<const char*>(dib.Bits()), qsizetype(dib.BitsSize())));

  // Qt's reader sees the same pixels.
  const QImage qt(path);
  ASSERT_FALSE(qt.isNull());
  ASSERT_EQ(qt.size(), QSize(W, H));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      ASSERT_EQ(Cut(qt.pixel(x, y), bits), Cut(dib.PixelRGB(x, y), bits)) << x << "," << y;

  // Our own loader gives the picture back (8 bits: in the main palette).
  TGraphicType kind;
  const auto back = LoadDIBFromFile(path.toStdString(), kind);
  ASSERT_NE(back, nullptr);
  const auto* d = dynamic_cast<const TDib*>(back.get());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->BitCount(), bits);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      ASSERT_EQ(d->PixelRGB(x, y),
                bits == 8 ? MainPaletteColour(dib.PixelRGB(x, y)) : dib.PixelRGB(x, y));
  if (bits == 16) {  // the very words, not only their colours
    for (int y = 0; y < H; ++y)
      ASSERT_EQ(memcmp(d->ScanLine(y), dib.ScanLine(y), 2 * W), 0) << "row " << y;
  }

  // ImageMagick, where installed.
  const QString convert = QStandardPaths::findExecutable("convert");
  // The skip comes after all earlier checks have run, so those still count when ImageMagick is
  // missing.
  if (convert.isEmpty()) GTEST_SKIP() << "ImageMagick's convert not installed";
  QProcess p;
  // "rgb:-" writes raw pixels to standard output, three bytes per pixel at depth 8, top row first.
  p.start(convert, {path, "-depth", "8", "rgb:-"});
  ASSERT_TRUE(p.waitForFinished(30000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QByteArray rgb = p.readAllStandardOutput();
  ASSERT_EQ(rgb.size(), W * H * 3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const char* q = rgb.constData() + (y * W + x) * 3;
      // The output bytes come in red, green, blue order.
      const uint32_t c = (uint32_t(uint8_t(q[0])) << 16) | (uint8_t(q[1]) << 8) | uint8_t(q[2]);
      ASSERT_EQ(Cut(c, bits), Cut(dib.PixelRGB(x, y), bits)) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, BmpWriterTest, ::testing::Values(8, 16, 24, 32),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::to_string(p.param) + "bits";
                         });

TEST(BmpWriter, DeviceFormWritesTheSameBytes) {
  const TDib dib = PatternDib(24);
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  ASSERT_TRUE(WriteDibAsBmp(dib, buf));
  // The device form must produce the same bytes as DibToBmpBytes, which the file form is checked
  // against above.
  EXPECT_EQ(out, DibToBmpBytes(dib));
}

TEST(BmpWriter, RefusesWhatCannotBeWritten) {
  QTemporaryDir dir;
  const std::string empty = dir.filePath("empty.BMP").toStdString();
  EXPECT_FALSE(WriteDibAsBmp(TDib(), empty));
  // A zero width is refused just like a default-constructed picture.
  EXPECT_FALSE(WriteDibAsBmp(TDib(24, 0, 5), empty));
  // A refused write must not leave an empty file behind.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(empty)));
  EXPECT_FALSE(WriteDibAsBmp(PatternDib(24), dir.filePath("no/such/folder/x.BMP").toStdString()));

  QBuffer readOnly;
  readOnly.open(QIODevice::ReadOnly);
  // A device opened read-only cannot take the bytes, so the write must report failure.
  EXPECT_FALSE(WriteDibAsBmp(PatternDib(24), readOnly));
}

TEST(PngWriter, KeepsTransparencyAndOriginalBytes) {
  QTemporaryDir dir;
  // A picture made in memory is encoded.
  const TPngPicture made(TranslucentImage());
  const QString a = dir.filePath("a.PNG");
  ASSERT_TRUE(WritePngPicture(made, a.toStdString()));
  const QImage back = QImage(a).convertToFormat(QImage::Format_ARGB32);
  const QImage want = TranslucentImage();
  ASSERT_EQ(back.size(), want.size());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(back.pixel(x, y), want.pixel(x, y));

  // A picture read from a file is written back byte for byte.
  const QByteArray original = Encode(TranslucentImage(), "png");
  // Made from file bytes; the writer must hand back exactly those bytes rather than a new encode.
  const auto loaded = TPngPicture::FromPngBytes(original);
  ASSERT_NE(loaded, nullptr);
  const QString b = dir.filePath("b.PNG");
  ASSERT_TRUE(WritePngPicture(*loaded, b.toStdString()));
  EXPECT_EQ(ReadFile(b), original);

  // A default TPngPicture is refused.
  EXPECT_FALSE(WritePngPicture(TPngPicture(), dir.filePath("c.PNG").toStdString()));
}

TEST(GraphicWriter, ChoosesTheFormatByPictureClass) {
  // Another picture class: neither a bitmap nor a PNG picture.
  struct OtherGraphic : TGraphic {
    int Width() const override { return 1; }
    int Height() const override { return 1; }
    std::unique_ptr<TGraphic> Clone() const override { return nullptr; }
    QImage ToQImage() const override { return QImage(1, 1, QImage::Format_RGB32); }
    size_t MemorySize() const override { return 0; }
  };
  QTemporaryDir dir;
  // The names do not decide the format.
  const QString bmp = dir.filePath("x.PNG");
  const QString png = dir.filePath("y.BMP");
  ASSERT_TRUE(WriteGraphicToFile(PatternDib(16), bmp.toStdString()));
  ASSERT_TRUE(WriteGraphicToFile(TPngPicture(TranslucentImage()), png.toStdString()));
  // The 16-bit bitmap came out as BMP despite its .PNG name, and the PNG picture as PNG despite
  // its .BMP name.
  EXPECT_TRUE(ReadFile(bmp).startsWith("BM"));
  EXPECT_TRUE(ReadFile(png).startsWith("\x89PNG\r\n\x1a\n"));
  // A picture class with no writer gives false.
  EXPECT_FALSE(WriteGraphicToFile(OtherGraphic(), dir.filePath("z").toStdString()));
}

}  // namespace
