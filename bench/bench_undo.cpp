// Undo of the editor's edits, as the editor runs it: applying the recorded
// undo image, then opening the library again. Two cases:
//  - an offset change on a package of about 500 MB (the undo data is the
//    few bytes the edit overwrote, whatever the package's size);
//  - a batch import of 2000 pictures into each writable kind (the undo cuts
//    the appended pictures and puts the old index back).
// The counter undo_bytes is the undo data the edit kept (memory and kept
// files). Run: build/release/bench/bench_undo
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "core/undo.h"
#include "formats/factory.h"
#include "ops/ops.h"

namespace fs = std::filesystem;

namespace {

// A folder for the run, removed at exit.
struct TempFolder {
  std::string path;
  TempFolder() {
    path = (fs::temp_directory_path() / "selvane-bench-undo").string();
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};
const std::string& Folder() {
  static const TempFolder f;
  return f.path;
}

std::unique_ptr<TWMImages> Open(const std::string& path) {
  auto lib = CreateImages(path, true);
  lib->Initialize();
  return lib;
}

// Noise pictures: they do not shrink when stored compressed.
std::unique_ptr<TDib> Noise(int w, int h, uint32_t seed) {
  auto d = std::make_unique<TDib>(16, w, h);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < d->BitsSize(); ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    d->Bits()[i] = static_cast<uint8_t>(x);
  }
  return d;
}

// A .pak of about 500 MB: 500 pictures of 1 MB.
const std::string& BigPackage() {
  static const std::string path = [] {
    const std::string p = Folder() + "/big.pak";
    auto lib = CreateImageFile(p, "");
    lib->Initialize();
    TUpdateGuard bracket(*lib);
    for (uint32_t i = 0; i < 500; ++i) {
      auto pic = Noise(724, 724, i);
      lib->Add(pic.get(), int32_t(i % 50), -int32_t(i % 70), gtDIB);
    }
    bracket.Commit();
    return p;
  }();
  return path;
}

// A folder of 2000 small pictures with their placement files.
const std::string& PictureFolder() {
  static const std::string path = [] {
    const std::string src = Folder() + "/pictures.wzl";
    auto lib = CreateImageFile(src, "");
    lib->Initialize();
    {
      TUpdateGuard bracket(*lib);
      for (uint32_t i = 0; i < 2000; ++i) {
        TDib d(8, 32 + int(i % 17), 48 + int(i % 13));
        for (int y = 4; y < d.Height() - 4; ++y)
          for (int x = 3; x < d.Width() - 3; ++x)
            d.ScanLine(y)[x] = static_cast<uint8_t>(100 + (x * y + int(i)) % 24);
        lib->Add(&d, int32_t(i % 40) - 20, -int32_t(i % 60), gtDIB);
      }
      bracket.Commit();
    }
    TExportOptions opt;
    opt.Folder = Folder();
    opt.EndIndex = 1999;
    return ExportImages(*lib, opt).ExportDir;
  }();
  return path;
}

// Undoes the recorded images (newest first), then opens the library as the
// editor does; returns the images that redo.
std::vector<TUndoImage> Undo(std::vector<TUndoImage>& images, const std::string& path) {
  std::vector<TUndoImage> back;
  for (auto it = images.rbegin(); it != images.rend(); ++it)
    back.push_back(ApplyUndoImage(*it, Folder() + "/keep"));
  benchmark::DoNotOptimize(Open(path)->ImageCount());
  return back;
}

uint64_t Cost(const std::vector<TUndoImage>& images) {
  uint64_t n = 0;
  for (const TUndoImage& i : images) n += i.Cost();
  return n;
}

void BM_UndoOffsetChangeOn500MBPackage(benchmark::State& state) {
  const std::string& path = BigPackage();
  state.counters["library_bytes"] = double(fs::file_size(path));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<TUndoImage> images;
    {
      TUndoRecorder recorder(path, Folder() + "/keep");
      auto lib = Open(path);
      EditOffsets(*lib, [] {
        TOffsetOptions o;
        o.Mode = omSingle;
        o.Index = 250;
        o.XText = "17";
        o.YText = "-4";
        return o;
      }());
      images = recorder.Take();
    }
    state.counters["undo_bytes"] = double(Cost(images));
    state.ResumeTiming();
    std::vector<TUndoImage> redo = Undo(images, path);
    state.PauseTiming();
    for (TUndoImage& i : redo) i.Discard();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_UndoOffsetChangeOn500MBPackage)->Unit(benchmark::kMillisecond)->Iterations(5);

// The kinds a batch import goes into, by the benchmark's argument.
const char* const kTargetKinds[] = {".wzl", ".Data", ".pak"};

void BM_UndoBatchImportOf2000Pictures(benchmark::State& state) {
  const std::string& folder = PictureFolder();
  const char* ext = kTargetKinds[state.range(0)];
  state.SetLabel(ext);
  const std::string path = Folder() + "/target" + ext;
  {
    // A library of 100 images the pictures are appended to.
    auto lib = CreateImageFile(path, "");
    lib->Initialize();
    TUpdateGuard bracket(*lib);
    for (uint32_t i = 0; i < 100; ++i) {
      TDib d(8, 40, 40);
      lib->Add(&d, 0, 0, gtDIB);
    }
    bracket.Commit();
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<TUndoImage> images;
    {
      TUndoRecorder recorder(path, Folder() + "/keep");
      auto lib = Open(path);
      TImportOptions opt;
      opt.Folder = folder;
      const TImportResult r = ImportImages(*lib, opt);
      if (r.Handed != 2000) state.SkipWithError("the import did not take 2000 pictures");
      images = recorder.Take();
    }
    state.counters["undo_bytes"] = double(Cost(images));
    state.ResumeTiming();
    std::vector<TUndoImage> redo = Undo(images, path);
    state.PauseTiming();
    for (TUndoImage& i : redo) i.Discard();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_UndoBatchImportOf2000Pictures)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
