// Data package decoding on a password-protected package of 3000 small
// sprites: every image-info block is enveloped, so each size lookup and each
// decode deciphers one 22-byte block. The uncached run deciphers the same
// blocks with the key schedule set up anew each time, as without the cache.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "crypto/envelope.h"
#include "formats/datapkg.h"

namespace {

constexpr int kSprites = 3000;
const char* const kPassword = "bench-password";

// The package, built once per process and removed at exit.
struct TempPackage {
  std::string path;
  ~TempPackage() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

const std::string& PackagePath() {
  static const TempPackage package = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / "selvane-bench-datapkg.Data").string();
    TWMPackageImages::CreateNewFile(p, kPassword);
    TWMPackageImages lib;
    lib.SetFileName(p);
    lib.SetKnownPassword(kPassword);
    lib.Initialize();
    lib.BeginUpdate();
    for (int i = 0; i < kSprites; ++i) {
      TDib d(8, 32 + i % 17, 48 + i % 13);
      // A sprite-like picture: a filled body with a few colours on black.
      for (int y = 4; y < d.Height() - 4; ++y) {
        uint8_t* row = d.ScanLine(y);
        for (int x = 3; x < d.Width() - 3; ++x)
          row[x] = static_cast<uint8_t>(100 + (x * y + i) % 24);
      }
      lib.Add(&d, i % 40 - 20, -(i % 60), gtDIB);
    }
    lib.EndUpdate();
    return TempPackage{p};
  }();
  return package.path;
}

std::unique_ptr<TWMPackageImages> OpenPackage() {
  auto lib = std::make_unique<TWMPackageImages>();
  lib->SetFileName(PackagePath());
  lib->SetKnownPassword(kPassword);
  lib->Initialize();
  return lib;
}

void BM_DecodeAllImages(benchmark::State& state) {
  auto lib = OpenPackage();
  lib->SetTickSource([] { return 0u; });
  for (auto _ : state) {
    for (int i = 0; i < kSprites; ++i) {
      benchmark::DoNotOptimize(lib->GetImageBitmap(i));
      lib->FreeBitmap(i);
    }
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_DecodeAllImages)->Unit(benchmark::kMillisecond);

void BM_ImageSizes(benchmark::State& state) {
  auto lib = OpenPackage();
  for (auto _ : state) {
    int32_t w, h, px, py;
    for (int i = 0; i < kSprites; ++i) benchmark::DoNotOptimize(lib->GetImgSize(i, w, h, px, py));
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_ImageSizes)->Unit(benchmark::kMillisecond);

// The same blocks deciphered with the key schedule set up for every block.
void BM_ImageSizesUncachedKey(benchmark::State& state) {
  auto lib = OpenPackage();
  TFileStream s(PackagePath(), TFileStream::fmOpenRead);
  const uint32_t block = DataPackageFormat.InfoBlockSize;
  std::vector<uint8_t> buf(block);
  for (auto _ : state) {
    for (int i = 0; i < kSprites; ++i) {
      s.ReadAt(lib->IndexList()[i], buf.data(), block);
      auto rec =
          envelope_internal::DecodeUncached(buf.data(), block, DataPackageFormat.InfoPassword);
      benchmark::DoNotOptimize(pkgformat::DecodeInfo(DataPackageFormat, rec.data()));
    }
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_ImageSizesUncachedKey)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
