// SPDX-License-Identifier: MIT
#include "result/worst_rows.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "constants.h"

namespace pktally {

namespace {

bool in_positions(Group group) {
  return group == Group::high_peak || group == Group::high_continuum || group == Group::low_continuum;
}

bool beyond(double z) { return std::isnan(z) || std::fabs(z) > kWorstZ; }

}  // namespace

bool has_position(const Row& row) { return row.ref.origin != Origin::false_hit && row.meas.origin != Origin::miss; }

bool energy_z_is_substitute(const Row& row, double energy_uncertainty_floor) {
  if (row.ref.use == 0 || !has_position(row) || row.z_energy != kZWithoutUncertainty) return false;
  return !(static_cast<double>(row.ref.dE) > energy_uncertainty_floor ||
           static_cast<double>(row.meas.dE) > energy_uncertainty_floor);
}

double shown_area_z(const Row& row) {
  if (!row.shows_z_area && row.shows_z_area_ref) return row.z_area_ref;
  return row.z_area;
}

WorstRows::WorstRows(const ReportHead& head)
    : positions_judged_(head.measured_energy_uncertainties), energy_floor_(head.judging.energy_uncertainty_floor) {}

std::uint8_t WorstRows::reasons(const Row& row) const {
  if (row.exclusion != Exclusion::none || row.group == Group::none) return 0;
  std::uint8_t reasons = 0;
  // By the entries as well as by the group: a miss or a false hit inside
  // the 511 keV window is counted there, and is still a miss or a false hit.
  if (row.meas.origin == Origin::miss || row.group == Group::miss) reasons |= worst_miss;
  if (row.ref.origin == Origin::false_hit || row.group == Group::false_hit) reasons |= worst_false_hit;
  if (beyond(shown_area_z(row))) reasons |= worst_area_z;
  if (positions_judged_ && in_positions(row.group) && has_position(row)) {
    if (energy_z_is_substitute(row, energy_floor_)) {
      reasons |= worst_energy_substitute;
    } else if (beyond(row.z_energy)) {
      reasons |= worst_energy_z;
    }
  }
  return reasons;
}

void WorstRows::add(const Row& row, std::size_t index) {
  const std::uint8_t why = reasons(row);
  if (why != 0) rows_.push_back(WorstRow{index, why, row.ref.E});
}

bool worst_before(const WorstRow& a, const WorstRow& b) {
  const bool a_nan = std::isnan(a.E);
  const bool b_nan = std::isnan(b.E);
  if (a_nan != b_nan) return b_nan;
  if (!a_nan && a.E != b.E) return a.E < b.E;
  return a.index < b.index;
}

std::deque<WorstRow> WorstRows::take_sorted() {
  std::deque<WorstRow> out = std::move(rows_);
  rows_.clear();
  const auto before = [](const WorstRow& a, const WorstRow& b) { return worst_before(a, b); };
  // The table runs in ascending energy but for rows a little out of place
  // (a measured peak's row among the reference energies around it), so each
  // row is moved back to its place, which costs a pass for millions of
  // misses and false hits. Rows in another order are sorted once the moves
  // reach a few per row.
  const std::size_t budget = 8 * out.size() + 64;
  std::size_t moves = 0;
  for (std::size_t i = 1; i < out.size() && moves <= budget; ++i) {
    if (!before(out[i], out[i - 1])) continue;
    const WorstRow row = out[i];
    std::size_t j = i;
    for (; j > 0 && moves <= budget && before(row, out[j - 1]); --j, ++moves) out[j] = out[j - 1];
    out[j] = row;
  }
  if (moves > budget) std::sort(out.begin(), out.end(), before);
  return out;
}

std::vector<WorstRow> worst_rows(const Comparison& c) {
  WorstRows worst(c);
  for (std::size_t i = 0; i < c.rows.size(); ++i) worst.add(c.rows[i], i);
  const std::deque<WorstRow> sorted = worst.take_sorted();
  return {sorted.begin(), sorted.end()};
}

const char* name_of(WorstReason reason) {
  switch (reason) {
    case worst_area_z:
      return "area_z";
    case worst_energy_z:
      return "energy_z";
    case worst_energy_substitute:
      return "energy_z_substitute";
    case worst_miss:
      return "miss";
    case worst_false_hit:
      return "false_hit";
  }
  return "";
}

std::string reason_words(std::uint8_t reasons) {
  std::string words;
  for (const std::uint8_t bit : kWorstReasons) {
    if ((reasons & bit) == 0) continue;
    if (!words.empty()) words += ", ";
    switch (static_cast<WorstReason>(bit)) {
      case worst_area_z:
        words +=
            "area z beyond \xC2\xB1"
            "3";
        break;
      case worst_energy_z:
        words +=
            "energy z beyond \xC2\xB1"
            "3";
        break;
      case worst_energy_substitute:
        words += "energy z not measured (no energy uncertainties)";
        break;
      case worst_miss:
        words += "miss";
        break;
      case worst_false_hit:
        words += "false hit";
        break;
    }
  }
  return words;
}

}  // namespace pktally
