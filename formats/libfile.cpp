/*
 * Gives the library readers one error format and one count limit, and reads the int32 entries of
 * an index file, clamping the claimed count to what the file holds.
 */
#include "formats/libfile.h"

#include <algorithm>
#include <memory>

#include "core/fileio.h"
#include "core/types.h"

void BadLibraryFile(const std::string& name, const char* kind, const std::string& problem) {
  throw SelvaneError(name + ": not a valid " + kind + ": " + problem);
}

void CheckImageCount(const std::string& name, const char* kind, const char* what, int64_t count) {
  if (count < 0 || count > kMaxImageCount)
    BadLibraryFile(name, kind, std::string("impossible ") + what + " " + std::to_string(count));
}

bool ReadIndexFile(const std::string& fileName, int64_t headerSize, int64_t countOffset,
                   const char* kind, std::vector<int32_t>& entries, int32_t& count) {
  entries.clear();
  count = 0;
  // An empty name or a missing file means no index: false, with entries empty and count 0.
  if (fileName.empty() || !FileExists(fileName)) return false;
  std::unique_ptr<TFileStream> idx;
  try {
    idx = std::make_unique<TFileStream>(fileName, TFileStream::fmOpenRead);
  } catch (const SelvaneError&) {
    return false;  // an unreadable index file counts as a missing one
  }
  const int64_t size = idx->Size();
  if (size < headerSize)
    BadLibraryFile(fileName, kind,
                   "the file is shorter than its " + std::to_string(headerSize) + "-byte header");
  idx->ReadAt(countOffset, &count, sizeof count);
  CheckImageCount(fileName, kind, "index count", count);
  // Example: a 60-byte file with a 52-byte header claiming 5 entries holds only 2 whole int32
  // slots, so 2 are read.
  const int64_t present = std::max<int64_t>(0, std::min<int64_t>(count, (size - headerSize) / 4));
  entries.assign(static_cast<size_t>(present), 0);
  if (present > 0) {
    const size_t got = idx->ReadAt(headerSize, entries.data(), static_cast<size_t>(present) * 4);
    // A short read keeps only whole entries.
    entries.resize(got / 4);
  }
  return true;
}
