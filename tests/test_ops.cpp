// The editor's commands without widgets: text rules, placement files, the
// batch import's placement logic (against a recording library), and export,
// import, delete, offsets, trimming, conversion and verification on real
// libraries of every kind.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <filesystem>
#include <set>
#include <tuple>

#include "core/picfile.h"
#include "fixtures_wzl.h"
#include "formats/datapkg.h"
#include "ops/ops.h"
#include "ops_fixtures.h"

using namespace opsfix;

// ================================================================ text rules

TEST(TextRules, IntegerReading) {
  // Each case gives a text, whether TryStrToInt accepts it and the value it must yield. Leading
  // blanks are taken ("   7") but trailing ones are not ("7 "). "$" and "0x" or "0X" mark hex, and
  // a sign may come before "$". Values must fit 32 bits: "$FFFFFFFF" reads as -1, its 32-bit
  // pattern, while nine hex digits ("$100000000") and decimals one past either int32 limit are
  // refused.
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"12", true, 12},
      {"-34", true, -34},
      {"+5", true, 5},
      {"   7", true, 7},
      {"7 ", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"abc", false, 0},
      {"1a", false, 0},
      {"$1F", true, 31},
      {"0x10", true, 16},
      {"0X1f", true, 31},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"0x", false, 0},
      {"$", false, 0},
      {"2147483647", true, INT32_MAX},
      {"2147483648", false, 0},
      {"-2147483648", true, INT32_MIN},
      {"-2147483649", false, 0},
      {"$100000000", false, 0},
      {"--1", false, 0},
  };
  for (const Case& c : cases) {
    // Seeded with a value no case expects, so a reported success that never writes v shows up.
    // After a refused text v is not checked, so what TryStrToInt leaves there is not pinned down.
    int32_t v = 12345;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(v, c.value) << "'" << c.text << "'";
    }
    // The one-argument StrToIntDef must agree with TryStrToInt on accepted texts and give 0 for
    // each refused one. For example "-34" gives -34, while "2147483648" and "--1" give 0.
    EXPECT_EQ(StrToIntDef(c.text), c.ok ? c.value : 0) << "'" << c.text << "'";
  }
  // 4294967297 is 2^32 + 1, one of the texts the 32-bit reader must refuse; the 64-bit reader has
  // to keep it whole.
  int64_t big = 0;
  EXPECT_TRUE(TryStrToInt64("4294967297", big));
  EXPECT_EQ(big, 4294967297LL);
}

// GetValidStr3 returns what follows the token and writes the token into dest. Separators before
// the token are skipped (",,a,b" gives "a", rest "b"), but only one is taken after it ("a,,b"
// leaves ",b"). A text of separators only, or an empty text, gives an empty token and an empty
// rest.
TEST(TextRules, TokenSplitter) {
  struct Case {
    std::string text, dest, rest;
  } cases[] = {
      {"10,-20", "10", "-20"}, {",,a,b", "a", "b"}, {"a,,b", "a", ",b"},
      {"abc", "abc", ""},      {",,,", "", ""},     {"", "", ""},
  };
  for (const Case& c : cases) {
    // Starts as "junk" so every case, including those that expect an empty token, proves dest is
    // overwritten.
    std::string dest = "junk";
    EXPECT_EQ(GetValidStr3(c.text, dest, ","), c.rest) << c.text;
    EXPECT_EQ(dest, c.dest) << c.text;
  }
  std::string dest;
  // Length boundary: a run of 262143 characters with no separator comes back as an empty token,
  // while one character fewer is kept whole in dest. Both leave nothing behind.
  EXPECT_EQ(GetValidStr3(std::string(262143, 'a'), dest, ","), "");
  EXPECT_EQ(dest, "");
  EXPECT_EQ(GetValidStr3(std::string(262142, 'a'), dest, ","), "");
  EXPECT_EQ(dest.size(), 262142u);
}

// ParseCommonOffset reads "x,y" into a point. A part it cannot read counts as 0: "x,4" gives
// (0,4), and "$10" is refused here although TryStrToInt takes it. "0x10" is read, a third part is
// ignored, and blanks around the whole text are dropped. "4294967297,1" gives (1,1): 2^32 + 1
// keeps only its low 32 bits, which is 1.
TEST(TextRules, CommonOffset) {
  struct Case {
    const char* text;
    TPoint want;
  } cases[] = {
      {"10,-20", {10, -20}},    {",5", {5, 0}},  {"5,,7", {5, 7}},     {"3 , 4", {0, 0}},
      {"  8,9 \t", {8, 9}},     {"x,4", {0, 4}}, {"+3,0x10", {3, 16}}, {"$10,1", {0, 1}},
      {"4294967297,1", {1, 1}}, {"", {0, 0}},    {"0,0", {0, 0}},      {"-1,-2,-3", {-1, -2}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCommonOffset(c.text), c.want) << "'" << c.text << "'";
}

TEST(TextRules, ExportNames) {
  // Names are the index padded to five digits with an upper-case extension picked by the PNG flag.
  // 123456 needs six digits and keeps all of them.
  EXPECT_EQ(ExportName(0, false), "00000.BMP");
  EXPECT_EQ(ExportName(12, false), "00012.BMP");
  EXPECT_EQ(ExportName(42, true), "00042.PNG");
  EXPECT_EQ(ExportName(123456, false), "123456.BMP");
  // The export folder is the trimmed target folder, then the library's file name without its
  // extension, then a slash. The result is the same whether or not the target already ends in a
  // slash.
  EXPECT_EQ(ExportFolderFor(" /out/ ", "/libs/hero.Data"), "/out/hero/");
  EXPECT_EQ(ExportFolderFor("/out", "/libs/hero.wzl"), "/out/hero/");
}

// ================================================================ placement files

TEST(Placement, ParseText) {
  // lines is what ParsePlacementText returns, the number of lines it read. Reading stops after
  // three lines ("\r\n6\r\n2\r\n9\r\n" counts 3). An empty or unreadable line still counts but
  // yields 0 ("5 " gives x 0). CRLF, LF and CR all end a line, and a UTF-8 mark is skipped. UTF-16
  // text is decoded in either byte order by its mark. A full-width digit is no digit, so that line
  // reads as 0.
  struct Case {
    std::string text;
    int lines;
    int32_t x, y, kind;
  } cases[] = {
      {"12\r\n-34\r\n1\r\n", 3, 12, -34, 1},
      {"\xEF\xBB\xBF"
       "12\r\n-34\r\n1\r\n",
       3, 12, -34, 1},
      {"12\n-34\n1", 3, 12, -34, 1},
      {"12\r-34\r1\r", 3, 12, -34, 1},
      {"5", 1, 5, 0, 0},
      {"5\r\n6\r\n", 2, 5, 6, 0},
      {"5 \r\n6\r\n", 2, 0, 6, 0},
      {"\r\n6\r\n2\r\n9\r\n", 3, 0, 6, 2},
      {"$10\r\n0x20\r\n258\r\n", 3, 16, 32, 258},
      {"", 0, 0, 0, 0},
      // UTF-16 text, as an editor may save it, announced by its mark.
      {std::string("\xFF\xFE"
                   "1\0"
                   "2\0\r\0\n\0-\0"
                   "3\0\r\0\n\0"
                   "1\0",
                   20),
       3, 12, -3, 1},
      {std::string("\xFE\xFF\0"
                   "7\0\n\0"
                   "8",
                   8),
       2, 7, 8, 0},
      {std::string("\xFF\xFE\x11\xFF\n\0"
                   "4\0",
                   8),
       2, 0, 4, 0},  // full-width digit
      {"\xFF\xFE", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // All three start at 99, so each case shows x and y rewritten, to 0 where no line supplies
    // them (an empty text gives 0,0). kind is checked only when three lines were read.
    int32_t x = 99, y = 99, kind = 99;
    EXPECT_EQ(ParsePlacementText(c.text, x, y, kind), c.lines) << c.text;
    EXPECT_EQ(x, c.x) << c.text;
    EXPECT_EQ(y, c.y) << c.text;
    if (c.lines >= 3) {
      EXPECT_EQ(kind, c.kind) << c.text;
    }
  }
}

TEST(Placement, LookupPrecedenceAndKind) {
  TempDir tmp;
  const std::string pics = tmp.Sub("pics");
  // Two placement files exist for 00012. The name with its extension plus ".txt" must win over the
  // name with ".txt" in place of the extension, so the result is 12,-34 and not 1,1.
  WriteText(pics + "/Placements/00012.bmp.txt", "12\r\n-34\r\n1\r\n");
  WriteText(pics + "/Placements/00012.txt", "1\r\n1\r\n0\r\n");
  WriteText(pics + "/Placements/00013.txt", "7\r\n8\r\n");
  WriteText(pics + "/Placements/00014.png.txt", "3\r\n4\r\n1\r\n");
  WriteText(pics + "/Placements/00015.bmp.txt", "3\r\n4\r\n258\r\n");

  // Seeded with values no file holds, so each lookup proves what it overwrites.
  TPoint pt{5, 5};
  TGraphicType kind = gtDIB;
  EXPECT_TRUE(GetPoint(pics + "/00012.bmp", pt, kind));  // the whole name wins
  EXPECT_EQ(pt, (TPoint{12, -34}));
  EXPECT_EQ(kind, gtPng);

  kind = gtPng;
  EXPECT_TRUE(GetPoint(pics + "/00013.bmp", pt, kind));  // extension replaced
  EXPECT_EQ(pt, (TPoint{7, 8}));
  EXPECT_EQ(kind, gtPng);  // two lines: kind unchanged

  kind = gtRealPng;
  EXPECT_TRUE(GetPoint(pics + "/00014.png", pt, kind));
  EXPECT_EQ(pt, (TPoint{3, 4}));
  EXPECT_EQ(kind, gtRealPng);  // line 3 is not applied to a real PNG

  kind = gtDIB;
  EXPECT_TRUE(GetPoint(pics + "/00015.bmp", pt, kind));
  // 258 is 0x102; keeping its low byte leaves 2.
  EXPECT_EQ(static_cast<int>(kind), 2);  // low 8 bits of 258

  pt = {9, 9};
  kind = gtPng;
  // With no placement file the lookup fails, the point is reset to 0,0 and the kind is left as it
  // was.
  EXPECT_FALSE(GetPoint(pics + "/00099.bmp", pt, kind));
  EXPECT_EQ(pt, (TPoint{0, 0}));
  EXPECT_EQ(kind, gtPng);

  // A folder whose name came in another letter case is found all the same.
  const std::string other = tmp.Sub("other");
  // Both the folder ("placements") and the file name ("1.BMP.txt") differ in case from what
  // GetPoint is asked for.
  WriteText(other + "/placements/1.BMP.txt", "-1\r\n-2\r\n0\r\n");
  EXPECT_TRUE(GetPoint(other + "/1.BMP", pt, kind));
  EXPECT_EQ(pt, (TPoint{-1, -2}));
  // So are placement files in another case; one lookup serves a folder.
  WriteText(other + "/placements/2.BMP.TXT", "5\r\n6\r\n");
  WriteText(other + "/placements/3.txt", "7\r\n8\r\n");
  // One TPlacementLookup serves several pictures. Each name is matched to the folder's files
  // regardless of case: "2.bmp" finds "2.BMP.TXT", and "3.Png" falls back to "3.txt". A picture in
  // another folder is still answered, so the lookup is not bound to the first folder it read.
  TPlacementLookup lookup;
  EXPECT_TRUE(lookup.Get(other + "/2.bmp", pt, kind));
  EXPECT_EQ(pt, (TPoint{5, 6}));
  EXPECT_TRUE(lookup.Get(other + "/3.Png", pt, kind));
  EXPECT_EQ(pt, (TPoint{7, 8}));
  EXPECT_FALSE(lookup.Get(other + "/4.bmp", pt, kind));
  EXPECT_TRUE(lookup.Get(pics + "/00013.bmp", pt, kind));  // another folder
  EXPECT_EQ(pt, (TPoint{7, 8}));
}

TEST(Placement, WritesExactBytes) {
  TempDir tmp;
  const std::string pic = tmp / "00012.BMP";
  // SetPoint writes x, y and a kind code as decimal lines, each ending in CRLF, into
  // Placements/<picture name>.txt. gtPng writes 1.
  SetPoint(pic, {-12, 7}, gtPng);
  const auto bytes = ReadBytes(tmp / "Placements/00012.BMP.txt");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "-12\r\n7\r\n1\r\n");
  SetPoint(pic, {0, 32767}, gtRealPng);  // replaces the file
  const auto again = ReadBytes(tmp / "Placements/00012.BMP.txt");
  // The second call replaces the file rather than appending to it, and gtRealPng writes 2.
  EXPECT_EQ(std::string(again.begin(), again.end()), "0\r\n32767\r\n2\r\n");
  // The writer and the reader agree.
  TPoint pt;
  // Reading it back with a starting kind of gtDIB yields gtRealPng from the 2, so writer and
  // reader use the same codes.
  TGraphicType kind = gtDIB;
  EXPECT_TRUE(GetPoint(pic, pt, kind));
  EXPECT_EQ(pt, (TPoint{0, 32767}));
  EXPECT_EQ(kind, gtRealPng);
}

// ================================================================ folder listing

TEST(FolderListing, FiltersAndNumericOrder) {
  TempDir tmp;
  // Seven files mix letter cases and extensions. Only .bmp and .png in any case may be listed, and
  // "a.bmp" qualifies though its name holds no number.
  for (const char* name : {"10.bmp", "2.png", "1.BMP", "a.bmp", "3.txt", "0004.PnG", "x.jpg"})
    WriteText(tmp / name, "x");
  std::filesystem::create_directories(tmp / "5.bmp");  // a folder is skipped
  WriteText(tmp / "sub/6.bmp", "x");                   // not descended into
  std::vector<std::string> files;
  int ticks = 0;
  // The tick count is the seven files, the folder "5.bmp" and the subfolder "sub". Entries that
  // are skipped are still ticked.
  EXPECT_TRUE(DoSearchFile(tmp.Path() + "/", files, [&ticks] { ++ticks; }));
  EXPECT_EQ(ticks, 9);  // one per directory entry
  // Ordering is by the number in the name, not by text: "0004" sits as 4 between 2 and 10, and
  // plain text order would put "10" before "2". A name with no number goes first.
  QuickFileNameSort(files);
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.substr(tmp.Path().size() + 1));
  EXPECT_EQ(names, (std::vector<std::string>{"a.bmp", "1.BMP", "2.png", "0004.PnG", "10.bmp"}));
}

// ClampDeleteRange clamps s and e in place for a library of n images. Every case fits this order:
// end capped at n-1, start raised to 0, then a start past the end set to the end. For example,
// -3..-1 with n 10 keeps end -1, raises start to 0, then drops it to -1. With n 0 both become -1.
TEST(DeleteRange, ClampingOrder) {
  struct Case {
    int32_t n, s, e, ws, we;
  } cases[] = {
      {10, -5, 3, 0, 3},  {10, 2, 20, 2, 9},    {10, 7, 4, 4, 4},
      {10, 12, 15, 9, 9}, {10, -3, -1, -1, -1}, {0, 0, 0, -1, -1},
  };
  for (const Case& c : cases) {
    int32_t s = c.s, e = c.e;
    ClampDeleteRange(c.n, s, e);
    EXPECT_EQ(s, c.ws) << c.n << " " << c.s << " " << c.e;
    EXPECT_EQ(e, c.we) << c.n << " " << c.s << " " << c.e;
  }
}

// ================================================================ import logic

namespace {

// A library that records what the import hands it.
class RecordingLib : public TWMImages {
 public:
  // One handed-over call. index is -1 for Add. picture is false when the graphic is null or empty,
  // and w, h and topLeft then stay 0 unless a non-empty graphic filled them.
  struct Call {
    char op;  // 'A', 'I', 'R'
    int32_t index;
    bool picture;
    int w, h;
    uint32_t topLeft;  // colour of the top-left pixel as handed over
    int32_t x, y;
    TGraphicType kind;
  };
  // Gives the import the state it reads without any file behind it: n index entries, all 0, a file
  // name with a .Data extension, and the validation flag. The flag lets a case stand for a library
  // whose password check failed.
  explicit RecordingLib(int32_t n, bool validated = true) {
    FImageCount = n;
    m_IndexList.assign(static_cast<size_t>(n), 0);
    FValidated = validated;
    FFileName = "recording.Data";
  }
  // Counting brackets lets the tests check that the import opens at most one and closes each one
  // it opens, even on errors.
  void BeginUpdate() override { ++begins; }
  void EndUpdate() override { ++ends; }
  // Add, Insert and Replace only record their arguments; nothing is stored, so the recorded list
  // is all a test can see.
  bool Add(TGraphic* g, int32_t x, int32_t y, TGraphicType k) override {
    return Record('A', -1, g, x, y, k);
  }
  bool Insert(int32_t i, TGraphic* g, int32_t x, int32_t y, TGraphicType k) override {
    return Record('I', i, g, x, y, k);
  }
  bool Replace(int32_t i, TGraphic* g, int32_t x, int32_t y, TGraphicType k) override {
    return Record('R', i, g, x, y, k);
  }
  // Compact trace of the calls: the op letter, the index unless it is -1, then "p" for a picture
  // or "e" for an empty entry, then a space. For example Insert at 2 with a picture gives "I2p ",
  // and an Add of nothing gives "Ae ".
  std::string Ops() const {
    std::string s;
    for (const Call& c : calls) {
      s += c.op;
      if (c.index >= 0) s += std::to_string(c.index);
      s += c.picture ? "p " : "e ";
    }
    return s;
  }

  std::vector<Call> calls;
  int begins = 0, ends = 0;
  // Compared with the number of calls already recorded, so 1 lets the first call through and
  // throws on the second. accept is what every recorded call returns.
  int throwAt = -1;  // call number that fails
  bool accept = true;

 private:
  bool Record(char op, int32_t i, TGraphic* g, int32_t x, int32_t y, TGraphicType k) {
    // Throws before anything is recorded, so a failing call never appears in calls.
    if (static_cast<int>(calls.size()) == throwAt) throw SelvaneError("write failed");
    Call c{op, i, g && !g->Empty(), 0, 0, 0, x, y, k};
    if (g) {
      c.w = g->Width();
      c.h = g->Height();
      // A Qt pixel carries alpha in its top byte; the mask keeps only RGB so colours can be
      // compared with PatternColour.
      if (!g->Empty()) c.topLeft = g->ToQImage().pixel(0, 0) & 0xFFFFFF;
    }
    calls.push_back(c);
    return accept;
  }
};

// A folder of numbered BMP files 1..n (4 x 3, distinct pixels).
std::string PictureFolder(const TempDir& tmp, int n, const std::string& name = "pics") {
  // Files 1.bmp to n.bmp, each 4 x 3 with the pattern seeded by its number, so each picture can be
  // traced back to its file.
  const std::string dir = tmp.Sub(name);
  for (int i = 1; i <= n; ++i)
    PatternImage(4, 3, static_cast<unsigned>(i))
        .save(QString::fromStdString(dir + "/" + std::to_string(i) + ".bmp"), "BMP");
  return dir;
}

}  // namespace

TEST(ImportLogic, PlacementOfEveryMode) {
  // n is the starting image count, s..e the requested range and files the number of BMP files in
  // the folder. want is the recorded trace. Traces: replacing with 6 images and 3 files from 5
  // stops at the last index, 5, after one call. Empties (t_SM) are counted from the range, so with
  // n 2 the start 3 clamps to 1 and 1..5 gives five. t_PT hands over offsets only, so every call
  // reads "e".
  struct Case {
    const char* what;
    int32_t n;
    TLoadBitmapType load;
    TAddBitmapType add;
    int32_t s, e;
    int files;
    std::string want;
  } cases[] = {
      {"replace clamps the count", 6, t_BMP, t_Replace, 5, 5, 3, "R5p "},
      {"insert runs from the start", 6, t_BMP, t_Insert, 2, 5, 3, "I2p I3p I4p "},
      {"append ignores the range", 6, t_BMP, t_Add, 2, 3, 2, "Ap Ap "},
      {"empty library inserts from 0", 0, t_BMP, t_Insert, 0, -1, 2, "I0p I1p "},
      {"empty library replaces nothing", 0, t_BMP, t_Replace, 0, -1, 2, ""},
      {"negative start inserts from 0", 6, t_BMP, t_Insert, -4, 5, 1, "I0p "},
      {"end below start moves the start", 6, t_BMP, t_Insert, 4, 1, 1, "I1p "},
      {"start past the end clamps", 6, t_BMP, t_Replace, 9, 9, 2, "R5p "},
      {"empties appended", 4, t_SM, t_Add, 3, 5, 0, "Ae Ae Ae "},
      {"empties: start clamps to 1", 2, t_SM, t_Add, 3, 5, 0, "Ae Ae Ae Ae Ae "},
      {"empties inserted", 6, t_SM, t_Insert, 2, 3, 0, "I2e I3e "},
      {"empties replace up to the last", 4, t_SM, t_Replace, 2, 9, 0, "R2e R3e "},
      {"empties into an empty library", 0, t_SM, t_Replace, 0, 3, 0, ""},
      {"empties appended to an empty library", 0, t_SM, t_Add, 0, 1, 0, "Ae Ae "},
      {"offsets only", 6, t_PT, t_Replace, 1, 5, 2, "R1e R2e "},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    RecordingLib lib(c.n);
    TImportOptions o;
    o.LoadType = c.load;
    o.AddType = c.add;
    o.StartIndex = c.s;
    o.EndIndex = c.e;
    // Empties need no pictures, so the t_SM cases get no folder.
    o.Folder = c.load == t_SM ? "" : PictureFolder(tmp, c.files);
    const TImportResult r = ImportImages(lib, o);
    EXPECT_EQ(lib.Ops(), c.want) << c.what;
    EXPECT_EQ(r.Message, opsmsg::kImportOk) << c.what;
    // Balanced brackets, at most one per import. A case that changes nothing may open none.
    EXPECT_EQ(lib.begins, lib.ends) << c.what;
    EXPECT_LE(lib.begins, 1) << c.what;
  }
}

TEST(ImportLogic, EmptiesEveryNPictures) {
  TempDir tmp;
  // Three images and five pictures, appended by default. After every second picture one empty
  // follows: p p e p p e p. No empty follows the fifth picture, so two are inserted.
  RecordingLib lib(3);
  TImportOptions o;
  o.Folder = PictureFolder(tmp, 5);
  o.InsertEmpty = true;
  o.SkipNum = 2;
  o.AddNum = 1;
  const TImportResult r = ImportImages(lib, o);
  EXPECT_EQ(lib.Ops(), "Ap Ap Ae Ap Ap Ae Ap ");
  EXPECT_EQ(r.EmptiesInserted, 2);
  EXPECT_EQ(lib.begins, 1);
  EXPECT_EQ(lib.ends, 1);
  // The pictures arrive in file order: the colour of each file's bottom-left
  // pixel is the handed picture's top-left one (rows mirrored).
  std::vector<uint32_t> seen;
  for (const auto& c : lib.calls)
    if (c.picture) seen.push_back(c.topLeft);
  ASSERT_EQ(seen.size(), 5u);
  // File i+1 must arrive i-th. Row 2 is the bottom row of a 4 x 3 picture.
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(seen[i], PatternColour(0, 2, i + 1) & 0xFFFFFF) << i;

  // Not in insert mode, and not with a zero count.
  const std::tuple<TAddBitmapType, int, int> others[] = {
      {t_Insert, 2, 1}, {t_Add, 0, 1}, {t_Add, 2, 0}};
  for (auto [add, skip, num] : others) {
    RecordingLib other(3);
    o.AddType = add;
    o.SkipNum = skip;
    o.AddNum = num;
    ImportImages(other, o);
    EXPECT_EQ(other.calls.size(), 5u);
  }
}

TEST(ImportLogic, OffsetsKindsAndPictures) {
  TempDir tmp;
  const std::string dir = tmp.Sub("pics");
  // 1: BMP with a placement file; 2: PNG whose line 3 is ignored; 3: a 1x1
  // BMP; 4: a file that is no picture; 5: BMP whose placement file claims
  // a real PNG.
  PatternImage(4, 3, 1).save(QString::fromStdString(dir + "/1.bmp"), "BMP");
  PatternImage(4, 3, 2).save(QString::fromStdString(dir + "/2.png"), "PNG");
  PatternImage(1, 1, 3).save(QString::fromStdString(dir + "/3.bmp"), "BMP");
  WriteText(dir + "/4.bmp", "not a picture");
  PatternImage(4, 3, 5).save(QString::fromStdString(dir + "/5.bmp"), "BMP");
  WriteText(dir + "/Placements/1.bmp.txt", "12\r\n-34\r\n1\r\n");
  WriteText(dir + "/Placements/2.png.txt", "5\r\n6\r\n1\r\n");
  WriteText(dir + "/Placements/3.bmp.txt", "7\r\n8\r\n0\r\n");
  WriteText(dir + "/Placements/4.txt", "9\r\n10\r\n1\r\n");
  WriteText(dir + "/Placements/5.bmp.txt", "1\r\n2\r\n2\r\n");

  struct Case {
    const char* what;
    TLoadBitmapType load;
    bool placement;
    const char* common;
    bool empty1x1;
    // per file: picture handed, x, y, kind
    std::vector<std::tuple<bool, int, int, TGraphicType>> want;
  } cases[] = {
      {"placement files",
       t_BMP,
       true,
       "0,0",
       true,
       {{true, 12, -34, gtPng},
        {true, 5, 6, gtRealPng},
        {false, 7, 8, gtDIB},
        {false, 9, 10, gtPng},
        {true, 1, 2, gtDIB}}},
      {"1x1 kept",
       t_BMP,
       true,
       "0,0",
       false,
       {{true, 12, -34, gtPng},
        {true, 5, 6, gtRealPng},
        {true, 7, 8, gtDIB},
        {false, 9, 10, gtPng},
        {true, 1, 2, gtDIB}}},
      {"same offset",
       t_BMP,
       false,
       " 10,-20 ",
       false,
       {{true, 10, -20, gtDIB},
        {true, 10, -20, gtRealPng},
        {true, 10, -20, gtDIB},
        {false, 10, -20, gtDIB},
        {true, 10, -20, gtDIB}}},
      {"pictures only",
       t_BM,
       true,
       "3,3",
       false,
       {{true, 0, 0, gtDIB},
        {true, 0, 0, gtRealPng},
        {true, 0, 0, gtDIB},
        {false, 0, 0, gtDIB},
        {true, 0, 0, gtDIB}}},
      {"offsets only",
       t_PT,
       true,
       "0,0",
       false,
       {{false, 12, -34, gtPng},
        {false, 5, 6, gtPng},
        {false, 7, 8, gtDIB},
        {false, 9, 10, gtPng},
        {false, 1, 2, static_cast<TGraphicType>(2)}}},
  };
  for (const Case& c : cases) {
    RecordingLib lib(10);
    TImportOptions o;
    o.Folder = dir;
    o.LoadType = c.load;
    o.PlacementFiles = c.placement;
    o.CommonOffset = c.common;
    o.Empty1x1 = c.empty1x1;
    const TImportResult r = ImportImages(lib, o);
    // One call per file in every mode, so an unreadable file does not shift the indices of the
    // files after it.
    ASSERT_EQ(lib.calls.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < c.want.size(); ++i) {
      const auto& [pic, x, y, kind] = c.want[i];
      EXPECT_EQ(lib.calls[i].picture, pic) << c.what << " file " << i + 1;
      EXPECT_EQ(lib.calls[i].x, x) << c.what << " file " << i + 1;
      EXPECT_EQ(lib.calls[i].y, y) << c.what << " file " << i + 1;
      EXPECT_EQ(lib.calls[i].kind, kind) << c.what << " file " << i + 1;
    }
    // Offsets-only imports read no pictures, so the one unreadable file is counted only in the
    // other modes.
    if (c.load != t_PT) {
      EXPECT_EQ(r.Unreadable, 1) << c.what;
    }
  }
  // A PNG picture goes over as it is; a bitmap upside down.
  RecordingLib lib(10);
  TImportOptions o;
  o.Folder = dir;
  ImportImages(lib, o);
  // In a 4 x 3 picture the bitmap's handed top-left is the file's row 2, while the PNG's is its
  // row 0.
  EXPECT_EQ(lib.calls[0].topLeft, PatternColour(0, 2, 1) & 0xFFFFFF);
  EXPECT_EQ(lib.calls[1].topLeft, PatternColour(0, 0, 2) & 0xFFFFFF);
}

TEST(ImportLogic, RefusalsAndErrors) {
  TempDir tmp;
  RecordingLib lib(3);
  TImportOptions o;
  // A folder that is empty or only blanks is refused as no folder at all.
  for (const char* folder : {"", "   "}) {
    o.Folder = folder;
    const TImportResult r = ImportImages(lib, o);
    EXPECT_TRUE(r.Refused);
    EXPECT_EQ(r.Message, opsmsg::kNoFolder);
  }
  o.Folder = tmp / "missing";
  TImportResult r = ImportImages(lib, o);
  EXPECT_TRUE(r.Refused);
  EXPECT_EQ(r.Message, opsmsg::kFolderMissing);
  // Refusals happen before the bracket is opened.
  EXPECT_EQ(lib.begins, 0);

  // A folder without pictures imports nothing and says so with success.
  o.Folder = tmp.Sub("nothing");
  r = ImportImages(lib, o);
  EXPECT_FALSE(r.Refused);
  EXPECT_EQ(r.Message, opsmsg::kImportOk);
  EXPECT_TRUE(lib.calls.empty());

  // A library whose password check failed is never edited.
  RecordingLib locked(3, false);
  o.Folder = PictureFolder(tmp, 2);
  r = ImportImages(locked, o);
  EXPECT_TRUE(r.Refused);
  EXPECT_EQ(r.Message, opsmsg::kLocked);
  EXPECT_EQ(locked.begins, 0);

  // An error of the library ends the loop; the bracket is still closed.
  RecordingLib failing(3);
  // The first call is recorded and the second throws. The error escapes ImportImages, yet
  // EndUpdate has still run once.
  failing.throwAt = 1;
  EXPECT_THROW(ImportImages(failing, o), SelvaneError);
  EXPECT_EQ(failing.calls.size(), 1u);
  EXPECT_EQ(failing.begins, 1);
  EXPECT_EQ(failing.ends, 1);

  // Stopping through the progress callback also closes the bracket.
  RecordingLib stopped(3);
  // The callback answers false once one picture is done, so the import stops after a single call
  // and closes its bracket.
  r = ImportImages(stopped, o, [](int done, int) { return done < 1; });
  EXPECT_TRUE(r.Stopped);
  EXPECT_EQ(stopped.calls.size(), 1u);
  EXPECT_EQ(stopped.ends, 1);
}

// No reader opens a library of more than 16,777,216 images, so an import
// that would pass that count changes nothing.
TEST(ImportLogic, RefusesToPassTheLargestImageCount) {
  TempDir tmp;
  const std::string pics = PictureFolder(tmp, 5);
  // 16777216 is 2^24. Traces: 16777210 images plus six empties for 0..5 reach exactly the limit
  // and pass. One more empty, three inserted into 16777214, or five pictures into 16777212 would
  // each pass it and are refused. Five pictures into 16777206 with groups of three empties after
  // every second picture need 5 + 2 x 3 = 11 places against 10 free, so it is refused.
  constexpr int32_t kMax = 16777216;
  struct Case {
    const char* what;
    int32_t n;
    TLoadBitmapType load;
    TAddBitmapType add;
    int32_t e;
    int32_t skip, num;  // every-n empties
    bool refused;
  } cases[] = {
      {"empties up to the largest count", kMax - 6, t_SM, t_Add, 5, 0, 0, false},
      {"one empty too many", kMax - 6, t_SM, t_Add, 6, 0, 0, true},
      {"empties inserted past it", kMax - 2, t_SM, t_Insert, 2, 0, 0, true},
      {"replacing adds nothing", kMax, t_SM, t_Replace, 3, 0, 0, false},
      {"an end at the largest index", 10, t_SM, t_Add, INT32_MAX, 0, 0, true},
      {"pictures past it", kMax - 4, t_BMP, t_Add, 0, 0, 0, true},
      {"pictures and every-n empties past it", kMax - 10, t_BMP, t_Add, 0, 1, 1, false},
      {"every-n empties past it", kMax - 10, t_BMP, t_Add, 0, 2, 3, true},
      {"a huge every-n count", 3, t_BMP, t_Add, 0, 1, INT32_MAX, true},
  };
  for (const Case& c : cases) {
    RecordingLib lib(c.n);
    TImportOptions o;
    o.LoadType = c.load;
    o.AddType = c.add;
    o.EndIndex = c.e;
    o.Folder = pics;
    o.InsertEmpty = c.skip > 0;
    o.SkipNum = c.skip;
    o.AddNum = c.num;
    const TImportResult r = ImportImages(lib, o);
    EXPECT_EQ(r.Refused, c.refused) << c.what;
    // A refused import must touch nothing: no call recorded and no bracket opened.
    if (c.refused) {
      EXPECT_EQ(r.Message, opsmsg::kTooManyImages) << c.what;
      EXPECT_TRUE(lib.calls.empty()) << c.what;
      EXPECT_EQ(lib.begins, 0) << c.what;
    } else {
      EXPECT_FALSE(lib.calls.empty()) << c.what;
    }
  }
}

TEST(ImportLogic, SingleFilesAndDrops) {
  TempDir tmp;
  // Of five entries only three are pictures. The missing file must be listed as unreadable, and
  // the folder must be neither loaded nor listed.
  const std::string dir = PictureFolder(tmp, 3);
  // A missing file and a folder among the pictures: the file is named as
  // unreadable, the folder is no picture file at all.
  const std::vector<std::string> files = {dir + "/1.bmp", dir + "/2.bmp", dir + "/nothing.bmp",
                                          tmp.Path(), dir + "/3.bmp"};
  struct Case {
    TAddBitmapType mode;
    int32_t index;
    bool accept;
    std::string ops;
    const char* message;
  } cases[] = {
      {t_Insert, 4, true, "I4p I4p I4p ", opsmsg::kImportOk},   // inserted at one index: reversed
      {t_Replace, 2, true, "R2p R2p R2p ", opsmsg::kImportOk},  // the last file wins
      {t_Add, 99, true, "Ap Ap Ap ", opsmsg::kImportOk},
      {t_Replace, 5, true, "", ""},  // beyond the last image: nothing
      {t_Add, 0, false, "Ap Ap Ap ", opsmsg::kImportFailed},
  };
  for (const Case& c : cases) {
    // Five images, so index 5 lies one past the last one and the replace case hands over nothing.
    RecordingLib lib(5);
    lib.accept = c.accept;
    const TSingleImportResult r = ImportFiles(lib, files, c.mode, c.index, 3, -3);
    EXPECT_EQ(lib.Ops(), c.ops) << c.mode << " " << c.index;
    EXPECT_EQ(r.Message, c.message) << c.mode << " " << c.index;
    // Loaded counts the pictures read, even when none is handed over or the library refuses them
    // all.
    EXPECT_EQ(r.Loaded, 3);
    EXPECT_EQ(r.UnreadableFiles, std::vector<std::string>{dir + "/nothing.bmp"});
    // A bracket per accepted picture; a refused one is left without EndUpdate.
    EXPECT_EQ(lib.ends, c.accept ? static_cast<int>(lib.calls.size()) : 0);
    // Every handed picture carries the offset given to ImportFiles, whatever the mode.
    for (const auto& call : lib.calls) EXPECT_EQ(std::pair(call.x, call.y), std::pair(3, -3));
  }
}

// ================================================================ real libraries

namespace {

std::unique_ptr<TWMImages> Reopen(const std::string& path, const std::string& pw = {}) {
  // A null result becomes an exception naming the path, so a test stops there instead of
  // dereferencing null.
  auto lib = OpenLibrary(path, pw);
  if (!lib) throw std::runtime_error("cannot open " + path);
  return lib;
}

}  // namespace

TEST(Export, LayoutNamesAndPlacementLines) {
  TempDir tmp;
  const std::string path = tmp / "hero.Data";
  // Four images: a 16-bit picture marked gtPng at -12,7, an empty entry carrying 3,4, a PNG
  // picture at 9,8 and a 24-bit picture. The range below covers only the first three.
  BuildLibrary(path, {Pic(16, 6, 4, -12, 7, 1, gtPng), EmptyImg(3, 4), PngPic(5, 5, 9, 8, 2),
                      Pic(24, 3, 2, 0, 0, 3)});
  auto lib = Reopen(path);
  const std::string out = tmp.Sub("out");

  TExportOptions o;
  o.Folder = out;
  o.StartIndex = 0;
  o.EndIndex = 2;
  std::vector<std::pair<int, int>> progress;
  TExportResult r = ExportImages(*lib, o, [&](int d, int t) {
    progress.emplace_back(d, t);
    return true;
  });
  EXPECT_EQ(r.Message, opsmsg::kExportOk);
  EXPECT_EQ(r.ExportDir, out + "/hero/");
  EXPECT_EQ(r.Pictures, 2);
  EXPECT_EQ(r.Empties, 1);
  // Progress reports (done, total) after each image of the range, three here, with no call before
  // the first.
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
  const std::string d = out + "/hero/";
  auto text = [](const std::string& p) {
    auto b = ReadBytes(p);
    return std::string(b.begin(), b.end());
  };
  EXPECT_EQ(text(d + "Placements/00000.BMP.txt"), "-12\r\n7\r\n1\r\n");
  EXPECT_EQ(text(d + "Placements/00001.BMP.txt"), "3\r\n4\r\n0\r\n");
  EXPECT_EQ(text(d + "Placements/00002.PNG.txt"), "9\r\n8\r\n2\r\n");
  // An empty image is exported as a zero-byte BMP, keeping its number taken. Image 3 lies outside
  // the range and is not written.
  EXPECT_EQ(std::filesystem::file_size(d + "00001.BMP"), 0u);
  EXPECT_FALSE(std::filesystem::exists(d + "00003.BMP"));
  TGraphicType loaded = gtNone;
  // The exported BMP must load back as a DIB with the library's colours.
  auto bmp = LoadDIBFromFile(d + "00000.BMP", loaded);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(loaded, gtDIB);
  EXPECT_TRUE(SameColours(Rgb(*bmp), Rgb(*lib->GetGraphic(0))));
  QImage png(QString::fromStdString(d + "00002.PNG"));
  EXPECT_TRUE(SameColours(png.convertToFormat(QImage::Format_RGB32), PatternImage(5, 5, 2)));

  // Skipping empty images keeps the numbers of the others.
  const std::string out2 = tmp.Sub("out2");
  o.Folder = out2;
  o.EndIndex = 3;
  o.SkipEmpty = true;
  r = ExportImages(*lib, o);
  EXPECT_EQ(r.Skipped, 1);
  std::set<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(out2 + "/hero"))
    names.insert(e.path().filename().string());
  // With SkipEmpty the empty image 1 leaves no picture file, and the others keep their own numbers
  // rather than closing the gap.
  EXPECT_EQ(names, (std::set<std::string>{"00000.BMP", "00002.PNG", "00003.BMP", "Placements"}));

  // A range ending at the image count exports nothing and shows no message.
  const std::string out3 = tmp.Sub("out3");
  o.Folder = out3;
  // An end equal to the image count is one past the last index. The hero folder must still exist,
  // since is_empty would throw otherwise, but it must hold nothing.
  o.EndIndex = 4;
  r = ExportImages(*lib, o);
  EXPECT_TRUE(r.RangeInvalid);
  EXPECT_TRUE(r.Message.empty());
  EXPECT_TRUE(std::filesystem::is_empty(out3 + "/hero"));
}

TEST(Export, CountsFilesThatCannotBeWritten) {
  TempDir tmp;
  const std::string path = tmp / "lib.wzl";
  BuildLibrary(path, {Pic(16, 4, 4, 1, 1, 1), EmptyImg(2, 2), Pic(8, 4, 4, 3, 3, 2)});
  auto lib = Reopen(path);
  const std::string out = tmp.Sub("out");
  // Folders standing where two of the files should go.
  std::filesystem::create_directories(out + "/lib/00000.BMP");
  std::filesystem::create_directories(out + "/lib/00001.BMP");
  TExportOptions o{out, 0, 2, false};
  const TExportResult r = ExportImages(*lib, o);
  // The failed picture is not counted among Pictures, and both failures are listed by full path in
  // the order of their indices.
  EXPECT_EQ(r.Failed, 2);
  EXPECT_EQ(r.Pictures, 1);
  EXPECT_EQ(r.Message, opsmsg::ExportPartial(2));
  EXPECT_EQ(r.FailedFiles,
            (std::vector<std::string>{out + "/lib/00000.BMP", out + "/lib/00001.BMP"}));
  EXPECT_GT(std::filesystem::file_size(out + "/lib/00002.BMP"), 0u);

  // An empty folder name and a folder that does not exist are refused with different messages.
  for (const std::string& folder : {std::string(), tmp / "missing"}) {
    TExportOptions bad{folder, 0, 2, false};
    const TExportResult refused = ExportImages(*lib, bad);
    EXPECT_TRUE(refused.Refused);
    EXPECT_EQ(refused.Message, folder.empty() ? opsmsg::kNoFolder : opsmsg::kFolderMissing);
  }
}

// Export of every kind, then import of the export folder into a new library
// of each writable kind: pixels, offsets and kinds come back.
TEST(RoundTrip, ExportThenImportEveryKind) {
  TempDir tmp;
  struct Source {
    std::string name;
    std::vector<ImageFacts> facts;
  };
  // Paths of every library to export. Each one is then imported into a new library of each of the
  // three writable kinds.
  std::vector<std::string> sources;

  // Palette libraries: 8 bits (with the main palette stored, so colours map
  // back exactly) and 16 bits.
  {
    using fixtures::Entry;
    using fixtures::Picture;
    using fixtures::Store;
    const std::string wil8 = tmp / "pal8.wil";
    fixtures::WriteWil(wil8, {Picture(8, 8, 3, 4, -5, 1), Entry(Store::NoRecord),
                              Picture(8, 4, 6, -7, 8, 2), Entry(Store::MiniClient)});
    std::vector<uint8_t> bytes = fixtures::ReadFile(wil8);
    std::memcpy(bytes.data() + 60, Bit8MainPalette.data(), 1024);
    fixtures::WriteFile(wil8, bytes);
    fixtures::WilOptions w16;
    w16.bits = 16;
    fixtures::WriteWil(tmp / "pal16.wil",
                       {Picture(16, 6, 3, 1, 2, 3), Picture(16, 2, 5, -1, -2, 4)}, w16);
    sources.push_back(wil8);
    sources.push_back(tmp / "pal16.wil");
  }
  // Covers 8, 16, 24 and 32 bits, empties with and without offsets, a mini marker, the gtPng mark
  // on a bitmap, and offsets at both 16-bit limits, 32767 and -32768.
  const std::vector<ImageSpec> specs = {
      Pic(8, 5, 3, 1, -1, 1),
      Pic(16, 6, 4, -12, 7, 2, gtPng),
      EmptyImg(3, -4),
      Pic(24, 3, 5, 0, 0, 3),
      Pic(32, 4, 4, 100, -100, 4),
      EmptyImg(),
      MiniImg(),
      Pic(16, 7, 1, 32767, -32768, 5),
  };
  for (const char* name : {"src.wzl", "src.Data", "src.pak"}) {
    BuildLibrary(tmp / name, specs);
    sources.push_back(tmp / name);
  }
  {
    // Packages keep PNG pictures as PNG.
    std::vector<ImageSpec> withPng = specs;
    withPng.push_back(PngPic(6, 6, -3, 3, 6));
    BuildLibrary(tmp / "png.Data", withPng);
    BuildLibrary(tmp / "png.pak", withPng);
    sources.push_back(tmp / "png.Data");
    sources.push_back(tmp / "png.pak");
  }

  // One counter names both export folders and destinations, so all stay apart. Source 0 exports to
  // export0 and fills dst0..dst2, and source 1 then uses export3 and dst3..dst5.
  int dstNo = 0;
  for (const std::string& srcPath : sources) {
    auto src = Reopen(srcPath);
    ASSERT_GT(src->ImageCount(), 0) << srcPath;
    const std::string out = tmp.Sub("export" + std::to_string(dstNo));
    // The whole library, 0 to count-1, so that empties and markers take part as well.
    TExportOptions eo{out, 0, src->ImageCount() - 1, false};
    const TExportResult er = ExportImages(*src, eo);
    ASSERT_EQ(er.Failed, 0) << srcPath;
    for (const char* ext : {".wzl", ".Data", ".pak"}) {
      const std::string dstPath = tmp / ("dst" + std::to_string(dstNo++) + ext);
      auto dst = CreateLibrary(dstPath, {});
      ASSERT_TRUE(dst) << dstPath;
      TImportOptions io;
      io.Folder = er.ExportDir;
      const TImportResult ir = ImportImages(*dst, io);
      ASSERT_EQ(ir.Message, opsmsg::kImportOk) << srcPath << " -> " << dstPath;
      auto back = Reopen(dstPath);
      // Empty entries and markers come back as entries, so the image count and every index match
      // the source.
      ASSERT_EQ(back->ImageCount(), src->ImageCount()) << srcPath << " -> " << dstPath;
      for (int32_t i = 0; i < src->ImageCount(); ++i) {
        const std::string where = srcPath + " -> " + dstPath + " image " + std::to_string(i);
        ImageFacts want = Facts(*src, i);
        // The compressed library stores every picture as raw rows, unmarked.
        if (!KindOfFile(dstPath)->StoresPngKind) want.kind = gtDIB;
        EXPECT_EQ(Facts(*back, i), want) << where;
        auto a = src->GetGraphic(i);
        auto b = back->GetGraphic(i);
        // A picture must come back exactly where the source had one, and an empty image must stay
        // empty.
        ASSERT_EQ(a && !a->Empty(), b && !b->Empty()) << where;
        if (a && !a->Empty()) {
          EXPECT_TRUE(SameColours(Rgb(*a), Rgb(*b))) << where;
        }
      }
    }
  }
}

TEST(Delete, ModesAndClamping) {
  // entries gives, per remaining image, 'p' for an index entry above 0, 'm' for -1 and '0'
  // otherwise. widths lists the widths of the pictures that remain. Picture i of ten is i pixels
  // wide, so the widths show which ones survive.
  struct Case {
    TDeleteMode mode;
    int32_t s, e;
    int32_t count;        // images afterwards
    std::string entries;  // per image: p picture, 0 empty, m mini marker
    std::string widths;   // widths of the pictures left, in order
    const char* message;
  } cases[] = {
      {dmDelete, 2, 4, 7, "ppppppp", "1 2 6 7 8 9 10 ", opsmsg::kDeleteOk},
      {dmDelete, -5, 3, 6, "pppppp", "5 6 7 8 9 10 ", opsmsg::kDeleteOk},
      {dmDelete, 8, 40, 8, "pppppppp", "1 2 3 4 5 6 7 8 ", opsmsg::kDeleteOk},
      {dmDelete, 6, 3, 9, "ppppppppp", "1 2 3 5 6 7 8 9 10 ", opsmsg::kDeleteOk},
      {dmFill, 2, 4, 10, "pp000ppppp", "1 2 6 7 8 9 10 ", opsmsg::kDeleteOk},
      {dmMiniClient, 2, 4, 10, "ppmmmppppp", "1 2 6 7 8 9 10 ", opsmsg::kMiniOk},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    std::vector<ImageSpec> specs;
    for (int i = 1; i <= 10; ++i) specs.push_back(Pic(16, i, 2, i, -i, static_cast<unsigned>(i)));
    const std::string path = tmp / "ten.Data";
    BuildLibrary(path, specs);
    auto lib = Reopen(path);
    const TDeleteResult r = DeleteImages(*lib, {c.s, c.e, c.mode});
    EXPECT_TRUE(r.Called && r.Ok);
    EXPECT_EQ(r.Message, c.message);
    // Reopening reads what was written, not the state held in memory.
    auto back = Reopen(path);
    ASSERT_EQ(back->ImageCount(), c.count) << c.s << ".." << c.e;
    std::string entries, widths;
    for (int32_t i = 0; i < back->ImageCount(); ++i) {
      const int32_t e = back->IndexList()[i];
      entries += e > 0 ? 'p' : e == -1 ? 'm' : '0';
      if (e > 0) widths += std::to_string(Facts(*back, i).w) + " ";
    }
    EXPECT_EQ(entries, c.entries) << c.s << ".." << c.e;
    EXPECT_EQ(widths, c.widths) << c.s << ".." << c.e;
  }

  // An empty library: nothing is called and no message is shown.
  TempDir tmp;
  // With no images DeleteImages reports it was not called and gives no message.
  auto empty = CreateLibrary(tmp / "empty.wzl", {});
  const TDeleteResult r = DeleteImages(*empty, {0, 0, dmDelete});
  EXPECT_FALSE(r.Called);
  EXPECT_TRUE(r.Message.empty());
}

TEST(ReadOnly, PaletteLibraryRefusesEveryEdit) {
  TempDir tmp;
  const std::string path = tmp / "old.wil";
  fixtures::WriteWil(path,
                     {fixtures::Picture(8, 4, 2, 1, 1, 1), fixtures::Picture(8, 4, 2, 2, 2, 2)});
  // Both the data file and its .wix index are kept to prove below that neither changes.
  const auto before = ReadBytes(path);
  const auto beforeIdx = ReadBytes(tmp / "old.wix");
  auto lib = Reopen(path);
  // Each delete mode is called on this read-only kind but reports failure, with a separate message
  // for markers.
  for (TDeleteMode m : {dmDelete, dmFill, dmMiniClient}) {
    const TDeleteResult r = DeleteImages(*lib, {0, 1, m});
    EXPECT_TRUE(r.Called);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Message, m == dmMiniClient ? opsmsg::kMiniFailed : opsmsg::kDeleteFailed);
  }
  TImportOptions o;
  o.LoadType = t_SM;
  o.StartIndex = 0;
  o.EndIndex = 1;
  EXPECT_EQ(ImportImages(*lib, o).Message, opsmsg::kImportFailed);
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(ReadBytes(tmp / "old.wix"), beforeIdx);
}

TEST(ReadOnly, WrongPasswordLeavesPackageUntouched) {
  TempDir tmp;
  const std::string path = tmp / "locked.Data";
  BuildLibrary(path, {Pic(16, 20, 20, 1, 1, 1), Pic(16, 4, 4, 2, 2, 2)}, "secret");
  const auto before = ReadBytes(path);
  // A wrong password still opens the package, but unvalidated. Each edit below must refuse with
  // the locked message, and trimming must process nothing.
  auto lib = Reopen(path, "wrong");
  ASSERT_FALSE(lib->Validated());
  TImportOptions o;
  o.LoadType = t_SM;
  o.EndIndex = 3;
  EXPECT_EQ(ImportImages(*lib, o).Message, opsmsg::kLocked);
  EXPECT_EQ(DeleteImages(*lib, {0, 1, dmFill}).Message, opsmsg::kLocked);
  EXPECT_EQ(EditOffsets(*lib, {omSetRange, 0, 0, 1, "5", "5"}).Message, opsmsg::kLocked);
  EXPECT_EQ(FitAll(*lib).Processed, 0);
  // The library is closed before the bytes are compared, so anything written on close is included.
  lib.reset();
  EXPECT_EQ(ReadBytes(path), before);
  // The right password still sees both images afterwards.
  auto right = Reopen(path, "secret");
  EXPECT_EQ(right->ImageCount(), 2);
}

TEST(Offsets, ModesWrapAndErrors) {
  TempDir tmp;
  const std::string path = tmp / "pos.wzl";
  BuildLibrary(path, {Pic(16, 2, 2, 10, 20, 1), Pic(16, 2, 2, 32767, -32768, 2),
                      Pic(16, 2, 2, 0, 0, 3), Pic(16, 2, 2, 7, 7, 4)});
  auto lib = Reopen(path);
  // Fields are mode, single index, start, end, x text and y text. Adding -3,5 to 0..2 gives
  // (7,25), (32764,-32763) and (-3,5), three changes in all.
  TOffsetResult r = EditOffsets(*lib, {omAddRange, 0, 0, 2, "-3", "5"});
  EXPECT_EQ(r.Message, opsmsg::kOffsetRangeOk);
  EXPECT_EQ(r.Changed, 3);
  // Image 1 then gets 4,-6: 32764 + 4 = 32768 wraps to -32768, and -32763 - 6 = -32769 wraps to
  // 32767.
  r = EditOffsets(*lib, {omAddRange, 0, 1, 1, "4", "-6"});  // over the 16-bit edge
  auto px = [&lib](int i) { return std::pair(Facts(*lib, i).px, Facts(*lib, i).py); };
  EXPECT_EQ(px(0), std::pair(7, 25));
  EXPECT_EQ(px(1), std::pair(-32768, 32767));  // low 16 bits kept
  EXPECT_EQ(px(2), std::pair(-3, 5));
  EXPECT_EQ(px(3), std::pair(7, 7));

  // Unreadable text throws, and "2 " counts as unreadable for a trailing blank. The range edit
  // throws before any image changes: images 0 and 3 keep their offsets.
  EXPECT_THROW(EditOffsets(*lib, {omSingle, 3, 0, 0, "abc", "1"}), SelvaneError);
  EXPECT_THROW(EditOffsets(*lib, {omSetRange, 0, 0, 3, "1", "2 "}), SelvaneError);
  EXPECT_EQ(px(3), std::pair(7, 7));
  EXPECT_EQ(px(0), std::pair(7, 25));

  // "$10" is read as hex 16.
  r = EditOffsets(*lib, {omSingle, 3, 0, 0, "-40", "$10"});
  EXPECT_EQ(r.Message, opsmsg::kOffsetOk);
  EXPECT_EQ(px(3), std::pair(-40, 16));
  // Ranges that change nothing say so.
  for (const auto& [mode, s, e, msg] : {std::tuple{omSetRange, 3, 2, opsmsg::kOffsetBadRange},
                                        std::tuple{omAddRange, 1, 0, opsmsg::kOffsetBadRange},
                                        std::tuple{omSetRange, 5, 9, opsmsg::kOffsetNoImages},
                                        std::tuple{omAddRange, 4, 9, opsmsg::kOffsetNoImages}}) {
    r = EditOffsets(*lib, {mode, 0, s, e, "1", "1"});
    EXPECT_EQ(r.Changed, 0);
    EXPECT_EQ(r.Message, msg) << s << ".." << e;
  }
  EXPECT_EQ(px(3), std::pair(-40, 16));
  // 40000 minus 65536 leaves -25536 in 16 bits, set on both images 2 and 3.
  r = EditOffsets(*lib, {omSetRange, 0, 2, 3, "40000", "-1"});
  EXPECT_EQ(px(2), std::pair(-25536, -1));
  EXPECT_EQ(px(3), std::pair(-25536, -1));
  // Mode 2 reads a text that is no number as 0.
  r = EditOffsets(*lib, {omAddRange, 0, 0, 0, "x", "1"});
  EXPECT_EQ(px(0), std::pair(7, 26));

  // Ranges far beyond the library end at once: mode 2 skips what it cannot
  // read, and the indices past the last image hold nothing to set.
  r = EditOffsets(*lib, {omAddRange, 0, INT32_MIN, INT32_MAX, "1", "1"});
  // Only the four existing images are counted, whatever the range. Image 0 moves from (7,26) to
  // (8,27).
  EXPECT_EQ(r.Changed, 4);
  EXPECT_EQ(px(0), std::pair(8, 27));
  fixtures::WriteWil(tmp / "old.wil", {fixtures::Picture(8, 4, 2, 1, 1, 1)});
  // A read-only kind takes no offsets, and says so.
  auto wil = Reopen(tmp / "old.wil");
  // The .wil kind refuses even the widest range and leaves its stored offset 1 in place.
  r = EditOffsets(*wil, {omSetRange, 0, INT32_MIN, INT32_MAX, "2", "2"});
  EXPECT_EQ(r.Message, opsmsg::kOffsetReadOnly);
  EXPECT_EQ(r.Changed, 0);
  EXPECT_EQ(Facts(*wil, 0).px, 1);
  // An end equal to the image count: the images are set, then the package
  // refuses the index past its last image.
  BuildLibrary(tmp / "pos.Data", {Pic(16, 2, 2, 1, 1, 1), Pic(16, 2, 2, 1, 1, 2)});
  auto pkg = Reopen(tmp / "pos.Data");
  // Image 1 keeps 6,-6 after the throw; the offsets set before the refused index are not undone.
  EXPECT_THROW(EditOffsets(*pkg, {omSetRange, 0, 0, INT32_MAX, "6", "-6"}), SelvaneError);
  EXPECT_EQ(std::pair(Facts(*pkg, 1).px, Facts(*pkg, 1).py), std::pair(6, -6));
}

TEST(Fit, AllImagesInOneBracket) {
  TempDir tmp;
  const std::string path = tmp / "fit.Data";
  auto lib = CreateLibrary(path, {});
  {
    // 20 x 20 at 16 bits, filled in columns 3..10 and rows 5..12.
    TDib dib(16, 20, 20);
    // Each marked pixel is written as the 16-bit value 0xF800.
    for (int y = 5; y <= 12; ++y)
      for (int x = 3; x <= 10; ++x) reinterpret_cast<uint16_t*>(dib.ScanLine(y))[x] = 0xF800;
    // The guard brackets all three Adds; Commit is reached before it goes out of scope.
    TUpdateGuard b(*lib);
    for (int k = 0; k < 2; ++k) {
      auto copy = CopyForStore(dib);
      lib->Add(copy.get(), 100, 200, gtDIB);
    }
    auto small = PatternDib(16, 8, 100, 1);
    // The 8 x 100 picture is flipped before storing, as CopyForStore prepares the other two.
    FlipForStore(*small);
    lib->Add(small.get(), 1, 1, gtDIB);
    b.Commit();
  }
  std::vector<int> values;
  // The callback gets the index being done and the total, 3. It answers true each time, so all
  // three images are processed.
  const TFitResult r = FitAll(*lib, [&values](int v, int n) {
    values.push_back(v);
    EXPECT_EQ(n, 3);
    return true;
  });
  EXPECT_EQ(values, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(r.Processed, 3);
  EXPECT_EQ(r.Label.rfind("用时: ", 0), 0u) << r.Label;
  auto back = Reopen(path);
  // Both 20 x 20 copies come back 8 x 8 with their offsets moved from 100,200 to 102,204. The 8 x
  // 100 picture keeps its size and offset.
  EXPECT_EQ(Facts(*back, 0), (ImageFacts{8, 8, 102, 204, gtDIB}));
  EXPECT_EQ(Facts(*back, 1), (ImageFacts{8, 8, 102, 204, gtDIB}));
  EXPECT_EQ(Facts(*back, 2), (ImageFacts{8, 100, 1, 1, gtDIB}));
  EXPECT_EQ(FitProgressLabel(0, 120), "进度：0/120");
  EXPECT_EQ(FitElapsedLabel(1532), "用时: 1532");
  // Indices past the end or below 0 process nothing.
  EXPECT_EQ(FitOne(*back, 3).Processed, 0);
  EXPECT_EQ(FitOne(*back, -1).Processed, 0);
}

TEST(Convert, KeepsImagesMarkersAndColours) {
  TempDir tmp;
  using fixtures::Entry;
  using fixtures::Picture;
  using fixtures::Store;
  // A palette library with its own colours, an empty entry and a marker.
  const std::string wil = tmp / "pal.wil";
  // Five entries: an 8-bit picture, an empty entry, two markers and another 8-bit picture. The two
  // 8-bit pictures are what Widened must count for this source.
  fixtures::WriteWil(wil,
                     {Picture(8, 8, 3, 4, -5, 1), Entry(Store::NoRecord), Entry(Store::MiniClient),
                      Entry(Store::MiniClient), Picture(8, 4, 6, -7, 8, 2)});
  const std::vector<ImageSpec> specs = {Pic(16, 6, 4, -12, 7, 2, gtPng), EmptyImg(3, -4), MiniImg(),
                                        PngPic(6, 5, 2, 2, 3), Pic(8, 5, 3, 0, 0, 4)};
  BuildLibrary(tmp / "mixed.Data", specs);

  for (const std::string& srcPath : {wil, tmp / "mixed.Data"}) {
    for (const char* ext : {".wzl", ".Data", ".pak"}) {
      // The source is reopened for each destination, so each conversion starts from the file as
      // written.
      auto src = Reopen(srcPath);
      const std::string dstPath = tmp / ("conv" + std::string(ext));
      // Each destination is created with the password "pw" and reopened with it below. Packages
      // must then report themselves protected.
      auto dst = CreateLibrary(dstPath, "pw");
      ASSERT_TRUE(dst);
      const TConvertResult r = ConvertImages(*src, *dst);
      EXPECT_EQ(r.Images, src->ImageCount());
      if (srcPath == wil) {
        EXPECT_EQ(r.Widened, 2);
      }
      // The destination is closed before it is reopened for checking.
      dst.reset();
      auto back = Reopen(dstPath, "pw");
      ASSERT_EQ(back->ImageCount(), src->ImageCount()) << dstPath;
      for (int32_t i = 0; i < src->ImageCount(); ++i) {
        const std::string where = srcPath + " -> " + dstPath + " image " + std::to_string(i);
        const int32_t se = src->IndexList()[i], de = back->IndexList()[i];
        // A -1 marker must map to a -1 marker both ways. Empty entries only need to stay empty,
        // which the picture check below covers.
        EXPECT_EQ(se == -1, de == -1) << where;
        ImageFacts want = Facts(*src, i);
        // Kinds that store no PNG kind turn every expected kind into gtDIB.
        if (!KindOfFile(dstPath)->StoresPngKind) want.kind = gtDIB;
        EXPECT_EQ(Facts(*back, i), want) << where;
        auto a = src->GetGraphic(i);
        auto b = back->GetGraphic(i);
        ASSERT_EQ(a && !a->Empty(), b && !b->Empty()) << where;
        if (!a || a->Empty()) continue;
        EXPECT_TRUE(SameColours(Rgb(*a), Rgb(*b))) << where;
        // .wzl keeps raw rows only, so only the packages must keep a PNG picture as a PNG object.
        if (std::string(ext) != ".wzl") {
          EXPECT_EQ(dynamic_cast<const TPngPicture*>(a.get()) != nullptr,
                    dynamic_cast<const TPngPicture*>(b.get()) != nullptr)
              << where;
        }
      }
      if (std::string(ext) != ".wzl") {
        EXPECT_TRUE(PackageFacts(*back).Protected);
      }
    }
  }
}

TEST(Verify, FindsDamagedImages) {
  TempDir tmp;
  using fixtures::Entry;
  using fixtures::Picture;
  using fixtures::Store;
  const std::string bad = tmp / "bad.wzl";
  // Four entries including an empty one. Checked counts all four, and only the damaged stream at
  // index 1 is reported.
  fixtures::WriteWzl(bad,
                     {Picture(16, 4, 4, 0, 0, 1), Picture(16, 4, 4, 0, 0, 2, Store::DamagedStream),
                      Entry(Store::NoRecord), Picture(8, 4, 4, 1, 1, 3)});
  auto lib = Reopen(bad);
  TVerifyResult r = VerifyImages(*lib);
  EXPECT_EQ(r.Checked, 4);
  ASSERT_EQ(r.Damaged.size(), 1u);
  EXPECT_EQ(r.Damaged[0].Index, 1);

  // A data file cut short: the last image's stream runs past the end.
  const std::string cut = tmp / "cut.wzl";
  fixtures::WriteWzl(cut, {Picture(16, 8, 8, 0, 0, 1), Picture(24, 30, 30, 0, 0, 2)});
  {
    auto clean = Reopen(cut);
    EXPECT_TRUE(VerifyImages(*clean).Damaged.empty());
  }
  auto bytes = ReadBytes(cut);
  // Cutting ten bytes off the end of the data file leaves the second picture's stream short, so
  // index 1 is the one reported.
  bytes.resize(bytes.size() - 10);
  fixtures::WriteFile(cut, bytes);
  auto damaged = Reopen(cut);
  r = VerifyImages(*damaged);
  ASSERT_EQ(r.Damaged.size(), 1u);
  EXPECT_EQ(r.Damaged[0].Index, 1);

  // Index entries the files no longer hold read as empty images: those
  // images are lost, not empty.
  auto damagedIndices = [](TWMImages& library) {
    std::vector<int32_t> v;
    for (const auto& d : VerifyImages(library).Damaged)
      for (int32_t i = d.Index; i <= d.LastIndex(); ++i) v.push_back(i);
    return v;
  };
  const std::string pkg = tmp / "cut.Data";
  BuildLibrary(pkg, {Pic(16, 4, 4, 0, 0, 1), EmptyImg(), Pic(16, 4, 4, 0, 0, 2)});
  {
    auto whole = Reopen(pkg);
    // The index closes the file with twelve bytes for three images, four bytes each. Cutting eight
    // bytes therefore drops the entries of images 1 and 2.
    ASSERT_EQ(int64_t{dynamic_cast<TWMPackageImages&>(*whole).DataHeader().IndexOffSet} + 12,
              static_cast<int64_t>(std::filesystem::file_size(pkg)));  // the index ends the file
    EXPECT_TRUE(damagedIndices(*whole).empty());
  }
  std::filesystem::resize_file(pkg, std::filesystem::file_size(pkg) - 8);
  auto cutPkg = Reopen(pkg);
  EXPECT_EQ(damagedIndices(*cutPkg), (std::vector<int32_t>{1, 2}));

  const std::string wzl = tmp / "idx.wzl";
  BuildLibrary(wzl, {Pic(16, 4, 4, 0, 0, 1), Pic(16, 4, 4, 0, 0, 2), EmptyImg()});
  // Taking four bytes off the .wzx index drops the entry of its last image, 2.
  std::filesystem::resize_file(tmp / "idx.wzx", std::filesystem::file_size(tmp / "idx.wzx") - 4);
  {
    auto cutIdx = Reopen(wzl);
    EXPECT_EQ(damagedIndices(*cutIdx), (std::vector<int32_t>{2}));
  }
  // Without the index file none of the three images can be found, so all are reported.
  std::filesystem::remove(tmp / "idx.wzx");
  auto noIdx = Reopen(wzl);
  EXPECT_EQ(damagedIndices(*noIdx), (std::vector<int32_t>{0, 1, 2}));
}
