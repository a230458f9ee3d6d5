// Writes the seed corpora: a few small valid (and a few typically damaged)
// inputs of every target, made with the test fixtures' own writers so the
// seeds do not come from the code under test.
//
//   make_seeds CORPUS_DIR    writes CORPUS_DIR/<target>/<name>
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/graphic.h"
#include "core/picfile.h"
#include "crypto/envelope.h"
#include "fuzz/fuzz_common.h"
#include "tests/fixtures_pkg.h"
#include "tests/fixtures_wzl.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Root of the corpus, taken from argv[1] in main before any seed is written; Seed puts each seed
// under gOut/<target>.
std::string gOut;
// Directory where the library builders write their fixture files before packing them; main's
// TempDir owns it, so the builders must run while main is still in scope.
std::string gScratch;

// Each call makes the target's directory if needed (create_directories does nothing when it
// already exists), then writes the bytes under the given name.
void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  const fs::path dir = fs::path(gOut) / target;
  fs::create_directories(dir);
  fuzz::WriteBytes((dir / name).string(), bytes.data(), bytes.size());
}

// The string's length is kept, so texts with embedded NUL bytes, such as the UTF-16 placement
// seeds, come through whole.
Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes FromQBytes(const QByteArray& b) { return Bytes(b.begin(), b.end()); }

// ---- libraries: each builder writes a library and returns it packed as the
// target reads it.

using fixtures::Entry;
using fixtures::Picture;
using fixtures::Store;

// A fixture built with writeIndex false leaves no index file, and the pair is then packed with
// nullptr, so the seed carries only the data file.
Bytes PackedPair(const std::string& dataPath, const std::string& indexPath) {
  const Bytes data = fuzz::ReadBytes(dataPath);
  if (!fs::exists(indexPath)) return fuzz::PackTwoFiles(data, nullptr);
  const Bytes index = fuzz::ReadBytes(indexPath);
  return fuzz::PackTwoFiles(data, &index);
}

// name becomes the seed's file name in the corpus; bytes is the packed input.
struct LibrarySeed {
  std::string name;
  Bytes bytes;
};

// The order of the cases matters: main builds edit seeds from wzl[0] (mixed16) and wzl[1]
// (depths).
std::vector<LibrarySeed> WzlSeeds() {
  struct Case {
    const char* name;
    std::vector<fixtures::FixtureImage> images;
    fixtures::WzlOptions opt;
  };
  // After Picture builds it, only enc2 is changed, so this picture differs from a plain 32-bit one
  // only in that field.
  fixtures::FixtureImage pngMarked = Picture(32, 3, 2, 1, 1, 9);
  pngMarked.enc2 = 9;
  fixtures::WzlOptions noIndex;
  noIndex.writeIndex = false;
  // An index that holds one entry while the case has three images.
  fixtures::WzlOptions shortIndex;
  shortIndex.indexEntries = 1;
  const std::vector<Case> cases = {
      {"mixed16",
       {Picture(16, 5, 4, -3, 7, 1), Picture(16, 3, 3, 2, 2, 2, Store::Uncompressed),
        Entry(Store::OffsetOnly, -10, 20), Entry(Store::NoRecord), Entry(Store::MiniClient),
        Entry(Store::DamagedStream)},
       {}},
      {"depths", {Picture(8, 4, 3, 0, 0, 3), Picture(24, 3, 2, 1, -1, 4), pngMarked}, {}},
      {"no_index", {Picture(16, 2, 2), Picture(8, 4, 1)}, noIndex},
      {"short_index", {Picture(16, 2, 2), Picture(16, 1, 1), Picture(24, 2, 1)}, shortIndex},
      {"empty", {}, {}},
  };
  std::vector<LibrarySeed> out;
  for (const Case& c : cases) {
    // Each case is written to gScratch/<name>.wzl, and PackedPair looks for <name>.wzx beside it.
    const std::string path = gScratch + "/" + c.name + ".wzl";
    fixtures::WriteWzl(path, c.images, c.opt);
    out.push_back({c.name, PackedPair(path, gScratch + "/" + c.name + ".wzx")});
  }
  return out;
}

// Seven cases cover the four depths, the old layout, a missing index and a one-entry index; wil[0]
// (bits8) is reused by the wil_all edit seed.
std::vector<LibrarySeed> WilSeeds() {
  struct Case {
    const char* name;
    int bits;
    bool old;
    bool index;
    std::optional<size_t> entries;
  };
  const std::vector<Case> cases = {
      {"bits8", 8, false, true, {}},       {"bits16", 16, false, true, {}},
      {"bits24", 24, false, true, {}},     {"bits32", 32, false, true, {}},
      {"old8", 8, true, true, {}},         {"no_index", 8, false, false, {}},
      {"short_index", 16, false, true, 1},
  };
  std::vector<LibrarySeed> out;
  for (const Case& c : cases) {
    fixtures::WilOptions opt;
    opt.bits = c.bits;
    opt.oldLayout = c.old;
    opt.writeIndex = c.index;
    opt.indexEntries = c.entries;
    // Widths whose rows are whole multiples of 4 bytes, as the files hold them.
    const int w = c.bits == 8 ? 4 : c.bits == 16 ? 2 : c.bits == 24 ? 4 : 1;
    // The second picture doubles the width, so its rows stay whole multiples of 4: 8-bit 8 bytes,
    // 16-bit 8, 24-bit 24, 32-bit 8.
    const std::vector<fixtures::FixtureImage> images = {
        Picture(c.bits, w, 3, 2, -2, 1), Entry(Store::NoRecord), Entry(Store::MiniClient),
        Picture(c.bits, w * 2, 2, -5, 9, 2)};
    const std::string path = gScratch + "/" + c.name + ".wil";
    fixtures::WriteWil(path, images, opt);
    out.push_back({c.name, PackedPair(path, gScratch + "/" + c.name + ".wix")});
  }
  return out;
}

// Gives a fixed gradient with the left column at alpha 0x40, so the alpha channel is not uniform;
// at the widths used here (at most 6) every channel stays in 0..255, e.g. x = 5 gives red 200 and
// blue 150.
QImage SmallArgb(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixel(x, y, qRgba(x * 40, y * 60, 200 - x * 10, x == 0 ? 0x40 : 0xFF));
  return img;
}

// Six cases for each package kind. main reuses data[0], data[1] and data[2], and pak[0], pak[2]
// and pak[3], so the order must stay as it is.
std::vector<LibrarySeed> PackageSeeds(const pkgfix::Kind& k) {
  struct Case {
    const char* name;
    uint16_t version;
    std::string password;
    bool shortIndex;
    bool empty;
  };
  const std::vector<Case> cases = {
      {"plain", 0, "", false, false},
      {"enveloped", 1, "", false, false},
      {"password", 1, fuzz::kPassword, false, false},
      {"wrong_password", 1, "not-the-one", false, false},
      {"short_index", 0, "", true, false},
      {"empty", 1, fuzz::kPassword, false, true},
  };
  std::vector<LibrarySeed> out;
  for (const Case& c : cases) {
    pkgfix::Writer w(k, c.version, c.password);
    // The empty case adds neither images nor the extra index entry, so Build writes a package
    // holding no images under the password.
    if (!c.empty) {
      // Four raw pictures, one of each depth, then a PNG and an offset-only entry.
      w.AddImage(pkgfix::Raw(16, 3, 2, pkgfix::PatternRows(16, 3, 2, 1), 4, -4));
      w.AddImage(pkgfix::Raw(8, 5, 2, pkgfix::PatternRows(8, 5, 2, 2)));
      w.AddImage(pkgfix::Raw(24, 2, 3, pkgfix::PatternRows(24, 2, 3, 3), -1, 1, 1));
      w.AddImage(pkgfix::Raw(32, 2, 2, pkgfix::PatternRows(32, 2, 2, 4)));
      w.AddImage(pkgfix::Png(SmallArgb(3, 3), 6, 6));
      w.AddImage(pkgfix::OffsetOnly(-7, 8));
      // One more index entry, of value 0, after the six images.
      w.index.push_back(0);
      // entriesWritten below the index's size stores only the first three entries.
      if (c.shortIndex) w.entriesWritten = 3;
    }
    out.push_back({c.name, w.Build()});
  }
  return out;
}

// ---- pictures

// A BMP file from its parts: the info header's fields, a colour table (or
// masks) and the pixel bytes as they are to be stored.
Bytes Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const Bytes& table,
          const Bytes& pixels, uint32_t infoSize = 40) {
  fixtures::Bytes b;
  // The pixel data's offset: a 14-byte file header, the info header and the table; e.g. a 40-byte
  // header with a 2-entry table gives 62.
  const uint32_t off = 14 + infoSize + static_cast<uint32_t>(table.size());
  b.u8('B');
  b.u8('M');
  b.i32(static_cast<int32_t>(off + pixels.size()));
  b.i32(0);
  b.i32(static_cast<int32_t>(off));
  b.i32(static_cast<int32_t>(infoSize));
  // A 12-byte core header holds 16-bit sizes and no compression field, so compression is not
  // written.
  if (infoSize == 12) {
    b.u16(static_cast<uint16_t>(width));
    b.u16(static_cast<uint16_t>(height));
    b.u16(1);
    b.u16(bits);
  } else {
    b.i32(width);
    b.i32(height);
    b.u16(1);
    b.u16(bits);
    b.i32(static_cast<int32_t>(compression));
    b.i32(static_cast<int32_t>(pixels.size()));
    // 2835 pixels per metre on both axes; the two zero fields after them are the colours-used and
    // important counts.
    b.i32(2835);
    b.i32(2835);
    b.i32(0);
    b.i32(0);
    // Pads an info header larger than 40 bytes with zeros.
    b.zeros(infoSize - 40);
  }
  b.raw(table.data(), table.size());
  b.raw(pixels.data(), pixels.size());
  return b.b;
}

// Spreads the entries evenly over 0..255 (4 entries give 0, 85, 170, 255; one entry gives 0). Four
// bytes per entry add a zero reserved byte, and three match the core header's table.
Bytes GreyTable(int entries, int bytesPerEntry = 4) {
  Bytes t;
  for (int i = 0; i < entries; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / (entries > 1 ? entries - 1 : 1));
    for (int k = 0; k < 3; ++k) t.push_back(v);
    if (bytesPerEntry == 4) t.push_back(0);
  }
  return t;
}

// Returns empty when Qt cannot write the format; the JPEG seed is skipped in that case.
Bytes SaveAs(const QImage& img, const char* format) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  if (!img.save(&buf, format)) return {};
  return FromQBytes(bytes);
}

void PictureSeeds() {
  for (const int bits : {8, 16, 24, 32}) {
    TDib dib(bits, 5, 3);
    for (size_t i = 0; i < dib.BitsSize(); ++i) dib.Bits()[i] = static_cast<uint8_t>(i * 29 + 3);
    Seed("picture", "dib" + std::to_string(bits) + ".bmp", FromQBytes(DibToBmpBytes(dib)));
  }
  const QImage argb = SmallArgb(6, 4);
  Seed("picture", "argb.png", SaveAs(argb, "PNG"));
  Seed("picture", "indexed.png",
       SaveAs(argb.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither), "PNG"));
  Seed("picture", "grey.png", SaveAs(argb.convertToFormat(QImage::Format_Grayscale8), "PNG"));
  Seed("picture", "qt32.bmp", SaveAs(argb, "BMP"));
  Seed("picture", "qtmono.bmp", SaveAs(argb.convertToFormat(QImage::Format_Mono), "BMP"));
  const Bytes jpeg = SaveAs(argb.convertToFormat(QImage::Format_RGB32), "JPEG");
  if (!jpeg.empty()) Seed("picture", "small.jpg", jpeg);

  // Hand-made BMP variants the writers above do not produce.
  Seed("picture", "bits1.bmp",
       Bmp(9, 2, 1, 0, GreyTable(2), Bytes{0xAA, 0x80, 0, 0, 0x55, 0, 0, 0}));
  Seed("picture", "bits4.bmp",
       Bmp(3, 2, 4, 0, GreyTable(16), Bytes{0x12, 0x30, 0, 0, 0xFE, 0xD0, 0, 0}));
  // RLE8 pairs of count and index: row one is 2 of index 1 and 2 of index 3, row two is 4 of index
  // 2; 0,0 ends a line and 0,1 ends the picture.
  Seed("picture", "rle8.bmp",
       Bmp(4, 2, 8, 1, GreyTable(4), Bytes{2, 1, 2, 3, 0, 0, 4, 2, 0, 0, 0, 1}));
  Seed("picture", "rle4.bmp", Bmp(4, 1, 4, 2, GreyTable(16), Bytes{4, 0x1F, 0, 0, 0, 1}));
  // A negative height stores the rows top first; each row is 6 pixel bytes plus 2 of padding.
  Seed("picture", "topdown24.bmp",
       Bmp(2, -2, 24, 0, {}, Bytes{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}));
  // Bit-field masks for 5-5-5 (0x7C00, 0x03E0, 0x001F), then two little-endian pixels.
  Seed("picture", "bitfields555.bmp",
       Bmp(2, 1, 16, 3, Bytes{0, 0x7C, 0, 0, 0xE0, 0x03, 0, 0, 0x1F, 0, 0, 0},
           Bytes{0x1F, 0x7C, 0xE0, 0x03}));
  Seed("picture", "core8.bmp",
       Bmp(2, 2, 8, 0, GreyTable(256, 3), Bytes{0, 255, 0, 0, 9, 99, 0, 0}, 12));
  // 48 bytes is 4 rows of 12; cutting 20 leaves less pixel data than the header claims.
  Bytes cut = Bmp(4, 4, 24, 0, {}, Bytes(48, 0x33));
  cut.resize(cut.size() - 20);
  Seed("picture", "cut24.bmp", cut);
}

// ---- envelopes: [password length][password][envelope]

Bytes EnvelopeSeed(const std::string& password, const Bytes& record) {
  // The length takes one byte; the longest password here is 30 bytes.
  Bytes out{static_cast<uint8_t>(password.size())};
  out.insert(out.end(), password.begin(), password.end());
  // A fixed IV keeps the seeds the same every time they are written.
  static const uint8_t kIV[8] = {0x5E, 0x1F, 0x9A, 0x03, 0xC4, 0x77, 0x20, 0xB8};
  // Without a password the record is stored as it is, since the envelope refuses an empty
  // password.
  const Bytes env = password.empty() ? record
                                     : envelope_internal::EncodeWithIV(record.data(), record.size(),
                                                                       password, kIV);
  out.insert(out.end(), env.begin(), env.end());
  return out;
}

void EnvelopeSeeds() {
  const std::string longPass(30, 'p');  // keyed through SHA-1
  struct Case {
    const char* name;
    std::string password;
    size_t length;
  };
  // The lengths fall below, at and past one 8-byte block, besides the header and info lengths of
  // each package kind.
  const std::vector<Case> cases = {
      {"header_data", pkgfix::kData.headerPass, 72},
      {"header_pak", pkgfix::kPak.headerPass, 52},
      {"info_data", pkgfix::kData.infoPass, 14},
      {"info_pak", pkgfix::kPak.infoPass, 18},
      {"short", "pw", 5},
      {"one_block", "pw", 8},
      {"stolen_tail", "pw", 17},
      {"cjk", "密码", 9},
      {"sha1_key", longPass, 33},
      {"empty_record", "pw", 0},
      {"no_password", "", 16},
  };
  for (const Case& c : cases) {
    Bytes record(c.length);
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7 + 1);
    Seed("envelope", c.name, EnvelopeSeed(c.password, record));
  }
}

// ---- placement files

void PlacementSeeds() {
  // The UTF-16 texts are built with explicit lengths so their NUL bytes are kept; the literals are
  // split so that a hex escape cannot swallow the digit after it, e.g. \xFE followed by 3.
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"crlf", "12\r\n-34\r\n2\r\n"},
      {"lf", "5\n6\n"},
      {"cr", "7\r8\r1"},
      {"utf8_bom", "\xEF\xBB\xBF-1\r\n2\r\n0\r\n"},
      {"utf16le", std::string("\xFF\xFE"
                              "3\0\r\0\n\0"
                              "4\0\r\0\n\0",
                              14)},
      {"utf16be", std::string("\xFE\xFF\0"
                              "9\0\n\0"
                              "8",
                              8)},
      {"hex", "$FF\r\n0x10\r\n-$1\r\n"},
      {"limits", "2147483647\r\n-2147483648\r\n2147483648\r\n"},
      {"spaces", " 12\r\n 3 \r\n"},
      {"empty", ""},
      {"offset_pair", "10,-20"},
  };
  for (const auto& [name, text] : texts) Seed("placement", name, FromString(text));
}

// ---- edit brackets: 13 bytes of parameters, then the library

Bytes EditSeed(uint8_t kind, uint8_t flags, uint16_t delStart, uint8_t delMore, uint16_t move,
               int16_t x, int16_t y, uint8_t w, uint8_t h, const Bytes& library) {
  // The layout ParseParams reads, little-endian; the signed offsets go through uint16_t so that
  // the shift acts on an unsigned value.
  Bytes out{kind,
            flags,
            static_cast<uint8_t>(delStart),
            static_cast<uint8_t>(delStart >> 8),
            delMore,
            static_cast<uint8_t>(move),
            static_cast<uint8_t>(move >> 8),
            static_cast<uint8_t>(x),
            static_cast<uint8_t>(static_cast<uint16_t>(x) >> 8),
            static_cast<uint8_t>(y),
            static_cast<uint8_t>(static_cast<uint16_t>(y) >> 8),
            w,
            h};
  out.insert(out.end(), library.begin(), library.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds CORPUS_DIR\n");
    return 1;
  }
  gOut = argv[1];
  // The scratch directory lives until main returns, so the gScratch paths stay valid for every
  // builder.
  pkgfix::TempDir scratch;
  gScratch = scratch.Path();

  // The libraries are built first because the edit seeds below reuse them.
  const auto wzl = WzlSeeds();
  const auto wil = WilSeeds();
  const auto data = PackageSeeds(pkgfix::kData);
  const auto pak = PackageSeeds(pkgfix::kPak);
  for (const auto& s : wzl) Seed("wzl", s.name, s.bytes);
  for (const auto& s : wil) Seed("wil", s.name, s.bytes);
  for (const auto& s : data) Seed("data", s.name, s.bytes);
  for (const auto& s : pak) Seed("pak", s.name, s.bytes);
  PictureSeeds();
  EnvelopeSeeds();
  PlacementSeeds();

  // Edits: every flag combination somewhere, on libraries of each kind.
  // Flags: 1 delete, 2 move, 4 add, 0x08/0x10 depth, 0x20 PNG, 0x40 empty.
  Seed("edit", "wil_all", EditSeed(0, 0x07, 0, 0, 1, 3, 4, 2, 2, wil[0].bytes));
  Seed("edit", "wzl_delete_move_add", EditSeed(1, 0x07, 1, 1, 0, -5, 6, 3, 2, wzl[0].bytes));
  Seed("edit", "wzl_add_png", EditSeed(1, 0x24, 0, 0, 0, 0, 0, 4, 3, wzl[1].bytes));
  Seed("edit", "wzl_move_only", EditSeed(1, 0x02, 0, 0, 1, 100, -100, 0, 0, wzl[0].bytes));
  // 0x15 is delete and add with depth field 2, giving 24 bits.
  Seed("edit", "data_delete_add24", EditSeed(2, 0x15, 2, 1, 0, 0, 0, 5, 5, data[0].bytes));
  // 0x0F adds a 16-bit picture after deleting and moving, on the password-protected Data seed.
  Seed("edit", "data_password_all", EditSeed(2, 0x0F, 0, 0, 3, 7, 7, 2, 3, data[2].bytes));
  // 0x44 adds an offset-only picture to the enveloped Data seed.
  Seed("edit", "data_add_empty", EditSeed(2, 0x44, 0, 0, 0, 9, 9, 0, 0, data[1].bytes));
  Seed("edit", "pak_add_png", EditSeed(3, 0x26, 0, 0, 4, 1, 2, 3, 3, pak[2].bytes));
  // 0x1D is delete and add with depth field 3, giving 32 bits; it deletes images 0 to 2.
  Seed("edit", "pak_delete32", EditSeed(3, 0x1D, 0, 2, 0, 0, 0, 2, 2, pak[0].bytes));
  // pak[3] is the package written under the wrong password.
  Seed("edit", "pak_wrong_password", EditSeed(3, 0x07, 0, 0, 0, 1, 1, 1, 1, pak[3].bytes));
  return 0;
}
