// SPDX-License-Identifier: MIT
// The result of a comparison as one value: every row of the table with its
// z-scores and the group it was counted in, the multiplets behind merged
// entries, and the summary of the groups with their acceptance bands. Every
// output (the text report, JSON, CSV, pictures) is rendered from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "match/pairing.h"
#include "match/reconcile.h"
#include "peaks/peakrec.h"
#include "result/groups.h"
#include "result/stats.h"

namespace pktally {

// What a row stands for.
enum class Role : std::uint8_t {
  match,      // a reference peak and the measured peak reported for it
  miss,       // a reference peak the analysis did not report (measured entry a placeholder)
  false_hit,  // a measured peak no reference peak accounts for (reference entry a placeholder)
  multiplet,  // reference peaks the analysis reported as one peak, merged into one entry
};

// Why a row was not counted.
enum class Exclusion : std::uint8_t {
  none,                 // it was counted
  use_0,                // the reference peak's use field is not 1
  threshold,            // the reference peak lies at or below the threshold energy
  disregarded,          // a merged entry none of whose peaks is in use
  no_area_uncertainty,  // the measured peak's file gives no area uncertainty
};

// A peak of a file that a row stands for.
struct SourcePeak {
  float E = 0.0F;          // keV
  std::uint32_t line = 0;  // 1-based line in its file
};

struct Row {
  Role role = Role::match;
  char marker = ' ';    // '*' not in use, 'A' annihilation window, else blank
  bool matched = true;  // false: no reference entry matched ("No match found")
  PeakRec ref;
  PeakRec meas;
  double z_area = 0.0;            // area z-score with the reported uncertainties
  double z_area_ref = 0.0;        // area z-score with the scaled reference uncertainty
  double z_energy = 0.0;          // energy z-score
  double delta_E = 0.0;           // measured minus reference energy, keV
  bool shows_z_area = false;      // whether the table prints z_area
  bool shows_z_area_ref = false;  // whether the table prints z_area_ref
  Group group = Group::none;
  Exclusion exclusion = Exclusion::none;
};

// One reduced chi-square with the acceptance band of its count.
struct ChiSquare {
  float value = 0.0F;
  double lower = 0.0;  // the band's limits, both included
  double upper = 0.0;
  bool in_band = true;
};

struct GroupResult {
  SummaryGroup id = SummaryGroup::total;
  std::int64_t count = 0;
  // With the reported uncertainties; the z-score of the positions group is
  // the energy one. Empty when the group has no pairs.
  std::optional<ChiSquare> chi;
  // The same with the scaled reference uncertainty, for the true matches
  // only. Empty when the group has no pairs or no such value.
  std::optional<ChiSquare> chi_ref;
  // False when the group's chi-square measures nothing: the positions of a
  // measured list that gives no energy uncertainties. Such a group is never
  // out of its band.
  bool available = true;

  // True when one of its chi-squares lies outside its band.
  [[nodiscard]] bool out_of_band() const {
    return available && ((chi && !chi->in_band) || (chi_ref && !chi_ref->in_band));
  }
};

struct Summary {
  MatchStats stats;                 // the counts and sums behind the chi-squares
  std::vector<GroupResult> groups;  // in SummaryGroup order, one each

  [[nodiscard]] const GroupResult& group(SummaryGroup id) const { return groups[index_of(id)]; }
  // True when any chi-square is outside its band (a '*' in the report).
  [[nodiscard]] bool any_out_of_band() const;
};

// How the pairs are formed (see match/pairing.h).
enum class Pairing : std::uint8_t {
  classic,     // each measured entry with the reference entry the search finds, as pktally pairs
  assignment,  // by the reconciliation's own assignment: every peak in exactly one row
};

// What a comparison judges by besides the factor. The defaults are pktally's
// comparison.
struct Judging {
  Resolution resolution;                                      // the energy criterion's curve and factor
  Pairing pairing = Pairing::classic;                         // how the rows are formed
  double energy_uncertainty_floor = kEnergyUncertaintyFloor;  // keV, of the energy z-score
  // The measured energy uncertainties the list lacks were estimated from its
  // widths and areas before the comparison (the caller does that).
  bool energy_uncertainties_estimated = false;

  // True for pktally's comparison, whatever the pairing.
  [[nodiscard]] bool constants_are_default() const {
    return resolution.is_default() && energy_uncertainty_floor == kEnergyUncertaintyFloor &&
           !energy_uncertainties_estimated;
  }
};

// Sorts the pairs into rows and counts them into the statistics, one pair at
// a time, so that a renderer can write each row as it comes.
class Tally {
 public:
  explicit Tally(float factor, double energy_uncertainty_floor = kEnergyUncertaintyFloor)
      : factor_(factor), energy_floor_(energy_uncertainty_floor) {}

  // The row of one pair, counted in the statistics.
  Row add(const Pair& pair);

  // The summary of every pair added.
  [[nodiscard]] Summary finish() const;

 private:
  float factor_;
  double energy_floor_;
  MatchStats stats_;
};

// Names of the values above as data (JSON, CSV) writes them: lower case
// words joined by underscores, stable across releases.
const char* name_of(Role role);
const char* name_of(Group group);  // "none" for Group::none
const char* name_of(Exclusion exclusion);
const char* name_of(SummaryGroup group);
// How a person reads a summary group's name ("matches for high peaks").
const char* title_of(SummaryGroup group);

// The summary of the statistics of one comparison: each group's reduced
// chi-square in single precision with its band.
Summary summarize(const MatchStats& stats);

// A reduced chi-square of n pairs judged against the acceptance band
// [1 - 1/sqrt(n), 1 + 4.01/sqrt(n)]. REQUIRES: n > 0.
ChiSquare judge(float value, std::int64_t n);

// What a report says before its rows: the files, how they were read, the
// factor and how the comparison judges. Known once both lists are read.
struct ReportHead {
  std::string ref_file;  // file names as the user gave them
  std::string meas_file;
  std::string ref_name;  // the names the report shows (upper case, no directories)
  std::string meas_name;
  // How each file was read: the dialect's name ("csv", "plain", ...) and, for
  // a table, its columns ("a comma-separated table: energy 'E', ..."); empty
  // when not known.
  std::string ref_format;
  std::string meas_format;
  std::string ref_read_as;
  std::string meas_read_as;
  float factor = kDefaultFactor;
  Judging judging;
  // Whether the measured list gives any energy uncertainty (before the
  // reconciliation, estimates included): without, the positions group is
  // not judged.
  bool measured_energy_uncertainties = true;
};

// The reference peaks of the file that a row stands for: the merged ones of
// a multiplet, the reference peak of a match or a miss, none for a false hit.
std::vector<SourcePeak> reference_peaks(const Multiplets& multiplets, const Row& row);

// A whole comparison, rows held.
struct Comparison : ReportHead {
  std::vector<Row> rows;  // in table order
  Multiplets multiplets;  // a multiplet row's ref.line indexes this
  Summary summary;

  [[nodiscard]] std::vector<SourcePeak> reference_peaks(const Row& row) const {
    return pktally::reference_peaks(multiplets, row);
  }
  // The measured peak of the file a row stands for; none for a miss.
  [[nodiscard]] static std::optional<SourcePeak> measured_peak(const Row& row);
};

// The reference peaks merged into multiplet `index`, earlier merges expanded.
std::vector<SourcePeak> merged_peaks(const Multiplets& multiplets, std::uint32_t index);

// Reconciles the two lists (recording the merges in multiplets when given)
// and hands every row to on_row as it is formed, in table order, so that a
// renderer need not hold them all. Returns the summary. The lists are left
// reconciled.
template <PeakListType List, class OnRow>
Summary stream_comparison(List& ref, List& meas, float factor, Multiplets* multiplets, OnRow&& on_row,
                          const Judging& judging = Judging{}) {
  Tally tally(factor, judging.energy_uncertainty_floor);
  const auto visit = [&](const Pair& pair) { on_row(static_cast<const Row&>(tally.add(pair))); };
  if (judging.pairing == Pairing::assignment) {
    Multiplets own;
    Multiplets& merges = multiplets != nullptr ? *multiplets : own;
    Assignments assignments;
    reconcile(ref, factor, meas, &merges, judging.resolution, &assignments);
    pair_by_assignment(ref, meas, factor, merges, std::move(assignments), visit, judging.resolution);
  } else {
    reconcile(ref, factor, meas, multiplets, judging.resolution);
    pair_entries(ref, meas, visit, judging.resolution);
  }
  return tally.finish();
}

// True when some peak of the list has an energy uncertainty above 0.
template <PeakListType List>
bool has_energy_uncertainties(List& list) {
  PeakRec p;
  if (!list_first(list, p)) return false;
  do {
    if (p.dE > 0.0F) return true;
  } while (list_next(list, p));
  return false;
}

// The whole comparison of the two lists, rows held. The names are filled in
// by the caller.
template <PeakListType List>
void compare_lists(List& ref, List& meas, float factor, Comparison& out, const Judging& judging = Judging{}) {
  out.factor = factor;
  out.judging = judging;
  out.measured_energy_uncertainties = has_energy_uncertainties(meas);
  out.rows.clear();
  out.multiplets.clear();
  out.summary = stream_comparison(
      ref, meas, factor, &out.multiplets, [&](const Row& row) { out.rows.push_back(row); }, judging);
  if (!out.measured_energy_uncertainties) {
    out.summary.groups[index_of(SummaryGroup::positions)].available = false;
  }
}

extern template void compare_lists<PeakList>(PeakList& ref, PeakList& meas, float factor, Comparison& out,
                                             const Judging& judging);

}  // namespace pktally
