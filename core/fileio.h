#pragma once
// File access shared by every library kind: a checked file stream, atomic
// replacement of a rebuilt file, case-insensitive name matching and GBK text.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A binary file stream on a POSIX descriptor. Every write checks its byte
// count (a short write throws SelvaneError); reads return what they got.
class TFileStream {
 public:
  // fmOpenLibrary opens for reading and writing, or for reading only when the
  // file or its medium is write-protected (ReadOnly() then tells; writes fail).
  enum Mode { fmOpenRead, fmOpenReadWrite, fmCreate, fmOpenLibrary };
  TFileStream(const std::string& path, Mode mode);  // throws SelvaneError
  ~TFileStream();
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  const std::string& Path() const { return FPath; }
  bool ReadOnly() const { return FReadOnly; }
  int64_t Size() const;
  int64_t Position() const { return FPos; }
  void Seek(int64_t pos) { FPos = pos; }
  // Reads up to n bytes at the current position; returns the count read.
  size_t Read(void* buf, size_t n);
  // Reads exactly n bytes or throws SelvaneError.
  void ReadExact(void* buf, size_t n);
  // Positional forms; do not move the position.
  size_t ReadAt(int64_t pos, void* buf, size_t n) const;
  void WriteAt(int64_t pos, const void* buf, size_t n);
  void Write(const void* buf, size_t n);  // at the position, advances it
  // Copies n bytes at `pos` of `from` to the position, advancing it; throws
  // when `from` ends before. The kernel copies where it can.
  void CopyFrom(const TFileStream& from, int64_t pos, uint64_t n);
  void Truncate(int64_t size);
  void Flush();  // fsync

  // Transaction: from BeginTransaction on, writes below the file's size at
  // that moment wait in memory (reads see them) while writes beyond it go to
  // the file at once. TAtomicEdit journals the bytes the waiting writes will
  // cover, then applies them; a stream closed in a transaction forgets them.
  void BeginTransaction();
  bool InTransaction() const { return FInTransaction; }
  int64_t OriginalSize() const { return FOriginalSize; }
  // Waiting writes by position; segments never overlap.
  const std::map<int64_t, std::vector<uint8_t>>& PendingWrites() const { return FPending; }
  // Reads the file's own bytes, without the waiting writes.
  size_t ReadStoredAt(int64_t pos, void* buf, size_t n) const;
  // Writes the waiting bytes into the file and syncs it.
  void ApplyPending();
  // Leaves the transaction, forgetting whatever still waits.
  void EndTransaction();

 private:
  // Whether a waiting write covers part of [begin, end).
  bool PendingOverlaps(int64_t begin, int64_t end) const;
  std::string FPath;
  int FFd = -1;
  bool FReadOnly = false;
  bool FInTransaction = false;
  int64_t FOriginalSize = 0;
  std::map<int64_t, std::vector<uint8_t>> FPending;
  int64_t FPos = 0;
};

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
int64_t FileSizeOf(const std::string& path);  // -1 when missing
// Extension with its dot ("" when none), from the last dot after the last '/'.
std::string ExtractFileExt(const std::string& path);
std::string ChangeFileExt(const std::string& path, const std::string& ext);
std::string ExtractFileName(const std::string& path);
std::string ExtractFileDir(const std::string& path);
std::string UpperCase(std::string s);  // ASCII only
// The existing file whose name equals `path` without regard to ASCII letter
// case in its last component; `path` itself when it exists; "" when none.
std::string FindFileNoCase(const std::string& path);

// A unique temporary file name in the same folder as `target` (so that a
// rename over `target` stays on one file system).
std::string TempFileBeside(const std::string& target);
// A new, empty file beside `target` (TempFileBeside), removed again when the
// object goes unless the caller takes it over with Release: the one way a
// rebuild makes its new file, so that a failure leaves nothing behind.
class TTempFile {
 public:
  explicit TTempFile(const std::string& target) : FPath(TempFileBeside(target)) {}
  ~TTempFile();
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  const std::string& Path() const { return FPath; }
  // The file is the caller's from now on (an edit that renames it into place).
  std::string Release() { return std::exchange(FPath, {}); }

 private:
  std::string FPath;
};

// Replaces `target` by `tmp`: fsync, then rename. Falls back to copying when
// rename is impossible, keeping `tmp` until the copy succeeded. Throws on
// failure.
void ReplaceFileAtomic(const std::string& tmp, const std::string& target);

// Moves `from` to `to` (replacing it) or throws; syncs nothing.
void RenameFile(const std::string& from, const std::string& to);
// Removes a file; false when it could not (a missing file counts as removed).
bool RemoveFile(const std::string& path);
// fsync of the folder holding `path`, so that a rename or removal is durable.
void SyncDirectoryOf(const std::string& path);
// Syncs `tmp` and gives it the permissions of `target` (or those of any new
// file when `target` does not exist): the step before it replaces `target`.
void PrepareReplacement(const std::string& tmp, const std::string& target);

// Test hook: called with a short description before every write, rename,
// removal, truncation and sync of library files, so that a test can stop the
// process at any step. Null in normal runs.
using TIoStepHook = std::function<void(const char* step)>;
void SetIoStepHook(TIoStepHook hook);
void IoStep(const char* step);

// Code page 936 (GBK) <-> UTF-8 conversion through iconv.
std::string Utf8ToGbk(const std::string& utf8);
std::string GbkToUtf8(const std::string& gbk);
// The GBK form of a text; false when some character has none (the text
// would come back with question marks).
bool Utf8ToGbkExact(const std::string& utf8, std::string& gbk);
