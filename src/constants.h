// SPDX-License-Identifier: MIT
// The fixed constants of a comparison: every number the report's "CONSTANTS
// USED" block prints, the values the placeholders carry, and the limits the
// table and the statistics judge by. They are fixed so that reports made
// anywhere, at any time, can be compared number by number.
#pragma once

namespace pktally {

// Ratio of the reference spectrum's counting time to the measured one's,
// when the command line names none.
inline constexpr float kDefaultFactor = 20.0F;

// Only a reference peak above this energy (keV) can take part in the
// comparison.
inline constexpr double kThresholdEnergy = 100.0;

// Multiplier of the resolution FWHM(E1) in the energy criterion.
inline constexpr double kFwhmFactor = 1.0;

// A true match is a high peak when its significance A / (dA sqrt(factor)) is
// strictly above this.
inline constexpr double kSignificance = 10.0;

// Its reciprocal weighs the net area against the continuum: a small peak is
// on high continuum when (factor dA^2 - A) / 3 / 2 is strictly above A.
inline constexpr double kContinuumConstant = 3.0;

// Centre and half-width (keV) of the window of the 511 keV annihilation peak;
// an energy is inside when strictly closer than the half-width.
inline constexpr double kAnnihilationEnergy = 511.0;
inline constexpr double kAnnihilationHalfWidth = 3.0;

// An area at or below this (counts) counts as absent: a false hit or a miss.
inline constexpr double kAreaFloor = 0.1;

// An area uncertainty (counts) takes part in a z-score only above this, an
// energy uncertainty (keV) only above the second; the z-score of two values
// of which neither has an uncertainty is the third.
inline constexpr double kAreaUncertaintyFloor = 0.1;
inline constexpr double kEnergyUncertaintyFloor = 0.01;
inline constexpr double kZWithoutUncertainty = 100.0;

// The table prints a z-score column only for an area above this (counts).
inline constexpr double kZShownAbove = 1e-10;

// The acceptance band of a reduced chi-square of n pairs:
// [centre - lower/sqrt(n), centre + upper/sqrt(n)], both ends included.
inline constexpr double kBandCentre = 1.0;
inline constexpr double kBandLower = 1.0;
inline constexpr double kBandUpper = 4.01;

// The placeholders. A miss placeholder (in the measured list) has the missed
// reference peak's energy and energy uncertainty, no area, an area
// uncertainty of sqrt(factor) times the reference one, and use 0. A false-hit
// placeholder (in the reference list) has the measured peak's energy and
// energy uncertainty, no area, no area uncertainty, and is in use.
inline constexpr float kPlaceholderArea = 0.0F;
inline constexpr float kFalseHitAreaUncertainty = 0.0F;
inline constexpr unsigned char kMissUse = 0;
inline constexpr unsigned char kFalseHitUse = 1;

// The energy a merge gives the current reference record when it runs past
// the last reference entry; it never continues a merge.
inline constexpr float kEndMarker = -100.0F;

}  // namespace pktally
