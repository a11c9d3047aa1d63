// Chi-square statistics: every pair with a reference entry in use is sorted
// into one peak group; each group's pairs are counted and their squared
// z-scores averaged into the group's reduced chi-square.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "match/energy_match.h"
#include "peaks/peaklist.h"
#include "peaks/peakrec.h"
#include "report/table.h"
#include "report/zscore.h"

namespace pktally {

// Slots of MatchStats. The true matches are counted twice, by the z-score
// with reported uncertainties (high, high continuum, low continuum) and by
// the one with the reference uncertainty (the *_ref slots).
enum Slot : std::uint8_t {
  kHighContinuumRef = 0,
  kLowContinuumRef = 1,
  kHighPeakRef = 2,
  kHighContinuum = 3,
  kLowContinuum = 4,
  kHighPeak = 5,
  kAnnihilation = 6,
  kMiss = 7,
  kFalseHit = 8,
  kPositions = 9,  // all true matches, by the energy z-score
  kSlots = 10
};

// An area at or below this (counts) counts as absent: a false hit or a miss.
inline constexpr double kAreaFloor = 0.1;
// A true match is a high peak when its significance is strictly above this.
inline constexpr double kSignificance = 10.0;
// Its reciprocal weighs the net area against the continuum.
inline constexpr double kContinuumConstant = 3.0;

struct MatchStats {
  std::array<std::int32_t, kSlots> counts{};
  // Sums of squared z-scores while collecting; their means afterwards.
  std::array<float, kSlots> chisqr{};

  // Adds one pair with the squared z (at double precision) to a slot; every
  // addition is stored in single precision.
  void add(Slot slot, double z) {
    ++counts[slot];
    chisqr[slot] = narrow(static_cast<double>(chisqr[slot]) + sqr(z));
  }
};

// Sorts one pair into its groups. Annihilation peaks come first, then false
// hits, then misses, so a pair with both areas absent is a false hit.
void collect_pair(const PeakRec& r, const PeakRec& m, float factor, MatchStats& stats);

// Turns the sums into means.
void finish_stats(MatchStats& stats);

// Clears stats and fills it from the pairs the table showed: walks meas and
// searches ref (moving both cursors), changing no entry.
template <class List>
void collect_stats(List& ref, float factor, List& meas, MatchStats& stats, std::FILE* out) {
  stats = MatchStats{};
  PeakRec m;
  if (list_first(meas, m)) {
    do {
      collect_pair(pair_for(m, ref, out), m, factor, stats);
    } while (list_next(meas, m));
  }
  finish_stats(stats);
}

extern template void collect_stats<PeakList>(PeakList& ref, float factor, PeakList& meas, MatchStats& stats,
                                             std::FILE* out);

}  // namespace pktally
