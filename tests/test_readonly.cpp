// Libraries on write-protected files open for viewing, and every edit is
// refused with a clear error before anything changes in memory or on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "formats/factory.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Reads the whole file as bytes; a file that cannot be opened yields an empty string.
  return {std::istreambuf_iterator<char>(in), {}};
}

// Write-protects a file: mode 0444, and the immutable flag where the process
// may set it (root ignores mode bits). Returns false when the file still
// opens for writing, so the test cannot run here.
bool Protect(const fs::path& p) {
  ::chmod(p.c_str(), 0444);
  // The immutable flag also stops root, who ignores mode bits; ioctl failures are ignored, where
  // the filesystem or the process cannot set the flag.
  if (int fd = ::open(p.c_str(), O_RDONLY); fd >= 0) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  // The real check: if the file still opens read-write, neither the mode nor the flag protects it.
  const int fd = ::open(p.c_str(), O_RDWR);
  if (fd >= 0) ::close(fd);
  return fd < 0;
}

// The immutable flag is cleared before chmod, since an immutable file refuses mode changes and
// deletion.
void Unprotect(const fs::path& p) {
  if (int fd = ::open(p.c_str(), O_RDONLY); fd >= 0) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  ::chmod(p.c_str(), 0644);
}

class ReadOnlyLibrary : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes out of each other's folders.
    dir_ = fs::temp_directory_path() / ("selvane-ro-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Each file is unprotected first; remove_all cannot delete an immutable file.
    for (auto& e : fs::directory_iterator(dir_)) Unprotect(e.path());
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_P(ReadOnlyLibrary, OpensForViewingAndRefusesEveryEdit) {
  const fs::path file = dir_ / (std::string("lib") + GetParam());
  {
    // The library is built writable in its own scope, so it is closed before its files are
    // protected.
    auto lib = CreateImageFile(file.string(), "");
    ASSERT_TRUE(lib);
    lib->Initialize();
    TDib pic(16, 4, 3);
    pic.Fill(0xFF0000);
    lib->BeginUpdate();
    ASSERT_TRUE(lib->Add(&pic, 5, -6, gtDIB));
    ASSERT_TRUE(lib->Add(&pic, 7, 8, gtDIB));
    lib->EndUpdate();
  }
  std::vector<fs::path> files;
  // Every file in the folder is collected, however many the library wrote.
  for (auto& e : fs::directory_iterator(dir_)) files.push_back(e.path());
  for (auto& f : files)
    if (!Protect(f)) GTEST_SKIP() << "cannot write-protect files here";
  std::vector<std::string> before;
  for (auto& f : files) before.push_back(Slurp(f));

  auto lib = CreateImages(file.string(), true);
  ASSERT_TRUE(lib);
  lib->Initialize();
  ASSERT_EQ(lib->ImageCount(), 2);
  auto pic = lib->GetImageBitmap(1);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->PixelRGB(0, 0), 0xFF0000u);

  TDib add(16, 2, 2);
  // Each kind of edit, including an insert with no picture.
  const std::function<void()> edits[] = {
      [&] { lib->Add(&add, 0, 0, gtDIB); },
      [&] { lib->Insert(0, &add, 0, 0, gtDIB); },
      [&] { lib->Replace(0, &add, 0, 0, gtDIB); },
      [&] { lib->Insert(0, nullptr, 0, 0, gtDIB); },
      [&] { lib->Delete(0, 0); },
      [&] { lib->Fill(0, 1); },
      [&] { lib->FillMiniClient(0, 1); },
      [&] { lib->SetPos(0, 1, 1); },
  };
  for (const auto& edit : edits) {
    // Each edit runs inside BeginUpdate/EndUpdate, and EndUpdate still runs after the refusal.
    lib->BeginUpdate();
    try {
      edit();
      ADD_FAILURE() << "an edit of a read-only library was not refused";
    } catch (const SelvaneError& e) {
      // The refusal must be a SelvaneError whose message contains "read-only".
      EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
    }
    lib->EndUpdate();
  }
  // The refused edits leave the two entries in memory.
  EXPECT_EQ(lib->IndexList().size(), 2u);
  // Every file is byte for byte as it was before the edits.
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(Slurp(files[i]), before[i]) << files[i];
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReadOnlyLibrary, ::testing::Values(".wzl", ".Data", ".pak"),
                         [](const auto& p) { return std::string(p.param + 1); });

}  // namespace
