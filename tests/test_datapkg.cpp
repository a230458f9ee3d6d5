// Package libraries, both kinds: reading every record form from packages
// written by the fixture writer (plain, enciphered, password-protected),
// damaged and insane files, the password check, and editing end to end
// (append, insert, replace, delete, blanking, offsets in place, passwords,
// rebuilds) with the file checked byte by byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "pkg_helpers.h"

using namespace pkgfix;
using namespace pkgtest;

namespace {

// One package kind in one storage mode.
struct Mode {
  // Labels the instantiated tests through ModeName.
  const char* name;
  const Kind* kind;
  // 0 stores the package plain; 1 enciphers it, with or without a password.
  uint16_t version;
  const char* password;  // stored password (ASCII here), "" for none
  const char* Answer() const { return password; }
  // A prompt is expected only for version 1 with a non-empty stored password. The enciphered modes
  // with an empty password open silently.
  bool Prompts() const { return version == 1 && *password; }
};

// Data and Pak each appear in three modes: plain, enciphered with a password, and enciphered
// without one.
const Mode kModes[] = {
    {"DataPlain", &kData, 0, ""},         {"DataProtected", &kData, 1, "secret"},
    {"DataEnciphered", &kData, 1, ""},    {"PakPlain", &kPak, 0, ""},
    {"PakProtected", &kPak, 1, "secret"}, {"PakEnciphered", &kPak, 1, ""},
};

std::string ModeName(const ::testing::TestParamInfo<Mode>& i) { return i.param.name; }

class PackageTest : public ::testing::TestWithParam<Mode> {
 protected:
  const Kind& K() const { return *GetParam().kind; }
  std::string PathOf(const std::string& base) const { return dir.File(base + K().ext); }
  Writer NewWriter() const { return Writer(K(), GetParam().version, GetParam().password); }
  // Always answers with the mode's own password, so protected modes validate. Passing `prompts`
  // lets a test count how often the password handler was called.
  std::unique_ptr<TWMPackageImages> OpenIt(const std::string& path, int* prompts = nullptr) {
    return Open(K(), path, std::string(GetParam().Answer()), prompts);
  }
  TempDir dir;
};

// ---------------------------------------------------------------- reading

using PackageRead = PackageTest;

// Each raw record gets its own pattern seed `i`, so mixing up two records shows as wrong pixels,
// not just wrong sizes.
TEST_P(PackageRead, DecodesEveryRecordForm) {
  struct RawCase {
    int bits, w, h, px, py;
    uint8_t type;
    int storedBits;  // BitCount written into the record
  };
  const RawCase raws[] = {
      {8, 5, 3, -7, 12, 0, 8},  {16, 5, 4, 0, 0, 0, 16}, {24, 3, 2, 300, -300, 0, 24},
      {32, 4, 3, 1, 1, 0, 32},  {16, 4, 4, 2, 2, 1, 16},  // gtPng: raw rows all the same
      {24, 3, 3, -1, 0, 0, 15},                           // any other BitCount decodes as 24 bits
  };
  Writer w = NewWriter();
  for (size_t i = 0; i < std::size(raws); ++i) {
    const RawCase& c = raws[i];
    Record r =
        Raw(c.bits, c.w, c.h, PatternRows(c.bits, c.w, c.h, unsigned(i)), c.px, c.py, c.type);
    // Overwrites the BitCount after the rows are made. The last case stores 15 over 24-bit rows,
    // showing that any unrecognised BitCount is read as 24 bits.
    r.bits = static_cast<uint8_t>(c.storedBits);
    w.AddImage(r);
  }
  const QImage png = AlphaImage(6, 5);
  w.AddImage(Png(png, -4, 9));
  w.AddImage(OffsetOnly(5, -3));
  // These two entries follow the PNG and offset-only records as images p+2 and p+3. Both are empty
  // images, and the -1 is kept as it is in IndexList.
  w.index.push_back(0);
  w.index.push_back(-1);
  Record neg = Raw(16, 2, 2, PatternRows(16, 2, 2), 0, 0);
  neg.px = -1;  // stored as 0xFFFF
  w.AddImage(neg);
  const std::string path = PathOf("all");
  w.Save(path);

  int prompts = 0;
  auto lib = OpenIt(path, &prompts);
  EXPECT_EQ(prompts, GetParam().Prompts() ? 1 : 0);
  EXPECT_TRUE(lib->Validated());
  // The reported version is 10 in every mode, whatever the header's version field holds.
  EXPECT_EQ(lib->Version(), 10);
  EXPECT_EQ(lib->BitFormat(), pf16bit);
  // The raw cases plus five more: the PNG, the offset-only record, the two empty entries and
  // `neg`.
  ASSERT_EQ(lib->ImageCount(), int(std::size(raws)) + 5);

  for (size_t i = 0; i < std::size(raws); ++i) {
    const RawCase& c = raws[i];
    const ImgSize s = SizeOf(*lib, int(i));
    EXPECT_EQ(s.w, c.w);
    EXPECT_EQ(s.h, c.h);
    EXPECT_EQ(s.px, c.px);
    EXPECT_EQ(s.py, c.py);
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(lib->GetGraphicType(int(i)), c.type);
    auto g = lib->GetGraphic(int(i));
    ExpectRows(g.get(), c.bits, c.w, c.h, PatternRows(c.bits, c.w, c.h, unsigned(i)),
               "image " + std::to_string(i));
  }
  const int p = int(std::size(raws));
  EXPECT_EQ(lib->GetGraphicType(p), gtRealPng);
  const ImgSize ps = SizeOf(*lib, p);
  EXPECT_EQ(ps.type, gtRealPng);
  EXPECT_EQ(ps.px, -4);
  ExpectSameImage(lib->GetGraphic(p).get(), png, "png");

  const ImgSize off = SizeOf(*lib, p + 1);
  EXPECT_EQ(off.w, 0);
  EXPECT_EQ(off.h, 0);
  EXPECT_EQ(off.px, 5);
  EXPECT_EQ(off.py, -3);
  // An offset-only record has offsets but zero width and height, so it has no graphic.
  EXPECT_EQ(lib->GetGraphic(p + 1), nullptr);
  for (int i : {p + 2, p + 3}) {
    const ImgSize e = SizeOf(*lib, i);
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.w + e.h + e.px + e.py, 0);
    EXPECT_EQ(lib->GetGraphicType(i), gtNone);
    EXPECT_EQ(lib->GetGraphic(i), nullptr);
  }
  EXPECT_EQ(lib->IndexList()[p + 3], -1);
  // 0xFFFF reads back as -1, so stored offsets are signed 16-bit values.
  EXPECT_EQ(SizeOf(*lib, p + 4).px, -1);
  // One past the last image throws. Entries that exist but are empty, by contrast, read as gtNone.
  EXPECT_THROW(lib->GetGraphicType(p + 5), SelvaneError);
}

// Each optional field left unset keeps the writer's own value. A set one overrides the header's
// count, the index position or the number of entries actually written.
TEST_P(PackageRead, IndexShapes) {
  struct Case {
    const char* name;
    int records;                 // records written, each with an entry
    std::vector<int32_t> extra;  // further entries written after them
    std::optional<int32_t> count, indexOffset;
    std::optional<size_t> written;
    std::vector<bool> hasRecord;  // expected per image
  };
  // In "short index" the header claims 5 entries but only 3 are written, so images 3 and 4 exist
  // but are empty. In "index beyond the end", the index at 1 MB past a small file leaves both
  // records unreachable.
  const Case cases[] = {
      // An index at the header's end is never read: its entries are empty.
      {"index right after the header", 0, {300, -1, 5}, {}, {}, {}, {false, false, false}},
      {"index position 0", 2, {}, {}, 0, {}, {false, false}},
      {"short index", 3, {}, 5, {}, 3, {true, true, true, false, false}},
      {"index beyond the end", 2, {}, {}, 1 << 20, {}, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Writer w = NewWriter();
    for (int i = 0; i < c.records; ++i)
      w.AddImage(Raw(16, 3, 3, PatternRows(16, 3, 3, i), i + 1, 0));
    for (int32_t e : c.extra) w.index.push_back(e);
    w.imageCount = c.count;
    w.indexOffset = c.indexOffset;
    w.entriesWritten = c.written;
    const std::string path = PathOf("shape");
    w.Save(path);
    auto lib = OpenIt(path);
    ASSERT_EQ(lib->ImageCount(), int(c.hasRecord.size()));
    // Entries the file does not hold read as empty images and take no memory.
    const auto& index = lib->IndexList();
    ASSERT_LE(index.size(), c.hasRecord.size());
    for (size_t i = 0; i < c.hasRecord.size(); ++i) {
      // The index may be shorter than the count. An image has a record only if its entry exists
      // and is positive.
      EXPECT_EQ(i < index.size() && index[i] > 0, c.hasRecord[i]) << i;
      EXPECT_EQ(SizeOf(*lib, int(i)).w, c.hasRecord[i] ? 3 : 0) << i;
    }
  }
}

// Each record breaks a different way, and the test checks which reads still work and which report
// SelvaneError.
TEST_P(PackageRead, DamagedRecords) {
  Writer w = NewWriter();
  w.AddImage(Raw(8, 4, 4, PatternRows(8, 4, 4)));
  // Data longer than the picture (4 x 4 at 8 bits): cut to the picture.
  Record longer = Raw(8, 4, 4, std::vector<uint8_t>(4000, 9));
  w.AddImage(longer);
  Record broken = Raw(8, 4, 4, PatternRows(8, 4, 4));
  broken.data = {1, 2, 3, 4, 5, 6};  // not a zlib stream
  w.AddImage(broken);
  Record badPng = Png(AlphaImage(3, 3));
  badPng.data.resize(40);  // cut before the end chunk
  w.AddImage(badPng);
  // The last record's data runs past the end of the file.
  Record cut = Raw(16, 6, 5, PatternRows(16, 6, 5), 7, 8);
  cut.nSize = static_cast<uint32_t>(cut.data.size() + 100);
  w.AddImage(cut);
  // An entry whose image-info block would end past the file (the index of
  // six entries follows the records).
  w.index.push_back(static_cast<int32_t>(w.BodySize()) + 6 * 4 - 4);
  const std::string path = PathOf("damaged");
  w.Save(path);

  auto lib = OpenIt(path);
  // Five records plus the entry that points into the index.
  ASSERT_EQ(lib->ImageCount(), 6);
  ExpectRows(lib->GetImageBitmap(0).get(), 8, 4, 4, PatternRows(8, 4, 4));
  // The 4000 bytes of 9 are cut to the 16 that a 4 × 4 picture at 8 bits needs.
  ExpectRows(lib->GetImageBitmap(1).get(), 8, 4, 4, std::vector<uint8_t>(16, 9));
  EXPECT_THROW(lib->GetImageBitmap(2), SelvaneError);
  EXPECT_THROW(lib->GetGraphic(3), SelvaneError);
  // Data cut short: a damaged image whose record still tells its size.
  EXPECT_THROW(lib->GetImageBitmap(4), SelvaneError);
  // Only the pixels are lost; the offsets still come from the record's info block.
  EXPECT_EQ(SizeOf(*lib, 4).px, 7);
  const ImgSize beyond = SizeOf(*lib, 5);
  EXPECT_TRUE(beyond.ok);
  EXPECT_EQ(beyond.w + beyond.h + beyond.px + beyond.py, 0);
  EXPECT_EQ(lib->GetGraphicType(5), gtNone);
  EXPECT_EQ(lib->GetGraphic(5), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, PackageRead, ::testing::ValuesIn(kModes), ModeName);

// Headers no package has: rejected at opening with the file's name.
TEST(PackageOpen, RejectsInsaneHeaders) {
  // `says` is a word the error message must contain, along with the file's path.
  struct Case {
    const char* name;
    std::optional<int32_t> count, indexOffset;
    uint16_t version;
    size_t cutTo;  // 0: keep the whole file
    const char* says;
  };
  // The huge count is 16 × 1024 × 1024 + 1, one past the largest count accepted. Position 40 falls
  // inside both kinds' header blocks, which are 80 bytes for Data and 60 for Pak. A cut to 50
  // bytes is shorter than either header.
  const Case cases[] = {
      {"version 2", {}, {}, 2, 0, "version"},
      {"negative count", -1, {}, 0, 0, "count"},
      {"huge count", 16 * 1024 * 1024 + 1, {}, 0, 0, "count"},
      {"negative index position", {}, -4, 0, 0, "index"},
      {"index inside the header", {}, 40, 0, 0, "index"},
      {"short file", {}, {}, 0, 50, "shorter"},
  };
  TempDir dir;
  for (const Kind* k : {&kData, &kPak})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k->ext) + " " + c.name);
      Writer w(*k, c.version);
      w.AddImage(Raw(8, 2, 2, PatternRows(8, 2, 2)));
      w.imageCount = c.count;
      w.indexOffset = c.indexOffset;
      std::vector<uint8_t> file = w.Build();
      if (c.cutTo) file.resize(c.cutTo);
      const std::string path = dir.File(std::string("insane") + k->ext);
      WriteFile(path, file);
      auto lib = MakeLib(*k);
      lib->SetFileName(path);
      try {
        lib->Initialize();
        ADD_FAILURE() << "opened";
      } catch (const SelvaneError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find(path), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
      }
      // A refused file shows no images and is left byte for byte as written.
      EXPECT_EQ(lib->ImageCount(), 0);
      EXPECT_EQ(ReadFile(path), file);
    }
  auto lib = MakeLib(kData);
  lib->SetFileName(dir.File("missing.Data"));
  try {
    lib->Initialize();
    ADD_FAILURE();
  } catch (const SelvaneError& e) {
    // The message is the exact text with the path directly after the colon, no space.
    EXPECT_EQ(std::string(e.what()), "File not found:" + dir.File("missing.Data"));
  }
}

// The password check at opening: who is asked, what matches.
TEST(PackageOpen, PasswordCheck) {
  // The header holds the GBK bytes while the answer is given as UTF-8. The "GBK password" case
  // therefore validates only if the typed answer is converted before comparing.
  const std::string cn = "密码Ab";  // stored as GBK
  const std::string long20 = "abcdefghijklmnopqrst";
  struct Case {
    const char* name;
    uint16_t version;
    std::string stored;  // bytes in the header
    std::optional<std::string> answer;
    bool prompted, validated;
  };
  // Only the first 16 bytes are stored. An answer matches when its first 16 bytes equal them,
  // whatever follows, but 15 bytes do not match. An empty answer counts as cancelled: it prompts
  // once and fails. `std::nullopt` installs no handler, so nothing prompts and nothing validates.
  const Case cases[] = {
      {"right", 1, "secret", "secret", true, true},
      {"wrong", 1, "secret", "Secret", true, false},
      {"cancelled", 1, "secret", "", true, false},
      {"no handler", 1, "secret", std::nullopt, false, false},
      {"GBK password", 1, Utf8ToGbk(cn), cn, true, true},
      {"cut to 16, typed cut", 1, long20.substr(0, 16), long20.substr(0, 16), true, true},
      {"cut to 16, typed whole", 1, long20.substr(0, 16), long20, true, true},
      {"cut to 16, typed other tail", 1, long20.substr(0, 16), long20.substr(0, 16) + "X", true,
       true},
      {"cut to 16, typed too short", 1, long20.substr(0, 16), long20.substr(0, 15), true, false},
      {"version 0 never asks", 0, "secret", "nonsense", false, true},
      {"no password never asks", 1, "", "nonsense", false, true},
  };
  TempDir dir;
  for (const Kind* k : {&kData, &kPak})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k->ext) + " " + c.name);
      Writer w(*k, c.version, c.stored);
      w.AddImage(Raw(8, 2, 2, PatternRows(8, 2, 2)));
      w.AddImage(OffsetOnly(1, 1));
      const std::string path = dir.File(std::string("pw") + k->ext);
      w.Save(path);
      int prompts = 0;
      auto lib = Open(*k, path, c.answer, &prompts);
      EXPECT_EQ(prompts, c.prompted ? 1 : 0);
      EXPECT_EQ(lib->Validated(), c.validated);
      // An unvalidated package shows no images; a validated one shows both the record and the
      // offset-only entry.
      EXPECT_EQ(lib->ImageCount(), c.validated ? 2 : 0);
    }
}

// ---------------------------------------------------------------- creating

TEST(PackageCreate, NewFiles) {
  struct Case {
    const Kind* kind;
    std::string password;
    size_t size;
    std::string title;
    uint16_t version;
    std::string stored;
  };
  const std::string cn = "中文口令";
  // `size` is the header block alone, 80 for Data and 60 for Pak, since a new file has no records
  // and its index starts at the end. In the GBK row, "a" plus eight two-byte characters makes 17
  // bytes. Cutting at 16 would split the eighth character, so 15 bytes are kept: "a" plus seven
  // characters.
  const Case cases[] = {
      {&kData, "", 80, Utf8ToGbk("Zelk网络资源文件"), 0, ""},
      {&kData, "abc", 80, Utf8ToGbk("Zelk网络资源文件"), 1, "abc"},
      {&kData, "abcdefghijklmnopqrst", 80, Utf8ToGbk("Zelk网络资源文件"), 1, "abcdefghijklmnop"},
      {&kData, cn, 80, Utf8ToGbk("Zelk网络资源文件"), 1, Utf8ToGbk(cn)},
      // 17 GBK bytes: the cut keeps whole characters, so the password can be typed.
      {&kData, "a一二三四五六七八", 80, Utf8ToGbk("Zelk网络资源文件"), 1,
       Utf8ToGbk("a一二三四五六七")},
      {&kPak, "", 60, Utf8ToGbk("Pak网络资源文件"), 0, ""},
      {&kPak, "abc", 60, Utf8ToGbk("Pak网络资源文件"), 1, "abc"},
  };
  // The titles are 16 and 15 bytes once stored as GBK.
  EXPECT_EQ(cases[0].title.size(), 16u);
  EXPECT_EQ(cases[5].title.size(), 15u);
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind->ext) + " '" + c.password + "'");
    const std::string path = dir.File(std::string("new") + c.kind->ext);
    // Starting from 500 bytes checks that creating truncates the file to its header rather than
    // writing over the front of the old one.
    WriteFile(path, std::vector<uint8_t>(500, 7));  // replaced
    if (c.kind == &kPak)
      TWMNewPackageImages::CreateNewFile(path, c.password);
    else
      TWMPackageImages::CreateNewFile(path, c.password);
    const auto file = ReadFile(path);
    ASSERT_EQ(file.size(), c.size);
    const Header h = ReadHeader(*c.kind, file);
    EXPECT_EQ(h.title, c.title);
    EXPECT_EQ(h.imageCount, 0);
    EXPECT_EQ(h.indexOffset, int32_t(c.size));
    EXPECT_EQ(h.version, c.version);
    EXPECT_EQ(h.password, c.stored);
    // A password longer than 16 bytes opens with what was kept of it alone.
    auto lib = Open(*c.kind, path, GbkToUtf8(c.stored));
    EXPECT_TRUE(lib->Validated());
    EXPECT_EQ(lib->ImageCount(), 0);
  }
  // Every header write draws a fresh envelope.
  const std::string a = dir.File("a.Data"), b = dir.File("b.Data");
  TWMPackageImages::CreateNewFile(a, "");
  TWMPackageImages::CreateNewFile(b, "");
  EXPECT_NE(ReadFile(a), ReadFile(b));
}

// ---------------------------------------------------------------- editing

using PackageEdit = PackageTest;

// The originals are two records; the bracket then adds six entries of different kinds. Afterwards
// both the reopened library and the raw file layout are checked.
TEST_P(PackageEdit, AddInsertRoundTrip) {
  Writer w = NewWriter();
  w.AddImage(Raw(16, 4, 4, PatternRows(16, 4, 4, 1), 1, 1));
  w.AddImage(Raw(8, 5, 3, PatternRows(8, 5, 3, 2), 2, 2));
  const std::string path = PathOf("edit");
  w.Save(path);

  auto d32 = PatternDib(32, 3, 3, 3), d24 = PatternDib(24, 5, 2, 4), d8 = PatternDib(8, 7, 2, 5);
  const QImage pngImg = AlphaImage(4, 6);
  TPngPicture png(pngImg);
  TDib empty;
  {
    auto lib = OpenIt(path);
    lib->BeginUpdate();
    ASSERT_TRUE(lib->Add(HandOver(*d24).get(), -5, 6, gtDIB));
    ASSERT_TRUE(lib->Add(&png, 7, 8, gtRealPng));
    // A null picture becomes an offset-only record, which appears later as image 5 with w 0 and px
    // 5.
    ASSERT_TRUE(lib->Add(nullptr, 5, -3, gtDIB));
    // An empty TDib gives an entry of 0 with no record at all (IndexList()[6]).
    ASSERT_TRUE(lib->Add(&empty, 0, 0, gtDIB));
    // Inserting at 0 shifts every earlier image up by one. An x of 40000 does not fit in 16 bits
    // and wraps to 40000 − 65536 = −25536.
    ASSERT_TRUE(lib->Insert(0, HandOver(*d32).get(), 40000, -32768, gtPng));
    ASSERT_TRUE(lib->Insert(7, HandOver(*d8).get(), 3, 3, gtDIB));  // at the end: as Add
    // After seven pending entries plus the insert at 7, the count is 8. Position 9 is past the end
    // and throws, while position 8 would append.
    EXPECT_THROW(lib->Insert(9, d8.get(), 0, 0, gtDIB), SelvaneError);
    EXPECT_THROW(lib->Insert(-1, d8.get(), 0, 0, gtDIB), SelvaneError);
    EXPECT_EQ(lib->ImageCount(), 2);  // until the bracket closes
    lib->EndUpdate();
    EXPECT_EQ(lib->ImageCount(), 8);
  }
  int prompts = 0;
  auto lib = OpenIt(path, &prompts);
  EXPECT_EQ(prompts, GetParam().Prompts() ? 1 : 0);
  ASSERT_EQ(lib->ImageCount(), 8);
  struct Want {
    const TDib* dib;
    int px, py;
    TGraphicType type;
  };
  // Final order: the insert at 0, the two originals, then d24, the PNG, the offset-only record,
  // the empty entry, and the insert at 7.
  const Want want[] = {{d32.get(), -25536, -32768, gtPng},
                       {nullptr, 1, 1, gtDIB},
                       {nullptr, 2, 2, gtDIB},
                       {d24.get(), -5, 6, gtDIB}};
  for (int i = 0; i < 4; ++i) {
    const ImgSize s = SizeOf(*lib, i);
    EXPECT_EQ(s.px, want[i].px) << i;
    EXPECT_EQ(s.py, want[i].py) << i;
    EXPECT_EQ(s.type, want[i].type) << i;
    if (want[i].dib) ExpectSameDib(lib->GetGraphic(i).get(), *want[i].dib, std::to_string(i));
  }
  ExpectRows(lib->GetGraphic(1).get(), 16, 4, 4, PatternRows(16, 4, 4, 1));
  ExpectRows(lib->GetGraphic(2).get(), 8, 5, 3, PatternRows(8, 5, 3, 2));
  ExpectSameImage(lib->GetGraphic(4).get(), pngImg);
  EXPECT_EQ(SizeOf(*lib, 4).px, 7);
  const ImgSize e = SizeOf(*lib, 5);
  EXPECT_EQ(e.w, 0);
  EXPECT_EQ(e.px, 5);
  EXPECT_EQ(e.py, -3);
  EXPECT_EQ(lib->IndexList()[6], 0);
  ExpectSameDib(lib->GetGraphic(7).get(), *d8, "appended by Insert");

  // The file: header, the records, the index last.
  const auto file = ReadFile(path);
  const Header h = ReadHeader(K(), file);
  EXPECT_EQ(h.imageCount, 8);
  EXPECT_EQ(h.version, GetParam().version);
  EXPECT_EQ(h.password, GetParam().password);
  // The index is the file's last part: eight 4-byte entries.
  EXPECT_EQ(size_t(h.indexOffset) + 4 * 8, file.size());
  const auto index = ReadIndex(K(), file);
  // The offset-only entry has a real record with 16 bits, zero size and no data bytes. The record
  // of the insert at 0 follows it directly, so new records are laid down in call order, not index
  // order.
  const Record er = ReadInfo(K(), file, index[5], h.version);
  EXPECT_EQ(er.width + er.height, 0);
  EXPECT_EQ(er.bits, 16);
  EXPECT_EQ(*er.nSize, 0u);
  EXPECT_EQ(index[5] + int(K().InfoBlock(h.version)), index[0]);  // no data after it
  const Record pr = ReadInfo(K(), file, index[4], h.version);
  EXPECT_EQ(pr.type, gtRealPng);
  // A PNG record is stored as 32 bits with bsize 0; its data is the PNG file itself.
  EXPECT_EQ(pr.bits, 32);
  EXPECT_EQ(pr.bsize, 0u);
  // The PNG data is a PNG file of nSize bytes.
  const size_t data = index[4] + K().InfoBlock(h.version);
  EXPECT_TRUE(QImage::fromData(file.data() + data, int(*pr.nSize), "PNG").size() == pngImg.size());
}

TEST_P(PackageEdit, ReplaceRebuildsWithoutOldRecords) {
  Writer w = NewWriter();
  for (int i = 0; i < 3; ++i) w.AddImage(Raw(24, 9, 9, PatternRows(24, 9, 9, i), i, -i));
  const std::string path = PathOf("replace");
  w.Save(path);
  auto small = PatternDib(16, 2, 2, 9);
  {
    auto lib = OpenIt(path);
    lib->BeginUpdate();
    // Only 0 to 2 exist here; replacing cannot append.
    EXPECT_THROW(lib->Replace(3, small.get(), 0, 0, gtDIB), SelvaneError);
    ASSERT_TRUE(lib->Replace(1, HandOver(*small).get(), 11, 12, gtDIB));
    // Replacing with a null picture leaves an entry of 0, with no record, rather than an
    // offset-only record.
    ASSERT_TRUE(lib->Replace(2, nullptr, 0, 0, gtDIB));
    lib->EndUpdate();
    EXPECT_EQ(lib->ImageCount(), 3);
    ExpectSameDib(lib->GetGraphic(1).get(), *small);  // re-opened from the new file
  }
  const auto file = ReadFile(path);
  const Header h = ReadHeader(K(), file);
  EXPECT_EQ(h.imageCount, 3);
  const auto index = ReadIndex(K(), file);
  ASSERT_EQ(index.size(), 3u);
  // After the rebuild, the first kept record sits right after the header block. The old record for
  // image 1 is gone.
  EXPECT_EQ(index[0], int32_t(K().headerBlock));
  EXPECT_EQ(index[2], 0);
  // Only the kept records remain, in index order, the index right after them.
  const Record r0 = ReadInfo(K(), file, index[0], h.version);
  const Record r1 = ReadInfo(K(), file, index[1], h.version);
  EXPECT_EQ(index[1], index[0] + int32_t(K().InfoBlock(h.version) + *r0.nSize));
  EXPECT_EQ(h.indexOffset, index[1] + int32_t(K().InfoBlock(h.version) + *r1.nSize));
  // The index holds three 4-byte entries, so the file ends 12 bytes after indexOffset.
  EXPECT_EQ(file.size(), size_t(h.indexOffset) + 12);
  EXPECT_EQ(r1.px, 11);
  auto lib = OpenIt(path);
  ExpectRows(lib->GetGraphic(0).get(), 24, 9, 9, PatternRows(24, 9, 9, 0));
  EXPECT_EQ(lib->GetGraphic(2), nullptr);
}

TEST_P(PackageEdit, DeleteFillAndMiniClient) {
  Writer w = NewWriter();
  for (int i = 0; i < 6; ++i) w.AddImage(Raw(8, 3, 3, PatternRows(8, 3, 3, i), 10 + i, 20 + i));
  const std::string path = PathOf("delete");
  w.Save(path);
  {
    auto lib = OpenIt(path);
    lib->BeginUpdate();
    // Fails for a start past the end and for a negative start. The Fill call fails because 6 is
    // past the last image, 5.
    EXPECT_FALSE(lib->Delete(4, 2));
    EXPECT_FALSE(lib->Delete(-1, 3));
    EXPECT_FALSE(lib->Fill(5, 6));
    ASSERT_TRUE(lib->Delete(1, 1));          // 0 2 3 4 5
    ASSERT_TRUE(lib->Fill(1, 1));            // 0 [] 3 4 5
    ASSERT_TRUE(lib->FillMiniClient(2, 3));  // 0 [] -1 -1 5
    // The count stays 6 until EndUpdate applies the deletion.
    EXPECT_EQ(lib->ImageCount(), 6);
    lib->EndUpdate();
    EXPECT_EQ(lib->ImageCount(), 5);
  }
  auto lib = OpenIt(path);
  ASSERT_EQ(lib->ImageCount(), 5);
  EXPECT_EQ(lib->IndexList()[1], 0);
  EXPECT_EQ(lib->IndexList()[2], -1);
  EXPECT_EQ(lib->IndexList()[3], -1);
  const ImgSize blank = SizeOf(*lib, 1);
  EXPECT_EQ(blank.px + blank.py, 0);  // the offset went with the record
  EXPECT_EQ(SizeOf(*lib, 0).px, 10);
  EXPECT_EQ(SizeOf(*lib, 4).px, 15);
  ExpectRows(lib->GetGraphic(4).get(), 8, 3, 3, PatternRows(8, 3, 3, 5));
  // Two records left.
  const auto file = ReadFile(path);
  const Header h = ReadHeader(K(), file);
  const Record r = ReadInfo(K(), file, lib->IndexList()[0], h.version);
  // Only images 0 and 4 still have records; the other entries are 0 or -1. The record used for the
  // size is the first kept one.
  EXPECT_EQ(size_t(h.indexOffset), K().headerBlock + 2 * (K().InfoBlock(h.version) + *r.nSize));
}

// A rebuild copies the kept records in index order, whatever their order in
// the old file: an inserted picture sits at the file's end, a deleted one
// leaves a gap, and each image keeps its own pixels and offset.
TEST_P(PackageEdit, RebuildCopiesRecordsInIndexOrder) {
  Writer w = NewWriter();
  for (int i = 0; i < 6; ++i) w.AddImage(Raw(8, 3, 4, PatternRows(8, 3, 4, i), i, -i));
  const std::string path = PathOf("order");
  w.Save(path);
  auto inserted = PatternDib(8, 5, 2, 7);
  {
    auto lib = OpenIt(path);
    lib->BeginUpdate();
    ASSERT_TRUE(lib->Insert(2, HandOver(*inserted).get(), 70, -70, gtDIB));  // 0 1 n 2 3 4 5
    ASSERT_TRUE(lib->Delete(4, 4));                                          // 0 1 n 2 4 5
    lib->EndUpdate();
  }
  auto lib = OpenIt(path);
  ASSERT_EQ(lib->ImageCount(), 6);
  // Maps each new position to the original image it came from; -1 marks the inserted picture.
  const int was[] = {0, 1, -1, 2, 4, 5};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    if (was[i] < 0) {
      ExpectSameDib(lib->GetGraphic(i).get(), *inserted);
      EXPECT_EQ(SizeOf(*lib, i).px, 70);
      continue;
    }
    ExpectRows(lib->GetGraphic(i).get(), 8, 3, 4, PatternRows(8, 3, 4, was[i]));
    EXPECT_EQ(SizeOf(*lib, i).px, was[i]);
    EXPECT_EQ(SizeOf(*lib, i).py, -was[i]);
  }
  // The records follow each other in index order, the index right after them.
  const auto file = ReadFile(path);
  const Header h = ReadHeader(K(), file);
  const auto index = ReadIndex(K(), file);
  // Walks the index. Each entry must equal the sum of the header block and every earlier record's
  // block plus data, with no gaps and no out-of-order records.
  size_t at = K().headerBlock;
  for (int32_t entry : index) {
    EXPECT_EQ(size_t(entry), at);
    at += K().InfoBlock(h.version) + *ReadInfo(K(), file, entry, h.version).nSize;
  }
  EXPECT_EQ(size_t(h.indexOffset), at);
}

TEST_P(PackageEdit, OffsetsAndKindInPlace) {
  Writer w = NewWriter();
  w.AddImage(Raw(8, 3, 3, PatternRows(8, 3, 3), 1, 2));
  w.index.push_back(0);
  w.index.push_back(-1);
  const std::string path = PathOf("pos");
  w.Save(path);
  struct Case {
    int32_t x, y, wantX, wantY;
  };
  // Values outside 16 bits wrap by 65536: 40000 becomes −25536 and −40000 becomes 25536.
  const Case cases[] = {
      {-32768, 32767, -32768, 32767}, {40000, -40000, -25536, 25536}, {0, -1, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    {
      auto lib = OpenIt(path);
      const auto before = ReadFile(path);
      // No bracket is opened: SetPos writes the record's info block straight away.
      lib->SetPos(0, c.x, c.y);
      // Only the image's block changed; the file kept its length.
      const auto after = ReadFile(path);
      ASSERT_EQ(after.size(), before.size());
      const size_t block = K().InfoBlock(GetParam().version);
      EXPECT_TRUE(std::equal(after.begin(), after.begin() + K().headerBlock, before.begin()));
      EXPECT_TRUE(std::equal(after.begin() + K().headerBlock + block, after.end(),
                             before.begin() + K().headerBlock + block));
    }
    auto lib = OpenIt(path);
    const ImgSize s = SizeOf(*lib, 0);
    EXPECT_EQ(s.px, c.wantX);
    EXPECT_EQ(s.py, c.wantY);
    EXPECT_EQ(s.w, 3);
  }
  auto lib = OpenIt(path);
  const auto before = ReadFile(path);
  lib->SetPos(1, 5, 5);  // no record: the header at 0 stays untouched
  // Entry 2 is -1, so, like the empty entry 1, it has no block to write.
  lib->SetPos(2, 5, 5);
  // Changing the kind of an empty image writes nothing.
  lib->SetGraphicType(1, gtPng);
  EXPECT_EQ(ReadFile(path), before);
  // Index 3 is past the three entries and throws.
  EXPECT_THROW(lib->SetPos(3, 0, 0), SelvaneError);
  EXPECT_THROW(lib->SetGraphicType(-1, gtPng), SelvaneError);
  // The kind is rewritten in place, yet the pixels still decode as the same rows.
  lib->SetGraphicType(0, gtPng);
  auto again = OpenIt(path);
  EXPECT_EQ(again->GetGraphicType(0), gtPng);
  ExpectRows(again->GetGraphic(0).get(), 8, 3, 3, PatternRows(8, 3, 3));
}

// A package opened with its password keeps it through a rebuild.
TEST_P(PackageEdit, RebuildKeepsProtection) {
  Writer w = NewWriter();
  for (int i = 0; i < 3; ++i) w.AddImage(Raw(16, 3, 3, PatternRows(16, 3, 3, i), i, i));
  const std::string path = PathOf("keep");
  w.Save(path);
  {
    auto lib = OpenIt(path);
    lib->BeginUpdate();
    ASSERT_TRUE(lib->Delete(0, 0));
    lib->EndUpdate();
    EXPECT_EQ(lib->ImageCount(), 2);
  }
  const auto file = ReadFile(path);
  const Header h = ReadHeader(K(), file);
  // Only the modes with a password prompt. The enciphered mode with an empty password comes back
  // as version 0 after the rebuild.
  const bool protectedPkg = GetParam().Prompts();
  EXPECT_EQ(h.password, GetParam().password);
  EXPECT_EQ(h.version, protectedPkg ? 1 : 0);  // no password: stored plain from now on
  int prompts = 0;
  auto lib = OpenIt(path, &prompts);
  EXPECT_EQ(prompts, protectedPkg ? 1 : 0);
  ExpectRows(lib->GetGraphic(0).get(), 16, 3, 3, PatternRows(16, 3, 3, 1));
  if (protectedPkg) {
    // The wrong password shows an empty package, not an error.
    EXPECT_EQ(Open(K(), path, std::string("nope"))->ImageCount(), 0);
  }
}

// A rebuild that fails leaves the package as it was and no stray file.
TEST_P(PackageEdit, FailedRebuildLeavesFileIntact) {
  Writer w = NewWriter();
  w.AddImage(Raw(8, 3, 3, PatternRows(8, 3, 3)));
  Record cut = Raw(16, 4, 4, PatternRows(16, 4, 4));
  cut.nSize = static_cast<uint32_t>(cut.data.size() + 1000);  // runs past the end
  w.AddImage(cut);
  const std::string path = PathOf("fail");
  w.Save(path);
  const auto before = ReadFile(path);
  auto lib = OpenIt(path);
  lib->BeginUpdate();
  ASSERT_TRUE(lib->Delete(0, 0));
  // Deleting image 0 forces a rebuild, which must copy record 1 and fails because that record runs
  // past the end of the file.
  EXPECT_THROW(lib->EndUpdate(), SelvaneError);
  EXPECT_EQ(ReadFile(path), before);
  // The rebuild leaves no temporary file beside the package.
  EXPECT_EQ(dir.Files().size(), 1u);
  // Re-opened from disk.
  EXPECT_EQ(lib->ImageCount(), 2);
  EXPECT_EQ(lib->IndexList().size(), 2u);
  ExpectRows(lib->GetGraphic(0).get(), 8, 3, 3, PatternRows(8, 3, 3));
}

// New records wait beside the file until the bracket closes: an edit that is
// never closed (the program ends or is killed) leaves the package as it was,
// with its index, instead of records written over that index.
TEST_P(PackageEdit, UnclosedEditLeavesTheFileWhole) {
  Writer w = NewWriter();
  w.AddImage(Raw(8, 3, 3, PatternRows(8, 3, 3), 1, 2));
  w.AddImage(Raw(16, 4, 4, PatternRows(16, 4, 4, 2), 3, 4));
  const std::string path = PathOf("unclosed");
  w.Save(path);
  const auto before = ReadFile(path);
  auto d24 = PatternDib(24, 5, 2, 4);
  {
    auto lib = OpenIt(path);
    lib->BeginUpdate();
    ASSERT_TRUE(lib->Add(HandOver(*d24).get(), 9, 9, gtDIB));
    ASSERT_TRUE(lib->Replace(0, HandOver(*d24).get(), -7, 8, gtDIB));
    // The pending records read back inside the bracket.
    const ImgSize s = SizeOf(*lib, 0);
    EXPECT_EQ(s.w, 5);
    EXPECT_EQ(s.px, -7);
    // The old bytes stay as they were; what grows past them is cut off again.
    const auto during = ReadFile(path);
    // Pending records are written past the old end, so the file may grow. The old bytes themselves
    // must not change.
    ASSERT_GE(during.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), during.begin()));
  }  // released without EndUpdate
  // Releasing the library without EndUpdate cuts the file back to its old length.
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(dir.Files().size(), 1u);  // no journal or rebuilt file left
  auto lib = OpenIt(path);
  ASSERT_EQ(lib->ImageCount(), 2);
  ExpectRows(lib->GetGraphic(0).get(), 8, 3, 3, PatternRows(8, 3, 3));
  ExpectRows(lib->GetGraphic(1).get(), 16, 4, 4, PatternRows(16, 4, 4, 2));

  // Closed, the same edit lands and leaves nothing beside the file.
  lib->BeginUpdate();
  ASSERT_TRUE(lib->Add(HandOver(*d24).get(), 9, 9, gtDIB));
  lib->EndUpdate();
  EXPECT_EQ(lib->ImageCount(), 3);
  ExpectSameDib(lib->GetGraphic(2).get(), *d24, "added");
  EXPECT_EQ(dir.Files().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Modes, PackageEdit, ::testing::ValuesIn(kModes), ModeName);

// ---------------------------------------------------------------- passwords

TEST(PackagePassword, ChangePassword) {
  // `recordsKept` is true only when the version stays 1. Switching between versions 0 and 1
  // changes the info block size, so every record is written again.
  struct Case {
    const char* name;
    std::string from, to;
    uint16_t wantVersion;
    std::string wantStored;
    bool recordsKept;  // record bytes untouched (header-only change)
  };
  const std::string long20 = "ABCDEFGHIJKLMNOPQRST";
  const Case cases[] = {
      {"add", "", "abc", 1, "abc", false},
      {"remove", "abc", "", 0, "", false},
      {"change", "abc", "xyz", 1, "xyz", true},
      {"same", "abc", "abc", 1, "abc", true},
      {"add long", "", long20, 1, long20.substr(0, 16), false},
      {"add long GBK", "", "a一二三四五六七八", 1, Utf8ToGbk("a一二三四五六七"), false},
  };
  TempDir dir;
  for (const Kind* k : {&kData, &kPak})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k->ext) + " " + c.name);
      Writer w(*k, c.from.empty() ? 0 : 1, c.from);
      for (int i = 0; i < 3; ++i) w.AddImage(Raw(24, 4, 3, PatternRows(24, 4, 3, i), i, 2 * i));
      w.AddImage(OffsetOnly(-6, 7));
      w.index.push_back(-1);
      const std::string path = dir.File(std::string("cp") + k->ext);
      w.Save(path);
      const auto before = ReadFile(path);
      {
        auto lib = Open(*k, path, c.from);
        lib->ChangePassword(c.to);
        EXPECT_EQ(lib->ImageCount(), 5);
        EXPECT_TRUE(lib->Validated());
      }
      const auto file = ReadFile(path);
      // Setting the same password writes nothing at all.
      if (c.from == c.to) {
        EXPECT_EQ(file, before);  // not even the header is written again
        continue;
      }
      const Header h = ReadHeader(*k, file);
      EXPECT_EQ(h.version, c.wantVersion);
      EXPECT_EQ(h.password, c.wantStored);
      EXPECT_EQ(std::equal(file.begin() + k->headerBlock, file.end(),
                           before.begin() + k->headerBlock, before.end()),
                c.recordsKept);
      // Every record is stored in the new version's block size.
      const auto index = ReadIndex(*k, file);
      size_t expectEnd = k->headerBlock;
      for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(size_t(index[i]), expectEnd) << i;
        expectEnd += k->InfoBlock(h.version) + *ReadInfo(*k, file, index[i], h.version).nSize;
      }
      EXPECT_EQ(index[4], -1);
      int prompts = 0;
      // The stored bytes are converted back to UTF-8 for typing. With no password, "x" is passed
      // to show that no prompt happens.
      auto lib = Open(*k, path, c.wantStored.empty() ? std::string("x") : GbkToUtf8(c.wantStored),
                      &prompts);
      EXPECT_EQ(prompts, c.to.empty() ? 0 : 1);
      ASSERT_EQ(lib->ImageCount(), 5);
      for (int i = 0; i < 3; ++i)
        ExpectRows(lib->GetGraphic(i).get(), 24, 4, 3, PatternRows(24, 4, 3, i));
      EXPECT_EQ(SizeOf(*lib, 3).px, -6);
      if (!c.to.empty()) {
        // The old password, or "x" when there was none, no longer opens the package.
        EXPECT_EQ(Open(*k, path, c.from.empty() ? std::string("x") : c.from)->ImageCount(), 0);
        if (c.to.size() > 16) {
          // The whole text the user set still opens the package.
          EXPECT_EQ(Open(*k, path, c.to)->ImageCount(), 5);
        }
      }
    }
}

// A password change that fails is not made later by the next rebuild.
TEST(PackagePassword, FailedChangeIsForgotten) {
  struct Case {
    const char* name;
    std::string from, to;
  };
  // Both cases switch versions and so need a full rewrite, which fails on the cut record.
  const Case cases[] = {{"add", "", "abc"}, {"remove", "abc", ""}};
  TempDir dir;
  for (const Kind* k : {&kData, &kPak})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k->ext) + " " + c.name);
      Writer w(*k, c.from.empty() ? 0 : 1, c.from);
      w.AddImage(Raw(8, 3, 3, PatternRows(8, 3, 3)));
      Record cut = Raw(16, 4, 4, PatternRows(16, 4, 4));
      cut.nSize = static_cast<uint32_t>(cut.data.size() + 1000);  // every rebuild fails on it
      w.AddImage(cut);
      const std::string path = dir.File(std::string("fc") + k->ext);
      w.Save(path);
      const auto before = ReadFile(path);
      auto lib = Open(*k, path, c.from);
      EXPECT_THROW(lib->ChangePassword(c.to), SelvaneError);
      EXPECT_EQ(ReadFile(path), before);
      lib->BeginUpdate();
      // Removing the cut record lets the next rebuild succeed. The header must then keep the old
      // password and version, not the change that failed.
      ASSERT_TRUE(lib->Delete(1, 1));
      lib->EndUpdate();
      const Header h = ReadHeader(*k, ReadFile(path));
      EXPECT_EQ(h.password, c.from);
      EXPECT_EQ(h.version, c.from.empty() ? 0 : 1);
    }
}

// A package whose password check failed writes nothing at all.
TEST(PackagePassword, WrongPasswordRefusesEveryWrite) {
  TempDir dir;
  for (const Kind* kp : {&kData, &kPak}) {
    const Kind& k = *kp;
    SCOPED_TRACE(k.ext);
    Writer w(k, 1, "secret");
    w.AddImage(Raw(16, 12, 12, PatternRows(16, 12, 12), 1, 1));
    w.AddImage(OffsetOnly(3, 4));
    const std::string path = dir.File(std::string("locked") + k.ext);
    w.Save(path);
    const auto before = ReadFile(path);
    // Three ways to fail the check: a wrong answer, an empty (cancelled) answer, and no handler at
    // all.
    for (std::optional<std::string> answer :
         {std::optional<std::string>("wrong"), std::optional<std::string>(""),
          std::optional<std::string>()}) {
      auto lib = Open(k, path, answer);
      EXPECT_FALSE(lib->Validated());
      EXPECT_EQ(lib->ImageCount(), 0);
      auto d = PatternDib(8, 2, 2);
      lib->BeginUpdate();
      EXPECT_FALSE(lib->Add(d.get(), 1, 1, gtDIB));
      EXPECT_FALSE(lib->Add(nullptr, 0, 0, gtDIB));
      EXPECT_FALSE(lib->Insert(0, d.get(), 1, 1, gtDIB));
      EXPECT_FALSE(lib->Replace(0, d.get(), 1, 1, gtDIB));
      EXPECT_FALSE(lib->Delete(0, 0));
      EXPECT_FALSE(lib->Fill(0, 0));
      EXPECT_FALSE(lib->FillMiniClient(0, 0));
      // FitBitmap, SetPos, SetGraphicType and ChangePassword return nothing to check. The byte
      // comparison after them is what proves none of them wrote.
      lib->FitBitmap(0);
      lib->EndUpdate();
      lib->SetPos(0, 9, 9);
      lib->SetGraphicType(0, gtPng);
      lib->ChangePassword("other");
      lib->ChangePassword("");
      EXPECT_EQ(ReadFile(path), before);
    }
    // The right password still sees both images, so the refused writes changed nothing.
    EXPECT_EQ(Open(k, path, std::string("secret"))->ImageCount(), 2);
  }
}

}  // namespace
