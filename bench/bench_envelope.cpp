// Decoding one 14-byte image record of a Data package (the record
// is enveloped under the fixed image-info password, 22 bytes) with the cached
// key schedule and without it (what every call would cost otherwise: SHA-1 of the
// password and the full Blowfish key schedule on every call).
//
// After the runs the program prints the ratio of the two and exits with 1
// when the cached path is not at least 50 times faster.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "crypto/envelope.h"

namespace {

const std::string kImageInfoPassword = "8E2D5A07-B3C9-4E6F-81DA-5F0C93B2E1A4";

const std::vector<uint8_t>& Envelope14() {
  static const std::vector<uint8_t> env = [] {
    std::vector<uint8_t> record(14);
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(0x30 + 7 * i);
    return EncodeData(record, kImageInfoPassword);
  }();
  return env;
}

void BM_Decode14_Cached(benchmark::State& state) {
  const auto& env = Envelope14();
  for (auto _ : state) {
    auto plain = DecodeData(env.data(), env.size(), kImageInfoPassword);
    benchmark::DoNotOptimize(plain.data());
  }
}
BENCHMARK(BM_Decode14_Cached);

void BM_Decode14_Uncached(benchmark::State& state) {
  const auto& env = Envelope14();
  for (auto _ : state) {
    auto plain = envelope_internal::DecodeUncached(env.data(), env.size(), kImageInfoPassword);
    benchmark::DoNotOptimize(plain.data());
  }
}
BENCHMARK(BM_Decode14_Uncached);

void BM_Encode14_Cached(benchmark::State& state) {
  const std::vector<uint8_t> record(14, 0x5A);
  for (auto _ : state) {
    auto env = EncodeData(record, kImageInfoPassword);
    benchmark::DoNotOptimize(env.data());
  }
}
BENCHMARK(BM_Encode14_Cached);

// Console output as usual, plus the mean time per iteration of each run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        ns_[r.benchmark_name()] = r.GetAdjustedRealTime();  // in the run's time unit (ns)
    ConsoleReporter::ReportRuns(runs);
  }
  double Ns(const std::string& name) const {
    auto it = ns_.find(name);
    return it == ns_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double cached = reporter.Ns("BM_Decode14_Cached");
  const double uncached = reporter.Ns("BM_Decode14_Uncached");
  if (cached > 0 && uncached > 0) {
    const double ratio = uncached / cached;
    std::printf(
        "decode 14-byte record: cached %.1f ns, uncached %.1f ns, ratio %.0fx (need >= 50x)\n",
        cached, uncached, ratio);
    return ratio >= 50.0 ? 0 : 1;
  }
  return 0;
}
