// SPDX-License-Identifier: MIT
// One gamma-ray peak as read from a peak list, and the energy order of lists.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace pktally {

// Where a list entry comes from. Read peaks carry the line of their file;
// placeholders carry the line of the peak they stand for; a merged entry
// carries the index of its multiplet in the reconciliation's record of them.
// Which list a file is read as: the reference peaks (true values, with a use
// flag) or the measured ones (an analysis program's results).
enum class Side : std::uint8_t { reference, measured };

enum class Origin : std::uint8_t {
  reference,  // a peak read from the reference file
  measured,   // a peak read from the measured file
  miss,       // the placeholder of a reference peak the analysis missed
  false_hit,  // the placeholder of a measured peak no reference peak accounts for
  multiplet,  // reference peaks merged into one entry
};

// A peak: energy and area with their absolute one-standard-deviation
// uncertainties. Fields are single precision, as in the files the tool
// compares; all arithmetic on them widens to double first. The origin and
// line say where an entry came from; the comparison itself never reads them.
struct PeakRec {
  float E = 0.0F;   // energy, keV
  float dE = 0.0F;  // energy uncertainty, keV
  float A = 0.0F;   // net peak area, counts
  float dA = 0.0F;  // area uncertainty, counts
  // Meaningful for reference entries only: 0 leaves the pair out of the
  // statistics and marks its row with "*".
  std::uint8_t use = 0;
  Origin origin = Origin::reference;
  // Meaningful for measured entries only: the file left the area
  // uncertainty empty, so the z-score against the reported uncertainties
  // cannot be formed and the pair is matched but not judged.
  bool no_area_uncertainty = false;
  std::uint32_t line = 0;  // 1-based line in its file; 0 when not read from one
  // The width (FWHM) a table may give a peak is kept by its list, beside the
  // records (PeakList::note_width): only pktally-report's judging reads it,
  // once, and most lists give none.
};

// Two peaks closer than this many keV are the same peak for a list.
inline constexpr double kSameEnergy = 0.01;

// Orders peaks by energy with a tolerance: +1 if a lies more than 0.01 keV
// above b, -1 if more than 0.01 keV below, else 0. The difference of the two
// single-precision energies is exact in double, so 100.00 and 100.01 are
// distinct (stored difference 0.0100021) while 200.00 and 200.01 are not.
inline int cmp_energy(const PeakRec& a, const PeakRec& b) {
  const double ea = a.E;
  const double eb = b.E;
  if (ea - eb > kSameEnergy) return 1;
  if (eb - ea > kSameEnergy) return -1;
  return 0;
}

// Stores a double in single precision, rounding to nearest. Values beyond the
// float range become infinities of their sign; the conversion is written out
// so that it never depends on how a compiler treats an out-of-range cast.
// Inline: the searches narrow a distance at every step.
inline float narrow(double x) {
  // The smallest magnitude that rounds to infinity: halfway between FLT_MAX
  // and 2^128; the tie goes to the even neighbour, which is infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (std::fabs(x) >= kOverflow && !std::isnan(x)) {
    const float inf = std::numeric_limits<float>::infinity();
    return x > 0 ? inf : -inf;
  }
  return static_cast<float>(x);
}

}  // namespace pktally
