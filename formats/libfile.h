#pragma once
// What the library kinds share when they open their files: the sanity limit
// on counts, the error for a damaged file, and reading an index file (a
// header holding the entry count, then one int32 per image).
#include <cstdint>
#include <string>
#include <vector>

#include "core/wmimages.h"


// Throws SelvaneError "<name>: not a valid <kind>: <problem>".
[[noreturn]] void BadLibraryFile(const std::string& name, const char* kind,
                                 const std::string& problem);
// Refuses a negative count or one above kMaxImageCount.
void CheckImageCount(const std::string& name, const char* kind, const char* what, int64_t count);

// Reads an index file whose int32 entry count lies at `countOffset` inside a
// header of `headerSize` bytes. Entries the file does not hold read as 0.
// Returns false (and leaves `entries` empty) when the file is missing or
// cannot be opened; a file shorter than its header or with an impossible
// count is damaged and throws. `entries` gets only the entries the file
// holds; `count` the number of entries it claims.
bool ReadIndexFile(const std::string& fileName, int64_t headerSize, int64_t countOffset,
                   const char* kind, std::vector<int32_t>& entries, int32_t& count);
