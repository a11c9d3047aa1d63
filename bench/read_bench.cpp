// SPDX-License-Identifier: MIT
// The cost of reading a peak list by its line ends: 16 MiB of peak lines
// ended by line feeds, by carriage returns alone (old Macintosh files) and by
// both (DOS), handed to the file reader whole. Every kind of line end must
// cost the same: a line is found in time proportional to its own length.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "peaks/peakfile.h"

namespace pktally::bench {
namespace {

constexpr std::size_t kTextSize = std::size_t{16} << 20;

// Peak lines 0.1 keV apart from 200 keV on, each ended by `end`.
std::string line_text(const char* end) {
  std::string text;
  text.reserve(kTextSize + 64);
  char line[96];
  for (long i = 0; text.size() < kTextSize; ++i) {
    std::snprintf(line, sizeof line, "%.1f 0.1 500 20 1%s", 200.0 + 0.1 * static_cast<double>(i), end);
    text += line;
  }
  return text;
}

void read_text(benchmark::State& state, const std::string& text) {
  long long peaks = 0;
  for (auto _ : state) {
    auto list = std::make_unique<PeakList>();
    PeakReader reader(*list, Side::reference, "BENCH.REF", Diagnostics("pktally"));
    reader.feed(text);
    reader.finish();
    peaks = list->count();
    benchmark::DoNotOptimize(peaks);
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
  state.counters["peaks"] = static_cast<double>(peaks);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_ReadLineFeeds(benchmark::State& state) { read_text(state, line_text("\n")); }
void BM_ReadCarriageReturns(benchmark::State& state) { read_text(state, line_text("\r")); }
void BM_ReadCarriageReturnLineFeeds(benchmark::State& state) { read_text(state, line_text("\r\n")); }

BENCHMARK(BM_ReadLineFeeds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCarriageReturns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCarriageReturnLineFeeds)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pktally::bench
