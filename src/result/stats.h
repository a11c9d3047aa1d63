// SPDX-License-Identifier: MIT
// Chi-square statistics: every pair with a reference entry in use is sorted
// into one peak group; each group's pairs are counted and their squared
// z-scores averaged into the group's reduced chi-square.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "constants.h"
#include "match/energy_match.h"
#include "peaks/peakrec.h"
#include "result/zscore.h"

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

// The group a pair was counted in. The three kinds of true matches are also
// counted, by their energy z-score, in the positions slot.
enum class Group : std::uint8_t {
  none,            // not counted: the reference entry is not in use
  high_peak,       // significance above kSignificance
  high_continuum,  // small peak on high continuum
  low_continuum,   // small peak on low continuum
  annihilation,    // an energy within the 511 keV window
  miss,            // measured area at or below kAreaFloor
  false_hit,       // reference area at or below kAreaFloor
};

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

  // Counts a pair of the group with its area z-scores (reported and
  // reference uncertainties) and its energy z-score: in the group's slot,
  // and for a true match also in its reference slot and the positions.
  void count(Group group, double z_area, double z_area_ref, double z_energy);
};

// The group of one pair. Annihilation peaks come first, then false hits,
// then misses, so a pair with both areas absent is a false hit.
Group group_of(const PeakRec& r, const PeakRec& m, float factor);

// group_of, and the pair counted in stats with its z-scores; returns the
// group.
Group collect_pair(const PeakRec& r, const PeakRec& m, float factor, MatchStats& stats);

// Turns the sums into means.
void finish_stats(MatchStats& stats);

}  // namespace pktally
