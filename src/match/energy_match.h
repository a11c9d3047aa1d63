// SPDX-License-Identifier: MIT
// Whether two peaks can be the same gamma line, and the closest-match search.
#pragma once

#include "constants.h"
#include "peaks/peaklist.h"
#include "peaks/peakrec.h"

namespace pktally {

// Full width at half maximum (keV) of the detector's fixed resolution curve
// at energy E (keV). The curve is a downward parabola in channel number
// (0.4 keV a channel) and is used without clamping: it is zero at about
// 17678 keV and negative above.
double FWHM(float E);

inline double sqr(double x) { return x * x; }

// True when the two peaks match: their distance is below the resolution at
// the FIRST peak's energy, or below twice their combined energy uncertainty
// (the distance then taken in single precision). Not symmetric.
bool energies_match(const PeakRec& first, const PeakRec& second);

// Finds the closest element of list matching rec (energies_match with rec
// first), under the rule of a walk up the list from its head: every element
// at or below rec's energy is tested, and above it only the lowest one, and
// only when it lies strictly closer than the highest one below (distances
// compared against the best so far, held in single precision). The result is
// the last tested element that matched; out is written only when there is
// one. The cursor is left on the first element not tested, or on the end
// position.
bool find_match(const PeakRec& rec, PeakList& list, PeakRec& out);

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
