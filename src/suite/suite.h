// SPDX-License-Identifier: MIT
// Suites: one comparison per spectrum of a manifest, run on several threads,
// each written as its own report into one folder, and a summary of the
// whole suite (index.json, index.csv, with HTML reports index.html) that
// gives every spectrum's chi-squares and the pooled chi-square of each group
// over the suite. docs/suites.md describes the files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "formats/peaktable.h"
#include "judging.h"
#include "render/render.h"
#include "suite/manifest.h"
#include "suite/pooled.h"
#include "suite/suite_result.h"

namespace pktally {

// The most rows a suite runs at a time. More threads than cores gain
// nothing on a comparison, and each holds a row's lists and report.
inline constexpr unsigned kMaxJobs = 1024;

struct SuiteOptions {
  std::string manifest;          // path of the manifest file
  std::string output_dir = ".";  // created when missing
  const OutputFormat* format = &text_format();
  unsigned jobs = 0;  // threads; 0 for one per core, fewer when memory is short
  bool check = false;
  InputFormat input_format = InputFormat::automatic;  // of the rows' peak files
  ColumnChoice columns;
  JudgingRequest judging;  // the same for every row; a fitted curve is fitted per row
  // Whether to keep a progress line on err; empty: when err is a terminal.
  std::optional<bool> progress;
  // Whether each row keeps what became of every reference peak (set by the
  // suite when the manifest groups its rows by program).
  bool keep_reference_outcomes = false;
};

// Runs the comparison of one manifest row and writes its report into the
// folder. Touches nothing but the row's own report file.
SpectrumResult run_spectrum(const ManifestRow& row, const SuiteOptions& options);

// Runs every row of the manifest on options.jobs threads and writes the
// reports and the summary. Diagnostics and warnings go to err, each row's
// warnings whole and in manifest order. Returns the exit status: 0; 1 when
// the manifest cannot be read or a row failed; 2 when the manifest cannot be
// used (nothing is run); 3 with check when a chi-square is out of band.
int run_suite(const SuiteOptions& options, std::FILE* err);

// The same, returning the results too (for tests); result is filled in only
// when the manifest could be used.
int run_suite(const SuiteOptions& options, std::FILE* err, SuiteResult& result);

// The rows a suite runs at a time when -j is not given: one per core, fewer
// when the memory available would not hold that many of the largest rows
// (row_bytes: the largest row's two peak files together, in bytes;
// available: the memory free for the program, in bytes, 0 when unknown).
unsigned default_jobs(unsigned cores, std::uintmax_t row_bytes, std::uintmax_t available);

// What one row may hold at most while it runs, for the bound above: its lists,
// its rows and its report, from the size of its two peak files.
std::uintmax_t row_memory(std::uintmax_t row_bytes);

}  // namespace pktally
