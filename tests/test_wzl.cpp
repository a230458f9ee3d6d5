// The compressed library: reading every record form from files written by the
// fixture writer, damaged files, and editing end to end (append, insert,
// replace with rebuild, delete, blanking, in-place offsets, new files).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <random>
#include <set>

#include "fixtures_wzl.h"
#include "formats/wzl.h"

namespace fs = std::filesystem;
using namespace fixtures;

namespace {

// Gives each test its own empty temporary folder, named by process id and test name, so test
// programs running side by side and tests in one program never see each other's files.
class WzlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() /
          ("selvane-wzl-" + std::to_string(::getpid()) + "-" + info->name());
    // Clears what a run that stopped before TearDown may have left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // The file name must be set before Initialize, which reads the headers and index; on damaged
  // headers it throws SelvaneError, as DamagedHeadersFailToOpenNamingTheFile shows.
  static std::unique_ptr<TWZLImages> Open(const std::string& path) {
    auto lib = std::make_unique<TWZLImages>();
    lib->SetFileName(path);
    lib->Initialize();
    return lib;
  }

  // Lets tests check that an edit leaves exactly the expected files: no temporary file, no second
  // index of another letter case.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path dir;
};

std::vector<uint8_t> Row(const uint8_t* p, int n) { return std::vector<uint8_t>(p, p + n); }

// The decoded picture holds the image's pixels, top row first.
void ExpectPixels(const TDib* dib, const FixtureImage& s) {
  // An ASSERT here returns from this helper only; the calling test goes on.
  ASSERT_NE(dib, nullptr);
  ASSERT_EQ(dib->Width(), s.width);
  ASSERT_EQ(dib->Height(), s.height);
  ASSERT_EQ(dib->BitCount(), s.bits);
  // Only TightRow() bytes of each row are compared, so any row padding in the picture or the file
  // is ignored.
  const int tight = s.TightRow();
  for (int y = 0; y < s.height; ++y)
    EXPECT_EQ(Row(dib->ScanLine(y), tight), Row(s.pixels.data() + y * tight, tight)) << "row " << y;
}

// A picture as every caller hands it over: rows mirrored top-for-bottom.
std::unique_ptr<TDib> HandOver(const FixtureImage& s) {
  // Rows are filled top row first and then flipped, so Add receives them bottom-up; the Add test
  // checks that the stored stream is right side up again.
  auto dib = std::make_unique<TDib>(s.bits, s.width, s.height);
  for (int y = 0; y < s.height; ++y)
    std::memcpy(dib->ScanLine(y), s.pixels.data() + y * s.TightRow(), s.TightRow());
  dib->FlipVertical();
  return dib;
}

// Pixels that deflate poorly, so that a file's size is predictable enough.
FixtureImage Noise(int bits, int w, int h, unsigned seed) {
  // Picture supplies the size and offsets; its pixels are then overwritten from a Mersenne Twister
  // with the same seed, so a seed always gives the same noise.
  FixtureImage s = Picture(bits, w, h, 0, 0, seed);
  std::mt19937 rng(seed);
  for (auto& b : s.pixels) b = static_cast<uint8_t>(rng());
  return s;
}

// The 16-byte record header at an image's offset: enc1 at byte 0, enc2 at 1, width, height, px and
// py as int16 at 4, 6, 8 and 10, and the data length as int32 at 12; bytes 2 and 3 are not read.
struct Record {
  uint8_t enc1, enc2;
  int16_t w, h, px, py;
  uint32_t len;
};
// at() throws std::out_of_range when pos lies past the end of the file.
Record RecordAt(const std::vector<uint8_t>& file, size_t pos) {
  return {file.at(pos),
          file.at(pos + 1),
          ReadI16(file, pos + 4),
          ReadI16(file, pos + 6),
          ReadI16(file, pos + 8),
          ReadI16(file, pos + 10),
          static_cast<uint32_t>(ReadI32(file, pos + 12))};
}

// ---------------------------------------------------------------- reading

TEST_F(WzlTest, DecodesEveryRecordForm) {
  FixtureImage png = Picture(16, 4, 2, 9, 9, 11);
  // enc2 9 is the PNG mark: for this image GetImgSize and GetGraphicType must report gtPng, and
  // gtDIB for every other one.
  png.enc2 = 9;
  FixtureImage noFormat = Picture(16, 2, 2, 0, 0, 12, Store::Uncompressed);
  noFormat.enc1 = 0;  // unknown format code: 16-bit rows
  const std::vector<FixtureImage> images = {
      Picture(8, 3, 2, 1, 2, 1),  // rows padded from 3 to 4 bytes
      Picture(16, 5, 3, -3, 4, 2),
      Picture(24, 5, 2, 7, -8, 3),
      Picture(32, 3, 4, -32768, 32767, 4),
      Picture(16, 2, 3, 1, 1, 5, Store::Uncompressed),
      Picture(24, 4, 2, -1, -1, 6, Store::Uncompressed),
      Entry(Store::OffsetOnly, 5, -7),
      Entry(Store::NoRecord),
      Entry(Store::MiniClient),
      noFormat,
      png,
      NoisyPicture(16, 100, 90, 13),                      // a stream longer than a first read
      NoisyPicture(24, 60, 60, 14, Store::Uncompressed),  // rows longer than a first read
  };
  const std::string path = Path("a.wzl");
  WriteWzl(path, images);
  auto lib = Open(path);
  ASSERT_EQ(lib->ImageCount(), static_cast<int32_t>(images.size()));

  for (size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    const FixtureImage& s = images[i];
    // Only records with pixel data report a size; the other forms report 0 x 0 but still their px
    // and py.
    const bool hasPixels = s.store == Store::Compressed || s.store == Store::Uncompressed;
    int32_t w = -1, h = -1, px = -1, py = -1;
    TGraphicType kind = gtNone;
    ASSERT_TRUE(lib->GetImgSize(static_cast<int32_t>(i), w, h, px, py, kind));
    EXPECT_EQ(w, hasPixels ? s.width : 0);
    EXPECT_EQ(h, hasPixels ? s.height : 0);
    EXPECT_EQ(px, s.px);
    EXPECT_EQ(py, s.py);
    EXPECT_EQ(kind, s.enc2 == 9 ? gtPng : gtDIB);
    EXPECT_EQ(lib->GetGraphicType(static_cast<int32_t>(i)), kind);

    auto dib = lib->GetImageBitmap(static_cast<int32_t>(i));
    // An entry with no record or with the MiniClient marker gives no picture, an offset-only
    // record an empty one, every other record its pixels.
    if (s.store == Store::NoRecord || s.store == Store::MiniClient) {
      EXPECT_EQ(dib, nullptr);
    } else if (s.store == Store::OffsetOnly) {
      ASSERT_NE(dib, nullptr);
      EXPECT_TRUE(dib->Empty());
    } else {
      ExpectPixels(dib.get(), s);
    }
  }
  // 8-bit pictures carry the main palette; 16-bit ones carry 5-6-5 masks.
  EXPECT_EQ(lib->GetImageBitmap(0)->ColorTable(), Bit8MainPalette);
  EXPECT_EQ(lib->GetImageBitmap(1)->RedMask(), 0xF800u);
  EXPECT_EQ(lib->GetImageBitmap(1)->GreenMask(), 0x07E0u);
  EXPECT_EQ(lib->GetImageBitmap(1)->BlueMask(), 0x001Fu);
}

TEST_F(WzlTest, IndexFileIsFoundWithoutRegardToCase) {
  const std::vector<FixtureImage> images = {Picture(16, 2, 2, 4, 5, 1), Picture(16, 3, 1, 0, 0, 2)};
  WzlOptions opt;
  // The index is written as "X.wzx" next to "X.WZL", so the two extensions differ in case.
  opt.indexExt = ".wzx";
  WriteWzl(Path("X.WZL"), images, opt);
  auto lib = Open(Path("X.WZL"));
  ASSERT_EQ(lib->ImageCount(), 2);
  ExpectPixels(lib->GetImageBitmap(1).get(), images[1]);

  // Editing rewrites that same index file instead of creating a second one.
  lib->BeginUpdate();
  ASSERT_TRUE(lib->Add(HandOver(images[0]).get(), 0, 0, gtDIB));
  lib->EndUpdate();
  // The rewritten index keeps its own name "X.wzx".
  EXPECT_EQ(Files(), (std::set<std::string>{"X.WZL", "X.wzx"}));
  EXPECT_EQ(lib->ImageCount(), 3);
}

TEST_F(WzlTest, MissingIndexFileGivesEmptyImagesAndANewIndexOnEdit) {
  WzlOptions opt;
  opt.writeIndex = false;
  // The data header claims 4 images, though only one is written and no index file exists.
  opt.headerCount = 4;
  WriteWzl(Path("Y.WZL"), {Picture(16, 2, 2)}, opt);
  auto lib = Open(Path("Y.WZL"));
  EXPECT_EQ(lib->ImageCount(), 4);  // the data file's count
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lib->GetImageBitmap(i), nullptr);
    // The outputs start at 9, so a call that leaves them unset fails the zero check.
    int32_t w = 9, h = 9;
    EXPECT_TRUE(lib->GetImgSize(i, w, h));
    EXPECT_EQ(w, 0);
  }
  // An edit keeps the images the user saw (all empty) and adds to them.
  lib->BeginUpdate();
  // A null graphic at offset 0,0 is an entry with no record, as EmptyPicturesStoreOnlyTheirOffset
  // shows.
  ASSERT_TRUE(lib->Add(nullptr, 0, 0, gtDIB));
  lib->EndUpdate();
  // The new index takes the data file's upper-case base name and extension.
  EXPECT_EQ(Files(), (std::set<std::string>{"Y.WZL", "Y.WZX"}));
  EXPECT_EQ(lib->ImageCount(), 5);
  EXPECT_EQ(ReadI32(ReadFile(Path("Y.WZL")), 44), 5);  // both headers agree
}

TEST_F(WzlTest, ShortIndexFileReadsMissingEntriesAsEmpty) {
  const std::vector<FixtureImage> images = {Picture(16, 2, 2, 0, 0, 1), Picture(16, 2, 2, 0, 0, 2),
                                            Picture(16, 2, 2, 0, 0, 3), Picture(16, 2, 2, 0, 0, 4)};
  WzlOptions opt;
  // The header count stays 4 while only 2 entries follow it.
  opt.indexEntries = 2;  // the index file says 4 entries but holds 2
  const auto entries = WriteWzl(Path("s.wzl"), images, opt);
  auto lib = Open(Path("s.wzl"));
  ASSERT_EQ(lib->ImageCount(), 4);
  // Only the entries the file holds take memory.
  EXPECT_EQ(lib->IndexList(), (std::vector<int32_t>{entries[0], entries[1]}));
  ExpectPixels(lib->GetImageBitmap(1).get(), images[1]);
  // Entries past those the index holds read as no picture but still report gtDIB.
  EXPECT_EQ(lib->GetImageBitmap(2), nullptr);
  EXPECT_EQ(lib->GetGraphicType(3), gtDIB);
}

TEST_F(WzlTest, TruncatedDataFile) {
  struct Case {
    const char* what;
    int64_t cut;  // bytes removed from the end of the file; -1, -2: see below
    bool sized;   // the last record is still readable
    bool large;   // the last record's data is longer than a first read
  };
  // -1 keeps 10 of the last record's 16 header bytes, so its header cannot be read; -2 keeps 4000
  // bytes of a large record; a positive cut drops that many bytes from the end.
  const Case cases[] = {
      {"stream cut short", 5, true, false},
      {"record cut short", -1, false, false},  // -1: keep 10 bytes of the last record
      {"large stream cut short", 5, true, true},
      {"large stream cut inside the first read", -2, true, true},  // keep 4000 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A noisy 100 x 90 16-bit picture gives a stream longer than a first read; an 8 x 8 one fits
    // in it.
    FixtureImage last = c.large ? NoisyPicture(16, 100, 90, 2) : Picture(16, 8, 8, 2, 3, 2);
    last.px = 2;
    last.py = 3;
    const std::vector<FixtureImage> images = {Picture(16, 8, 8, 1, 1, 1), last};
    const auto entries = WriteWzl(Path("t.wzl"), images);
    const auto size = fs::file_size(Path("t.wzl"));
    fs::resize_file(Path("t.wzl"), c.cut == -1   ? entries[1] + 10
                                   : c.cut == -2 ? entries[1] + 4000
                                                 : size - c.cut);
    auto lib = Open(Path("t.wzl"));
    ExpectPixels(lib->GetImageBitmap(0).get(), images[0]);
    int32_t w, h, px, py;
    ASSERT_TRUE(lib->GetImgSize(1, w, h, px, py));
    // A header that survives still gives size and offset; a cut header gives 0.
    EXPECT_EQ(w, c.sized ? last.width : 0);
    EXPECT_EQ(px, c.sized ? 2 : 0);
    if (c.sized) {
      // The record still says what it was; its data is gone: a damaged image.
      EXPECT_THROW(lib->GetImageBitmap(1), SelvaneError);
    } else {
      // A record whose header is cut short reads as no picture, not as an error.
      EXPECT_EQ(lib->GetImageBitmap(1), nullptr);
    }
  }
}

TEST_F(WzlTest, DamagedHeadersFailToOpenNamingTheFile) {
  struct Case {
    const char* what;
    bool indexFile;  // which file is damaged
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Stores v little-endian, as the headers hold their counts.
  const auto setI32 = [](std::vector<uint8_t>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
      b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  };
  // Each case damages one header: the file is cut inside its header, or the count at byte 44
  // becomes negative or too large.
  const Case cases[] = {
      {"data file shorter than its header", false, [](auto& b) { b.resize(40); }},
      {"negative image count", false, [&](auto& b) { setI32(b, 44, -1); }},
      {"image count too large", false, [&](auto& b) { setI32(b, 44, 16777217); }},
      {"index file shorter than its header", true, [](auto& b) { b.resize(20); }},
      {"negative index count", true, [&](auto& b) { setI32(b, 44, -5); }},
      {"index count too large", true, [&](auto& b) { setI32(b, 44, 0x7FFFFFFF); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWzl(Path("d.wzl"), {Picture(16, 2, 2)});
    // The error text must hold the path of the file that is damaged, data or index.
    const std::string damaged = Path(c.indexFile ? "d.wzx" : "d.wzl");
    auto bytes = ReadFile(damaged);
    c.damage(bytes);
    WriteFile(damaged, bytes);
    TWZLImages lib;
    lib.SetFileName(Path("d.wzl"));
    try {
      lib.Initialize();
      ADD_FAILURE() << "opened";
    } catch (const SelvaneError& e) {
      EXPECT_NE(std::string(e.what()).find(damaged), std::string::npos) << e.what();
    }
    // After a failed Initialize the library holds no images and GetImageBitmap(0) gives nullptr
    // instead of throwing.
    EXPECT_EQ(lib.ImageCount(), 0);
    EXPECT_EQ(lib.GetImageBitmap(0), nullptr);
  }
}

TEST_F(WzlTest, DamagedPixelDataIsAnErrorForThatImageOnly) {
  FixtureImage damaged = Picture(16, 4, 4);
  damaged.store = Store::DamagedStream;
  const FixtureImage good = Picture(16, 2, 2, 0, 0, 7);
  const auto entries = WriteWzl(Path("p.wzl"), {damaged, Entry(Store::OffsetOnly), good});
  // Image 1 claims 32767 x 32767 uncompressed 32-bit pixels that the file lacks.
  auto bytes = ReadFile(Path("p.wzl"));
  // entries[1] is the offset-only record's offset; its header is overwritten in place.
  const size_t huge = static_cast<size_t>(entries[1]);
  // enc1 7 is read with 4 bytes per pixel (see ExpectCompactLayout); bytes 4 to 7 become 0xFF 0x7F
  // twice, width and height 32767 little-endian.
  bytes[huge] = 7;
  bytes[huge + 4] = bytes[huge + 6] = 0xFF;
  bytes[huge + 5] = bytes[huge + 7] = 0x7F;
  WriteFile(Path("p.wzl"), bytes);
  auto lib = Open(Path("p.wzl"));
  // Each damaged image throws on its own; the image after them still decodes.
  EXPECT_THROW(lib->GetImageBitmap(0), SelvaneError);
  EXPECT_THROW(lib->GetImageBitmap(1), SelvaneError);
  ExpectPixels(lib->GetImageBitmap(2).get(), good);
  int32_t w, h;
  // GetImgSize reads only the record header, so the claimed width comes back although the pixels
  // are missing.
  ASSERT_TRUE(lib->GetImgSize(1, w, h));
  EXPECT_EQ(w, 32767);
}

// ---------------------------------------------------------------- new files

TEST_F(WzlTest, CreateNewFileWritesBothHeaders) {
  // A stale index of another letter case is truncated, not joined by a second one.
  WriteFile(Path("n.WZX"), std::vector<uint8_t>(60, 1));
  // Neither file is expected to hold the second argument: both hold only the title and zeros.
  TWZLImages::CreateNewFile(Path("n.wzl"), "ignored");
  // The stale 60-byte "n.WZX" is rewritten under its own name.
  EXPECT_EQ(Files(), (std::set<std::string>{"n.wzl", "n.WZX"}));

  const auto data = ReadFile(Path("n.wzl"));
  const auto index = ReadFile(Path("n.WZX"));
  // An empty library is a 64-byte data header and a 48-byte index header.
  ASSERT_EQ(data.size(), 64u);
  ASSERT_EQ(index.size(), 48u);
  const std::string title = "www.selvane-res.com";
  ASSERT_EQ(title.size(), 19u);
  for (const auto* file : {&data, &index}) {
    EXPECT_EQ(std::string(file->begin(), file->begin() + 19), title);
    EXPECT_TRUE(std::all_of(file->begin() + 19, file->end(), [](uint8_t b) { return b == 0; }));
  }
  auto lib = Open(Path("n.wzl"));
  EXPECT_EQ(lib->ImageCount(), 0);
  EXPECT_TRUE(lib->Editing());
}

// ---------------------------------------------------------------- editing

TEST_F(WzlTest, AddAppendsAtOnceAndEndUpdateWritesIndexAndHeaders) {
  TWZLImages::CreateNewFile(Path("e.wzl"), "");
  auto lib = Open(Path("e.wzl"));
  const FixtureImage pic = Picture(16, 10, 3, 3, -4, 9);
  auto handed = HandOver(pic);
  // A copy of the handed bits, to show that Add leaves the caller's picture as it was although it
  // stores the rows flipped.
  const std::vector<uint8_t> handedBits(handed->Bits(), handed->Bits() + handed->BitsSize());

  lib->BeginUpdate();
  ASSERT_TRUE(lib->Add(handed.get(), 3, -4, gtDIB));
  // The caller's picture is left as it was handed over.
  EXPECT_EQ(std::vector<uint8_t>(handed->Bits(), handed->Bits() + handed->BitsSize()), handedBits);

  // The record is in the data file at once; index and counts wait.
  auto data = ReadFile(Path("e.wzl"));
  // The first record lands right after the 64-byte data header.
  const Record r = RecordAt(data, 64);
  // A 16-bit compressed picture is stored with enc1 5 and enc2 0.
  EXPECT_EQ(r.enc1, 5);
  EXPECT_EQ(r.enc2, 0);
  EXPECT_EQ(r.w, 10);
  EXPECT_EQ(r.h, 3);
  EXPECT_EQ(r.px, 3);
  EXPECT_EQ(r.py, -4);
  // Header, record header and stream, nothing more.
  ASSERT_EQ(data.size(), 64u + 16u + r.len);
  // 200 bytes hold the 10 x 3 x 2 = 60 expanded bytes.
  std::vector<uint8_t> expanded(200);
  uLongf expandedLen = expanded.size();
  // The stream starts at 64 + 16 = 80.
  ASSERT_EQ(uncompress(expanded.data(), &expandedLen, data.data() + 80, r.len), Z_OK);
  expanded.resize(expandedLen);
  EXPECT_EQ(expanded, BottomUp(pic, true));  // 60 bytes, right side up again
  // Until EndUpdate the index stays header-only and ImageCount stays 0.
  EXPECT_EQ(ReadFile(Path("e.wzx")).size(), 48u);
  EXPECT_EQ(lib->ImageCount(), 0);

  lib->EndUpdate();
  data = ReadFile(Path("e.wzl"));
  const auto index = ReadFile(Path("e.wzx"));
  // 48 header bytes plus one 4-byte entry.
  ASSERT_EQ(index.size(), 52u);
  // Both headers hold the image count at byte 44; the first index entry, at byte 48, points at
  // offset 64.
  EXPECT_EQ(ReadI32(index, 44), 1);
  EXPECT_EQ(ReadI32(index, 48), 64);
  EXPECT_EQ(ReadI32(data, 44), 1);
  // The index title is the data title read as a length-prefixed string:
  // 'w' (119) is cut to 43 bytes.
  EXPECT_EQ(index[0], 43);
  // The 43 bytes after the length byte match the data title from byte 1.
  EXPECT_TRUE(std::equal(index.begin() + 1, index.begin() + 44, data.begin() + 1));
  ASSERT_EQ(lib->ImageCount(), 1);
  ExpectPixels(lib->GetImageBitmap(0).get(), pic);
}

TEST_F(WzlTest, EmptyPicturesStoreOnlyTheirOffset) {
  TWZLImages::CreateNewFile(Path("o.wzl"), "");
  auto lib = Open(Path("o.wzl"));
  TDib empty;
  struct Case {
    const char* what;
    TGraphic* graphic;
    int x, y;
    bool record;
  };
  const Case cases[] = {
      {"none at 0,0", nullptr, 0, 0, false},
      {"empty picture with offset", &empty, 5, -7, true},
      {"none with offset", nullptr, 0, 70000, true},
  };
  lib->BeginUpdate();
  // The expected file size: the 64-byte header, plus 16 for each offset-only record.
  int64_t size = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is inserted at 0, so later cases end up in front of earlier ones.
    ASSERT_TRUE(lib->Insert(0, c.graphic, c.x, c.y, gtDIB));
    // Nothing to draw at 0,0 gets index 0 and writes nothing; an empty picture or an offset gets a
    // 16-byte record with no data.
    EXPECT_EQ(lib->IndexList().front(), c.record ? size : 0);
    if (c.record) size += 16;
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(Path("o.wzl"))), size);
  }
  // The next picture starts after the 16-byte records.
  ASSERT_TRUE(lib->Add(HandOver(Picture(8, 4, 1)).get(), 0, 0, gtDIB));
  // 64 + 2 x 16 = 96.
  EXPECT_EQ(lib->IndexList().back(), 96);
  lib->EndUpdate();

  ASSERT_EQ(lib->ImageCount(), 4);
  struct Expect {
    int px, py;
  };
  const Expect expect[] = {{0, 4464}, {5, -7}, {0, 0}};  // inserted in front, so reversed
  for (int i = 0; i < 3; ++i) {
    int32_t w = 9, h = 9, px = 9, py = 9;
    ASSERT_TRUE(lib->GetImgSize(i, w, h, px, py));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    // The 70000 offset reads back as 4464: 70000 - 65536, as only the low 16 bits are stored.
    EXPECT_EQ(px, expect[i].px) << i;
    EXPECT_EQ(py, expect[i].py) << i;
  }
}

// Sizes are stored as signed 16-bit values: a picture wider or taller than
// 32767 pixels would come back empty or as a sliver, so it is refused before
// anything is written.
TEST_F(WzlTest, PicturesBeyondTheRecordSizeAreRefused) {
  WriteWzl(Path("big.wzl"), {Picture(16, 2, 2)});
  auto lib = Open(Path("big.wzl"));
  const auto bytes = ReadFile(Path("big.wzl"));
  const auto index = lib->IndexList();
  struct Case {
    int w, h;
  };
  // 32768 is one past the largest int16; 65537 would keep only 1 as its low 16 bits.
  const Case cases[] = {{32768, 1}, {1, 32768}, {65537, 1}};
  lib->BeginUpdate();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    TDib pic(8, c.w, c.h);
    EXPECT_THROW(lib->Add(&pic, 0, 0, gtDIB), SelvaneError);
    EXPECT_THROW(lib->Insert(0, &pic, 0, 0, gtDIB), SelvaneError);
    EXPECT_THROW(lib->Replace(0, &pic, 0, 0, gtDIB), SelvaneError);
    // Each refusal leaves the data file and the pending index as they were.
    EXPECT_EQ(ReadFile(Path("big.wzl")), bytes);
    EXPECT_EQ(lib->IndexList(), index);
  }
  // The largest size the record holds is stored and read back.
  const FixtureImage widest = Picture(8, 32767, 1, 0, 0, 3);
  ASSERT_TRUE(lib->Add(HandOver(widest).get(), 0, 0, gtDIB));
  lib->EndUpdate();
  ASSERT_EQ(lib->ImageCount(), 2);
  // A 32767-pixel row survives the write and the read back.
  ExpectPixels(lib->GetImageBitmap(1).get(), widest);
}

TEST_F(WzlTest, InsertAndReplaceCheckTheirIndex) {
  const std::vector<FixtureImage> images = {Picture(16, 2, 2, 0, 0, 1), Picture(16, 2, 2, 0, 0, 2),
                                            Picture(16, 2, 2, 0, 0, 3)};
  WriteWzl(Path("i.wzl"), images);
  auto lib = Open(Path("i.wzl"));
  const auto size = fs::file_size(Path("i.wzl"));
  const FixtureImage d = Picture(24, 3, 2, 0, 0, 4);
  const FixtureImage e = Picture(32, 1, 1, 0, 0, 5);
  lib->BeginUpdate();
  // With 3 images Insert takes 0 to 3, 3 appending; 4 and -1 are refused.
  EXPECT_THROW(lib->Insert(4, HandOver(d).get(), 0, 0, gtDIB), SelvaneError);
  EXPECT_THROW(lib->Insert(-1, HandOver(d).get(), 0, 0, gtDIB), SelvaneError);
  // Replace takes only existing images, 0 to 2.
  EXPECT_THROW(lib->Replace(3, HandOver(d).get(), 0, 0, gtDIB), SelvaneError);
  EXPECT_THROW(lib->Replace(-1, HandOver(d).get(), 0, 0, gtDIB), SelvaneError);
  EXPECT_EQ(fs::file_size(Path("i.wzl")), size);  // refused edits write nothing
  ASSERT_TRUE(lib->Insert(1, HandOver(d).get(), 0, 0, gtDIB));
  // After the first insert there are 4 images, so index 4 now appends.
  ASSERT_TRUE(lib->Insert(4, HandOver(e).get(), 0, 0, gtDIB));  // at the end
  lib->EndUpdate();

  const std::vector<FixtureImage> order = {images[0], d, images[1], images[2], e};
  ASSERT_EQ(lib->ImageCount(), 5);
  EXPECT_EQ(ReadI32(ReadFile(Path("i.wzl")), 44), 5);
  for (int i = 0; i < 5; ++i) ExpectPixels(lib->GetImageBitmap(i).get(), order[i]);
}

// After a rebuild the records lie in index order right after the header and
// every entry points at its record.
void ExpectCompactLayout(const std::string& dataPath, const std::vector<int32_t>& index) {
  const auto data = ReadFile(dataPath);
  size_t pos = 64;
  for (size_t i = 0; i < index.size(); ++i) {
    // Entries below 1 (0 for no record, -1 for the MiniClient marker) hold no record and are
    // skipped.
    if (index[i] < 1) continue;
    ASSERT_EQ(static_cast<size_t>(index[i]), pos) << "entry " << i;
    const Record r = RecordAt(data, pos);
    size_t len = r.len;
    // A zero length with a positive size is an uncompressed record: width x height x bytes per
    // pixel by enc1, 3 one byte, 6 three, 7 four, others two; a 4 x 3 record with enc1 6 spans 16
    // + 36 bytes.
    if (len == 0 && r.w > 0 && r.h > 0)
      len = size_t(r.w) * r.h * (r.enc1 == 3 ? 1 : r.enc1 == 6 ? 3 : r.enc1 == 7 ? 4 : 2);
    pos += 16 + len;
  }
  // No bytes follow the last record.
  EXPECT_EQ(pos, data.size());
}

TEST_F(WzlTest, ReplaceRebuildsTheDataFile) {
  const std::vector<FixtureImage> images = {
      Noise(16, 6, 4, 1),     Noise(16, 6, 4, 2),
      Entry(Store::NoRecord), Entry(Store::MiniClient),
      Noise(24, 3, 3, 3),     Picture(16, 2, 2, 4, 4, 4, Store::Uncompressed)};
  WriteWzl(Path("r.wzl"), images);
  const auto before = ReadFile(Path("r.wzl"));
  // Image 1's compressed stream, found in the file now, to show the rebuild drops it.
  const auto oldStream = Deflate(BottomUp(images[1], true));
  ASSERT_NE(std::search(before.begin(), before.end(), oldStream.begin(), oldStream.end()),
            before.end());

  auto lib = Open(Path("r.wzl"));
  const FixtureImage added = Noise(8, 5, 5, 5);
  const FixtureImage replacement = Noise(32, 2, 3, 6);
  lib->BeginUpdate();
  ASSERT_TRUE(lib->Add(HandOver(added).get(), 1, 2, gtDIB));
  // A Replace in the bracket makes EndUpdate rebuild the data file.
  ASSERT_TRUE(lib->Replace(1, HandOver(replacement).get(), -5, 6, gtDIB));
  lib->EndUpdate();

  EXPECT_EQ(Files(), (std::set<std::string>{"r.wzl", "r.wzx"}));  // no temporary left
  const auto after = ReadFile(Path("r.wzl"));
  // The replaced stream is gone from the rebuilt file.
  EXPECT_EQ(std::search(after.begin(), after.end(), oldStream.begin(), oldStream.end()),
            after.end());
  ASSERT_EQ(lib->ImageCount(), 7);
  EXPECT_EQ(ReadI32(after, 44), 7);
  // The entry with no record stays 0 and the MiniClient marker stays -1 through the rebuild.
  EXPECT_EQ(lib->IndexList()[2], 0);
  EXPECT_EQ(lib->IndexList()[3], -1);
  ExpectCompactLayout(Path("r.wzl"), lib->IndexList());

  // The added image comes last; the replaced one keeps slot 1.
  const std::vector<const FixtureImage*> expect = {&images[0], &replacement, nullptr, nullptr,
                                                   &images[4], &images[5],   &added};
  for (size_t i = 0; i < expect.size(); ++i) {
    SCOPED_TRACE(i);
    if (expect[i]) ExpectPixels(lib->GetImageBitmap(static_cast<int32_t>(i)).get(), *expect[i]);
  }
  int32_t w, h, px, py;
  ASSERT_TRUE(lib->GetImgSize(1, w, h, px, py));
  EXPECT_EQ(px, -5);
  EXPECT_EQ(py, 6);
}

TEST_F(WzlTest, DeleteTwoToFourOfTenLeavesSeven) {
  std::vector<FixtureImage> images;
  for (int i = 0; i < 10; ++i)
    images.push_back(Picture(16, 2 + i, 2, i, -i, static_cast<unsigned>(i)));
  WriteWzl(Path("del.wzl"), images);
  auto lib = Open(Path("del.wzl"));
  lib->BeginUpdate();
  // Both bounds are included: images 2, 3 and 4 go.
  ASSERT_TRUE(lib->Delete(2, 4));
  // The index shrinks at once; ImageCount follows only at EndUpdate.
  EXPECT_EQ(lib->IndexList().size(), 7u);
  EXPECT_EQ(lib->ImageCount(), 10);
  lib->EndUpdate();

  ASSERT_EQ(lib->ImageCount(), 7);
  EXPECT_EQ(ReadI32(ReadFile(Path("del.wzl")), 44), 7);
  const auto index = ReadFile(Path("del.wzx"));
  EXPECT_EQ(ReadI32(index, 44), 7);
  // 48 + 7 x 4 = 76 bytes.
  EXPECT_EQ(index.size(), 48u + 7 * 4);
  ExpectCompactLayout(Path("del.wzl"), lib->IndexList());
  const int kept[] = {0, 1, 5, 6, 7, 8, 9};
  for (int i = 0; i < 7; ++i) {
    ExpectPixels(lib->GetImageBitmap(i).get(), images[kept[i]]);
    int32_t w, h, px, py;
    lib->GetImgSize(i, w, h, px, py);
    // Each image's px is its old position, so this shows which images survived and in what order.
    EXPECT_EQ(px, kept[i]);
  }
}

TEST_F(WzlTest, BlankingKeepsItsMarkersThroughTheRebuild) {
  std::vector<FixtureImage> images;
  for (int i = 0; i < 5; ++i) images.push_back(Picture(8, 4, 1, 0, 0, static_cast<unsigned>(i)));
  WriteWzl(Path("b.wzl"), images);
  auto lib = Open(Path("b.wzl"));
  lib->BeginUpdate();
  // Images 1 and 2 get the MiniClient marker -1, image 4 the empty entry 0.
  ASSERT_TRUE(lib->FillMiniClient(1, 2));
  ASSERT_TRUE(lib->Fill(4, 4));
  lib->EndUpdate();
  const auto index = ReadFile(Path("b.wzx"));
  ASSERT_EQ(index.size(), 48u + 5 * 4);
  EXPECT_EQ(ReadI32(index, 48), 64);
  EXPECT_EQ(ReadI32(index, 52), -1);
  EXPECT_EQ(ReadI32(index, 56), -1);
  // Entry 4 sits at 48 + 4 x 4 = 64 in the index.
  EXPECT_EQ(ReadI32(index, 64), 0);
  EXPECT_EQ(lib->GetImageBitmap(1), nullptr);
  ExpectPixels(lib->GetImageBitmap(3).get(), images[3]);
  ExpectCompactLayout(Path("b.wzl"), lib->IndexList());
}

TEST_F(WzlTest, RebuildKeepsUncompressedRowsAndDropsCutOffData) {
  FixtureImage cut = Picture(16, 4, 4, 7, -7, 3, Store::Uncompressed);
  const std::vector<FixtureImage> images = {Picture(16, 2, 2, 0, 0, 1),
                                            Picture(24, 4, 3, 0, 0, 2, Store::Uncompressed), cut};
  WriteWzl(Path("u.wzl"), images);
  // The last 4 of the cut image's 32 uncompressed bytes (4 x 4 x 2) are removed.
  fs::resize_file(Path("u.wzl"), fs::file_size(Path("u.wzl")) - 4);  // last rows cut off
  auto lib = Open(Path("u.wzl"));
  lib->BeginUpdate();
  // Deleting image 0 forces a rebuild that copies the other two.
  ASSERT_TRUE(lib->Delete(0, 0));
  lib->EndUpdate();
  ASSERT_EQ(lib->ImageCount(), 2);
  ExpectPixels(lib->GetImageBitmap(0).get(), images[1]);
  // The cut-off image keeps its offset as an empty image; no record claims
  // bytes that are not its own.
  int32_t w, h, px, py;
  ASSERT_TRUE(lib->GetImgSize(1, w, h, px, py));
  EXPECT_EQ(w, 0);
  EXPECT_EQ(px, 7);
  EXPECT_EQ(py, -7);
  ExpectCompactLayout(Path("u.wzl"), lib->IndexList());
}

TEST_F(WzlTest, FailedRebuildLeavesTheFilesAndReopens) {
  // No file may grow beyond 4 KB while the bracket closes. Either the rebuilt
  // data file or the new index file is the one that cannot be written; the
  // library must not end up with a new data file and the old index.
  struct Case {
    const char* what;
    std::vector<FixtureImage> images;
  };
  std::vector<FixtureImage> big;
  // Four 64 x 32 16-bit noise images, 4096 bytes of pixels each, so the rebuilt data file cannot
  // stay under 4 KB.
  for (int i = 0; i < 4; ++i) big.push_back(Noise(16, 64, 32, static_cast<unsigned>(i)));
  // Two small images keep the data file small; the empty entries make only the index too large.
  std::vector<FixtureImage> longIndex = {Noise(16, 4, 4, 1), Noise(16, 4, 4, 2)};
  longIndex.resize(1100, Entry(Store::NoRecord));  // an index file of 4448 bytes
  const Case cases[] = {{"data file too large", big}, {"index file too large", longIndex}};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto entries = WriteWzl(Path("x.wzl"), c.images);
    const auto data = ReadFile(Path("x.wzl"));
    const auto index = ReadFile(Path("x.wzx"));
    auto lib = Open(Path("x.wzl"));
    lib->BeginUpdate();
    // The pending delete makes EndUpdate rebuild and rewrite both files.
    ASSERT_TRUE(lib->Delete(0, 0));

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Caps every file this process writes at 4096 bytes.
    small.rlim_cur = 4096;
    // SIGXFSZ is ignored, so a write past the cap fails with an error instead of ending the
    // process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
      lib->EndUpdate();
    } catch (const SelvaneError&) {
      threw = true;
    }
    // Limit and handler are restored before any assertion can return early.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(threw);
    // A failed rebuild leaves both files byte for byte as they were and no temporary beside them.
    EXPECT_EQ(ReadFile(Path("x.wzl")), data);
    EXPECT_EQ(ReadFile(Path("x.wzx")), index);
    EXPECT_EQ(Files(), (std::set<std::string>{"x.wzl", "x.wzx"}));
    // Re-opened from disk: the pending delete is gone, the images are intact.
    EXPECT_EQ(lib->ImageCount(), static_cast<int32_t>(c.images.size()));
    EXPECT_EQ(lib->IndexList(), entries);
    ExpectPixels(lib->GetImageBitmap(0).get(), c.images[0]);
    ExpectPixels(lib->GetImageBitmap(1).get(), c.images[1]);
  }
}

TEST_F(WzlTest, OffsetsAndMarksAreWrittenInPlace) {
  const std::vector<FixtureImage> images = {Picture(16, 2, 2, 1, 1, 1), Entry(Store::NoRecord),
                                            Entry(Store::MiniClient)};
  const auto entries = WriteWzl(Path("w.wzl"), images);
  auto lib = Open(Path("w.wzl"));
  auto before = ReadFile(Path("w.wzl"));

  // Images without a record change nothing; indexes outside the index are
  // refused as every kind refuses them.
  for (int i : {1, 2}) {
    // Entries 1 and 2 have no record, so these calls write nothing.
    lib->SetPos(i, 5, 5);
    lib->SetGraphicType(i, gtPng);
  }
  for (int i : {3, -1}) {
    EXPECT_THROW(lib->SetPos(i, 5, 5), SelvaneError);
    EXPECT_THROW(lib->SetGraphicType(i, gtPng), SelvaneError);
  }
  EXPECT_EQ(ReadFile(Path("w.wzl")), before);

  lib->SetPos(0, 70000, -70000);
  auto after = ReadFile(Path("w.wzl"));
  // 70000 keeps its low 16 bits, 4464, and -70000 becomes -4464.
  EXPECT_EQ(ReadI16(after, entries[0] + 8), 4464);  // low 16 bits
  EXPECT_EQ(ReadI16(after, entries[0] + 10), -4464);
  // The four offset bytes are put back so the rest of the file can be compared as a whole.
  for (size_t k : {8, 9, 10, 11}) after[entries[0] + k] = before[entries[0] + k];
  EXPECT_EQ(after, before);  // nothing else moved
  int32_t w, h, px, py;
  ASSERT_TRUE(lib->GetImgSize(0, w, h, px, py));
  EXPECT_EQ(px, 4464);
  EXPECT_EQ(py, -4464);

  struct Case {
    TGraphicType set;
    uint8_t mark;
    TGraphicType reads;
  };
  // gtRealPng writes mark 9 and reads as gtPng, gtNone writes 1 and reads as gtDIB; the last case
  // shows the mark is set back to 9 after a 1.
  const Case cases[] = {{gtPng, 9, gtPng},
                        {gtRealPng, 9, gtPng},
                        {gtDIB, 1, gtDIB},
                        {gtNone, 1, gtDIB},
                        {gtPng, 9, gtPng}};
  for (const Case& c : cases) {
    lib->SetGraphicType(0, c.set);
    EXPECT_EQ(ReadFile(Path("w.wzl"))[entries[0] + 1], c.mark) << int(c.set);
    EXPECT_EQ(lib->GetGraphicType(0), c.reads) << int(c.set);
  }
}

TEST_F(WzlTest, PngPictureIsStoredAs32BitPicture) {
  TWZLImages::CreateNewFile(Path("png.wzl"), "");
  auto lib = Open(Path("png.wzl"));
  // Alpha differs by pixel, down to fully transparent.
  QImage img(3, 2, QImage::Format_ARGB32);
  const QRgb colours[2][3] = {{0xFF102030, 0x80405060, 0xFF708090},
                              {0x00A0B0C0, 0xFFD0E0F0, 0xFF010203}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) img.setPixel(x, y, colours[y][x]);
  TPngPicture png(img);
  lib->BeginUpdate();
  ASSERT_TRUE(lib->Add(&png, 1, 2, gtRealPng));
  lib->EndUpdate();

  ASSERT_EQ(lib->ImageCount(), 1);
  // The PNG picture is stored as a 32-bit record, enc1 7.
  EXPECT_EQ(RecordAt(ReadFile(Path("png.wzl")), 64).enc1, 7);
  auto dib = lib->GetImageBitmap(0);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->BitCount(), 32);
  ASSERT_EQ(dib->Width(), 3);
  ASSERT_EQ(dib->Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(dib->PixelRGB(x, y), colours[y][x] & 0xFFFFFFu) << x << "," << y;
}

}  // namespace
