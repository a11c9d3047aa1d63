// The cost of the peak list operations, of the closest-match search and of a
// whole comparison (reconciliation, table, statistics and summary) held in
// memory, at 10^3 to 10^6 peaks. Each benchmark reports its time per peak or
// per call in the `per_item` counter (seconds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_peaks.h"
#include "compare.h"
#include "match/energy_match.h"
#include "peaks/peakfile.h"
#include "peaks/peaklist.h"

namespace pktally::bench {
namespace {

void per_item(benchmark::State& state, double items_per_iteration) {
  state.counters["per_item"] = benchmark::Counter(
      items_per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void fill(PeakList& list, const std::vector<PeakRec>& recs) {
  for (const PeakRec& r : recs) list_insert(list, r);
}

std::vector<PeakRec> shuffled(std::vector<PeakRec> v, std::uint64_t seed) {
  std::mt19937_64 g(seed);
  std::shuffle(v.begin(), v.end(), g);
  return v;
}

// Inserting a whole file's peaks into an empty list, in three orders (the
// list is freed outside the timing).
void insert_all(benchmark::State& state, const std::vector<PeakRec>& peaks) {
  for (auto _ : state) {
    auto list = std::make_unique<PeakList>();
    fill(*list, peaks);
    benchmark::DoNotOptimize(list->count());
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
  per_item(state, static_cast<double>(peaks.size()));
}

void BM_InsertAscending(benchmark::State& state) {
  const std::vector<PeakRec> peaks = make_lists(static_cast<int>(state.range(0))).ref;
  insert_all(state, peaks);
}

void BM_InsertDescending(benchmark::State& state) {
  std::vector<PeakRec> peaks = make_lists(static_cast<int>(state.range(0))).ref;
  std::reverse(peaks.begin(), peaks.end());
  insert_all(state, peaks);
}

// Reading a reference file's text into an empty list with the file reader,
// the lines in ascending or descending order of energy.
std::string file_text(std::vector<PeakRec> peaks, bool descending) {
  if (descending) std::reverse(peaks.begin(), peaks.end());
  std::string text;
  char line[128];
  for (const PeakRec& p : peaks) {
    std::snprintf(line, sizeof line, "%.3f %.3f %.0f %.1f 1\n", static_cast<double>(p.E), static_cast<double>(p.dE),
                  static_cast<double>(p.A), static_cast<double>(p.dA));
    text += line;
  }
  return text;
}

void read_all(benchmark::State& state, const std::string& text, std::size_t peaks) {
  for (auto _ : state) {
    auto list = std::make_unique<PeakList>();
    PeakReader reader(*list, true, "BENCH.REF", nullptr);
    reader.feed(text);
    reader.finish();
    benchmark::DoNotOptimize(list->count());
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
  per_item(state, static_cast<double>(peaks));
}

void BM_ReadAscending(benchmark::State& state) {
  const std::vector<PeakRec> peaks = make_lists(static_cast<int>(state.range(0))).ref;
  read_all(state, file_text(peaks, false), peaks.size());
}

void BM_ReadDescending(benchmark::State& state) {
  const std::vector<PeakRec> peaks = make_lists(static_cast<int>(state.range(0))).ref;
  read_all(state, file_text(peaks, true), peaks.size());
}

void BM_InsertShuffled(benchmark::State& state) {
  const std::vector<PeakRec> peaks = shuffled(make_lists(static_cast<int>(state.range(0))).ref, 2);
  insert_all(state, peaks);
}

// One list_locate per call, for keys at random places (the cursor is of no
// help) and for ascending keys (each near the last).
void BM_LocateRandom(benchmark::State& state) {
  const PeakLists lists = make_lists(static_cast<int>(state.range(0)));
  PeakList list;
  fill(list, lists.ref);
  const std::vector<PeakRec> keys = shuffled(lists.meas, 3);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list_locate(list, keys[i]));
    if (++i == keys.size()) i = 0;
  }
  per_item(state, 1.0);
}

void BM_LocateAscending(benchmark::State& state) {
  const PeakLists lists = make_lists(static_cast<int>(state.range(0)));
  PeakList list;
  fill(list, lists.ref);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list_locate(list, lists.meas[i]));
    if (++i == lists.meas.size()) i = 0;
  }
  per_item(state, 1.0);
}

// Removing every peak of a list in random order (the list is filled outside
// the timing).
void BM_Remove(benchmark::State& state) {
  const std::vector<PeakRec> peaks = make_lists(static_cast<int>(state.range(0))).ref;
  const std::vector<PeakRec> order = shuffled(peaks, 4);
  for (auto _ : state) {
    state.PauseTiming();
    auto list = std::make_unique<PeakList>();
    fill(*list, peaks);
    state.ResumeTiming();
    for (const PeakRec& r : order) list_remove(*list, r);
    benchmark::DoNotOptimize(list->count());
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
  per_item(state, static_cast<double>(peaks.size()));
}

// One closest-match search per call: a reference peak searched for in the
// measured list, as the reconciliation does.
void find_matches(benchmark::State& state, PeakList& list, const std::vector<PeakRec>& recs) {
  PeakRec out;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_match(recs[i], list, out));
    if (++i == recs.size()) i = 0;
  }
  per_item(state, 1.0);
}

void BM_FindMatch(benchmark::State& state) {
  const PeakLists lists = make_lists(static_cast<int>(state.range(0)));
  PeakList list;
  fill(list, lists.meas);
  find_matches(state, list, shuffled(lists.ref, 5));
}

// The same with one measured peak in a hundred given a wide energy
// uncertainty (2 keV to 1000 keV), which can match from far away.
void BM_FindMatchWide(benchmark::State& state) {
  PeakLists lists = make_lists(static_cast<int>(state.range(0)));
  Uniform u(6);
  for (PeakRec& m : lists.meas) {
    if (u() < 0.01) m.dE = narrow(std::exp(u(std::log(2.0), std::log(1000.0))));
  }
  PeakList list;
  fill(list, lists.meas);
  find_matches(state, list, shuffled(lists.ref, 5));
}

// A record 1.5 * 10^5 keV above the list. With one pair of neighbours 0.011
// keV apart somewhere in the list, the single-precision best distance could
// end the walk at that distance, so every peak is walked; with the peaks far
// enough apart (`Apart`, 0.04 keV and more) the search skips them.
void find_far(benchmark::State& state, bool close_pair) {
  const PeakLists lists = make_lists(static_cast<int>(state.range(0)));
  PeakList list;
  fill(list, lists.ref);
  if (close_pair) {
    PeakRec neighbour = lists.ref.front();
    neighbour.E = narrow(static_cast<double>(neighbour.E) + 0.011);
    list_insert(list, neighbour);
  }
  PeakRec far;
  far.E = narrow(top_energy(static_cast<int>(state.range(0))) + 150000.0);
  far.dE = 0.1F;
  find_matches(state, list, {far});
}

void BM_FindMatchFar(benchmark::State& state) { find_far(state, true); }
void BM_FindMatchFarApart(benchmark::State& state) { find_far(state, false); }

// A whole comparison of two lists already read, the report going to
// /dev/null; the lists are filled outside the timing.
void compare(benchmark::State& state, double fixed_step) {
  const PeakLists lists = make_lists(static_cast<int>(state.range(0)), fixed_step);
  std::FILE* out = std::fopen("/dev/null", "w");
  if (out == nullptr) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto ref = std::make_unique<PeakList>();
    auto meas = std::make_unique<PeakList>();
    fill(*ref, lists.ref);
    fill(*meas, lists.meas);
    state.ResumeTiming();
    report_comparison(*ref, *meas, "REF.TXT", "MEAS.TXT", 20.0F, out);
    std::fflush(out);
    state.PauseTiming();
    ref.reset();
    meas.reset();
    state.ResumeTiming();
  }
  std::fclose(out);
  per_item(state, static_cast<double>(lists.ref.size()));
}

// 20-3000 keV up to 3 * 10^4 peaks, 0.1 keV a peak beyond (as genpeaks.py).
void BM_Compare(benchmark::State& state) { compare(state, 0.0); }

// 0.1 keV a peak at every size, so that only the size changes.
void BM_CompareSameDensity(benchmark::State& state) { compare(state, 0.1); }

BENCHMARK(BM_InsertAscending)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertDescending)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAscending)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDescending)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertShuffled)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateRandom)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_LocateAscending)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_Remove)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindMatch)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_FindMatchWide)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_FindMatchFar)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindMatchFarApart)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_Compare)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareSameDensity)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pktally::bench
