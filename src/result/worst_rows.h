// SPDX-License-Identifier: MIT
// The rows a reader of a comparison looks at first: those whose z-score lies
// beyond 3 sigma, the misses and the false hits, in order of energy. A row
// whose energy z-score is the value put in when neither peak gives an energy
// uncertainty is marked as such, since that number measures nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "result/comparison.h"

namespace pktally {

// Beyond this many sigma a z-score makes a row one of the worst.
inline constexpr double kWorstZ = 3.0;

// Why a row is among the worst; a row may have several reasons.
enum WorstReason : std::uint8_t {
  worst_area_z = 1U << 0U,             // |area z-score| > 3
  worst_energy_z = 1U << 1U,           // |energy z-score| > 3, from the peaks' energy uncertainties
  worst_energy_substitute = 1U << 2U,  // the energy z-score is the substitute: no energy uncertainties
  worst_miss = 1U << 3U,               // a reference peak the analysis did not report
  worst_false_hit = 1U << 4U,          // a measured peak no reference peak accounts for
};

struct WorstRow {
  std::size_t index = 0;     // into Comparison::rows, from 0
  std::uint8_t reasons = 0;  // WorstReason bits
  float E = 0.0F;            // the energy of the row's reference entry, keV
};

// The order of the worst rows: by the energy of their reference entry,
// energies that are not numbers last, then in table order.
bool worst_before(const WorstRow& a, const WorstRow& b);

// Whether the row pairs a peak of each file, so that its energy z-score
// compares two measured positions: not a miss (a multiplet the analysis did
// not report included) and not a false hit.
bool has_position(const Row& row);

// Whether the row's energy z-score is the substitute value: it is that
// value, and neither its reference nor its measured entry gives an energy
// uncertainty above the floor of the energy z-score.
bool energy_z_is_substitute(const Row& row, double energy_uncertainty_floor);

// The area z-score the table shows for the row: with the reported
// uncertainties, or with the scaled reference one where that is blank (a
// miss).
double shown_area_z(const Row& row);

// The worst rows of the comparison, by the energy of their reference entry
// (table order among equals). Only rows counted in the summary take part,
// since only they weigh in its verdict; energy z-scores only where the
// summary judges positions (the measured list gives energy uncertainties)
// and only of rows counted there (the true matches).
std::vector<WorstRow> worst_rows(const Comparison& comparison);

// The same, gathered row by row as a comparison streams, so that a printer
// that holds no rows can still name the worst of them at its end.
class WorstRows {
 public:
  explicit WorstRows(const ReportHead& head);

  // The row at index (from 0, in table order).
  void add(const Row& row, std::size_t index);
  // Why the row is among the worst: its WorstReason bits, 0 when it is not.
  [[nodiscard]] std::uint8_t reasons(const Row& row) const;
  // The worst rows, by energy (table order among equals), handed over and
  // the gatherer left empty. They are put in order where they lie: a copy
  // would hold them twice at the end of a long comparison, when the lists
  // are still held.
  [[nodiscard]] std::deque<WorstRow> take_sorted();

 private:
  bool positions_judged_;
  double energy_floor_;
  // In pieces: a long comparison can have most of its rows among the worst,
  // and a vector that doubles would hold them one and a half times over
  // while it moves, at the very point where the lists are largest.
  std::deque<WorstRow> rows_;
};

// The reasons as words joined by ", " ("area z, energy z: no energy
// uncertainties"), and one reason's name as data writes it ("area_z").
std::string reason_words(std::uint8_t reasons);
const char* name_of(WorstReason reason);
inline constexpr std::array<std::uint8_t, 5> kWorstReasons = {worst_area_z, worst_energy_z, worst_energy_substitute,
                                                              worst_miss, worst_false_hit};

}  // namespace pktally
