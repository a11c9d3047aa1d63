// Z-scores of a reference record against a measured record.
#pragma once

#include "peaks/peakrec.h"

namespace pktally {

// An area uncertainty (counts) takes part in area_z only above this.
inline constexpr double kAreaUncertaintyFloor = 0.1;
// An energy uncertainty (keV) takes part in energy_z only above this.
inline constexpr double kEnergyUncertaintyFloor = 0.01;
// The z-score of two values of which neither has an uncertainty.
inline constexpr double kZWithoutUncertainty = 100.0;

// (meas.A - ref.A) / combined area uncertainty; 0.0 when ref is not in use,
// 100.0 when neither uncertainty exceeds 0.1 counts. The thresholds are
// doubles compared with widened single-precision fields: 0.1 written in a
// file is above 0.1, and 0.01 is not above 0.01.
double area_z(const PeakRec& ref, const PeakRec& meas);

// The same for energies, with the threshold 0.01 keV.
double energy_z(const PeakRec& ref, const PeakRec& meas);

// area_z with the measured uncertainty replaced by the reference one scaled
// by sqrt(factor) and stored in single precision: the reported area judged by
// what the reference measurement says it should scatter by.
double area_z_ref(const PeakRec& ref, const PeakRec& meas, float factor);

// x rounded to an integer, a fraction of exactly one half rounding towards
// zero: 2.5 gives 2, 2.51 gives 3, -2.5 gives -2. The result is integral and
// exact for any finite x; infinities and NaN pass through.
double round_half_down(double x);

}  // namespace pktally
