// Throughput of scan_body over an 8 MB body of each sample kind, in bytes of
// body per second. Every sample is clean, so the scan always runs in full.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "dlp/scanner.h"
#include "sample_body.h"

namespace {

constexpr std::size_t kBodyBytes = 8'000'000;

void BM_ScanBody(benchmark::State& state, std::string_view kind) {
  const std::string body = *kestrix::bench::sample_body(kind, kBodyBytes);
  if (kestrix::dlp::scan_body(body, true).verdict != kestrix::dlp::DlpVerdict::Clean) {
    state.SkipWithError("sample body is not clean");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(kestrix::dlp::scan_body(body, true));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
}

// Building the table compiles four patterns: paid once per process.
void BM_FirstUseOfPatterns(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kestrix::dlp::patterns().size());
}
BENCHMARK(BM_FirstUseOfPatterns)->Iterations(1);

const bool registered = [] {
  for (std::string_view kind : kestrix::bench::sample_kinds()) {
    benchmark::RegisterBenchmark(("BM_ScanBody/" + std::string(kind)).c_str(), BM_ScanBody, kind)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
