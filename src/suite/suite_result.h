// SPDX-License-Identifier: MIT
// What a suite's run gives: each spectrum's outcome and the pooled
// chi-squares, as the suite's summary files (index.h) and its caller read
// them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "render/render.h"
#include "result/comparison.h"
#include "suite/manifest.h"
#include "suite/pooled.h"
#include "suite/programs.h"

namespace pktally {

// What became of one spectrum of the suite.
struct SpectrumResult {
  ManifestRow row;
  bool ok = false;
  std::string reason;                 // why the row failed
  bool reason_told = false;           // its reason was said among the row's warnings
  std::string report;                 // the report's file name in the folder; empty when failed
  std::optional<float> factor;        // empty when the manifest's text is no factor
  Summary summary;                    // of an ok row
  SquaredZSums sums;                  // of an ok row
  std::vector<std::string> warnings;  // about the row's files, one line each, without line ends
  std::vector<PeakOutcome> peaks;     // of an ok row, when asked to keep them
  std::string index_json;             // its entries in the summary files, when made already
  std::string index_csv;
};

struct SuiteResult {
  std::string manifest;  // as given
  // Which run this is: when it started (UTC, ISO 8601 to the second) and the
  // SHA-256 of the manifest's bytes as the run read them.
  std::string started;
  std::string manifest_sha256;
  const OutputFormat* format = &text_format();
  std::vector<SpectrumResult> spectra;        // in manifest order
  std::vector<PooledGroup> pooled;            // over the rows that are ok
  std::vector<std::string> tag_names;         // the manifest's further columns
  std::optional<ProgramComparison> programs;  // when the manifest has a program column

  [[nodiscard]] std::size_t failed() const;
  // True when any spectrum's or any pooled chi-square lies outside its band.
  [[nodiscard]] bool any_out_of_band() const;
};

}  // namespace pktally
