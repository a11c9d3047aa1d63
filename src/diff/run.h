// SPDX-License-Identifier: MIT
// A run as diff reads it back: the JSON of one comparison (what
// `pktally-report --format json` writes), or the folder a suite wrote (its
// index.json and, when the reports are JSON, each spectrum's report). Only
// the fields a diff needs are kept; fields this reader does not know are
// ignored, so that results with added fields still compare.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "status.h"

namespace pktally::diff {

// A peak of the reference file, as a row names it: its line and energy.
struct RefPeak {
  long long line = 0;
  double energy = 0.0;  // keV, the single-precision field read as a double

  friend bool operator<(const RefPeak& a, const RefPeak& b) {
    return a.line != b.line ? a.line < b.line : a.energy < b.energy;
  }
  friend bool operator==(const RefPeak& a, const RefPeak& b) { return a.line == b.line && a.energy == b.energy; }
};

// One row of a comparison's table, in 48 bytes: both runs are held whole
// while they are compared. Its texts (role, group) are indexes into the
// spectrum's names, its reference peaks a range of the spectrum's peaks.
struct RunRow {
  double z_area = 0.0;
  double z_energy = 0.0;
  double measured_energy = 0.0;
  std::uint32_t first_peak = 0;  // the reference peaks (none for a false hit)
  std::uint32_t peak_count = 0;
  std::uint32_t role = 0;   // match, miss, false_hit, multiplet
  std::uint32_t group = 0;  // the empty name when the row was not counted
  bool has_z_area = false;
  bool has_z_energy = false;
  bool has_measured_energy = false;
  bool found = false;  // a reference peak the analysis reported (alone or merged)

  [[nodiscard]] std::optional<double> z_area_value() const { return has_z_area ? std::optional(z_area) : std::nullopt; }
  [[nodiscard]] std::optional<double> z_energy_value() const {
    return has_z_energy ? std::optional(z_energy) : std::nullopt;
  }
};
static_assert(sizeof(RunRow) == 48);

// A chi-square of a summary group, with its acceptance band.
struct RunChi {
  std::optional<double> value;  // null when not finite
  double lower = 0.0;
  double upper = 0.0;
  bool in_band = false;
};

struct RunGroup {
  std::string group;  // high_peaks, ..., total
  long long count = 0;
  std::optional<RunChi> chisqr;
  std::optional<RunChi> chisqr_ref;
};

// One spectrum: the whole of a single comparison, or one manifest row.
struct RunSpectrum {
  std::string label;    // the manifest's label; the measured file's name for a single comparison
  std::string program;  // the manifest's program column; empty without one
  bool ok = true;
  std::string reason;  // why a suite row failed
  std::optional<double> factor;
  bool has_rows = false;  // false when the suite's reports are not JSON
  // In blocks rather than one array: a list of 10^6 rows grows without
  // copying itself (a vector would hold 2.5 times its rows while it grew).
  std::deque<RunRow> rows;
  std::vector<RefPeak> peaks;      // the rows' reference peaks, row after row
  std::vector<std::string> names;  // the rows' roles and groups, each once; the first is empty

  [[nodiscard]] const std::string& role(const RunRow& r) const { return names[r.role]; }
  [[nodiscard]] const std::string& group(const RunRow& r) const { return names[r.group]; }
  [[nodiscard]] std::span<const RefPeak> peaks_of(const RunRow& r) const {
    return std::span<const RefPeak>(peaks).subspan(r.first_peak, r.peak_count);
  }
  [[nodiscard]] bool false_hit(const RunRow& r) const { return role(r) == "false_hit"; }
  std::vector<RunGroup> groups;
};

struct Run {
  std::string path;
  bool suite = false;
  long long schema_version = 0;
  std::string program;
  std::string constants;  // the constants object as compact JSON; empty when the run does not give them
  std::vector<RunSpectrum> spectra;
  std::vector<RunGroup> pooled;  // a suite's chi-squares pooled over its spectra
};

// A run read back, or why it could not be: cannot_read for a file or folder
// that cannot be opened or read, invalid for one that holds no result of
// pktally-report (its reason names the file).
struct Loaded {
  Status status;
  Run run;
};

// Reads path: a folder is read as a suite's output, a file as one comparison.
Loaded load_run(const std::string& path);

// The same for a text already read; name is how messages call it.
Loaded parse_single(const std::string& text, const std::string& name);

// How the constants of two runs (Run::constants) differ: "KEY OLD in OLD, NEW
// in NEW" for each key whose value differs, "KEY only in NEW" for one OLD
// lacks; empty when they are the same values however they are written.
std::string constants_difference(const std::string& old_text, const std::string& new_text);

}  // namespace pktally::diff
