// What sets the new package (.pak) apart from the Data package: its 18-byte
// record with BSize before the picture kind, its own keys, and no trimming.
// Everything the two kinds share is tested for both in test_datapkg.cpp.
#include <gtest/gtest.h>

#include "pkg_helpers.h"

using namespace pkgfix;
using namespace pkgtest;

namespace {

// The picture kind is byte 17; BSize (bytes 13..16) is carried through a
// rebuild unread.
TEST(NewPackage, RecordLayoutSurvivesRebuild) {
  TempDir dir;
  for (uint16_t version : {0, 1}) {
    SCOPED_TRACE(version);
    Writer w(kPak, version);
    Record a = Raw(16, 3, 3, PatternRows(16, 3, 3, 1), 4, 5);
    a.bsize = 0x02020202;  // byte 13 reads as gtRealPng if taken for the kind
    w.AddImage(a);
    Record b = Png(AlphaImage(5, 4), 6, 7);
    b.bsize = 77;
    w.AddImage(b);
    w.AddImage(Raw(8, 2, 2, PatternRows(8, 2, 2)));
    const std::string path = dir.File("layout.pak");
    w.Save(path);
    {
      auto lib = Open(kPak, path);
      EXPECT_EQ(lib->GetGraphicType(0), gtDIB);
      EXPECT_EQ(lib->GetGraphicType(1), gtRealPng);
      ExpectRows(lib->GetGraphic(0).get(), 16, 3, 3, PatternRows(16, 3, 3, 1));
      lib->BeginUpdate();
      ASSERT_TRUE(lib->Delete(2, 2));
      lib->EndUpdate();
    }
    const auto file = ReadFile(path);
    const auto index = ReadIndex(kPak, file);
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0], 60);
    const Record ra = ReadInfo(kPak, file, index[0], 0);  // rebuilt without a password
    EXPECT_EQ(ra.bsize, 0x02020202u);
    EXPECT_EQ(ra.type, gtDIB);
    EXPECT_EQ(index[1], int32_t(60 + 18 + *ra.nSize));
    EXPECT_EQ(ReadInfo(kPak, file, index[1], 0).bsize, 77u);
    auto lib = Open(kPak, path);
    ExpectSameImage(lib->GetGraphic(1).get(), AlphaImage(5, 4));
  }
}

// The kinds are told apart by the extension alone: a Data package read as a
// new package deciphers to a meaningless header.
TEST(NewPackage, DataHeaderIsNotAPakHeader) {
  TempDir dir;
  Writer w(kData);
  for (int i = 0; i < 3; ++i) w.AddImage(Raw(8, 2, 2, PatternRows(8, 2, 2, i)));
  const std::string path = dir.File("data.pak");
  w.Save(path);
  const auto before = ReadFile(path);
  auto lib = MakeLib(kPak);
  lib->SetFileName(path);
  try {
    lib->Initialize();
    EXPECT_NE(lib->ImageCount(), 3);
  } catch (const SelvaneError&) {
  }
  EXPECT_EQ(ReadFile(path), before);
}

TEST(NewPackage, TrimmingChangesNothing) {
  TempDir dir;
  std::vector<uint8_t> rows(size_t(RowBytes(16, 20)) * 20, 0);
  for (int y = 5; y < 13; ++y)
    for (int x = 3; x < 11; ++x) rows[size_t(y) * RowBytes(16, 20) + 2 * x + 1] = 0xF8;
  Writer w(kPak);
  w.AddImage(Raw(16, 20, 20, rows, 1, 2));
  const std::string path = dir.File("fit.pak");
  w.Save(path);
  auto lib = Open(kPak, path);
  const auto before = ReadFile(path);
  lib->BeginUpdate();
  lib->FitBitmap(0);
  EXPECT_EQ(ReadFile(path), before);
  lib->EndUpdate();
  const ImgSize s = SizeOf(*lib, 0);
  EXPECT_EQ(s.w, 20);
  EXPECT_EQ(s.h, 20);
  EXPECT_EQ(s.px, 1);
  EXPECT_EQ(s.py, 2);
  ExpectRows(lib->GetGraphic(0).get(), 16, 20, 20, rows);
}

}  // namespace
