// Cost of a decoding lookup on a large library: the cache is sparse, so the
// trimming that follows every decode walks only the pictures held, not the
// 300000 image slots.
#include <benchmark/benchmark.h>

#include "core/wmimages.h"

namespace {

class MemoryImages : public TWMImages {
 public:
  explicit MemoryImages(int n) {
    m_IndexList.assign(n, 1);
    FImageCount = n;
  }
  void LoadBmpImage(int32_t, std::shared_ptr<TGraphic>& out) override {
    out = std::make_shared<TDib>(8, 1, 1);
  }
};

// A clock that advances 100 ms per lookup keeps about 50 pictures alive, as
// when a user scrolls through the grid.
void BM_DecodeLookup(benchmark::State& state) {
  MemoryImages lib(static_cast<int>(state.range(0)));
  uint32_t now = 0;
  lib.SetTickSource([&now] { return now; });
  int32_t i = 0;
  for (auto _ : state) {
    now += 100;
    benchmark::DoNotOptimize(lib.GetImageBitmap(i));
    i = (i + 1) % lib.ImageCount();
  }
  state.counters["cached"] = static_cast<double>(lib.CachedCount());
}
BENCHMARK(BM_DecodeLookup)->Arg(1000)->Arg(300000);

// Fast paging through a 100000-image library: two decodes per millisecond
// keep about 10000 pictures alive, each one still younger than the lifetime.
void BM_DecodeLookupFastScroll(benchmark::State& state) {
  MemoryImages lib(100000);
  uint32_t lookups = 0;
  lib.SetTickSource([&lookups] { return lookups / 2; });
  int32_t i = 0;
  for (auto _ : state) {
    ++lookups;
    benchmark::DoNotOptimize(lib.GetImageBitmap(i));
    i = (i + 1) % lib.ImageCount();
  }
  state.counters["cached"] = static_cast<double>(lib.CachedCount());
}
BENCHMARK(BM_DecodeLookupFastScroll);

void BM_CacheHit(benchmark::State& state) {
  MemoryImages lib(300000);
  lib.GetImageBitmap(12345);
  for (auto _ : state) benchmark::DoNotOptimize(lib.GetImageBitmap(12345));
}
BENCHMARK(BM_CacheHit);

}  // namespace

BENCHMARK_MAIN();
