// Atomic edits: a process stopped at any step of an edit leaves a library
// that opens with exactly its old or exactly its new content, and the
// journal's own rules (torn, foreign, read-only, held by a live editor).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>

#include "core/journal.h"
#include "edit_kinds.h"
#include "formats/factory.h"
#include "formats/wzl.h"
#include "ops/ops.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

void Spit(const std::string& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

using editkinds::Open;
using editkinds::Picture;

// Everything a user can see of a library: per image its size, offset, kind
// and pixels.
std::string Listing(const std::string& path, const std::string& password) {
  auto lib = Open(path, password);
  std::ostringstream out;
  out << lib->ImageCount() << " images, valid " << lib->Validated() << ", opens unasked "
      << Open(path, "")->Validated() << "\n";
  for (int32_t i = 0; i < lib->ImageCount(); ++i) {
    int32_t w = 0, h = 0, px = 0, py = 0;
    TGraphicType t = gtDIB;
    lib->GetImgSize(i, w, h, px, py, t);
    out << i << ": " << w << "x" << h << " @" << px << "," << py << " k" << int(t);
    if (auto g = lib->GetImageBitmap(i))
      out << " "
          << std::hash<std::string>()(
                 std::string(reinterpret_cast<const char*>(g->Bits()), g->BitsSize()));
    out << "\n";
  }
  return out.str();
}

using editkinds::Kind;
using editkinds::kKinds;

struct Edit {
  const char* Name;
  // Bracketed edits run inside BeginUpdate/EndUpdate, which the test closes
  // itself; the others are whole edits of their own.
  bool Bracketed;
  // Changes the open library; returns the password the library then has.
  std::function<std::string(TWMImages&, const Kind&)> Change;
};

const Edit kEdits[] = {
    {"add", true,
     [](TWMImages& lib, const Kind& k) {
       for (unsigned s = 0; s < 2; ++s) {
         auto pic = Picture(16, 9 + s, 7, 40 + s);
         pic->FlipVertical();
         lib.Add(pic.get(), int32_t(s), -3, gtDIB);
       }
       return std::string(k.Password);
     }},
    {"delete", true,
     [](TWMImages& lib, const Kind& k) {
       lib.Delete(1, 2);
       return std::string(k.Password);
     }},
    {"offset_range", true,
     [](TWMImages& lib, const Kind& k) {
       for (int32_t i = 0; i < 4; ++i) lib.SetPos(i, 5 + i, -6);
       return std::string(k.Password);
     }},
    {"offset_one", false,
     [](TWMImages& lib, const Kind& k) {
       lib.SetPos(2, 77, 88);
       return std::string(k.Password);
     }},
    {"password", false,
     [](TWMImages& lib, const Kind& k) {
       if (dynamic_cast<TWZLImages*>(&lib)) return std::string(k.Password);  // none to change
       const std::string now = std::strlen(k.Password) ? "" : "newpw";
       lib.ChangePassword(now);
       return now;
     }},
};

// Runs an edit whole; `arm` is called where its commit begins.
std::string RunEdit(
    TWMImages& lib, const Kind& k, const Edit& e, const std::function<void()>& arm = [] {}) {
  if (!e.Bracketed) {
    arm();
    return e.Change(lib, k);
  }
  lib.BeginUpdate();
  const std::string password = e.Change(lib, k);
  arm();
  lib.EndUpdate();
  return password;
}

class AtomicEdit : public ::testing::TestWithParam<std::tuple<Kind, Edit>> {
 protected:
  void SetUp() override {
    dir = (fs::temp_directory_path() / ("selvane-journal-" + std::to_string(::getpid()))).string();
    fs::remove_all(dir);
    fs::create_directories(dir + "/base");
    const Kind& k = std::get<0>(GetParam());
    base = dir + "/base/" + k.File;
    editkinds::WriteFivePictures(base, k.Password);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A fresh copy of the base library in its own folder.
  std::string Copy(const std::string& name) {
    const std::string to = dir + "/" + name;
    fs::remove_all(to);
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(dir + "/base"))
      fs::copy_file(e.path(), to + "/" + e.path().filename().string());
    return to + "/" + std::get<0>(GetParam()).File;
  }

  static std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  }

  std::string dir, base;
};

// The edit is run in a child process that ends itself at step `stopAt` of its
// file work (or runs to the end when it never gets there).
void RunChild(const std::string& path, const Kind& k, const Edit& e, int stopAt) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int step = 0;
    SetIoStepHook([&](const char*) {
      if (step++ == stopAt) ::_exit(0);
    });
    try {
      auto lib = Open(path, k.Password);
      RunEdit(*lib, k, e);
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

TEST_P(AtomicEdit, StoppedAtAnyStepTheLibraryIsOldOrNew) {
  const auto& [k, e] = GetParam();
  const std::string before = Listing(base, k.Password);
  const std::set<std::string> files = Names(dir + "/base");

  // The edit run whole, counting its steps.
  const std::string whole = Copy("whole");
  int steps = 0;
  SetIoStepHook([&](const char*) { ++steps; });
  std::string password;
  {
    auto lib = Open(whole, k.Password);
    password = RunEdit(*lib, k, e);
  }
  SetIoStepHook(nullptr);
  const std::string after = Listing(whole, password);
  if (before == after) GTEST_SKIP() << "nothing to change in this kind";
  ASSERT_GT(steps, 0);

  int sawOld = 0, sawNew = 0;
  for (int stop = 0; stop <= steps; ++stop) {
    SCOPED_TRACE("stopped at step " + std::to_string(stop) + " of " + std::to_string(steps));
    const std::string path = Copy("run");
    RunChild(path, k, e, stop);
    // Opening rolls an interrupted edit back; the password decides which
    // content a protected package shows, so try the one that fits.
    std::string seen = Listing(path, k.Password);
    if (seen != before) seen = Listing(path, password);
    EXPECT_TRUE(seen == before || seen == after) << seen;
    sawOld += seen == before;
    sawNew += seen == after;
    EXPECT_EQ(Names(fs::path(path).parent_path().string()), files);
  }
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}

TEST_P(AtomicEdit, AFailedStepOfTheCommitLeavesTheOldOrNewLibrary) {
  const auto& [k, e] = GetParam();
  const std::string before = Listing(base, k.Password);
  const std::set<std::string> files = Names(dir + "/base");
  std::string after, password = k.Password;
  int steps = 0;
  bool counting = false;
  {
    const std::string whole = Copy("whole");
    SetIoStepHook([&](const char*) { steps += counting; });
    auto lib = Open(whole, k.Password);
    password = RunEdit(*lib, k, e, [&] { counting = true; });
    SetIoStepHook(nullptr);
    lib.reset();
    after = Listing(whole, password);
  }
  if (before == after) GTEST_SKIP() << "nothing to change in this kind";
  // A write, sync, link or rename of the commit that fails: the edit reports
  // the error (or had already committed) and the files stay whole.
  for (int fail = 0; fail < steps; ++fail) {
    SCOPED_TRACE("failed at step " + std::to_string(fail) + " of " + std::to_string(steps));
    const std::string path = Copy("fail");
    int step = 0;
    bool armed = false;
    SetIoStepHook([&](const char* what) {
      if (armed && step++ == fail) throw SelvaneError(std::string("injected failure: ") + what);
    });
    try {
      auto lib = Open(path, k.Password);
      RunEdit(*lib, k, e, [&] { armed = true; });
    } catch (const SelvaneError&) {
    }
    SetIoStepHook(nullptr);
    std::string seen = Listing(path, k.Password);
    if (seen != before) seen = Listing(path, password);
    EXPECT_TRUE(seen == before || seen == after) << seen;
    EXPECT_EQ(Names(fs::path(path).parent_path().string()), files);
  }
}

std::string ParamName(const ::testing::TestParamInfo<AtomicEdit::ParamType>& info) {
  return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, AtomicEdit,
                         ::testing::Combine(::testing::ValuesIn(kKinds),
                                            ::testing::ValuesIn(kEdits)),
                         ParamName);

// ---------------------------------------------------------------- journal rules

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = (fs::temp_directory_path() / ("selvane-jrules-" + std::to_string(::getpid()))).string();
    fs::remove_all(dir);
    fs::create_directories(dir);
    lib = dir + "/lib.Data";
    auto l = CreateImageFile(lib, "");
    l->Initialize();
    auto pic = Picture(16, 4, 4, 1);
    l->BeginUpdate();
    l->Add(pic.get(), 1, 2, gtDIB);
    l->EndUpdate();
  }
  void TearDown() override {
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }
  // Leaves the journal of an offset change stopped just before its commit.
  void InterruptSetPos() {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      SetIoStepHook([](const char* step) {
        if (std::strcmp(step, "remove") == 0) ::_exit(0);
      });
      auto l = Open(lib, "");
      l->SetPos(0, 9, 9);
      ::_exit(4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(FileExists(JournalPathOf(lib)));
  }
  int32_t OffsetX() {
    auto l = Open(lib, "");
    int32_t w, h, px, py;
    l->GetImgSize(0, w, h, px, py);
    return px;
  }
  std::string dir, lib;
};

TEST_F(Journal, AWholeJournalRollsTheEditBack) {
  InterruptSetPos();
  EXPECT_EQ(OffsetX(), 1);
  EXPECT_FALSE(FileExists(JournalPathOf(lib)));
}

TEST_F(Journal, ATornOrForeignJournalIsDroppedAndTouchesNothing) {
  InterruptSetPos();
  const std::string good = Slurp(JournalPathOf(lib));
  const std::string file = Slurp(lib);
  std::string foreign = good;
  // Point a record at another file of the folder and fix up the checksum:
  // still refused, since a journal only ever names the library's own files.
  const size_t at = foreign.find("lib.Data");
  ASSERT_NE(at, std::string::npos);
  foreign.replace(at, 8, "lib.Datb");
  const std::string cases[] = {good.substr(0, good.size() / 2), good.substr(0, good.size() - 1),
                               foreign, std::string(good.size(), 'x')};
  for (const std::string& bytes : cases) {
    Spit(JournalPathOf(lib), bytes);
    EXPECT_EQ(RecoverInterruptedEdit(lib, {lib}), TRecovery::Discarded);
    EXPECT_FALSE(FileExists(JournalPathOf(lib)));
    EXPECT_EQ(Slurp(lib), file);
  }
}

TEST_F(Journal, AJournalHeldByALiveEditorIsLeftAlone) {
  InterruptSetPos();
  const int fd = ::open(JournalPathOf(lib).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(RecoverInterruptedEdit(lib, {lib}), TRecovery::Busy);
  EXPECT_TRUE(FileExists(JournalPathOf(lib)));
  ::close(fd);
  EXPECT_EQ(RecoverInterruptedEdit(lib, {lib}), TRecovery::RolledBack);
  EXPECT_EQ(OffsetX(), 1);
}

TEST_F(Journal, ReadOnlyLibraryWithAJournalSaysSo) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  InterruptSetPos();
  fs::permissions(lib, fs::perms::owner_read);
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  auto l = Open(lib, "");
  EXPECT_TRUE(l->InterruptedEdit());
  EXPECT_TRUE(FileExists(JournalPathOf(lib)));
  l.reset();
  fs::permissions(dir, fs::perms::owner_all);
  fs::permissions(lib, fs::perms::owner_read | fs::perms::owner_write);
  auto w = Open(lib, "");
  EXPECT_FALSE(w->InterruptedEdit());
  EXPECT_EQ(OffsetX(), 1);
}

}  // namespace
