// SPDX-License-Identifier: MIT
// Z-scores of a reference record against a measured record.
#pragma once

#include <cmath>

#include "constants.h"
#include "peaks/peakrec.h"

namespace pktally {

// (meas.A - ref.A) / combined area uncertainty; 0.0 when ref is not in use,
// 100.0 when neither uncertainty exceeds 0.1 counts. The thresholds are
// doubles compared with widened single-precision fields: 0.1 written in a
// file is above 0.1, and 0.01 is not above 0.01.
double area_z(const PeakRec& ref, const PeakRec& meas);

// The same for energies, with the threshold 0.01 keV unless another floor is
// given (0: any uncertainty above 0 takes part).
double energy_z(const PeakRec& ref, const PeakRec& meas, double floor = kEnergyUncertaintyFloor);

// area_z with the measured uncertainty replaced by the reference one scaled
// by sqrt(factor) and stored in single precision: the reported area judged by
// what the reference measurement says it should scatter by.
double area_z_ref(const PeakRec& ref, const PeakRec& meas, float factor);

// True when either energy lies inside the window of the 511 keV annihilation
// peak.
inline bool in_annihilation_window(const PeakRec& r, const PeakRec& m) {
  return std::fabs(static_cast<double>(r.E) - kAnnihilationEnergy) < kAnnihilationHalfWidth ||
         std::fabs(static_cast<double>(m.E) - kAnnihilationEnergy) < kAnnihilationHalfWidth;
}

// x rounded to an integer, a fraction of exactly one half rounding towards
// zero: 2.5 gives 2, 2.51 gives 3, -2.5 gives -2. The result is integral and
// exact for any finite x; infinities and NaN pass through.
double round_half_down(double x);

}  // namespace pktally
