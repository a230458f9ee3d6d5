#pragma once
// What every fuzz target shares: a private scratch folder, the packing of two
// files (a library and its index) into one input, the fixed package password,
// the grid-like walk over a library's images, and the checks that turn a
// broken promise of the engine into a crash the fuzzer reports.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class TWMImages;

namespace fuzz {

// Thrown when the engine broke a promise (a round trip lost data, a library it
// wrote will not open...). It is not a SelvaneError, so no target swallows
// it: libFuzzer reports it as a crash and the replay test as a failure.
class CheckFailed : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};
[[noreturn]] void Fail(const std::string& what);
inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// An open finding the engine has not fixed yet can be let through while
// fuzzing on, so that a long run gets past it to other faults: name its tag in
// SELVANE_FUZZ_TOLERATE (comma-separated). The replay test never sets it, so
// the finding's stored input keeps failing until the fix.
bool Tolerated(const char* tag);

// The password every package target answers, and the seeds are made with.
inline constexpr const char* kPassword = "fuzz-secret";
// Images looked at per input: enough for every real seed, small enough that a
// header claiming millions of images stays quick.
inline constexpr int32_t kImageCap = 2000;
// Pictures larger than this (in pixels) are decoded but not converted for
// display, so one valid but huge picture does not hit the fuzzer's memory cap.
inline constexpr int64_t kDisplayPixelCap = int64_t{1024} * 1024;

// A private folder of this process, made on first use and removed at exit.
const std::string& WorkDir();
// An empty folder `name` inside WorkDir() (whatever it held is removed).
std::string FreshDir(const std::string& name);
void WriteBytes(const std::string& path, const uint8_t* data, size_t size);
void WriteBytes(const std::string& path, std::string_view bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);

// Two files in one input: a 4-byte little-endian length of the first file,
// the first file, then the second. A length of 0xFFFFFFFF means there is no
// second file (all that follows is the first). A length beyond the input is
// cut to it.
inline constexpr uint32_t kNoSecondFile = 0xFFFFFFFFu;
struct TwoFiles {
  std::string_view first;
  std::optional<std::string_view> second;
};
TwoFiles SplitTwoFiles(const uint8_t* data, size_t size);
std::vector<uint8_t> PackTwoFiles(const std::vector<uint8_t>& first,
                                  const std::vector<uint8_t>* second);

// Writes the library `base`.`dataExt` (and `base`.`indexExt` when the input
// holds a second file) into `dir`; returns the data file's path.
std::string WriteLibrary(const std::string& dir, const std::string& dataExt,
                         const std::string& indexExt, std::string_view data,
                         std::optional<std::string_view> index);

// Opens a library file through the factory, as the editor does, answering
// kPassword when asked and using a deterministic cache clock. Null when the
// engine refuses the file with a SelvaneError (expected for damaged input).
std::unique_ptr<TWMImages> OpenLibrary(const std::string& path);

// What the thumbnail grid and the viewer do with every image: the three size
// forms, the picture kind, the picture through both lookups, the mirrored
// picture for the first few images, and the display conversion. Damage
// reported as a SelvaneError is fine; anything else escapes.
void ReadLikeGrid(TWMImages& lib, int32_t cap = kImageCap);

// What `selvane-cli verify` does, over the first kImageCap images.
void VerifyLikeCli(TWMImages& lib);

// What `selvane-cli convert` does: the first kConvertCap images copied into a
// new library `dir`/converted`dstExt`. A conversion that goes through must
// keep every image's offset, and every picture's size and colours.
inline constexpr int32_t kConvertCap = 256;
void ConvertAndCompare(TWMImages& src, const std::string& dir, const char* dstExt);

// The library targets' body: writes the input as a library of the kind the
// extensions name (split into data and index file when `indexExt` is not
// empty), opens it, reads it like the grid, verifies it and converts it to
// the kind `convertExt` names.
int OpenAndRead(const char* folder, const char* dataExt, const char* indexExt,
                const char* convertExt, const uint8_t* data, size_t size);

// Runs `fn`, swallowing a SelvaneError; returns false when one was thrown.
// With SELVANE_FUZZ_VERBOSE set, the swallowed messages go to stderr (to see
// what an input does when replayed by hand).
template <class Fn>
bool Quietly(Fn&& fn);
void NoteSwallowed(const char* what);

}  // namespace fuzz

#include "core/types.h"

template <class Fn>
bool fuzz::Quietly(Fn&& fn) {
  try {
    fn();
    return true;
  } catch (const SelvaneError& e) {
    NoteSwallowed(e.what());
    return false;
  }
}
