// SPDX-License-Identifier: MIT
// The exit statuses of pktally-report, its suites and its diff, in one place
// below the command lines, so that what runs a suite or a diff can say how
// it ended without knowing the command line that started it.
#pragma once

namespace pktally {

// Exit statuses of pktally-report.
inline constexpr int kReportOk = 0;
inline constexpr int kReportFailure = 1;      // an input or the output failed
inline constexpr int kReportBadArgument = 2;  // an option or argument that cannot be used
inline constexpr int kReportOutOfBand = 3;    // --check: a chi-square outside its band
// --check: nothing was compared (a list unreadable or without peaks, no
// reference peak in use, no considered peak), so no verdict can be given.
inline constexpr int kReportNothingCompared = 4;

}  // namespace pktally
