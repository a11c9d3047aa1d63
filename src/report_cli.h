// SPDX-License-Identifier: MIT
// The command line of pktally-report: GNU options, the comparison as text,
// JSON or CSV, written to standard output or, complete or not at all, to a
// file.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace pktally {

// Exit statuses of pktally-report.
inline constexpr int kReportOk = 0;
inline constexpr int kReportFailure = 1;      // an input or the output failed
inline constexpr int kReportBadArgument = 2;  // an option or argument that cannot be used
inline constexpr int kReportOutOfBand = 3;    // --check: a chi-square outside its band
// --check: nothing was compared (a list unreadable or without peaks, no
// reference peak in use, no considered peak), so no verdict can be given.
inline constexpr int kReportNothingCompared = 4;

// The counting-time factor as an option or a manifest gives it: one decimal
// number and nothing else (surrounding blanks allowed), converted to double
// and rounded to single precision. It is the reference spectrum's counting
// time divided by the measured one's, so it must be above 0 once rounded and
// within the single-precision range. Empty otherwise, with *problem (when
// problem is not null) saying why as "factor 'TEXT' ...".
std::optional<float> parse_factor_option(std::string_view text, std::string* problem = nullptr);

// Runs pktally-report on its whole argument vector (argv[0] included), with
// standard output and standard error given. Returns the exit status.
int run_report_cli(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace pktally
