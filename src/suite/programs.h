// SPDX-License-Identifier: MIT
// Analysis programs side by side. When the manifest has a column named
// `program`, its rows are grouped by that field: each program gets the
// pooled chi-squares of its own rows, its counts of matches, misses and false
// hits and the reference peaks it missed, and every reference peak of the
// suite tells which programs found it and with what area z-score. A spectrum
// is known by its reference list, so rows of different programs on one
// reference file are the same spectrum and their peaks line up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "result/comparison.h"
#include "suite/pooled.h"

namespace pktally {

// What became of one reference peak in one row: the row that stands for it.
struct PeakOutcome {
  std::uint32_t line = 0;  // 1-based line of the reference file
  float energy = 0.0F;     // keV, the reference peak's
  Role role = Role::match;
  Group group = Group::none;
  bool counted = false;            // the row was counted in the statistics
  std::optional<double> z_area;    // of a peak in use that was found, when the report shows it
  std::optional<double> z_energy;  // the same, when the measured list gives energy uncertainties
};

// Collects the reference peaks of a comparison as its rows come, each with
// the row that stands for it, in table order. A peak that two rows name (the
// classic pairing may pair two measured peaks with one reference peak) keeps
// the first.
class ReferenceOutcomes {
 public:
  // Before the first row: the reconciliation's merges (alive while rows
  // come) and whether the measured list gives energy uncertainties.
  void begin(const Multiplets& merges, bool measured_energy_uncertainties);
  void add(const Row& row);
  std::vector<PeakOutcome> take() { return std::move(out_); }

 private:
  const Multiplets* merges_ = nullptr;
  bool energy_uncertainties_ = true;
  std::set<std::pair<std::uint32_t, float>> seen_;
  std::vector<PeakOutcome> out_;
};

// One program of the suite.
struct ProgramSummary {
  std::string name;                 // as the manifest writes it; may be empty
  std::vector<std::size_t> rows;    // its spectra, indices into SuiteResult::spectra
  std::size_t failed = 0;           // of those, the rows that failed
  std::vector<PooledGroup> pooled;  // over its rows that ran, one per summary group
  std::int64_t matches = 0;         // counted, as the groups of the same names count them
  std::int64_t misses = 0;
  std::int64_t false_hits = 0;
  // Its pooled chi-squares outside their bands, of the groups that judge
  // the peaks it found (all but misses, false hits and the total).
  int out_of_band = 0;
  std::optional<int> rank;  // 1 is best; equal programs share a rank; empty when not ranked
};

// One reference peak of the suite and what each program made of it.
struct ProgramPeak {
  std::size_t spectrum = 0;  // the first row naming its reference file, index into SuiteResult::spectra
  std::uint32_t line = 0;
  float energy = 0.0F;
  // Per program (in ProgramComparison::programs order), the rows of that
  // program on this spectrum: index into SuiteResult::spectra and the
  // outcome, empty when the row did not name the peak.
  struct Entry {
    std::size_t row = 0;
    std::optional<PeakOutcome> outcome;
  };
  std::vector<std::vector<Entry>> by_program;
};

struct ProgramComparison {
  std::string column;                     // the manifest's name of the program column
  std::vector<ProgramSummary> programs;   // in order of first appearance in the manifest
  std::vector<std::size_t> ranked_order;  // indices into programs, best first (manifest order when not ranked)
  bool ranked = false;
  std::string unranked_reason;     // why not, when not
  std::vector<ProgramPeak> peaks;  // by spectrum (manifest order), then energy
};

// The index of the tag that names the program, or nothing when the manifest
// has no program column (its name is compared regardless of case).
std::optional<std::size_t> program_tag(const std::vector<std::string>& tag_names);

// The ranking rule in one sentence, as the summary files state it.
extern const char* const kRankingRule;

}  // namespace pktally
