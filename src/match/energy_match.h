// SPDX-License-Identifier: MIT
// Whether two peaks can be the same gamma line, and the closest-match search.
#pragma once

#include "constants.h"
#include "match/resolution.h"
#include "peaks/peaklist.h"
#include "peaks/peakrec.h"

namespace pktally {

inline double sqr(double x) { return x * x; }

// True when the two peaks match: their distance is below the resolution at
// the FIRST peak's energy (the curve times its factor), or below twice their
// combined energy uncertainty (the distance then taken in single precision).
// Not symmetric.
bool energies_match(const PeakRec& first, const PeakRec& second, const Resolution& resolution = Resolution{});

// Finds the closest element of list matching rec (energies_match with rec
// first), under the rule of a walk up the list from its head: every element
// at or below rec's energy is tested, and above it only the lowest one, and
// only when it lies strictly closer than the highest one below (distances
// compared against the best so far, held in single precision). The result is
// the last tested element that matched; out is written only when there is
// one. The cursor is left on the first element not tested, or on the end
// position. The criterion uses the resolution given.
bool find_match(const PeakRec& rec, PeakList& list, PeakRec& out, const Resolution& resolution = Resolution{});

// The reference entry that stands for a measured peak no reference peak
// accounts for: the measured energy and its uncertainty, no area, in use.
inline PeakRec false_hit_placeholder(const PeakRec& m) {
  PeakRec r;
  r.E = m.E;
  r.dE = m.dE;
  r.A = kPlaceholderArea;
  r.dA = kFalseHitAreaUncertainty;
  r.use = kFalseHitUse;
  r.origin = Origin::false_hit;
  r.line = m.line;
  return r;
}

}  // namespace pktally
