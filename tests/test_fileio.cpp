// Checked file stream, name helpers, atomic replacement and GBK text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/fileio.h"
#include "core/types.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const SelvaneError& e) {
    return e.what();
  }
  return {};
}

class FileIo : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "selvane-fileio-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string P(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

}  // namespace

TEST_F(FileIo, StreamReadsAndWrites) {
  const std::string path = P("a.bin");
  {
    TFileStream s(path, TFileStream::fmCreate);
    s.Write("hello", 5);
    EXPECT_EQ(s.Position(), 5);
    s.WriteAt(1, "EL", 2);  // positional: the position stays
    EXPECT_EQ(s.Position(), 5);
    s.Write("!", 1);
    EXPECT_EQ(s.Size(), 6);
    s.Flush();
  }
  EXPECT_EQ(ReadAll(path), "hELlo!");
  {
    TFileStream s(path, TFileStream::fmOpenRead);
    char buf[8] = {};
    s.Seek(2);
    EXPECT_EQ(s.Read(buf, 8), 4u);  // short read at the end is a count, not an error
    EXPECT_EQ(std::string(buf, 4), "Llo!");
    EXPECT_EQ(s.ReadAt(0, buf, 2), 2u);
    EXPECT_EQ(s.Position(), 6);
    s.Seek(4);
    const std::string msg = ErrorOf([&] { s.ReadExact(buf, 3); });
    EXPECT_NE(msg.find(path), std::string::npos) << msg;
    // writing through a read-only stream fails
    EXPECT_THROW(s.WriteAt(0, "x", 1), SelvaneError);
  }
  {
    TFileStream s(path, TFileStream::fmOpenReadWrite);  // keeps the contents
    EXPECT_EQ(s.Size(), 6);
    s.Truncate(3);
    EXPECT_EQ(s.Size(), 3);
    s.WriteAt(10, "z", 1);  // writing past the end extends with zeros
    EXPECT_EQ(s.Size(), 11);
  }
  EXPECT_EQ(ReadAll(path), std::string("hEL\0\0\0\0\0\0\0z", 11));
  { TFileStream s(path, TFileStream::fmCreate); }  // truncates
  EXPECT_EQ(FileSizeOf(path), 0);
}

// A pending tail: the file keeps its bytes until the tail is committed;
// reads see the file as it will be; dropping it leaves no trace.
TEST_F(FileIo, TransactionHoldsWritesBelowTheOldEndUntilApplied) {
  const std::string f = P("lib.bin");
  for (const bool apply : {false, true}) {
    SCOPED_TRACE(apply ? "apply" : "forget");
    WriteFile(f, "0123456789");
    {
      TFileStream s(f, TFileStream::fmOpenLibrary);
      s.BeginTransaction();
      EXPECT_EQ(s.OriginalSize(), 10);
      s.WriteAt(2, "AB", 2);
      s.WriteAt(3, "CD", 2);    // overlaps the first: merged
      s.WriteAt(8, "WXYZ", 4);  // straddles the old end: the tail goes to the file
      s.WriteAt(0, "h", 1);
      EXPECT_EQ(ReadAll(f), "0123456789YZ");
      EXPECT_EQ(s.PendingWrites().size(), 3u);
      char buf[32] = {};
      struct Read {
        int64_t pos;
        size_t n;
        std::string want;
      };
      const Read reads[] = {{0, 12, "h1ACD567WXYZ"}, {3, 2, "CD"}, {4, 5, "D567W"}, {10, 5, "YZ"}};
      for (const auto& r : reads)
        EXPECT_EQ(std::string(buf, s.ReadAt(r.pos, buf, r.n)), r.want) << r.pos;
      char old[4] = {};
      EXPECT_EQ(std::string(old, s.ReadStoredAt(2, old, 4)), "2345");
      EXPECT_THROW(s.Truncate(4), SelvaneError);
      if (apply) s.ApplyPending();
      s.EndTransaction();
    }
    EXPECT_EQ(ReadAll(f), apply ? "h1ACD567WXYZ" : "0123456789YZ");
  }
}

// A copy between streams gives what reads would give: the source's waiting
// writes included, the destination's bytes below its old end held back, from
// a source on the same file system (copied by the kernel) or another one
// (copied through memory, several chunks).
TEST_F(FileIo, CopyFromCopiesWhatReadsSee) {
  std::string bytes(size_t(3) << 20 | 123, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  std::vector<std::string> sources = {P("src.bin")};
  struct stat a, b;
  if (stat("/dev/shm", &a) == 0 && stat(dir.c_str(), &b) == 0 && a.st_dev != b.st_dev)
    sources.push_back("/dev/shm/selvane-copy-" + std::to_string(getpid()));
  for (const std::string& src : sources) {
    SCOPED_TRACE(src);
    WriteFile(src, bytes);
    {
      TFileStream from(src, TFileStream::fmOpenLibrary);
      from.BeginTransaction();
      from.WriteAt(1000, "WAITING", 7);
      std::string want = bytes;
      want.replace(1000, 7, "WAITING");
      const uint64_t n = bytes.size() - 4010;
      {
        TFileStream out(P("out.bin"), TFileStream::fmCreate);
        out.Write("hd", 2);
        out.CopyFrom(from, 5, 995);    // before the waiting bytes
        out.CopyFrom(from, 1000, 20);  // over them
        out.CopyFrom(from, 4000, n);   // after them, megabytes
        EXPECT_EQ(out.Position(), int64_t(2 + 995 + 20 + n));
        const std::string msg = ErrorOf([&] { out.CopyFrom(from, int64_t(bytes.size()) - 4, 8); });
        EXPECT_NE(msg.find(src), std::string::npos) << msg;
      }
      EXPECT_TRUE(ReadAll(P("out.bin")).substr(0, 2 + 995 + 20 + n) ==
                  "hd" + want.substr(5, 995) + want.substr(1000, 20) + want.substr(4000, n));

      WriteFile(P("dst.bin"), "abcdefgh");
      TFileStream dst(P("dst.bin"), TFileStream::fmOpenLibrary);
      dst.BeginTransaction();
      dst.Seek(6);
      dst.CopyFrom(from, 2000, 4);  // two bytes wait, two extend the file
      EXPECT_EQ(ReadAll(P("dst.bin")), "abcdefgh" + want.substr(2002, 2));
      char buf[10] = {};
      EXPECT_EQ(std::string(buf, dst.ReadAt(0, buf, 10)), "abcdef" + want.substr(2000, 4));
      from.EndTransaction();
      dst.EndTransaction();
    }
    RemoveFile(src);
  }
}

TEST_F(FileIo, OpenFailuresNameTheFile) {
  const std::string missing = P("missing.wil");
  for (auto mode : {TFileStream::fmOpenRead, TFileStream::fmOpenReadWrite}) {
    const std::string msg = ErrorOf([&] { TFileStream s(missing, mode); });
    EXPECT_NE(msg.find(missing), std::string::npos) << msg;
    EXPECT_NE(msg.find(std::strerror(ENOENT)), std::string::npos) << msg;
  }
  EXPECT_THROW(TFileStream(P("no/such/dir.wil"), TFileStream::fmCreate), SelvaneError);
  EXPECT_THROW(TFileStream(dir, TFileStream::fmOpenRead), SelvaneError);
  EXPECT_FALSE(FileExists(missing));
  EXPECT_FALSE(FileExists(dir));
  EXPECT_EQ(FileSizeOf(missing), -1);
}

TEST_F(FileIo, ReadOnlyFileOpensForReading) {
  const std::string path = P("ro.wix");
  WriteFile(path, "index");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  TFileStream s(path, TFileStream::fmOpenRead);
  TFileStream again(path, TFileStream::fmOpenRead);  // no lock: a second reader opens too
  EXPECT_EQ(s.Size(), 5);
}

TEST(FileIoDevice, ShortWriteIsAnError) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full not available";
  TFileStream s("/dev/full", TFileStream::fmOpenReadWrite);
  const std::vector<uint8_t> block(4096, 1);
  const std::string msg = ErrorOf([&] { s.Write(block.data(), block.size()); });
  EXPECT_NE(msg.find("/dev/full"), std::string::npos) << msg;
  EXPECT_EQ(s.Position(), 0);  // a failed write does not advance
  EXPECT_THROW(s.WriteAt(0, block.data(), 1), SelvaneError);
}

TEST(FileNames, Parts) {
  struct Case {
    std::string path, ext, name, dir, changed;  // changed: ext -> ".WIX"
  } cases[] = {
      {"/a/b/Prguse.wil", ".wil", "Prguse.wil", "/a/b", "/a/b/Prguse.WIX"},
      {"/a.d/b", "", "b", "/a.d", "/a.d/b.WIX"},
      {"x.tar.Data", ".Data", "x.tar.Data", "", "x.tar.WIX"},
      {"/top.pak", ".pak", "top.pak", "/", "/top.WIX"},
      {"noext", "", "noext", "", "noext.WIX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFileExt(c.path), c.ext);
    EXPECT_EQ(ExtractFileName(c.path), c.name);
    EXPECT_EQ(ExtractFileDir(c.path), c.dir);
    EXPECT_EQ(ChangeFileExt(c.path, ".WIX"), c.changed);
  }
  EXPECT_EQ(UpperCase("Hum.wzl资"), "HUM.WZL资");
}

TEST_F(FileIo, FindFileNoCase) {
  WriteFile(P("Hum.WIX"), "");
  WriteFile(P("exact.wil"), "");
  fs::create_directory(P("Sub"));
  fs::create_directory(P("folder.wix"));
  WriteFile(P("Sub/Inner.wzx"), "");
  struct Case {
    std::string asked, found;
  } cases[] = {
      {P("exact.wil"), P("exact.wil")},
      {P("hum.wix"), P("Hum.WIX")},
      {P("HUM.wix"), P("Hum.WIX")},
      {P("Sub/inner.WZX"), P("Sub/Inner.wzx")},
      {P("sub/Inner.wzx"), ""},  // only the last component ignores case
      {P("hum.wil"), ""},
      {P("FOLDER.WIX"), ""},  // a folder is not a file
      {P("missing/hum.wix"), ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindFileNoCase(c.asked), c.found) << c.asked;
}

TEST_F(FileIo, TempFileBesideTarget) {
  const std::string target = P("lib.Data");
  const std::string a = TempFileBeside(target);
  const std::string b = TempFileBeside(target);
  EXPECT_NE(a, b);
  EXPECT_EQ(ExtractFileDir(a), dir);
  EXPECT_TRUE(FileExists(a));
  EXPECT_THROW(TempFileBeside(P("no/such/lib.Data")), SelvaneError);
}

TEST_F(FileIo, ReplaceFileAtomic) {
  const std::string target = P("lib.wzl");
  WriteFile(target, "old contents");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  const std::string tmp = TempFileBeside(target);
  WriteFile(tmp, "new");
  ReplaceFileAtomic(tmp, target);
  EXPECT_EQ(ReadAll(target), "new");
  EXPECT_FALSE(FileExists(tmp));
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the library keeps its permissions

  // Neither rename nor copy can succeed onto a folder: the error names the
  // target and the temporary file is kept with the new contents.
  const std::string folder = P("dir.wzl");
  fs::create_directory(folder);
  fs::create_directory(folder + "/x");  // a non-empty folder cannot be renamed over
  const std::string tmp2 = TempFileBeside(folder);
  WriteFile(tmp2, "keep me");
  const std::string msg = ErrorOf([&] { ReplaceFileAtomic(tmp2, folder); });
  EXPECT_NE(msg.find(folder), std::string::npos) << msg;
  EXPECT_EQ(ReadAll(tmp2), "keep me");
  EXPECT_THROW(ReplaceFileAtomic(P("absent.tmp"), target), SelvaneError);
  EXPECT_EQ(ReadAll(target), "new");
}

TEST_F(FileIo, ReplacingAMissingFileGivesItTheUsualPermissions) {
  // A file written for the first time this way (an index that was missing)
  // is readable like any new file, not private like the temporary file.
  for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
    const mode_t old = umask(mask);
    const std::string target = P("new-" + std::to_string(mask) + ".wzx");
    const std::string tmp = TempFileBeside(target);
    WriteFile(tmp, "index");
    ReplaceFileAtomic(tmp, target);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << std::oct << mask;
    EXPECT_EQ(ReadAll(target), "index");
  }
}

TEST_F(FileIo, ReplaceAcrossFileSystemsCopies) {
  // /dev/shm is usually another file system: rename fails with EXDEV there.
  struct stat a, b;
  if (stat("/dev/shm", &a) != 0 || stat(dir.c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system";
  std::string tmpl = "/dev/shm/selvane-tmp-XXXXXX";
  const int fd = mkstemp(tmpl.data());
  ASSERT_GE(fd, 0);
  close(fd);
  WriteFile(tmpl, "from elsewhere");
  const std::string target = P("lib.pak");
  WriteFile(target, "old");
  ReplaceFileAtomic(tmpl, target);
  EXPECT_EQ(ReadAll(target), "from elsewhere");
  EXPECT_FALSE(FileExists(tmpl));
}

TEST(Gbk, Conversions) {
  const std::string utf8 = "Kolvan资源文件";
  const std::string gbk = "Kolvan\xd7\xca\xd4\xb4\xce\xc4\xbc\xfe";
  EXPECT_EQ(Utf8ToGbk(utf8), gbk);
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
  EXPECT_EQ(Utf8ToGbk(""), "");
  EXPECT_EQ(Utf8ToGbk("abc"), "abc");
  // A character GBK cannot hold and bytes that are not valid text become '?'.
  EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80"
                      "b"),
            "a?b");
  EXPECT_EQ(Utf8ToGbk("a\xFF"
                      "b"),
            "a?b");
  EXPECT_EQ(GbkToUtf8("x\xFF"), "x?");
}
