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

// Writes `bytes` at `pos` over the segments of `m`, splitting those it
// covers in part.
void Paint(std::map<int64_t, std::vector<uint8_t>>& m, int64_t pos,
           const std::vector<uint8_t>& bytes) {
  const int64_t end = pos + static_cast<int64_t>(bytes.size());
  auto it = m.lower_bound(pos);
  if (it != m.begin()) --it;
  while (it != m.end() && it->first < end) {
    const int64_t s = it->first;
    const int64_t e = s + static_cast<int64_t>(it->second.size());
    if (e <= pos) {
      ++it;
      continue;
    }
    std::vector<uint8_t> seg = std::move(it->second);
    it = m.erase(it);
    if (s < pos) m.emplace(s, std::vector<uint8_t>(seg.begin(), seg.begin() + (pos - s)));
    if (e > end) m.emplace(end, std::vector<uint8_t>(seg.begin() + (end - s), seg.end()));
  }
  m[pos] = bytes;
}

}  // namespace

void MergeUndoImages(TUndoImage& older, TUndoImage newer) {
  older.Incomplete = older.Incomplete || newer.Incomplete;
  for (TUndoFile& n : newer.Files) {
    auto o = std::find_if(older.Files.begin(), older.Files.end(),
                          [&](const TUndoFile& f) { return f.Path == n.Path; });
    if (o == older.Files.end()) {
      older.Files.push_back(std::move(n));
      continue;
    }
    if (!o->Kept.empty()) {
      // The older edit kept the whole file as it was: the newer state of it
      // is of no use.
      if (!n.Kept.empty()) RemoveFile(n.Kept);
      continue;
    }
    if (!n.Kept.empty()) {
      // The newer edit kept the file as the older one left it: the older
      // one's bytes and length make it the file before both.
      try {
        TFileStream f(n.Kept, TFileStream::fmOpenReadWrite);
        for (const auto& [pos, bytes] : o->Bytes) f.WriteAt(pos, bytes.data(), bytes.size());
        if (f.Size() > o->Length) f.Truncate(o->Length);
      } catch (...) {
        older.Incomplete = true;
      }
      *o = std::move(n);
      continue;
    }
    // Both wrote in place: the older bytes win; newer ones past the older
    // length lie in what the older edit appended, which is cut anyway.
    std::map<int64_t, std::vector<uint8_t>> bytes;
    for (auto& [pos, b] : n.Bytes) {
      if (pos >= o->Length) continue;
      if (pos + static_cast<int64_t>(b.size()) > o->Length)
        b.resize(static_cast<size_t>(o->Length - pos));
      bytes.emplace(pos, std::move(b));
    }
    for (const auto& [pos, b] : o->Bytes) Paint(bytes, pos, b);
    o->Bytes = std::move(bytes);
  }
}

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

void TUndoRecorder::Add(TUndoImage image) {
  // One image for all the commits, so that applying it is one edit.
  if (FImages.empty())
    FImages.push_back(std::move(image));
  else
    MergeUndoImages(FImages.back(), std::move(image));
}

std::vector<TUndoImage> TUndoRecorder::Take() { return std::exchange(FImages, {}); }

TUndoRecorder* TUndoRecorder::For(const std::string& library) {
  std::lock_guard<std::mutex> lock(RecordersLock());
  const auto& r = Recorders();
  for (auto it = r.rbegin(); it != r.rend(); ++it)
    if ((*it)->FLibrary == library) return *it;
  return nullptr;
}
