// Undo images: applying the images an edit recorded puts every library file
// back byte for byte, applying what that returns restores the edit, and a
// process stopped in the middle of an apply leaves one of the two states.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "core/journal.h"
#include "core/undo.h"
#include "edit_kinds.h"
#include "formats/factory.h"
#include "ops/ops.h"

namespace fs = std::filesystem;

namespace {

using TFiles = std::map<std::string, std::string>;

// Every file of a folder with its bytes.
TFiles Snapshot(const std::string& folder) {
  TFiles out;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::ifstream f(e.path(), std::ios::binary);
    out[e.path().filename().string()] = {std::istreambuf_iterator<char>(f), {}};
  }
  return out;
}

void Restore(const std::string& folder, const TFiles& files) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const auto& [name, bytes] : files)
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
}

using editkinds::Open;
using editkinds::Picture;

using editkinds::Kind;
using editkinds::kKinds;

struct Edit {
  const char* Name;
  std::function<void(TWMImages&)> Change;
};

void AddPictures(TWMImages& lib, unsigned count) {
  TUpdateGuard bracket(lib);
  for (unsigned s = 0; s < count; ++s) {
    auto pic = Picture(16, 9 + int(s % 5), 7, 40 + s);
    pic->FlipVertical();
    lib.Add(pic.get(), int32_t(s), -3, gtDIB);
  }
  bracket.Commit();
}

const Edit kEdits[] = {
    {"append", [](TWMImages& lib) { AddPictures(lib, 3); }},
    {"offset_one", [](TWMImages& lib) { lib.SetPos(2, 77, 88); }},
    {"offsets_bracketed",
     [](TWMImages& lib) {
       TUpdateGuard bracket(lib);
       for (int32_t i = 0; i < 4; ++i) lib.SetPos(i, 5 + i, -6);
       bracket.Commit();
     }},
    {"delete",
     [](TWMImages& lib) {
       DeleteImages(lib, {1, 2, dmDelete});
     }},
    {"fit_all", [](TWMImages& lib) { FitAll(lib); }},
    {"password", [](TWMImages& lib) { lib.ChangePassword("newpw"); }},
    // Several commits in one command make one image: the oldest bytes of a
    // place win, appended parts are cut, a file kept whole stays whole.
    {"two_commits",
     [](TWMImages& lib) {
       AddPictures(lib, 2);
       lib.SetPos(0, 1, 1);
     }},
    {"overlapping_commits",
     [](TWMImages& lib) {
       lib.SetPos(2, 1, 1);
       AddPictures(lib, 1);
       lib.SetPos(2, 9, 9);
       TUpdateGuard bracket(lib);
       for (int32_t i = 0; i < 6; ++i) lib.SetPos(i, -i, i);
       bracket.Commit();
       DeleteImages(lib, {5, 6, dmDelete});
     }},
};

class Undo : public ::testing::TestWithParam<std::tuple<Kind, Edit>> {
 protected:
  void SetUp() override {
    dir = (fs::temp_directory_path() / ("selvane-undo-" + std::to_string(::getpid()))).string();
    fs::remove_all(dir);
    libDir = dir + "/lib";
    keep = dir + "/keep";
    fs::create_directories(libDir);
    const Kind& k = std::get<0>(GetParam());
    path = libDir + "/" + k.File;
    editkinds::WriteFivePictures(path, k.Password);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the edit with a recorder; returns its images.
  std::vector<TUndoImage> Record() {
    const auto& [k, e] = GetParam();
    TUndoRecorder recorder(path, keep);
    auto lib = Open(path, k.Password);
    e.Change(*lib);
    return recorder.Take();
  }

  std::string dir, libDir, keep, path;
};

// Applies the images newest first and returns what applies them back, in the
// order to apply.
std::vector<TUndoImage> ApplyAll(std::vector<TUndoImage>& images, const std::string& keep) {
  std::vector<TUndoImage> back;
  for (auto it = images.rbegin(); it != images.rend(); ++it)
    back.push_back(ApplyUndoImage(*it, keep));
  return back;
}

TEST_P(Undo, UndoAndRedoAreByteExact) {
  const TFiles before = Snapshot(libDir);
  std::vector<TUndoImage> images = Record();
  const TFiles after = Snapshot(libDir);
  if (before == after) GTEST_SKIP() << "nothing to change in this kind";
  ASSERT_EQ(images.size(), 1u);
  ASSERT_FALSE(images.front().Incomplete);

  std::vector<TUndoImage> redo = ApplyAll(images, keep);
  EXPECT_EQ(Snapshot(libDir), before);
  std::vector<TUndoImage> undo = ApplyAll(redo, keep);
  EXPECT_EQ(Snapshot(libDir), after);
  // And once more: the images applied back are images like the first.
  redo = ApplyAll(undo, keep);
  EXPECT_EQ(Snapshot(libDir), before);

  // What is kept is only what the images hold.
  size_t kept = 0;
  for (const TUndoImage& i : redo)
    for (const TUndoFile& f : i.Files) kept += !f.Kept.empty();
  const size_t inFolder =
      fs::exists(keep) ? size_t(std::distance(fs::directory_iterator(keep), {})) : 0;
  EXPECT_EQ(inFolder, kept);
  for (TUndoImage& i : redo) i.Discard();
  EXPECT_TRUE(!fs::exists(keep) || fs::is_empty(keep));
}

// A process stopped at any step of an undo leaves, once the library is
// opened (which rolls an interrupted edit back), the files of before or
// after the undo.
TEST_P(Undo, StoppedAtAnyStepOfAnUndoTheFilesAreOldOrNew) {
  const TFiles before = Snapshot(libDir);
  std::vector<TUndoImage> images = Record();
  const TFiles after = Snapshot(libDir);
  if (before == after) GTEST_SKIP() << "nothing to change in this kind";
  const TFiles kept = fs::exists(keep) ? Snapshot(keep) : TFiles{};
  const Kind& k = std::get<0>(GetParam());

  int steps = 0;
  {
    SetIoStepHook([&](const char*) { ++steps; });
    std::vector<TUndoImage> copy = images;
    std::vector<TUndoImage> redo = ApplyAll(copy, keep);
    SetIoStepHook(nullptr);
    ASSERT_EQ(Snapshot(libDir), before);
  }
  int sawOld = 0, sawNew = 0;
  for (int stop = 0; stop <= steps; ++stop) {
    SCOPED_TRACE("stopped at step " + std::to_string(stop) + " of " + std::to_string(steps));
    Restore(libDir, after);
    Restore(keep, kept);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int step = 0;
      SetIoStepHook([&](const char*) {
        if (step++ == stop) ::_exit(0);
      });
      try {
        std::vector<TUndoImage> copy = images;
        ApplyAll(copy, keep);
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    Open(path, k.Password).reset();  // the next open rolls back
    const TFiles seen = Snapshot(libDir);
    EXPECT_TRUE(seen == before || seen == after);
    sawOld += seen == before;
    sawNew += seen == after;
  }
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}

std::string ParamName(const ::testing::TestParamInfo<Undo::ParamType>& p) {
  return std::string(std::get<0>(p.param).Name) + "_" + std::get<1>(p.param).Name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, Undo,
                         ::testing::Combine(::testing::ValuesIn(kKinds),
                                            ::testing::ValuesIn(kEdits)),
                         ParamName);

// Edits of other libraries, and edits with no recorder, record nothing.
TEST(UndoRecorder, RecordsOnlyItsLibrary) {
  const std::string dir =
      (fs::temp_directory_path() / ("selvane-undorec-" + std::to_string(::getpid()))).string();
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* n : {"a.Data", "b.Data"}) CreateImageFile(dir + "/" + n, "")->Initialize();
  TUndoRecorder recorder(dir + "/a.Data", dir + "/keep");
  auto other = Open(dir + "/b.Data", "");
  AddPictures(*other, 1);
  EXPECT_TRUE(recorder.Empty());
  auto mine = Open(dir + "/a.Data", "");
  AddPictures(*mine, 1);
  EXPECT_EQ(recorder.Take().size(), 1u);
  fs::remove_all(dir);
}

}  // namespace
