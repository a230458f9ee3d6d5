// Compressed library throughput on a library of 2000 small sprites (48 x 64
// pixels at 16 bits, a figure on a black background): decoding every image
// from disk through the library's lookups, and adding them in one bracket.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "fixtures_wzl.h"
#include "formats/wzl.h"

namespace {

// Each sprite is 48 by 64 pixels at 2 bytes a pixel, so 6144 pixel bytes before compression.
constexpr int kSprites = 2000;
constexpr int kWidth = 48;
constexpr int kHeight = 64;

// An ellipse of varying colour on black, like an actor sprite.
fixtures::FixtureImage Sprite(int seed) {
  fixtures::FixtureImage s = fixtures::Picture(16, kWidth, kHeight, -24, -60, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int dx = x - kWidth / 2, dy = y - kHeight / 2;
      // Dividing both sides by W²H² gives (dx/24)² + (dy/32)² < 3/4, an ellipse about 41 by 55
      // pixels. Every term stays below 2.4 million, so int does not overflow.
      const bool inside = dx * dx * kHeight * kHeight + dy * dy * kWidth * kWidth <
                          (kWidth * kHeight / 2) * (kWidth * kHeight / 2) * 3 / 4;
      const uint16_t c =
          inside ? static_cast<uint16_t>((x * 31 / kWidth) << 11 | (y + seed) % 64 << 5 | 7) : 0;
      // Low byte first, high byte second.
      s.pixels[(y * kWidth + x) * 2] = static_cast<uint8_t>(c);
      s.pixels[(y * kWidth + x) * 2 + 1] = static_cast<uint8_t>(c >> 8);
    }
  return s;
}

// The process id in the name keeps concurrent runs from sharing a file.
std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("selvane-bench-") + std::to_string(::getpid()) + "-" + name))
      .string();
}

void RemoveLibrary(const std::string& path) {
  std::filesystem::remove(path);
  // The library's .wzx companion is removed along with it.
  std::filesystem::remove(ChangeFileExt(path, ".wzx"));
}

void BM_DecodeAll(benchmark::State& state) {
  const std::string path = TempPath("decode.wzl");
  std::vector<fixtures::FixtureImage> sprites;
  for (int i = 0; i < kSprites; ++i) sprites.push_back(Sprite(i));
  fixtures::WriteWzl(path, sprites);
  TWZLImages lib;
  lib.SetFileName(path);
  lib.Initialize();
  // The library is written and opened before the loop, so only lookups are timed.
  for (auto _ : state) {
    for (int32_t i = 0; i < kSprites; ++i) {
      benchmark::DoNotOptimize(lib.GetImageBitmap(i));
      lib.FreeBitmap(i);  // every lookup decodes
    }
  }
  // Items processed count images, so the reported rate is images per second.
  state.SetItemsProcessed(state.iterations() * kSprites);
  state.counters["file_kb"] = static_cast<double>(std::filesystem::file_size(path)) / 1024;
  lib.Finalize();
  RemoveLibrary(path);
}
BENCHMARK(BM_DecodeAll)->Unit(benchmark::kMillisecond);

void BM_AddAll(benchmark::State& state) {
  const std::string path = TempPath("add.wzl");
  std::vector<std::unique_ptr<TDib>> pictures;
  for (int i = 0; i < kSprites; ++i) {
    const auto s = Sprite(i);
    auto dib = std::make_unique<TDib>(16, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(dib->ScanLine(y), s.pixels.data() + y * s.TightRow(), s.TightRow());
    dib->FlipVertical();
    pictures.push_back(std::move(dib));
  }
  for (auto _ : state) {
    // Creating and opening a fresh library is left out of the timing, so each iteration measures
    // only the 2000 adds.
    state.PauseTiming();
    TWZLImages::CreateNewFile(path, "");
    TWZLImages lib;
    lib.SetFileName(path);
    lib.Initialize();
    state.ResumeTiming();
    lib.BeginUpdate();
    // The pictures are built once and reused by every iteration. Each is added at offset 0,0.
    for (const auto& p : pictures) lib.Add(p.get(), 0, 0, gtDIB);
    lib.EndUpdate();
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
  // Every iteration recreates the file at the same path, so one removal at the end is enough.
  RemoveLibrary(path);
}
BENCHMARK(BM_AddAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
