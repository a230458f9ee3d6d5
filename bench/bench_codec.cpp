// Compressing and expanding the pixel buffer of a 256x256 sprite at 8 and 16
// bits: our codec (libdeflate, zlib for unknown sizes) against plain zlib, and
// the nearest-colour lookup used when pictures are brought to 8 bits.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "core/codec.h"
#include "core/graphic.h"

namespace {

// A sprite as the libraries hold them: background 0 around a shaded blob with
// some noise, rows padded as in the pixel buffer.
std::vector<uint8_t> Sprite(int bits) {
  // Builds the sprite in a TDib so the bytes carry the same row layout as stored pixel buffers;
  // the fixed seed 42 gives identical input on every run.
  const int w = 256, h = 256;
  TDib d(bits, w, h);
  std::mt19937 rng(42);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = d.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      const int dx = x - w / 2, dy = y - h / 2;
      // Pixels at distance 90 or more from the centre are left as the buffer holds them, so only
      // the disc is drawn.
      if (dx * dx + dy * dy >= 90 * 90) continue;
      // The shade runs from 80 (x+y=0, noise 0) to 80+127+5=212 at the far corner, before the disc
      // cut.
      const int shade = 80 + (x + y) / 4 + int(rng() % 6);
      if (bits == 8) {
        // The shade folds into the 24 palette entries 100..123, so the 8-bit blob has few distinct
        // values.
        row[x] = uint8_t(100 + shade % 24);
      } else {
        // Packs the shade as 5-6-5: shade 120 gives red 15, green 30, blue 7, so 15<<11 | 30<<5 |
        // 7 = 31687; shade at most 212 keeps each part inside its field.
        const uint16_t px = uint16_t(((shade >> 3) << 11) | ((shade >> 2) << 5) | (shade >> 4));
        // Low byte first, so the 16-bit pixel is stored little-endian.
        row[2 * x] = uint8_t(px);
        row[2 * x + 1] = uint8_t(px >> 8);
      }
    }
  }
  return std::vector<uint8_t>(d.Bits(), d.Bits() + d.BitsSize());
}

std::vector<uint8_t> Compressed(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> z;
  int32_t n = 0;
  // n receives the compressed length, which the ratio counters read.
  CompressBufZ(raw.data(), int32_t(raw.size()), z, n);
  return z;
}

void BM_Compress(benchmark::State& st) {
  const auto raw = Sprite(int(st.range(0)));
  std::vector<uint8_t> z;
  int32_t n = 0;
  for (auto _ : st) {
    CompressBufZ(raw.data(), int32_t(raw.size()), z, n);
    benchmark::DoNotOptimize(z.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(raw.size()));
  // Reads n from the last iteration; every pass compresses the same input.
  st.counters["ratio"] = double(raw.size()) / double(n);
}

void BM_ZlibCompress9(benchmark::State& st) {
  const auto raw = Sprite(int(st.range(0)));
  // compressBound sizes the buffer for the worst case, so compress2 cannot run out of room.
  std::vector<uint8_t> z(compressBound(uLong(raw.size())));
  uLongf n = 0;
  for (auto _ : st) {
    // compress2 overwrites n with the written length, so it is reset to the capacity before each
    // call.
    n = uLongf(z.size());
    compress2(z.data(), &n, raw.data(), uLong(raw.size()), 9);
    benchmark::DoNotOptimize(z.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(raw.size()));
  st.counters["ratio"] = double(raw.size()) / double(n);
}

void BM_ExpandUnknownSize(benchmark::State& st) {
  const auto raw = Sprite(int(st.range(0)));
  const auto z = Compressed(raw);
  std::vector<uint8_t> out;
  int32_t n = 0;
  for (auto _ : st) {
    // An expected size of 0 selects the codec's unknown-size path.
    DecompressBufZ(z.data(), int32_t(z.size()), 0, n, out);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(raw.size()));
}

void BM_ExpandKnownSize(benchmark::State& st) {
  const auto raw = Sprite(int(st.range(0)));
  const auto z = Compressed(raw);
  std::vector<uint8_t> out(raw.size());
  for (auto _ : st) {
    // The output is allocated once at the exact size, so the timing covers only inflation.
    DecompressBufZKnown(z.data(), int32_t(z.size()), out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(raw.size()));
}

void BM_ZlibUncompress(benchmark::State& st) {
  const auto raw = Sprite(int(st.range(0)));
  const auto z = Compressed(raw);
  std::vector<uint8_t> out(raw.size());
  for (auto _ : st) {
    // uncompress overwrites n with the bytes written, so the capacity is restored each pass.
    uLongf n = uLongf(out.size());
    uncompress(out.data(), &n, z.data(), uLong(z.size()));
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(raw.size()));
}

// A 256x256 true-colour picture matched to the main palette.
void BM_NearestMainPalette(benchmark::State& st) {
  std::mt19937 rng(1);
  std::vector<uint32_t> colours(256 * 256);
  // Keeps only the low 24 bits, giving random RGB colours.
  for (auto& c : colours) c = rng() & 0xFFFFFF;
  NearestMainPaletteIndex(0);  // build the table outside the loop
  for (auto _ : st) {
    unsigned sum = 0;
    // Summing the indices keeps each lookup from being discarded by the optimiser.
    for (uint32_t c : colours) sum += NearestMainPaletteIndex(c);
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(colours.size()));
}

}  // namespace

BENCHMARK(BM_Compress)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZlibCompress9)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExpandUnknownSize)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExpandKnownSize)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZlibUncompress)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearestMainPalette)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
