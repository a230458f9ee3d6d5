#include "core/undo.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/fileio.h"
#include "core/journal.h"
#include "core/types.h"

namespace fs = std::filesystem;

namespace {

// The live recorders; edits commit on whichever thread runs them.
std::mutex& RecordersLock() {
  static std::mutex m;
  return m;
}
std::vector<TUndoRecorder*>& Recorders() {
  static std::vector<TUndoRecorder*> r;
  return r;
}

// A second name for `from` at `to` (a hard link), else a copy.
void LinkOrCopy(const std::string& from, const std::string& to) {
  RemoveFile(to);
  if (::link(from.c_str(), to.c_str()) == 0) return;
  std::error_code ec;
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec))
    throw SelvaneError("Cannot copy " + from + " to " + to + ": " + ec.message());
}

}  // namespace

uint64_t TUndoImage::Cost() const {
  uint64_t n = 0;
  for (const TUndoFile& f : Files) {
    for (const auto& [pos, bytes] : f.Bytes) n += bytes.size();
    if (!f.Kept.empty()) n += static_cast<uint64_t>(std::max<int64_t>(0, FileSizeOf(f.Kept)));
  }
  return n;
}

void TUndoImage::Discard() {
  for (const TUndoFile& f : Files)
    if (!f.Kept.empty()) RemoveFile(f.Kept);
  Files.clear();
}

std::string KeepFileIn(const std::string& file, const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw SelvaneError("Cannot make the folder " + folder + ": " + ec.message());
  const std::string to = TempFileBeside(folder + "/" + ExtractFileName(file));
  if (::rename(file.c_str(), to.c_str()) == 0) return to;
  if (errno != EXDEV) {
    const int err = errno;
    RemoveFile(to);
    throw SelvaneError("Cannot move " + file + " to " + to + ": " + std::strerror(err));
  }
  // Another file system: the one case where the old file is copied.
  if (!fs::copy_file(file, to, fs::copy_options::overwrite_existing, ec)) {
    RemoveFile(to);
    throw SelvaneError("Cannot copy " + file + " to " + to + ": " + ec.message());
  }
  RemoveFile(file);
  return to;
}

TUndoImage ApplyUndoImage(TUndoImage& image, const std::string& keepFolder) {
  if (image.Incomplete) throw SelvaneError(image.Library + ": this edit cannot be undone");
  // The streams outlive the edit that tracks them.
  std::vector<std::unique_ptr<TFileStream>> streams;
  TUndoImage back;
  TAtomicEdit edit(image.Library);
  edit.KeepUndoImage(&back, keepFolder);
  std::vector<std::string> made;
  try {
    for (const TUndoFile& f : image.Files) {
      if (!f.Kept.empty()) {
        // The kept file keeps its name until the commit is done.
        made.push_back(TempFileBeside(f.Path));
        LinkOrCopy(f.Kept, made.back());
        edit.ReplaceFile(f.Path, made.back());
        continue;
      }
      streams.push_back(std::make_unique<TFileStream>(f.Path, TFileStream::fmOpenReadWrite));
      TFileStream* s = streams.back().get();
      edit.Track(*s);
      for (const auto& [pos, bytes] : f.Bytes) s->WriteAt(pos, bytes.data(), bytes.size());
      // The bytes past the current end were written above; past the image's
      // length are bytes the edit appended.
      if (f.Length > s->Size())
        throw SelvaneError(f.Path + " is shorter than the edit left it; it cannot be undone");
      if (f.Length < s->OriginalSize()) edit.Cut(*s, f.Length);
    }
    edit.Commit();
  } catch (...) {
    edit.Rollback();
    for (const std::string& m : made) RemoveFile(m);
    back.Discard();
    throw;
  }
  image.Discard();
  return back;
}

// ---------------------------------------------------------------- recorder

TUndoRecorder::TUndoRecorder(std::string library, std::string keepFolder)
    : FLibrary(std::move(library)), FKeepFolder(std::move(keepFolder)) {
  std::lock_guard<std::mutex> lock(RecordersLock());
  Recorders().push_back(this);
}

TUndoRecorder::~TUndoRecorder() {
  {
    std::lock_guard<std::mutex> lock(RecordersLock());
    auto& r = Recorders();
    const auto it = std::find(r.begin(), r.end(), this);
    if (it != r.end()) r.erase(it);
  }
  for (TUndoImage& i : FImages) i.Discard();
}

std::vector<TUndoImage> TUndoRecorder::Take() { return std::exchange(FImages, {}); }

TUndoRecorder* TUndoRecorder::For(const std::string& library) {
  std::lock_guard<std::mutex> lock(RecordersLock());
  const auto& r = Recorders();
  for (auto it = r.rbegin(); it != r.rend(); ++it)
    if ((*it)->FLibrary == library) return *it;
  return nullptr;
}
