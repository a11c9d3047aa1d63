// SPDX-License-Identifier: MIT
#include "suite/programs.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "formats/csvsplit.h"

namespace pktally {

// Records what became of each reference peak as the rows of a comparison arrive, and finds the tag
// that names the program. begin must come before the first add, since it sets the merges and drops
// what an earlier comparison left; take then hands the outcomes over. This text only states the
// ranking rule: rank in ranking.cpp applies it, so the two must change together.
const char* const kRankingRule =
    "programs that ran on the same spectra are ranked by the number of their pooled chi-squares outside the "
    "acceptance band (of every group but misses, false hits and the total, with either uncertainty), then by their "
    "misses and false hits together, then by their misses; programs equal in all three share a rank";

namespace {

bool found(Role role) { return role == Role::match || role == Role::multiplet; }

}  // namespace


void ReferenceOutcomes::begin(const Multiplets& merges, bool measured_energy_uncertainties) {
  merges_ = &merges;
  energy_uncertainties_ = measured_energy_uncertainties;
  seen_.clear();
  out_.clear();
}

void ReferenceOutcomes::add(const Row& row) {
  std::vector<SourcePeak> peaks;
  if (row.ref.origin == Origin::multiplet && merges_ != nullptr) {
    // One merged row yields an outcome for each peak merged into it, all with this row's role and
    // z-scores.
    peaks = merged_peaks(*merges_, row.ref.line);
  } else if (row.ref.origin == Origin::reference) {
    peaks.push_back(SourcePeak{row.ref.E, row.ref.line});
  }
  for (const SourcePeak& peak : peaks) {
    // The key is line and energy together, so peaks of one line with different energies are both
    // kept.
    if (!seen_.emplace(peak.line, peak.E).second) continue;
    PeakOutcome o;
    o.line = peak.line;
    o.energy = peak.E;
    o.role = row.role;
    o.group = row.group;
    o.counted = row.group != Group::none;
    // A peak not in use has no z-scores: the report gives them as 0.
    if (found(row.role) && row.ref.use != 0) {
      if (row.shows_z_area) o.z_area = row.z_area;
      if (energy_uncertainties_) o.z_energy = row.z_energy;
    }
    out_.push_back(o);
  }
}

std::optional<std::size_t> program_tag(const std::vector<std::string>& tag_names) {
  for (std::size_t t = 0; t < tag_names.size(); ++t) {
    if (fold_case(tag_names[t]) == "program") return t;
  }
  return std::nullopt;
}


}  // namespace pktally
