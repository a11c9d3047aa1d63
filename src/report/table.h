// The comparison table: one row per measured entry against its reference
// entry, with both area z-scores.
#pragma once

#include <cmath>
#include <cstdio>
#include <string_view>

#include "match/energy_match.h"
#include "peaks/peaklist.h"
#include "peaks/peakrec.h"
#include "report/zscore.h"

namespace pktally {

// Centre and half-width (keV) of the window of the 511 keV annihilation peak;
// an energy is inside when strictly closer than the half-width.
inline constexpr double kAnnihilationEnergy = 511.0;
inline constexpr double kAnnihilationHalfWidth = 3.0;

inline bool in_annihilation_window(const PeakRec& r, const PeakRec& m) {
  return std::fabs(static_cast<double>(r.E) - kAnnihilationEnergy) < kAnnihilationHalfWidth ||
         std::fabs(static_cast<double>(m.E) - kAnnihilationEnergy) < kAnnihilationHalfWidth;
}

// Prints the seven heading lines with the two names (file names without
// their directories).
void print_table_heading(std::FILE* out, std::string_view ref_name, std::string_view meas_name);

// Prints the row of measured entry m against reference entry r.
void print_table_row(std::FILE* out, const PeakRec& r, const PeakRec& m, float factor);

// Prints the closing line.
void print_table_end(std::FILE* out);

// Prints "No match found for mrec ..." for a measured entry without a
// reference entry.
void print_no_match(std::FILE* out, const PeakRec& m);

// The reference entry paired with measured entry m: what find_match finds in
// ref, else (after the message) a false-hit placeholder at m's own energy.
template <class List>
PeakRec pair_for(const PeakRec& m, List& ref, std::FILE* out) {
  PeakRec r;
  if (!find_match(m, ref, r)) {
    print_no_match(out, m);
    r = false_hit_placeholder(m);
  }
  return r;
}

// Prints the whole table: walks meas in ascending energy and searches ref
// (so it moves both cursors), changing no entry.
template <class List>
void print_table(List& ref, List& meas, std::string_view ref_name, float factor, std::string_view meas_name,
                 std::FILE* out) {
  print_table_heading(out, ref_name, meas_name);
  PeakRec m;
  if (list_first(meas, m)) {
    do {
      const PeakRec r = pair_for(m, ref, out);
      print_table_row(out, r, m, factor);
    } while (list_next(meas, m));
  }
  print_table_end(out);
}

extern template void print_table<PeakList>(PeakList& ref, PeakList& meas, std::string_view ref_name, float factor,
                                           std::string_view meas_name, std::FILE* out);

}  // namespace pktally
