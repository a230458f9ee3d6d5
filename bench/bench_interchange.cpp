// Interchange files on a compressed library of 20,000 sprites (48 x 64
// pixels at 16 bits, a figure on a black background): a sprite sheet of
// 2,000 images and the PNG export of all 20,000, each next to its floor, a
// plain loop that decodes the same pictures and writes each with Qt's PNG
// writer (no transparency, no placement files, no packing).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <memory>

#include "ops/ops.h"

namespace {

constexpr int kSprites = 20000;
constexpr int kSheet = 2000;
constexpr int kWidth = 48;
constexpr int kHeight = 64;

// An ellipse of varying colour on black, like an actor sprite.
std::unique_ptr<TDib> Sprite(int seed) {
  auto dib = std::make_unique<TDib>(16, kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = dib->ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      const int dx = x - kWidth / 2, dy = y - kHeight / 2;
      const bool inside = dx * dx * kHeight * kHeight + dy * dy * kWidth * kWidth <
                          (kWidth * kHeight / 2) * (kWidth * kHeight / 2) * 3 / 4;
      const uint16_t c =
          inside ? static_cast<uint16_t>((x * 31 / kWidth) << 11 | (y + seed) % 64 << 5 | 7) : 0;
      row[2 * x] = static_cast<uint8_t>(c);
      row[2 * x + 1] = static_cast<uint8_t>(c >> 8);
    }
  }
  return dib;
}

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("selvane-bench-") + std::to_string(::getpid()) + "-" + name))
      .string();
}

// The library, built once for every benchmark of the program.
struct TShared {
  std::string Dir = TempPath("interchange");
  std::unique_ptr<TWMImages> Lib;
  TShared() {
    std::filesystem::create_directories(Dir);
    Lib = CreateLibrary(Dir + "/sprites.wzl", "");
    TUpdateGuard bracket(*Lib);
    for (int i = 0; i < kSprites; ++i) {
      auto dib = Sprite(i);
      FlipForStore(*dib);
      Lib->Add(dib.get(), -24, -60, gtDIB);
    }
    bracket.Commit();
  }
  ~TShared() {
    Lib.reset();
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
};
TShared& Shared() {
  static TShared s;
  return s;
}

// Decodes images 0..n-1 and writes each as a PNG file with Qt.
void FloorLoop(TWMImages& lib, int n, const std::string& dir) {
  std::filesystem::create_directories(dir);
  for (int32_t i = 0; i < n; ++i) {
    auto g = lib.GetGraphic(i);
    g->ToQImage().save(QString::fromStdString(dir + "/" + std::to_string(i) + ".png"), "PNG");
    g.reset();
    lib.FreeBitmap(i);
  }
}

void BM_Sheet2000(benchmark::State& state) {
  TShared& s = Shared();
  TSheetOptions o;
  o.ImageFile = s.Dir + "/sheet.png";
  o.EndIndex = kSheet - 1;
  for (auto _ : state) {
    const TSheetResult r = WriteSheet(*s.Lib, o);
    if (r.Refused) state.SkipWithError(r.Message.c_str());
    state.counters["atlas_w"] = r.Width;
    state.counters["atlas_h"] = r.Height;
  }
  state.SetItemsProcessed(state.iterations() * kSheet);
}
BENCHMARK(BM_Sheet2000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Sheet2000Floor(benchmark::State& state) {
  TShared& s = Shared();
  for (auto _ : state) FloorLoop(*s.Lib, kSheet, s.Dir + "/floor2000");
  state.SetItemsProcessed(state.iterations() * kSheet);
}
BENCHMARK(BM_Sheet2000Floor)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PngExport20000(benchmark::State& state) {
  TShared& s = Shared();
  TExportOptions o;
  o.Folder = s.Dir + "/export";
  std::filesystem::create_directories(o.Folder);
  o.EndIndex = kSprites - 1;
  o.Format = efPng;
  for (auto _ : state) {
    const TExportResult r = ExportImages(*s.Lib, o);
    if (r.Failed) state.SkipWithError("files not written");
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_PngExport20000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PngExport20000Floor(benchmark::State& state) {
  TShared& s = Shared();
  for (auto _ : state) FloorLoop(*s.Lib, kSprites, s.Dir + "/floor20000");
  state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_PngExport20000Floor)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
