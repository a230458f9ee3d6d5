// Random damage to a valid library of every kind: opening reports
// SelvaneError or succeeds, and every lookup the grid makes, a decode and an
// edit afterwards either work or report SelvaneError. Nothing else may
// happen (the sanitizer build checks for the rest).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "fixtures_pkg.h"
#include "fixtures_wzl.h"
#include "formats/factory.h"

namespace fs = std::filesystem;

namespace {

// One parameter of the suite. The name labels the instantiated test and also goes into the
// temporary directory's name, so each kind works in a directory of its own.
struct DamageCase {
  const char* name;
  // Writes a small valid library of the kind at `base` (no extension) and
  // returns the files it made, the data file first.
  std::function<std::vector<std::string>(const std::string& base)> write;
};

// The .wil data file comes first and the .wix index second, so the round-robin damage in
// NeverCrashes alternates between the pictures and the index. The third entry has no record at
// all, which gives lookups an empty image to handle even before any damage.
std::vector<std::string> WriteWilCase(const std::string& base) {
  using namespace fixtures;
  WilOptions opt;
  opt.bits = 16;
  WriteWil(base + ".wil",
           {Picture(16, 4, 3, 1, 1, 1), Picture(16, 2, 2, 2, 2, 2), Entry(Store::NoRecord),
            Picture(16, 6, 1, 0, 0, 3)},
           opt);
  return {base + ".wil", base + ".wix"};
}

// Mixes every bit depth, an uncompressed record, an offset-only entry, a missing record, a
// mini-client entry and one record whose stream is already damaged. Because of that last record,
// even rounds that leave the bytes readable still drive the decoder into its error path.
std::vector<std::string> WriteWzlCase(const std::string& base) {
  using namespace fixtures;
  FixtureImage bad = Picture(16, 4, 4);
  bad.store = Store::DamagedStream;
  WriteWzl(base + ".wzl",
           {Picture(8, 3, 3, 1, 1, 1), Picture(16, 5, 2, 2, 2, 2), Picture(24, 2, 2, 0, 0, 3),
            Picture(32, 2, 3, 0, 0, 4), Picture(16, 2, 2, 0, 0, 5, Store::Uncompressed),
            Entry(Store::OffsetOnly, 3, 3), Entry(Store::NoRecord), Entry(Store::MiniClient), bad});
  return {base + ".wzl", base + ".wzx"};
}

// `k` is captured by reference, so the Kind passed in must outlive the returned function, which is
// stored in kCases and called later.
std::function<std::vector<std::string>(const std::string&)> PackageCase(const pkgfix::Kind& k,
                                                                        uint16_t version) {
  return [&k, version](const std::string& base) {
    using namespace pkgfix;
    Writer w(k, version);
    w.AddImage(Raw(8, 4, 4, PatternRows(8, 4, 4), 1, 2));
    w.AddImage(Raw(16, 3, 5, PatternRows(16, 3, 5, 2), -3, 4));
    w.AddImage(OffsetOnly(7, -7));
    // An entry of 0 reads as an empty image with no record. The -1 that follows is the value
    // FillMiniClient leaves in the index.
    w.index.push_back(0);
    w.index.push_back(-1);
    w.AddImage(Raw(24, 2, 2, PatternRows(24, 2, 2, 3)));
    const std::string path = base + k.ext;
    w.Save(path);
    return std::vector<std::string>{path};
  };
}

// Both package kinds are used in version 0, stored plain, and version 1 with no password,
// enciphered. The two versions reach different header and record-block readers.
const DamageCase kCases[] = {
    {"wil", WriteWilCase},
    {"wzl", WriteWzlCase},
    {"data", PackageCase(pkgfix::kData, 0)},
    {"data_enciphered", PackageCase(pkgfix::kData, 1)},
    {"pak", PackageCase(pkgfix::kPak, 0)},
    {"pak_enciphered", PackageCase(pkgfix::kPak, 1)},
};

class DamagedLibrary : public ::testing::TestWithParam<DamageCase> {
 protected:
  void SetUp() override {
    // The process id and the case name keep concurrent runs and the six instantiations from
    // sharing or deleting each other's files.
    dir = fs::temp_directory_path() /
          ("selvane-damage-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_P(DamagedLibrary, NeverCrashes) {
  const std::vector<std::string> files = GetParam().write((dir / "lib").string());
  std::vector<std::vector<uint8_t>> good;
  for (const std::string& f : files) good.push_back(pkgfix::ReadFile(f));

  // A fixed seed makes all 300 rounds reproducible, so a failing round can be replayed exactly.
  std::mt19937 rng(20240611);
  int opened = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::vector<uint8_t>> bytes = good;
    // Each round rebuilds the files from the good copies first. The damaged file is chosen by
    // round modulo the file count: with two files, even rounds hit the data file and odd rounds
    // hit the index.
    auto& target = bytes[size_t(round) % bytes.size()];
    // One round in four truncates the file to a random length between 0 and its full size, both
    // ends included.
    if (rng() % 4 == 0) {
      target.resize(rng() % (target.size() + 1));
    } else if (!target.empty()) {
      // Half of the damage goes to the headers, the rest anywhere.
      const int flips = 1 + static_cast<int>(rng() % 8);
      for (int k = 0; k < flips; ++k) {
        // A span of 80 covers the header region of every kind tested. Choosing it half the time
        // concentrates damage where a single byte changes the counts and offsets.
        const size_t span = rng() % 2 ? std::min<size_t>(target.size(), 80) : target.size();
        target[rng() % span] = static_cast<uint8_t>(rng());
      }
    }
    for (size_t i = 0; i < files.size(); ++i) pkgfix::WriteFile(files[i], bytes[i]);

    auto lib = CreateImages(files[0], true);
    ASSERT_NE(lib, nullptr);
    // If damaged header bytes make a file look password-protected, the prompt gets the wrong
    // answer "x". Opening then proceeds on the unvalidated path instead of waiting for input.
    lib->SetOnFileCheck([](TWMImages*, std::string& pw) { pw = "x"; });
    try {
      lib->Initialize();
    } catch (const SelvaneError&) {
      continue;
    }
    ++opened;
    // The cap of 32 keeps a damaged, huge image count from turning the loop into millions of
    // lookups.
    for (int32_t i = 0; i < std::min<int32_t>(lib->ImageCount(), 32); ++i) {
      try {
        int32_t w, h, px, py;
        TGraphicType t = gtDIB;
        lib->GetImgSize(i, w, h, px, py, t);
        lib->GetGraphicType(i);
        lib->GetGraphic(i);
        lib->GetImageMirrorXBitmap(i);
      } catch (const SelvaneError&) {
      }
    }
    // An edit is tried only every fifth round and only on a library that allows editing. The
    // rebuild and the reads after it may fail, but only with SelvaneError.
    if (round % 5 == 0 && lib->Editing() && lib->ImageCount() > 0) {
      try {
        lib->BeginUpdate();
        lib->SetPos(0, 5, 5);
        lib->Delete(0, 0);
        lib->EndUpdate();
        for (int32_t i = 0; i < std::min<int32_t>(lib->ImageCount(), 32); ++i) lib->GetGraphic(i);
      } catch (const SelvaneError&) {
      }
    }
  }
  // With 300 rounds, more than 30 must open. This shows that much of the damage reached the record
  // and index code rather than being rejected at the header.
  EXPECT_GT(opened, 30);  // the damage did not just stop every file at the header
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedLibrary, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
