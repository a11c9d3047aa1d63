// SPDX-License-Identifier: MIT
// What changed between two runs of pktally-report on the same spectra: per
// spectrum, the reference peaks newly missed or newly found, the false hits
// that are new or gone, rows that changed role or group, z-scores that moved
// by more than a threshold, and every chi-square with its old and new value
// and band verdict. Rows are matched by reference peak (its line and energy
// in the reference file); false hits, which have no reference peak, by the
// measured energy within a tolerance. docs/diff.md describes the rules.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "diff/run.h"

namespace pktally::diff {

struct DiffOptions {
  double z_change = 2.0;           // a z-score moved when |new - old| exceeds this
  double hit_tolerance_keV = 0.5;  // false hits of the two runs within this are one
};

// A change of the row that stands for one reference peak (or, for a
// multiplet, the peaks merged into it).
struct PeakChange {
  enum class Kind { newly_missed, newly_found, role_changed, group_changed, z_area_moved, z_energy_moved };
  Kind kind = Kind::role_changed;
  std::vector<RefPeak> peaks;  // the reference peaks of the new row (of the old one when gone)
  std::string old_role, new_role;
  std::string old_group, new_group;
  std::optional<double> old_z, new_z;  // for the z kinds
  [[nodiscard]] bool worse() const { return kind == Kind::newly_missed; }
};

struct HitChange {
  bool is_new = true;   // else gone
  double energy = 0.0;  // the measured energy of the false hit
  std::optional<double> z_area;
};

// A chi-square of a group: which of the two (reported or reference
// uncertainties), with its values in both runs.
struct ChiChange {
  std::string group;
  bool ref = false;  // the chi-square with the scaled reference uncertainty
  long long old_count = 0, new_count = 0;
  std::optional<RunChi> old_chi, new_chi;
  // Outside its band now, and inside it (or not there) before.
  [[nodiscard]] bool newly_out() const { return new_chi && !new_chi->in_band && (!old_chi || old_chi->in_band); }
  [[nodiscard]] bool newly_in() const { return old_chi && !old_chi->in_band && (!new_chi || new_chi->in_band); }
};

// A count that the index gives without rows (misses, false hits) and that grew.
struct CountChange {
  std::string group;
  long long old_count = 0, new_count = 0;
};

struct SpectrumDiff {
  enum class Presence { both, only_old, only_new };
  std::string label;
  std::string program;  // the row's program, when the manifests have a program column
  bool pooled = false;  // the suite's pooled chi-squares, not a spectrum
  Presence presence = Presence::both;
  bool old_ok = true, new_ok = true;
  std::string old_reason, new_reason;
  std::optional<double> old_factor, new_factor;
  bool rows_compared = false;  // both runs have rows
  std::vector<PeakChange> peaks;
  std::vector<HitChange> hits;
  std::vector<RefPeak> only_old_refs, only_new_refs;  // reference peaks one run does not have
  std::vector<CountChange> counts;                    // when rows could not be compared
  std::vector<ChiChange> chis;

  [[nodiscard]] bool newly_failed() const { return presence == Presence::both && old_ok && !new_ok; }
  [[nodiscard]] bool worse() const;
  [[nodiscard]] bool changed() const;
};

struct DiffResult {
  std::string old_path, new_path;
  std::string old_program, new_program;
  bool suite = false;
  DiffOptions options;
  std::vector<SpectrumDiff> spectra;
  std::optional<SpectrumDiff> pooled;  // of two suites
  [[nodiscard]] bool worse() const;
};

// Why the two runs cannot be compared (different schema versions, different
// constants, a suite against a single comparison), or nothing.
std::optional<std::string> refusal(const Run& old_run, const Run& new_run);

// Compares two runs that refusal() accepts.
DiffResult compare_runs(const Run& old_run, const Run& new_run, const DiffOptions& options);

}  // namespace pktally::diff
