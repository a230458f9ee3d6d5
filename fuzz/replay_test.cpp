// Runs every stored fuzz input through its target: the seed corpora
// (fuzz/corpus/<target>/) and the inputs of past findings
// (fuzz/regressions/<target>/). A finding's input stays here as a test, so
// the fault it showed cannot come back unnoticed.
//
// The fuzzers stop on a single allocation of 1 GiB or more
// (-malloc_limit_mb=1024); the replay applies the same ceiling to the
// allocations made through operator new (the engine's buffers; Qt's image
// buffers come from malloc and are not seen here).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "fuzz/targets.h"

namespace {

std::atomic<size_t> gLargestNew{0};

void NoteRequest(size_t n) {
  size_t seen = gLargestNew.load(std::memory_order_relaxed);
  while (n > seen && !gLargestNew.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
}

}  // namespace

// Replaced globally in this program: every form funnels into these two.
void* operator new(size_t n) {
  NoteRequest(n);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void* operator new[](size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

constexpr size_t kAllocationCeiling = size_t{1024} << 20;

struct Target {
  const char* name;
  int (*run)(const uint8_t*, size_t);
};

const Target kTargets[] = {
    {"wil", FuzzWil},
    {"wzl", FuzzWzl},
    {"data", FuzzData},
    {"pak", FuzzPak},
    {"envelope", FuzzEnvelope},
    {"picture", FuzzPicture},
    {"placement", FuzzPlacement},
    {"edit", FuzzEdit},
};

std::vector<fs::path> FilesIn(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && it->path().filename().string()[0] != '.')
      out.push_back(it->path());
  std::sort(out.begin(), out.end());
  return out;
}

// Runs one stored input; a failure names the file and what went wrong.
void Replay(const Target& t, const fs::path& file) {
  const std::vector<uint8_t> bytes = fuzz::ReadBytes(file.string());
  gLargestNew = 0;
  try {
    t.run(bytes.data(), bytes.size());
  } catch (const std::exception& e) {
    ADD_FAILURE() << file.string() << ": " << e.what();
  }
  EXPECT_LT(gLargestNew.load(), kAllocationCeiling)
      << file.string() << ": one allocation of " << (gLargestNew.load() >> 20) << " MiB";
}

const fs::path kFuzzDir = SELVANE_FUZZ_DIR;

// Open findings are let through only while fuzzing; here every stored input
// must pass in full.
[[maybe_unused]] const bool kStrict = [] {
  unsetenv("SELVANE_FUZZ_TOLERATE");
  return true;
}();

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, SeedCorpusRunsClean) {
  const std::vector<fs::path> files = FilesIn(kFuzzDir / "corpus" / GetParam().name);
  // A missing corpus would make this test pass on nothing.
  ASSERT_FALSE(files.empty()) << "no seeds in " << (kFuzzDir / "corpus" / GetParam().name);
  for (const fs::path& f : files) Replay(GetParam(), f);
}

TEST_P(FuzzReplay, FindingsStayFixed) {
  for (const fs::path& f : FilesIn(kFuzzDir / "regressions" / GetParam().name))
    Replay(GetParam(), f);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
