// File access on POSIX descriptors: checked reads and writes, atomic
// replacement of rebuilt files, case-insensitive lookup and GBK text.
#include "core/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/secret.h"
#include "core/types.h"

namespace {

TIoStepHook& StepHook() {
  static TIoStepHook hook;
  return hook;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string ErrnoText(int err) { return std::strerror(err); }

// Writes all n bytes at pos, retrying partial writes. A write that makes no
// progress (or fails) throws an error naming the file.
void WriteAllAt(int fd, const std::string& path, int64_t pos, const void* buf, size_t n) {
  IoStep("write");
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, off_t(pos));
    if (w < 0) {
      if (errno == EINTR) continue;
      throw SelvaneError("Cannot write to file " + Quoted(path) + ": " + ErrnoText(errno));
    }
    if (w == 0)
      throw SelvaneError("Cannot write to file " + Quoted(path) + ": the disk may be full");
    p += w;
    n -= size_t(w);
    pos += w;
  }
}

size_t ReadAllAt(int fd, const std::string& path, int64_t pos, void* buf, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(buf);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, p + got, n - got, off_t(pos + int64_t(got)));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw SelvaneError("Cannot read file " + Quoted(path) + ": " + ErrnoText(errno));
    }
    if (r == 0) break;  // end of file
    got += size_t(r);
  }
  return got;
}

// fsync that tolerates descriptors which cannot be synchronised (special
// files, some file systems).
void SyncFd(int fd, const std::string& path) {
  IoStep("sync");
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
    throw SelvaneError("Cannot flush file " + Quoted(path) + ": " + ErrnoText(errno));
}

class TFd {
 public:
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  // close() can report a deferred write error (NFS, full disk).
  int Close() {
    const int rc = ::close(FFd);
    FFd = -1;
    return rc;
  }

 private:
  int FFd;
};

bool SameNoCase(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] && i < b.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return a[i] == 0 && i == b.size();
}

// The process's file creation mask. Read from /proc where it is shown, since
// asking umask() means setting it for a moment.
mode_t ProcessUmask() {
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f))
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return mode_t(mask & 0777);
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Copies `from` over `to` with checked writes and flushes it.
void CopyFileContents(const std::string& from, const std::string& to) {
  TFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0)
    throw SelvaneError("Cannot open file " + Quoted(from) + ": " + ErrnoText(errno));
  TFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.Get() < 0) throw SelvaneError("Cannot open file " + Quoted(to) + ": " + ErrnoText(errno));
  std::vector<uint8_t> buf(1 << 20);
  int64_t pos = 0;
  for (;;) {
    const size_t n = ReadAllAt(in.Get(), from, pos, buf.data(), buf.size());
    if (n == 0) break;
    WriteAllAt(out.Get(), to, pos, buf.data(), n);
    pos += int64_t(n);
  }
  SyncFd(out.Get(), to);
  if (out.Close() != 0)
    throw SelvaneError("Cannot write to file " + Quoted(to) + ": " + ErrnoText(errno));
}

// One conversion between two code pages. Characters the target cannot hold
// and bytes that are not valid in the source become '?', as the system's own
// 8-bit conversions do.
std::string Convert(const std::string& text, const char* to, const char* from) {
  if (text.empty()) return {};
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw SelvaneError(std::string("Text conversion from ") + from + " to " + to +
                       " is not available");
  std::unique_ptr<void, int (*)(iconv_t)> guard(cd, ::iconv_close);
  std::string out;
  out.resize(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* o = out.data();
  size_t oLeft = out.size();
  while (inLeft > 0) {
    const size_t rc = ::iconv(cd, &in, &inLeft, &o, &oLeft);
    if (rc != size_t(-1)) break;
    if (errno == E2BIG) {
      const size_t used = out.size() - oLeft;
      out.resize(out.size() * 2);
      o = out.data() + used;
      oLeft = out.size() - used;
      continue;
    }
    // EILSEQ (not representable or invalid) or EINVAL (cut-off sequence):
    // write a '?' and skip the offending character.
    if (oLeft == 0) {
      const size_t used = out.size();
      out.resize(out.size() * 2);
      o = out.data() + used;
      oLeft = out.size() - used;
    }
    *o++ = '?';
    --oLeft;
    size_t skip = 1;
    if (std::strcmp(from, "UTF-8") == 0) {
      // Skip the whole UTF-8 sequence of an unrepresentable character.
      const unsigned char c = static_cast<unsigned char>(*in);
      skip = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      for (size_t k = 1; k < skip && k < inLeft; ++k)
        if ((static_cast<unsigned char>(in[k]) & 0xC0) != 0x80) {
          skip = k;
          break;
        }
    }
    skip = std::min(skip, inLeft);
    in += skip;
    inLeft -= skip;
  }
  out.resize(out.size() - oLeft);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- TFileStream

TFileStream::TFileStream(const std::string& path, Mode mode) : FPath(path) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case fmOpenRead: flags |= O_RDONLY; break;
    case fmOpenReadWrite:
    case fmOpenLibrary: flags |= O_RDWR; break;
    case fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  do {
    FFd = ::open(path.c_str(), flags, 0666);
  } while (FFd < 0 && errno == EINTR);
  if (FFd < 0 && mode == fmOpenLibrary && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    do {
      FFd = ::open(path.c_str(), O_CLOEXEC | O_RDONLY);
    } while (FFd < 0 && errno == EINTR);
    FReadOnly = FFd >= 0;
  }
  if (FFd < 0) {
    const int err = errno;
    throw SelvaneError((mode == fmCreate ? "Cannot create file " : "Cannot open file ") +
                       Quoted(path) + ": " + ErrnoText(err));
  }
  // A folder opens for reading only; one opened for writing fails above.
  struct stat st;
  if (mode != fmCreate && ::fstat(FFd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(FFd);
    FFd = -1;
    throw SelvaneError("Cannot open file " + Quoted(path) + ": " + ErrnoText(EISDIR));
  }
}

TFileStream::~TFileStream() {
  if (FFd >= 0) ::close(FFd);
}

int64_t TFileStream::Size() const {
  struct stat st;
  if (::fstat(FFd, &st) != 0)
    throw SelvaneError("Cannot read file " + Quoted(FPath) + ": " + ErrnoText(errno));
  return int64_t(st.st_size);
}

size_t TFileStream::Read(void* buf, size_t n) {
  const size_t got = ReadAt(FPos, buf, n);
  FPos += int64_t(got);
  return got;
}

void TFileStream::ReadExact(void* buf, size_t n) {
  const size_t got = Read(buf, n);
  if (got != n) throw SelvaneError("Cannot read file " + Quoted(FPath) + ": it ends too early");
}

size_t TFileStream::ReadStoredAt(int64_t pos, void* buf, size_t n) const {
  if (n == 0) return 0;
  if (pos < 0) throw SelvaneError("Cannot read file " + Quoted(FPath) + ": invalid position");
  return ReadAllAt(FFd, FPath, pos, buf, n);
}

size_t TFileStream::ReadAt(int64_t pos, void* buf, size_t n) const {
  const size_t got = ReadStoredAt(pos, buf, n);
  if (FPending.empty() || got == 0) return got;
  // Waiting writes lie below the file's size, so they fall inside what was read.
  const int64_t end = pos + int64_t(got);
  auto it = FPending.upper_bound(pos);
  if (it != FPending.begin()) --it;
  for (; it != FPending.end() && it->first < end; ++it) {
    const int64_t segEnd = it->first + int64_t(it->second.size());
    if (segEnd <= pos) continue;
    const int64_t from = std::max(pos, it->first);
    const int64_t to = std::min(end, segEnd);
    std::memcpy(static_cast<uint8_t*>(buf) + (from - pos), it->second.data() + (from - it->first),
                size_t(to - from));
  }
  return got;
}

void TFileStream::WriteAt(int64_t pos, const void* buf, size_t n) {
  if (n == 0) return;
  if (pos < 0) throw SelvaneError("Cannot write to file " + Quoted(FPath) + ": invalid position");
  if (FReadOnly) throw SelvaneError("Cannot write to file " + Quoted(FPath) + ": it is read-only");
  const auto* in = static_cast<const uint8_t*>(buf);
  if (!FInTransaction || pos >= FOriginalSize) {
    WriteAllAt(FFd, FPath, pos, in, n);
    return;
  }
  // The part below the original size waits; the rest goes to the file.
  const size_t below = size_t(std::min<int64_t>(int64_t(n), FOriginalSize - pos));
  if (below < n) WriteAllAt(FFd, FPath, pos + int64_t(below), in + below, n - below);
  int64_t start = pos, end = pos + int64_t(below);
  // Merge with the waiting segments it overlaps into one.
  auto it = FPending.upper_bound(start);
  if (it != FPending.begin()) {
    auto prev = std::prev(it);
    if (prev->first + int64_t(prev->second.size()) > start) it = prev;
  }
  auto last = it;
  while (last != FPending.end() && last->first < pos + int64_t(below)) {
    start = std::min(start, last->first);
    end = std::max(end, last->first + int64_t(last->second.size()));
    ++last;
  }
  std::vector<uint8_t> merged(size_t(end - start));
  for (auto k = it; k != last; ++k)
    std::memcpy(merged.data() + (k->first - start), k->second.data(), k->second.size());
  std::memcpy(merged.data() + (pos - start), in, below);
  FPending.erase(it, last);
  FPending.emplace(start, std::move(merged));
}

void TFileStream::Write(const void* buf, size_t n) {
  WriteAt(FPos, buf, n);
  FPos += int64_t(n);
}

void TFileStream::CopyFrom(const TFileStream& from, int64_t pos, uint64_t n) {
  if (n == 0) return;
  if (pos < 0) throw SelvaneError("Cannot read file " + Quoted(from.FPath) + ": invalid position");
  if (FReadOnly) throw SelvaneError("Cannot write to file " + Quoted(FPath) + ": it is read-only");
  IoStep("write");
  // The kernel copies file to file (a shared extent where the file system
  // offers one) unless bytes of either side still wait in memory.
  const bool waiting = (FInTransaction && FPos < FOriginalSize) ||
                       from.PendingOverlaps(pos, pos + static_cast<int64_t>(n));
  if (!waiting) {
    loff_t in = pos, out = FPos;
    while (n > 0) {
      const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, uint64_t{1} << 30));
      const ssize_t c = ::copy_file_range(from.FFd, &in, FFd, &out, chunk, 0);
      if (c < 0 && errno == EINTR) continue;
      if (c < 0) {
        const int err = errno;
        // File systems and kernels without it, or across file systems: the
        // bytes go through memory below.
        if (err == EXDEV || err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP || err == EINVAL ||
            err == EPERM || err == EBADF)
          break;
        throw SelvaneError("Cannot write to file " + Quoted(FPath) + ": " + ErrnoText(err));
      }
      if (c == 0) break;  // the source ends early, or the call gave up: memory tells
      n -= static_cast<uint64_t>(c);
    }
    pos = int64_t(in);
    FPos = int64_t(out);
  }
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(n, 1 << 20)));
  while (n > 0) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, buf.size()));
    if (from.ReadAt(pos, buf.data(), chunk) != chunk)
      throw SelvaneError("Cannot read file " + Quoted(from.FPath) + ": it ends too early");
    Write(buf.data(), chunk);
    pos += int64_t(chunk);
    n -= chunk;
  }
}

bool TFileStream::PendingOverlaps(int64_t begin, int64_t end) const {
  auto it = FPending.lower_bound(end);
  if (it == FPending.begin()) return false;
  --it;  // the last segment starting before `end`
  return it->first + static_cast<int64_t>(it->second.size()) > begin;
}

void TFileStream::Truncate(int64_t size) {
  if (FInTransaction)
    throw SelvaneError("Cannot set the size of file " + Quoted(FPath) + " during an edit");
  IoStep("truncate");
  if (size < 0 || ::ftruncate(FFd, off_t(size)) != 0)
    throw SelvaneError("Cannot set the size of file " + Quoted(FPath) + ": " +
                       ErrnoText(size < 0 ? EINVAL : errno));
  if (FPos > size) FPos = size;
}

void TFileStream::Flush() { SyncFd(FFd, FPath); }

void TFileStream::BeginTransaction() {
  if (FInTransaction) return;
  if (FReadOnly) throw SelvaneError("Cannot write to file " + Quoted(FPath) + ": it is read-only");
  FOriginalSize = Size();
  FPending.clear();
  FInTransaction = true;
}

void TFileStream::ApplyPending() {
  for (const auto& [pos, bytes] : FPending) WriteAllAt(FFd, FPath, pos, bytes.data(), bytes.size());
  SyncFd(FFd, FPath);
  FPending.clear();
}

void TFileStream::EndTransaction() {
  FPending.clear();
  FInTransaction = false;
}

// ---------------------------------------------------------------- names

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSizeOf(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return int64_t(st.st_size);
}

std::string ExtractFileExt(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  const std::string old = ExtractFileExt(path);
  return path.substr(0, path.size() - old.size()) + ext;
}

std::string ExtractFileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFileDir(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string UpperCase(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

std::string FindFileNoCase(const std::string& path) {
  if (path.empty()) return {};
  if (FileExists(path)) return path;
  const std::string name = ExtractFileName(path);
  if (name.empty()) return {};
  const size_t slash = path.rfind('/');
  const std::string dirPart =
      slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  DIR* dir = ::opendir(dirPart.empty() ? "." : dirPart.c_str());
  if (!dir) return {};
  // Several names may differ only in case; take the first in byte order so the
  // choice does not depend on the directory's listing order.
  std::string best;
  while (const dirent* e = ::readdir(dir)) {
    if (!SameNoCase(e->d_name, name)) continue;
    const std::string candidate = dirPart + e->d_name;
    if (!FileExists(candidate)) continue;
    if (best.empty() || candidate < best) best = candidate;
  }
  ::closedir(dir);
  return best;
}

// ---------------------------------------------------------------- replacing

std::string TempFileBeside(const std::string& target) {
  std::string dir = ExtractFileDir(target);
  if (dir.empty()) dir.push_back('.');
  std::string name = ExtractFileName(target);
  if (name.empty()) name = "selvane";
  std::string tmpl = (dir == "/" ? std::string() : dir) + "/" + name + ".XXXXXX.tmp";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  const int fd = ::mkstemps(buf.data(), 4);
  if (fd < 0)
    throw SelvaneError("Cannot create a temporary file in " + Quoted(dir) + ": " +
                       ErrnoText(errno));
  ::close(fd);
  return std::string(buf.data());
}

TTempFile::~TTempFile() {
  if (!FPath.empty()) ::unlink(FPath.c_str());
}

void PrepareReplacement(const std::string& tmp, const std::string& target) {
  TFd fd(::open(tmp.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) throw SelvaneError("Cannot open file " + Quoted(tmp) + ": " + ErrnoText(errno));
  SyncFd(fd.Get(), tmp);
  // The new file takes the permissions of the one it replaces, or those of
  // any new file when there is none (temporary files are created private).
  struct stat st;
  if (::stat(target.c_str(), &st) == 0)
    ::fchmod(fd.Get(), st.st_mode & 07777);
  else
    ::fchmod(fd.Get(), 0666 & ~ProcessUmask());
}

void ReplaceFileAtomic(const std::string& tmp, const std::string& target) {
  PrepareReplacement(tmp, target);
  if (::rename(tmp.c_str(), target.c_str()) == 0) {
    SyncDirectoryOf(target);
    return;
  }
  const int renameErr = errno;
  // Rename is impossible (another file system, a locked target...): copy the
  // contents over the target. The temporary file stays until the copy is
  // complete, so a failed copy loses nothing.
  try {
    CopyFileContents(tmp, target);
  } catch (const SelvaneError& e) {
    throw SelvaneError("Cannot replace file " + Quoted(target) + " (" + ErrnoText(renameErr) +
                       "; " + e.what() + "). The new contents are kept in " + Quoted(tmp));
  }
  ::unlink(tmp.c_str());
  SyncDirectoryOf(target);
}

void SyncDirectoryOf(const std::string& path) {
  std::string dir = ExtractFileDir(path);
  if (dir.empty()) dir.push_back('.');
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // best effort: the rename itself has succeeded
  ::fsync(fd);
  ::close(fd);
}

void RenameFile(const std::string& from, const std::string& to) {
  IoStep("rename");
  if (::rename(from.c_str(), to.c_str()) != 0)
    throw SelvaneError("Cannot rename " + Quoted(from) + " to " + Quoted(to) + ": " +
                       ErrnoText(errno));
}

bool RemoveFile(const std::string& path) {
  IoStep("remove");
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

void SetIoStepHook(TIoStepHook hook) { StepHook() = std::move(hook); }

void IoStep(const char* step) {
  if (StepHook()) StepHook()(step);
}

// ---------------------------------------------------------------- GBK

std::string Utf8ToGbk(const std::string& utf8) { return Convert(utf8, "GBK", "UTF-8"); }

std::string GbkToUtf8(const std::string& gbk) { return Convert(gbk, "UTF-8", "GBK"); }

bool Utf8ToGbkExact(const std::string& utf8, std::string& gbk) {
  gbk = Utf8ToGbk(utf8);
  std::string back = GbkToUtf8(gbk);
  const bool exact = back == utf8;
  WipeBytes(back);  // the text may be a password: leave no copy behind
  return exact;
}
