// The rollback journal: its byte layout, writing it, and undoing an edit from
// it.
//
// Layout (little-endian): "SELVJRN1", the record count (uint32), the records,
// then the CRC-32 of everything before it. A record is a type byte, the
// file's name inside the library's folder (uint16 length, bytes) and:
//   'L' the file's length before the edit (int64)
//   'B' position (int64), length (uint32), the bytes before the edit
//   'R' the name the old file is kept under, the name of the new file, and
//       whether the file existed (one byte)
#include "core/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/types.h"
#include "core/undo.h"

namespace {

constexpr char kMagic[8] = {'S', 'E', 'L', 'V', 'J', 'R', 'N', '1'};
constexpr const char* kBackupSuffix = ".selvane-old";
constexpr const char* kPartSuffix = ".tmp";

std::string InFolderOf(const std::string& library, const std::string& name) {
  const std::string dir = ExtractFileDir(library);
  if (dir.empty()) return name;
  return dir == "/" ? "/" + name : dir + "/" + name;
}

class TWriter {
 public:
  std::vector<uint8_t> Bytes{kMagic, kMagic + 8};
  template <class T>
  void Put(T v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    Bytes.insert(Bytes.end(), p, p + sizeof v);
  }
  void Name(const std::string& s) {
    Put(static_cast<uint16_t>(s.size()));
    Bytes.insert(Bytes.end(), s.begin(), s.end());
  }
};

class TReader {
 public:
  TReader(const uint8_t* p, size_t n) : FP(p), FN(n) {}
  template <class T>
  bool Get(T& v) {
    if (FN - FAt < sizeof v) return false;
    std::memcpy(&v, FP + FAt, sizeof v);
    FAt += sizeof v;
    return true;
  }
  bool Name(std::string& s) {
    uint16_t len = 0;
    if (!Get(len) || FN - FAt < len) return false;
    s.assign(reinterpret_cast<const char*>(FP + FAt), len);
    FAt += len;
    return true;
  }
  bool Bytes(std::vector<uint8_t>& b, uint32_t len) {
    if (FN - FAt < len) return false;
    b.assign(FP + FAt, FP + FAt + len);
    FAt += len;
    return true;
  }
  bool AtEnd() const { return FAt == FN; }

 private:
  const uint8_t* FP;
  size_t FN;
  size_t FAt = 8;
};

struct TRecord {
  char Type = 0;
  std::string Name;
  int64_t Length = 0;  // 'L'
  int64_t Pos = 0;     // 'B'
  std::vector<uint8_t> Old;
  std::string Backup, NewFile;  // 'R'
  bool Existed = false;
};

uint32_t Crc(const uint8_t* p, size_t n) {
  return static_cast<uint32_t>(::crc32(::crc32(0, nullptr, 0), p, static_cast<uInt>(n)));
}

bool SafeName(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos &&
         n.find('\0') == std::string::npos;
}

// A name the journal may touch: one of the library's own files, the name its
// old copy is kept under, or a new file made beside it.
bool NameOfLibrary(const std::string& name, const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    const std::string base = UpperCase(ExtractFileName(f));
    const std::string n = UpperCase(name);
    if (n == base || n == base + UpperCase(kBackupSuffix)) return true;
    if (n.size() > base.size() + 1 && n.compare(0, base.size() + 1, base + ".") == 0 &&
        n.size() >= 4 && n.compare(n.size() - 4, 4, ".TMP") == 0)
      return true;
  }
  return false;
}

// Parses a journal; false for a torn or foreign one.
bool ParseJournal(const std::vector<uint8_t>& bytes, const std::vector<std::string>& files,
                  std::vector<TRecord>& out) {
  if (bytes.size() < 16 || std::memcmp(bytes.data(), kMagic, 8) != 0) return false;
  uint32_t stored = 0;
  std::memcpy(&stored, bytes.data() + bytes.size() - 4, 4);
  if (Crc(bytes.data(), bytes.size() - 4) != stored) return false;
  TReader r(bytes.data(), bytes.size() - 4);
  uint32_t count = 0;
  if (!r.Get(count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    TRecord rec;
    uint8_t type = 0;
    if (!r.Get(type) || !r.Name(rec.Name) || !SafeName(rec.Name)) return false;
    rec.Type = static_cast<char>(type);
    switch (rec.Type) {
      case 'L':
        if (!r.Get(rec.Length) || rec.Length < 0) return false;
        break;
      case 'B': {
        uint32_t len = 0;
        if (!r.Get(rec.Pos) || !r.Get(len) || rec.Pos < 0 || !r.Bytes(rec.Old, len)) return false;
        break;
      }
      case 'R': {
        uint8_t existed = 0;
        if (!r.Name(rec.Backup) || !r.Name(rec.NewFile) || !r.Get(existed)) return false;
        if (!SafeName(rec.Backup) || !SafeName(rec.NewFile)) return false;
        if (!NameOfLibrary(rec.Backup, files) || !NameOfLibrary(rec.NewFile, files)) return false;
        rec.Existed = existed != 0;
        break;
      }
      default: return false;
    }
    if (!NameOfLibrary(rec.Name, files)) return false;
    out.push_back(std::move(rec));
  }
  return r.AtEnd();
}

std::vector<uint8_t> ReadWhole(int fd) {
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  for (int64_t pos = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
    pos += n;
  }
  return bytes;
}

bool DeniedErrno(int err) { return err == EACCES || err == EROFS || err == EPERM; }

// Whether every file the records name can be changed, before anything is.
bool CanRollBack(const std::string& library, const std::vector<TRecord>& records) {
  std::string dir = ExtractFileDir(library);
  if (dir.empty()) dir.push_back('.');
  if (::access(dir.c_str(), W_OK) != 0) return false;
  for (const TRecord& rec : records) {
    if (rec.Type == 'R') continue;
    const std::string path = InFolderOf(library, rec.Name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      if (DeniedErrno(errno)) return false;
      continue;  // a missing file is handled by the records that made it
    }
    ::close(fd);
  }
  return true;
}

// Undoes an edit from its parsed journal. Replaced files first, so that the
// byte records and lengths then apply to the old files.
void RollBack(const std::string& library, const std::string& journal,
              const std::vector<TRecord>& records) {
  for (const TRecord& rec : records) {
    if (rec.Type != 'R') continue;
    const std::string target = InFolderOf(library, rec.Name);
    const std::string backup = InFolderOf(library, rec.Backup);
    if (FileExists(backup))
      RenameFile(backup, target);
    else if (!rec.Existed)
      RemoveFile(target);
    RemoveFile(InFolderOf(library, rec.NewFile));
  }
  for (const char type : {'B', 'L'}) {
    for (const TRecord& rec : records) {
      if (rec.Type != type) continue;
      const std::string path = InFolderOf(library, rec.Name);
      if (!FileExists(path)) continue;
      TFileStream s(path, TFileStream::fmOpenReadWrite);
      if (type == 'B') {
        s.WriteAt(rec.Pos, rec.Old.data(), rec.Old.size());
      } else if (s.Size() != rec.Length) {
        s.Truncate(rec.Length);
      }
      s.Flush();
    }
  }
  SyncDirectoryOf(library);
  if (!RemoveFile(journal))
    throw SelvaneError("Cannot remove the journal " + journal + ": " + std::strerror(errno));
  SyncDirectoryOf(journal);
}

// Opens and locks a journal file without waiting; -1 when another process
// holds it (errno EWOULDBLOCK) or it cannot be opened.
int OpenLocked(const std::string& path, bool& readOnly) {
  readOnly = false;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && DeniedErrno(errno)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    readOnly = fd >= 0;
  }
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Whether `fd` is still the file named `path` (not one removed meanwhile).
bool StillNamed(int fd, const std::string& path) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
         a.st_dev == b.st_dev;
}

bool LinkFile(const std::string& from, const std::string& to) {
  IoStep("link");
  RemoveFile(to);
  return ::link(from.c_str(), to.c_str()) == 0;
}

// Files an edit made beside the library and did not get to remove: the old
// copies a finished edit keeps until its end, and the new files of an edit
// stopped before it wrote its journal ("<file>.XXXXXX.tmp").
void RemoveLeftovers(const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    if (f.empty()) continue;
    if (FileExists(f + kBackupSuffix)) RemoveFile(f + kBackupSuffix);
    std::string dir = ExtractFileDir(f);
    if (dir.empty()) dir.push_back('.');
    const std::string stem = ExtractFileName(f) + ".";
    DIR* d = ::opendir(dir.c_str());
    if (!d) continue;
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() == stem.size() + 10 && n.compare(0, stem.size(), stem) == 0 &&
          n.compare(n.size() - 4, 4, ".tmp") == 0)
        found.push_back(InFolderOf(f, n));
    }
    ::closedir(d);
    for (const std::string& p : found) RemoveFile(p);
  }
}

}  // namespace

std::string JournalPathOf(const std::string& library) { return library + ".journal"; }

// ---------------------------------------------------------------- TAtomicEdit

TAtomicEdit::TAtomicEdit(const std::string& library)
    : FLibrary(library), FJournal(JournalPathOf(library)) {}

TAtomicEdit::~TAtomicEdit() {
  if (FDone) return;
  try {
    Rollback();
  } catch (...) {
  }
}

bool TAtomicEdit::Tracks(const TFileStream& s) const {
  for (const TFileStream* t : FStreams)
    if (t == &s) return true;
  return false;
}

void TAtomicEdit::Track(TFileStream& s) {
  if (Tracks(s)) return;
  if (FJournalFd < 0 && FileExists(FJournal)) {
    // A journal held by a live process: another program is changing the
    // library. One left by a dead one was rolled back when the library opened.
    bool readOnly = false;
    const int fd = OpenLocked(FJournal, readOnly);
    if (fd < 0 && errno == EWOULDBLOCK)
      throw SelvaneError(FLibrary +
                         " is being changed by another program; try again when it is done");
    if (fd >= 0) ::close(fd);
  }
  s.BeginTransaction();
  FStreams.push_back(&s);
  try {
    // From here on a crash cuts the file back to its length.
    WriteJournal(false);
  } catch (...) {
    s.EndTransaction();
    FStreams.pop_back();
    throw;
  }
}

void TAtomicEdit::ReplaceFile(const std::string& target, const std::string& newFile) {
  FReplacements.push_back({target, target + kBackupSuffix, newFile});
}

void TAtomicEdit::Cut(TFileStream& s, int64_t length) {
  if (!Tracks(s) || length < 0 || length > s.OriginalSize() ||
      s.OriginalSize() - length > int64_t{UINT32_MAX})
    throw SelvaneError("Cannot cut file " + s.Path() + " to " + std::to_string(length) + " bytes");
  FCuts.emplace_back(&s, length);
}

void TAtomicEdit::KeepUndoImage(TUndoImage* out, const std::string& keepFolder) {
  FUndoOut = out;
  FKeepFolder = keepFolder;
}

// What the commit is about to destroy, read before it does: old lengths, old
// bytes under the waiting writes, the tails of cuts. Replaced files get their
// kept copy after the commit.
TUndoImage TAtomicEdit::CaptureUndoImage() const {
  TUndoImage image;
  image.Library = FLibrary;
  for (const TReplacement& r : FReplacements) {
    if (!FileExists(r.Target)) image.Incomplete = true;  // a new file: nothing to put back
    image.Files.push_back({r.Target, {}, 0, {}});
  }
  for (const TFileStream* s : FStreams) {
    TUndoFile f{s->Path(), {}, s->OriginalSize(), {}};
    for (const auto& [pos, bytes] : s->PendingWrites()) {
      std::vector<uint8_t> old(bytes.size());
      if (s->ReadStoredAt(pos, old.data(), old.size()) != old.size())
        throw SelvaneError("Cannot read file " + s->Path() + ": it ends too early");
      f.Bytes.emplace(pos, std::move(old));
    }
    for (const auto& [cut, length] : FCuts) {
      if (cut != s) continue;
      std::vector<uint8_t> tail(static_cast<size_t>(s->OriginalSize() - length));
      if (s->ReadStoredAt(length, tail.data(), tail.size()) != tail.size())
        throw SelvaneError("Cannot read file " + s->Path() + ": it ends too early");
      f.Bytes.emplace(length, std::move(tail));
    }
    image.Files.push_back(std::move(f));
  }
  return image;
}

// Moves the old copies of replaced files into the keep folder. A file that was
// both written and replaced kept the writes in its old copy: they are undone
// there, so that the image holds the file as it was before the edit.
void TAtomicEdit::KeepReplacedFiles(TUndoImage& image, const std::string& keepFolder) const {
  for (const TReplacement& r : FReplacements) {
    auto kept = std::find_if(image.Files.begin(), image.Files.end(),
                             [&](const TUndoFile& f) { return f.Path == r.Target; });
    if (kept == image.Files.end() || !FileExists(r.Backup)) {
      image.Incomplete = true;
      continue;
    }
    try {
      kept->Kept = KeepFileIn(r.Backup, keepFolder);
      auto written = std::find_if(image.Files.begin(), image.Files.end(), [&](const TUndoFile& f) {
        return f.Path == r.Target && f.Kept.empty();
      });
      if (written != image.Files.end()) {
        TFileStream s(kept->Kept, TFileStream::fmOpenReadWrite);
        for (const auto& [pos, bytes] : written->Bytes) s.WriteAt(pos, bytes.data(), bytes.size());
        if (s.Size() > written->Length) s.Truncate(written->Length);
        image.Files.erase(written);
      }
    } catch (...) {
      image.Incomplete = true;
    }
  }
}

void TAtomicEdit::WriteJournal(bool full) {
  TWriter w;
  std::vector<TRecord> recs;
  uint32_t count = 0;
  w.Put(count);
  for (TFileStream* s : FStreams) {
    w.Put('L');
    w.Name(ExtractFileName(s->Path()));
    w.Put(s->OriginalSize());
    ++count;
    if (!full) continue;
    for (const auto& [pos, bytes] : s->PendingWrites()) {
      std::vector<uint8_t> old(bytes.size());
      if (s->ReadStoredAt(pos, old.data(), old.size()) != old.size())
        throw SelvaneError("Cannot read file " + s->Path() + ": it ends too early");
      w.Put('B');
      w.Name(ExtractFileName(s->Path()));
      w.Put(pos);
      w.Put(static_cast<uint32_t>(old.size()));
      w.Bytes.insert(w.Bytes.end(), old.begin(), old.end());
      ++count;
    }
  }
  if (full) {
    for (const auto& [s, length] : FCuts) {
      // The tail a cut removes, written back by a rollback before the length
      // record cuts the file to its old length again.
      std::vector<uint8_t> tail(static_cast<size_t>(s->OriginalSize() - length));
      if (s->ReadStoredAt(length, tail.data(), tail.size()) != tail.size())
        throw SelvaneError("Cannot read file " + s->Path() + ": it ends too early");
      w.Put('B');
      w.Name(ExtractFileName(s->Path()));
      w.Put(length);
      w.Put(static_cast<uint32_t>(tail.size()));
      w.Bytes.insert(w.Bytes.end(), tail.begin(), tail.end());
      ++count;
    }
    for (const TReplacement& r : FReplacements) {
      w.Put('R');
      w.Name(ExtractFileName(r.Target));
      w.Name(ExtractFileName(r.Backup));
      w.Name(ExtractFileName(r.NewFile));
      w.Put(static_cast<uint8_t>(FileExists(r.Target) ? 1 : 0));
      ++count;
    }
  }
  std::memcpy(w.Bytes.data() + 8, &count, sizeof count);
  w.Put(Crc(w.Bytes.data(), w.Bytes.size()));

  // Written whole under another name and renamed over the journal, so that
  // the journal is always either the previous one or this one.
  const std::string part = FJournal + kPartSuffix;
  const int fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    throw SelvaneError("Cannot write the journal " + part + ": " + std::strerror(errno) +
                       ". The library was not changed");
  try {
    if (::flock(fd, LOCK_EX) != 0)
      throw SelvaneError("Cannot lock the journal " + part + ": " + std::strerror(errno));
    {
      TFileStream s(part, TFileStream::fmOpenReadWrite);
      s.WriteAt(0, w.Bytes.data(), w.Bytes.size());
      s.Flush();
    }
    RenameFile(part, FJournal);
    SyncDirectoryOf(FJournal);
  } catch (...) {
    ::close(fd);
    RemoveFile(part);
    throw;
  }
  CloseJournal();
  FJournalFd = fd;
}

void TAtomicEdit::CloseJournal() {
  if (FJournalFd >= 0) ::close(FJournalFd);
  FJournalFd = -1;
}

void TAtomicEdit::Forget() {
  for (TFileStream* s : FStreams) s->EndTransaction();
  FStreams.clear();
  FReplacements.clear();
  FCuts.clear();
  CloseJournal();
  FDone = true;
}

void TAtomicEdit::Commit() {
  if (FDone) return;
  TUndoRecorder* recorder = FUndoOut ? nullptr : TUndoRecorder::For(FLibrary);
  TUndoImage image;
  try {
    for (const TReplacement& r : FReplacements) PrepareReplacement(r.NewFile, r.Target);
    WriteJournal(true);
    if (FUndoOut || recorder) image = CaptureUndoImage();
  } catch (...) {
    Rollback();
    throw;
  }
  try {
    for (TFileStream* s : FStreams) s->ApplyPending();
    for (const auto& [s, length] : FCuts) {
      s->EndTransaction();
      s->Truncate(length);
      s->Flush();
    }
    for (const TReplacement& r : FReplacements) {
      // The old file keeps a second name until the commit; a hard link keeps
      // the library's own name in place all along, where the file system
      // has links.
      if (FileExists(r.Target) && !LinkFile(r.Target, r.Backup)) RenameFile(r.Target, r.Backup);
      RenameFile(r.NewFile, r.Target);
    }
    SyncDirectoryOf(FLibrary);
    // The commit point: from here on an open sees the new library.
    if (!RemoveFile(FJournal))
      throw SelvaneError("Cannot remove the journal " + FJournal + ": " + std::strerror(errno));
  } catch (...) {
    // Put every file back from the journal just written; should that fail
    // too, the journal stays and the next open rolls back.
    std::vector<std::string> files;
    for (TFileStream* s : FStreams) files.push_back(s->Path());
    for (const TReplacement& r : FReplacements) files.push_back(r.Target);
    std::vector<TRecord> recs;
    try {
      const std::vector<uint8_t> bytes = ReadWhole(FJournalFd);
      if (ParseJournal(bytes, files, recs)) {
        for (TFileStream* s : FStreams) s->EndTransaction();
        RollBack(FLibrary, FJournal, recs);
      }
    } catch (...) {
    }
    Forget();
    throw;
  }
  // Committed: what follows only tidies up, and its failure changes nothing.
  const std::vector<TReplacement> done = FReplacements;
  TUndoImage* out = FUndoOut;
  const std::string keepFolder = out ? FKeepFolder : recorder ? recorder->KeepFolder() : "";
  if (out || recorder) KeepReplacedFiles(image, keepFolder);
  Forget();
  try {
    SyncDirectoryOf(FJournal);
    for (const TReplacement& r : done) RemoveFile(r.Backup);
  } catch (...) {
  }
  if (out)
    *out = std::move(image);
  else if (recorder)
    recorder->Add(std::move(image));
}

void TAtomicEdit::Rollback() {
  if (FDone) return;
  for (TFileStream* s : FStreams) {
    s->EndTransaction();
    if (!s->ReadOnly() && s->Size() > s->OriginalSize()) s->Truncate(s->OriginalSize());
  }
  for (const TReplacement& r : FReplacements) RemoveFile(r.NewFile);
  RemoveFile(FJournal);
  Forget();
}

// ---------------------------------------------------------------- recovery

TRecovery RecoverInterruptedEdit(const std::string& library,
                                 const std::vector<std::string>& files) {
  const std::string journal = JournalPathOf(library);
  bool readOnly = false;
  // A part journal left by a process that died while writing it: nothing
  // had been changed on its account.
  const std::string part = journal + kPartSuffix;
  if (FileExists(part)) {
    const int fd = OpenLocked(part, readOnly);
    if (fd >= 0) {
      if (StillNamed(fd, part)) RemoveFile(part);
      ::close(fd);
    }
  }
  std::vector<std::string> names = files;
  names.push_back(library);
  if (!FileExists(journal)) {
    RemoveLeftovers(names);
    return TRecovery::None;
  }
  const int fd = OpenLocked(journal, readOnly);
  if (fd < 0) {
    if (errno == EWOULDBLOCK) return TRecovery::Busy;
    return TRecovery::Blocked;
  }
  struct TClose {
    int fd;
    ~TClose() { ::close(fd); }
  } closer{fd};
  // The journal may have been removed (a commit) between opening and locking.
  if (!StillNamed(fd, journal)) return TRecovery::None;

  std::vector<TRecord> records;
  if (!ParseJournal(ReadWhole(fd), names, records)) {
    if (readOnly) return TRecovery::None;
    RemoveFile(journal);
    RemoveLeftovers(names);
    return TRecovery::Discarded;
  }
  if (readOnly || !CanRollBack(library, records)) return TRecovery::Blocked;
  RollBack(library, journal, records);
  RemoveLeftovers(names);
  return TRecovery::RolledBack;
}
