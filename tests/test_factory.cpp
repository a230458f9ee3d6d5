// The library factory: the kind follows the extension alone, in any letter
// case; probing mode tries the extensions in a fixed order; new libraries
// are created only for the writable kinds.
#include <gtest/gtest.h>

#include <filesystem>
#include <typeinfo>

#include "formats/factory.h"
#include "formats/wil.h"
#include "formats/wzl.h"
#include "pkg_helpers.h"

using namespace pkgfix;
using namespace pkgtest;

namespace {

enum class Lib { None, Wil, Wzl, Data, Pak };

// typeid gives the exact dynamic class, so a subclass of a listed class counts as unexpected and
// fails the test.
Lib KindOf(const TWMImages* lib) {
  if (!lib) return Lib::None;
  const std::type_info& t = typeid(*lib);
  if (t == typeid(TWILImages)) return Lib::Wil;
  if (t == typeid(TWZLImages)) return Lib::Wzl;
  if (t == typeid(TWMPackageImages)) return Lib::Data;
  if (t == typeid(TWMNewPackageImages)) return Lib::Pak;
  ADD_FAILURE() << "unexpected class " << t.name();
  return Lib::None;
}

// The content is irrelevant: the factory is expected to read nothing yet.
void Touch(const std::string& path) { WriteFile(path, {1, 2, 3}); }

class FactoryTest : public ::testing::Test {
 protected:
  // ClientPath is global and ProbesExtensionsInOrder sets it, so it is reset for later tests that
  // expect it empty.
  void TearDown() override { ClientPath.clear(); }
  TempDir dir;
};

TEST_F(FactoryTest, GlobalsAtStart) {
  EXPECT_EQ(ResourcePath, "KaroResource\\");
  EXPECT_EQ(ClientPath, "");
}

TEST_F(FactoryTest, OpensByExtension) {
  struct Case {
    const char* onDisk;  // "" when no file exists
    const char* asked;
    Lib want;
  };
  // Files build up in one folder across cases; the last case shows a name asked in another case
  // opens the file under its name on disk.
  const Case cases[] = {
      {"a.WIL", "a.WIL", Lib::Wil},    {"b.wis", "b.wis", Lib::Wil},
      {"c.Wzl", "c.Wzl", Lib::Wzl},    {"d.Data", "d.Data", Lib::Data},
      {"e.DATA", "e.DATA", Lib::Data}, {"f.pak", "f.pak", Lib::Pak},
      {"g.bmp", "g.bmp", Lib::None},   {"noext", "noext", Lib::None},
      {"", "missing.wzl", Lib::None},  {"", "missing.Data", Lib::None},
      {"h.WZL", "h.wzl", Lib::Wzl},  // letter case differs on disk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    if (*c.onDisk) Touch(dir.File(c.onDisk));
    // With true only the asked name is tried, in any case: missing.wzl stays missing and g.bmp is
    // refused.
    auto lib = CreateImages(dir.File(c.asked), true);
    EXPECT_EQ(KindOf(lib.get()), c.want);
    if (lib) {
      EXPECT_EQ(lib->FileName(), dir.File(c.onDisk));
      EXPECT_EQ(lib->ImageCount(), 0);  // nothing read yet
    }
  }
}

TEST_F(FactoryTest, ProbesExtensionsInOrder) {
  struct Case {
    std::vector<const char*> files;
    const char* asked;  // relative to ClientPath
    Lib want;
    const char* found;
  };
  // The cases fix the probe order wzl, wil, wis, data, pak, and the asked extension is ignored:
  // lib.wil with no wil present opens lib.data.
  const Case cases[] = {
      {{"lib.wil", "lib.wzl"}, "lib", Lib::Wzl, "lib.wzl"},
      {{"lib.wil", "lib.wis", "lib.data"}, "lib.bmp", Lib::Wil, "lib.wil"},
      {{"lib.wis", "lib.data", "lib.Pak"}, "lib", Lib::Wil, "lib.wis"},
      {{"lib.data", "lib.Pak"}, "lib.wil", Lib::Data, "lib.data"},
      {{"LIB.PAK"}, "lib", Lib::Pak, "LIB.PAK"},
      {{"lib.txt"}, "lib", Lib::None, ""},
  };
  std::filesystem::create_directory(dir.File("sub"));
  ClientPath = dir.Path() + "/";  // the name is put right after it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    // Every case uses the base name lib, so the folder is emptied to keep earlier files from
    // winning the probe.
    for (const auto& e : std::filesystem::directory_iterator(dir.File("sub")))
      std::filesystem::remove(e.path());
    for (const char* f : c.files) Touch(dir.File(std::string("sub/") + f));
    auto lib = CreateImages(std::string("sub/") + c.asked, false);
    EXPECT_EQ(KindOf(lib.get()), c.want);
    if (lib) {
      EXPECT_EQ(lib->FileName(), dir.File(std::string("sub/") + c.found));
    }
  }
}

TEST_F(FactoryTest, CreatesEmptyLibraries) {
  struct Case {
    const char* name;
    const char* password;
    Lib want;
    std::vector<const char*> files;  // created
    const char* stored = nullptr;    // password as it is kept, when cut
  };
  // WIL cannot be created; WZL makes a data file and a .wzx index; Data and Pak make one file
  // each, with or without a password.
  const Case cases[] = {
      {"n.wil", "", Lib::None, {}},
      {"n.bmp", "pw", Lib::None, {}},
      {"n.Wzl", "pw", Lib::Wzl, {"n.Wzl", "n.wzx"}},
      {"n.Data", "", Lib::Data, {"n.Data"}},
      {"p.Data", "pw", Lib::Data, {"p.Data"}},
      {"n.Pak", "", Lib::Pak, {"n.Pak"}},
      {"p.pak", "pw", Lib::Pak, {"p.pak"}},
      // A password longer than the header keeps: the creator still writes.
      {"l.Data", "abcdefghijklmnopqrst", Lib::Data, {"l.Data"}, "abcdefghijklmnop"},
      {"l.pak", "abcdefghijklmnopqrst", Lib::Pak, {"l.pak"}, "abcdefghijklmnop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counting files before and after shows exactly the listed files were made.
    const size_t before = dir.Files().size();
    auto lib = CreateImageFile(dir.File(c.name), c.password);
    EXPECT_EQ(KindOf(lib.get()), c.want);
    EXPECT_EQ(dir.Files().size(), before + c.files.size());
    for (const char* f : c.files) {
      EXPECT_NE(FindFileNoCase(dir.File(f)), "") << f;
    }
    if (!lib) continue;
    EXPECT_EQ(lib->FileName(), dir.File(c.name));
    // Opened as the editor does, without a password handler.
    lib->Initialize();
    EXPECT_EQ(lib->ImageCount(), 0);
    EXPECT_TRUE(lib->Validated());
    if (c.want == Lib::Wzl) continue;
    const Kind& k = c.want == Lib::Pak ? kPak : kData;
    // The header is read back from disk, not from the object.
    const Header h = ReadHeader(k, ReadFile(dir.File(c.name)));
    const std::string stored = c.stored ? c.stored : c.password;
    // The header version is 1 with a password and 0 without.
    EXPECT_EQ(h.version, *c.password ? 1 : 0);
    // The 20-character password is kept as its first 16 characters, and reopening below uses that
    // cut form.
    EXPECT_EQ(h.password, stored);
    // The new package takes images at once, and keeps its password.
    auto d = PatternDib(16, 2, 2);
    lib->BeginUpdate();
    ASSERT_TRUE(lib->Add(HandOver(*d).get(), 1, 2, gtDIB));
    lib->EndUpdate();
    int prompts = 0;
    auto again = Open(k, dir.File(c.name), stored, &prompts);
    // Opening a protected package asks for the password exactly once.
    EXPECT_EQ(prompts, *c.password ? 1 : 0);
    ASSERT_EQ(again->ImageCount(), 1);
    ExpectSameDib(again->GetGraphic(0).get(), *d);
  }
  // Creation in a missing folder is an error, not a null result.
  EXPECT_THROW(CreateImageFile(dir.File("no/such/folder.Data"), ""), SelvaneError);
}

}  // namespace
