// SPDX-License-Identifier: MIT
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
#include "support.h"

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
    PeakReader reader(*list, Side::reference, "BENCH.REF", Diagnostics("pktally"));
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

// A record 1.5 * 10^5 keV above the list, with and without one pair of
// neighbours 0.011 keV apart near its head (where a walk of the list would
// stop early from 2^18 keV on): a few lookups either way.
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

// A record whose own uncertainty (10^30 keV) reaches the whole list below it:
// the nearest element matches, and the search looks no further.
void BM_FindMatchHugeRecordUncertainty(benchmark::State& state) {
  const PeakLists lists = make_lists(static_cast<int>(state.range(0)));
  PeakList list;
  fill(list, lists.meas);
  std::vector<PeakRec> recs = shuffled(lists.ref, 5);
  for (PeakRec& r : recs) r.dE = 1e30F;
  find_matches(state, list, recs);
}

// Searches 2^18 keV and more above most of the list: reference peaks 1.5 to
// 4.5 keV apart (reaching 3 * 10^6 keV at 10^6) searched in the measured list.
// The first searches that pass many grid windows in a distance octave index
// that octave (one pass over the list, some 10 ms at 10^6 peaks, a few times
// per list); they run before the timing.
void BM_FindMatchWideGaps(benchmark::State& state) {
  const PeakLists lists = make_gap_lists(static_cast<int>(state.range(0)), 1.5, 4.5);
  PeakList list;
  fill(list, lists.meas);
  const std::vector<PeakRec> recs = shuffled(lists.ref, 5);
  PeakRec out;
  for (std::size_t i = 0; i < recs.size() && i < 5000; ++i) find_match(recs[i], list, out);
  find_matches(state, list, recs);
}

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
    support::report_comparison(*ref, *meas, "REF.TXT", "MEAS.TXT", 20.0F, out);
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

void compare_lists(benchmark::State& state, const std::vector<PeakRec>& ref_peaks,
                   const std::vector<PeakRec>& meas_peaks) {
  std::FILE* out = std::fopen("/dev/null", "w");
  if (out == nullptr) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto ref = std::make_unique<PeakList>();
    auto meas = std::make_unique<PeakList>();
    fill(*ref, ref_peaks);
    fill(*meas, meas_peaks);
    state.ResumeTiming();
    support::report_comparison(*ref, *meas, "REF.TXT", "MEAS.TXT", 20.0F, out);
    std::fflush(out);
    state.PauseTiming();
    ref.reset();
    meas.reset();
    state.ResumeTiming();
  }
  std::fclose(out);
  per_item(state, static_cast<double>(ref_peaks.size()));
}

// Gaps drawn from 1.5 to 4.5 keV (reaching 3 * 10^6 keV at 10^6 peaks), and
// from 0.05 to 0.15 keV.
void BM_CompareWideGaps(benchmark::State& state) {
  const PeakLists lists = make_gap_lists(static_cast<int>(state.range(0)), 1.5, 4.5);
  compare_lists(state, lists.ref, lists.meas);
}

void BM_CompareDenseGaps(benchmark::State& state) {
  const PeakLists lists = make_gap_lists(static_cast<int>(state.range(0)), 0.05, 0.15);
  compare_lists(state, lists.ref, lists.meas);
}

PeakRec bare(double e, float dE) {
  PeakRec p;
  p.E = narrow(e);
  p.dE = dE;
  return p;
}

// 14000 measured peaks 0.1 keV apart from 9110 keV with dE 501 keV and one
// at 50000 keV with dE 5000 keV, against 14000 reference peaks 0.1 keV apart
// from 17700 keV: every search ends in the wide peaks' tiers.
void BM_CompareWideTier(benchmark::State& state) {
  std::vector<PeakRec> wide;
  std::vector<PeakRec> far;
  for (int i = 0; i < 14000; ++i) {
    wide.push_back(bare(9110.0 + 0.1 * i, 501.0F));
    far.push_back(bare(17700.0 + 0.1 * i, 0.0F));
  }
  wide.push_back(bare(50000.0, 5000.0F));
  compare_lists(state, far, wide);
}

// One list as both arguments: 0 and 0.011 keV, then 1 to 11998 keV a peak a
// keV, then 12000 peaks a keV apart from 143082 keV (more than 2^17 keV
// above the close pair at the head).
void BM_CompareCloseHeadPair(benchmark::State& state) {
  const int k = 12000;
  const int high = 131072 + k + 10;
  std::vector<PeakRec> one = {bare(0.0, 0.0F), bare(0.011, 0.0F)};
  for (int i = 1; i <= k - 2; ++i) one.push_back(bare(i, 0.0F));
  for (int i = 0; i < k; ++i) one.push_back(bare(high + i, 0.0F));
  compare_lists(state, one, one);
}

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
BENCHMARK(BM_FindMatchFar)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_FindMatchFarApart)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_FindMatchHugeRecordUncertainty)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_FindMatchWideGaps)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_Compare)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareSameDensity)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareWideGaps)->RangeMultiplier(100)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareDenseGaps)->RangeMultiplier(100)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareWideTier)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareCloseHeadPair)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pktally::bench
