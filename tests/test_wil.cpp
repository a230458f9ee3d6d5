// The palette library: both layouts at every depth, the .wis variant, short
// and damaged files, refused edits and the empty pair of CreateNewFile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "fixtures_wzl.h"
#include "formats/wil.h"

namespace fs = std::filesystem;
using namespace fixtures;

namespace {

// Each test works in its own folder under the temporary directory, named by process id and test
// name, so several test processes and the tests of one process never share files; the folder is
// emptied before the test and removed after it.
class WilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() /
          ("selvane-wil-" + std::to_string(::getpid()) + "-" + info->name());
    // Clearing first removes whatever an earlier run with the same process id and test name left
    // behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // Nothing is read until Initialize, so the file name must be set first. A damaged file throws
  // from inside this helper, which is why the damaged-header cases below build the library by
  // hand: they need it after the throw.
  static std::unique_ptr<TWILImages> Open(const std::string& path) {
    auto lib = std::make_unique<TWILImages>();
    lib->SetFileName(path);
    lib->Initialize();
    return lib;
  }

  fs::path dir;
};

std::vector<uint8_t> Row(const uint8_t* p, int n) { return std::vector<uint8_t>(p, p + n); }

// Only the first TightRow() bytes of each scan line are compared, so padding the bitmap may add at
// the end of a row never counts. The ASSERTs leave this helper only, and the test goes on with its
// next image.
void ExpectPixels(const TDib* dib, const FixtureImage& s) {
  ASSERT_NE(dib, nullptr);
  ASSERT_EQ(dib->Width(), s.width);
  ASSERT_EQ(dib->Height(), s.height);
  ASSERT_EQ(dib->BitCount(), s.bits);
  const int tight = s.TightRow();
  for (int y = 0; y < s.height; ++y)
    EXPECT_EQ(Row(dib->ScanLine(y), tight), Row(s.pixels.data() + y * tight, tight)) << "row " << y;
}

// Also true for a bitmap with no pixel bytes, since all_of over an empty range holds.
bool AllZero(const TDib& dib) {
  return std::all_of(dib.Bits(), dib.Bits() + dib.BitsSize(), [](uint8_t b) { return b == 0; });
}

// Each depth is written in both layouts, with two pictures and two entries that hold none. The
// pictures must decode byte for byte with their sizes and offsets. The other two must give no
// bitmap instead of an error.
TEST_F(WilTest, BothLayoutsAtEveryDepth) {
  struct Case {
    int bits;
    bool oldLayout;
    TPixelFormat format;
  };
  const Case cases[] = {
      {8, false, pf8bit},   {8, true, pf8bit},   {16, false, pf16bit}, {16, true, pf16bit},
      {24, false, pf24bit}, {24, true, pf24bit}, {32, false, pf32bit}, {32, true, pf32bit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) +
                 (c.oldLayout ? " bits, old layout" : " bits, new layout"));
    // Widths whose rows fill whole 4-byte units, as the files store them.
    const int w = c.bits == 8 ? 8 : 4;
    // Entries 0 and 2 carry pictures. The second one's offsets are the smallest and largest signed
    // 16-bit values, so offsets must come back unchanged at both ends of that range.
    const std::vector<FixtureImage> images = {
        Picture(c.bits, w, 2, 3, -4, 1), Entry(Store::NoRecord),
        Picture(c.bits, w, 3, -32768, 32767, 2), Entry(Store::MiniClient)};
    WilOptions opt;
    opt.bits = c.bits;
    opt.oldLayout = c.oldLayout;
    WriteWil(Path("a.wil"), images, opt);
    auto lib = Open(Path("a.wil"));

    // The version tells the layouts apart: 1 for the old one, 0 for the new one.
    EXPECT_EQ(lib->Version(), c.oldLayout ? 1 : 0);
    EXPECT_EQ(lib->BitFormat(), c.format);
    EXPECT_FALSE(lib->Editing());
    ASSERT_EQ(lib->ImageCount(), 4);
    for (int i : {0, 2}) {
      auto dib = lib->GetImageBitmap(i);
      ExpectPixels(dib.get(), images[i]);
      int32_t ww, hh, px, py;
      TGraphicType t = gtNone;
      ASSERT_TRUE(lib->GetImgSize(i, ww, hh, px, py, t));
      EXPECT_EQ(ww, images[i].width);
      EXPECT_EQ(hh, images[i].height);
      EXPECT_EQ(px, images[i].px);
      EXPECT_EQ(py, images[i].py);
      EXPECT_EQ(t, gtDIB);
    }
    // Entries without picture data decode to a null bitmap rather than throwing.
    EXPECT_EQ(lib->GetImageBitmap(1), nullptr);
    EXPECT_EQ(lib->GetImageBitmap(3), nullptr);

    auto dib = lib->GetImageBitmap(0);
    // Checking the size first makes the memcmp cover the whole palette. The bitmap's colour table
    // must equal the library's palette too.
    if (c.bits == 8) {
      // The library's own palette, read at 56 or 60 by layout.
      const auto pal = FixturePalette();
      ASSERT_EQ(sizeof(TPalette), pal.size());
      EXPECT_EQ(std::memcmp(lib->Palette().data(), pal.data(), pal.size()), 0);
      EXPECT_EQ(std::memcmp(dib->ColorTable().data(), pal.data(), pal.size()), 0);
    }
    // 16-bit bitmaps carry the 5-6-5 masks: five red bits at the top, six green bits, and five
    // blue bits at the bottom.
    if (c.bits == 16) {
      EXPECT_EQ(dib->RedMask(), 0xF800u);
      EXPECT_EQ(dib->GreenMask(), 0x07E0u);
      EXPECT_EQ(dib->BlueMask(), 0x001Fu);
    }
  }
}

// In each case the image count follows the data file's header, whatever the index holds, and an
// image without an index entry gives no bitmap. Traced: a header of 5 over three entries gives 5
// images, of which 3 and 4 give null. An index cut to one entry leaves images 1 and 2 undecodable.
TEST_F(WilTest, IndexLengthAndImageCountAreIndependent) {
  const std::vector<FixtureImage> images = {Picture(8, 4, 1, 0, 0, 1), Picture(8, 4, 1, 0, 0, 2),
                                            Picture(8, 4, 1, 0, 0, 3)};
  struct Case {
    const char* what;
    std::optional<int32_t> headerCount;
    std::optional<size_t> indexEntries;
    bool writeIndex;
    int32_t count;
    std::vector<bool> decodes;
  };
  const Case cases[] = {
      {"more index entries than images", 2, {}, true, 2, {true, true}},
      {"fewer index entries than images", 5, {}, true, 5, {true, true, true, false, false}},
      {"index file cut short", {}, 1, true, 3, {true, false, false}},
      {"no index file", {}, {}, false, 3, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder, so an index written by an earlier case cannot be
    // found by a case that writes none.
    fs::remove_all(dir);
    fs::create_directories(dir);
    WilOptions opt;
    opt.headerCount = c.headerCount;
    opt.indexEntries = c.indexEntries;
    opt.writeIndex = c.writeIndex;
    opt.indexExt = ".WIX";  // found without regard to letter case
    WriteWil(Path("c.wil"), images, opt);
    auto lib = Open(Path("c.wil"));
    ASSERT_EQ(lib->ImageCount(), c.count);
    for (int32_t i = 0; i < c.count; ++i) {
      auto dib = lib->GetImageBitmap(i);
      EXPECT_EQ(dib != nullptr, c.decodes[i]) << i;
      if (dib) ExpectPixels(dib.get(), images[i]);
    }
  }
}

// A .wis file opens as 300000 image slots with an empty index list. None of them decodes, yet
// GetImgSize succeeds for the first, second and last slot and reports width 0.
TEST_F(WilTest, WisOpensAs300000EmptyImages) {
  WilOptions opt;
  opt.writeIndex = false;
  WriteWil(Path("v.wis"), {Picture(8, 4, 1)}, opt);
  auto lib = Open(Path("v.wis"));
  EXPECT_EQ(lib->ImageCount(), 300000);
  EXPECT_EQ(lib->BitFormat(), pf8bit);
  EXPECT_TRUE(lib->IndexList().empty());
  for (int i : {0, 1, 299999}) {
    EXPECT_EQ(lib->GetImageBitmap(i), nullptr);
    // Starting at 9 shows that GetImgSize writes the width rather than leaving it.
    int32_t w = 9, h = 9;
    EXPECT_TRUE(lib->GetImgSize(i, w, h));
    EXPECT_EQ(w, 0);
  }
  const auto pal = FixturePalette();  // read from 60, as in the new layout
  EXPECT_EQ(std::memcmp(lib->Palette().data(), pal.data(), pal.size()), 0);
}

// Losing one byte of pixels makes decoding throw, while the record still gives its size. In the
// cases below, an unknown colour count decodes to an all-black picture of the right size and
// offset. A cut deep into the pixels reports no picture and a zero size and offset.
TEST_F(WilTest, UnreadablePixelsGiveBlackPicturesOrDamagedImages) {
  struct Case {
    const char* what;
    std::optional<int32_t> colorCount;
    int64_t cut;  // bytes cut off the end of the data file
    bool picture;
    TPixelFormat format;
  };
  // The second cut is 29 bytes, three fewer than the 32 pixel bytes of a 4 x 4 picture at 16 bits.
  const Case cases[] = {
      {"unknown colour count", 1000, 0, true, pfDevice},
      // Pixels cut short: a damaged image (checked below), not a black one.
      {"record within 12 bytes of the end", {}, 4 * 4 * 2 - 3, false, pf16bit},
  };
  {
    WilOptions opt;
    opt.bits = 16;
    WriteWil(Path("k.wil"), {Picture(16, 4, 4, 6, 7, 1)}, opt);
    // One byte cut off the end of the data file.
    fs::resize_file(Path("k.wil"), fs::file_size(Path("k.wil")) - 1);
    auto lib = Open(Path("k.wil"));
    EXPECT_THROW(lib->GetImageBitmap(0), SelvaneError);
    int32_t w, h, px, py;
    ASSERT_TRUE(lib->GetImgSize(0, w, h, px, py));
    EXPECT_EQ(w, 4);  // the record still tells what it was
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WilOptions opt;
    opt.bits = 16;
    opt.colorCount = c.colorCount;
    WriteWil(Path("k.wil"), {Picture(16, 4, 4, 6, 7, 1)}, opt);
    fs::resize_file(Path("k.wil"), fs::file_size(Path("k.wil")) - c.cut);
    auto lib = Open(Path("k.wil"));
    EXPECT_EQ(lib->BitFormat(), c.format);
    auto dib = lib->GetImageBitmap(0);
    int32_t w, h, px, py;
    ASSERT_TRUE(lib->GetImgSize(0, w, h, px, py));
    if (c.picture) {
      ASSERT_NE(dib, nullptr);
      EXPECT_EQ(dib->Width(), 4);
      EXPECT_EQ(dib->Height(), 4);
      EXPECT_TRUE(AllZero(*dib));
      EXPECT_EQ(px, 6);
    } else {
      EXPECT_EQ(dib, nullptr);
      EXPECT_EQ(w, 0);
      EXPECT_EQ(px, 0);
    }
  }
}

// Every edit call between BeginUpdate and EndUpdate must report failure. SetPos returns nothing,
// so its refusal shows only in the index list and the data file's bytes, which are compared with
// the ones taken before.
TEST_F(WilTest, EveryEditIsRefused) {
  WriteWil(Path("r.wil"), {Picture(8, 4, 1), Picture(8, 4, 1)});
  auto lib = Open(Path("r.wil"));
  const auto index = lib->IndexList();
  const auto bytes = ReadFile(Path("r.wil"));
  TDib pic(8, 4, 1);
  lib->BeginUpdate();
  EXPECT_FALSE(lib->Add(&pic, 0, 0, gtDIB));
  EXPECT_FALSE(lib->Insert(0, &pic, 0, 0, gtDIB));
  EXPECT_FALSE(lib->Replace(0, &pic, 0, 0, gtDIB));
  EXPECT_FALSE(lib->Delete(0, 1));
  EXPECT_FALSE(lib->Fill(0, 1));
  EXPECT_FALSE(lib->FillMiniClient(0, 1));
  lib->SetPos(0, 9, 9);
  lib->EndUpdate();
  EXPECT_EQ(lib->IndexList(), index);
  EXPECT_EQ(ReadFile(Path("r.wil")), bytes);
}

// CreateNewFile writes a 52-byte index file and an empty data file. Offset 44 is the field that
// the damaged-header cases below call the count.
TEST_F(WilTest, CreateNewFileWritesAnEmptyPair) {
  TWILImages::CreateNewFile(Path("new.wil"), "");
  const auto index = ReadFile(Path("new.wix"));
  ASSERT_EQ(index.size(), 52u);
  // "Kolvan资源文件" in GBK behind its length byte.
  const std::vector<uint8_t> title = {14,   'K',  'o',  'l',  'v',  'a',  'n', 0xd7,
                                      0xca, 0xd4, 0xb4, 0xce, 0xc4, 0xbc, 0xfe};
  // Fifteen bytes: the length byte 14 and the fourteen bytes it counts.
  EXPECT_EQ(std::vector<uint8_t>(index.begin(), index.begin() + 15), title);
  EXPECT_EQ(ReadI32(index, 44), 0);
  EXPECT_EQ(ReadI32(index, 48), 0);
  EXPECT_EQ(fs::file_size(Path("new.wil")), 0u);

  // The empty data file has no header: opening it is a clear error.
  TWILImages lib;
  lib.SetFileName(Path("new.wil"));
  try {
    lib.Initialize();
    ADD_FAILURE() << "opened";
  } catch (const SelvaneError& e) {
    EXPECT_NE(std::string(e.what()).find(Path("new.wil")), std::string::npos) << e.what();
  }
}

// Each case damages one of the two files. Initialize must throw a SelvaneError whose message names
// that file rather than its partner, and the library must be left with no images.
TEST_F(WilTest, DamagedHeadersFailToOpenNamingTheFile) {
  struct Case {
    const char* what;
    bool indexFile;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Writes v little-endian at offset at: byte i takes bits 8i to 8i+7, so -2 becomes FE FF FF FF.
  const auto setI32 = [](std::vector<uint8_t>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
      b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  };
  const Case cases[] = {
      {"data file shorter than its header", false, [](auto& b) { b.resize(50); }},
      {"negative image count", false, [&](auto& b) { setI32(b, 44, -2); }},
      {"image count too large", false, [&](auto& b) { setI32(b, 44, 16777217); }},
      {"index file shorter than its header", true, [](auto& b) { b.resize(51); }},
      {"negative index count", true, [&](auto& b) { setI32(b, 44, -1); }},
      {"index count too large", true, [&](auto& b) { setI32(b, 44, 0x40000000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWil(Path("d.wil"), {Picture(8, 4, 1)});
    // The index file shares the data file's name with the .wix extension; when it is the damaged
    // one, the message must name it.
    const std::string damaged = Path(c.indexFile ? "d.wix" : "d.wil");
    auto bytes = ReadFile(damaged);
    c.damage(bytes);
    WriteFile(damaged, bytes);
    TWILImages lib;
    lib.SetFileName(Path("d.wil"));
    try {
      lib.Initialize();
      ADD_FAILURE() << "opened";
    } catch (const SelvaneError& e) {
      EXPECT_NE(std::string(e.what()).find(damaged), std::string::npos) << e.what();
    }
    // A failed open leaves no image count behind.
    EXPECT_EQ(lib.ImageCount(), 0);
  }
}

}  // namespace
