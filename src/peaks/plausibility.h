// SPDX-License-Identifier: MIT
// Signs that a file's columns were read in the wrong places.
//
// A peak report read field by field, or a table whose columns were taken by
// the wrong names, still gives four numbers per line, and the comparison
// then runs on nonsense without a word. Real peaks have telling shapes: an
// energy far larger than its uncertainty, an area uncertainty near the
// square root of the area, areas of tens of counts at least, and in a report
// that numbers its peaks, energies rising with the number. A file whose
// peaks mostly break one of these is warned about once, on the line of the
// first peak that breaks it. The checks look at one peak at a time as the
// reader makes it, so a file of millions of peaks costs no memory.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "peaks/peakrec.h"

namespace pktally {

// One sign of misread columns: the line of its first peak and what it says.
struct PlausibilityFinding {
  long long line = 0;
  std::string text;
};

// Whether a heading word or a column name stands for a peak number ("PN",
// "Peak", "No.", "#", "peak_no"...), compared without case.
bool names_peak_number(std::string_view name);

class PlausibilityCheck {
 public:
  // The file claims a column of peak numbers (a heading or a header names
  // one), so its peaks come in the order of their energies.
  void claim_peak_numbers() { numbered_ = true; }
  [[nodiscard]] bool claims_peak_numbers() const { return numbered_; }

  // Takes the next peak read, in the order of the file.
  void see(const PeakRec& rec);

  // What the peaks seen so far show, in a fixed order of the checks.
  [[nodiscard]] std::vector<PlausibilityFinding> findings() const;

  // Warns about each finding on its line, the text followed by hint (how
  // this reader chooses its columns; none when empty).
  void report(FileWarnings& warnings, std::string_view hint) const;

 private:
  struct Count {
    long long peaks = 0;
    long long first_line = 0;
    void add(long long line) {
      if (peaks++ == 0) first_line = line;
    }
  };

  bool numbered_ = false;
  long long peaks_ = 0;
  Count wide_energy_;  // energy uncertainty at least as large as the energy
  Count wide_area_;    // area uncertainty more than ten times the area
  Count small_area_;   // area below 10 counts
  Count falling_;      // energy below the one of the peak read before
  long long first_line_ = 0;
  float last_energy_ = 0.0F;
};

// The checks over a whole file's peaks, given in the order of the file.
std::vector<PlausibilityFinding> check_plausibility(std::span<const PeakRec> peaks, bool numbered);

}  // namespace pktally
