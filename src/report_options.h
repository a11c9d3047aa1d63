// SPDX-License-Identifier: MIT
// The option tables of pktally-report and of pktally-report diff, read into
// plain values. This is the one file that knows the argument library; the
// programs work on the values it fills, and check what they mean.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "judging.h"

namespace pktally {

// pktally-report's command line as typed.
struct ReportOptions {
  std::string reference;
  std::string measured;
  std::string factor_text = "20";
  std::string format = "text";
  std::string output;
  bool check = false;
  std::string input_format = "auto";
  std::string columns;
  // Per file, in place of the two above.
  std::string ref_format;
  std::string meas_format;
  std::string ref_columns;
  std::string meas_columns;
  JudgingRequest judging;
  // --suite MANIFEST and -j N; empty and 0 when not given.
  std::string suite_manifest;
  unsigned suite_jobs = 0;
};

// pktally-report diff's command line as typed.
struct DiffCommandOptions {
  std::string old_path;
  std::string new_path;
  std::string z_text = "2";
  std::string tolerance_text = "0.5";
  std::string format = "text";
  std::string output;
};

// Read the whole argument vector (argv[0] is the program, or "diff") into
// options. Help and the version go to out and end the run with status 0; an
// option that cannot be read is told on err and ends it with status 2.
// Nothing is returned when the run goes on.
std::optional<int> parse_report_options(int argc, const char* const* argv, std::FILE* out, std::FILE* err,
                                        ReportOptions& options);
std::optional<int> parse_diff_options(int argc, const char* const* argv, std::FILE* out, std::FILE* err,
                                      DiffCommandOptions& options);

}  // namespace pktally
