// SPDX-License-Identifier: MIT
// The command line: banner, usage and help texts, and the choice of run.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "constants.h"
#include "peaks/peakfile.h"  // upper_case

namespace pktally {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;      // a file or standard output failed
inline constexpr int kExitBadArgument = 2;  // a factor that cannot be used
inline constexpr int kExitUsage = -1;       // seen as 255
// Standard output's reader closed its end (`| head -n 1`) while SIGPIPE is
// ignored: the run ends quietly with the status a shell gives a program that
// SIGPIPE ended (128 + 13), the same whether or not the signal was ignored.
inline constexpr int kExitClosedPipe = 141;

// The reference file assumed when only the measured file is named.
inline constexpr const char* kDefaultReference = "PLAINRUN.REF";

// The counting-time factor written in text: the longest leading decimal
// number after leading white space, 0 when there is none, rounded to single
// precision. Empty when that is negative or not finite once rounded.
std::optional<float> parse_factor(std::string_view text);

// Runs the program on its arguments (without the program's own name), with
// the report on out and diagnostics on err. Returns the exit status.
int run_cli(std::span<const char* const> args, std::FILE* out, std::FILE* err);

}  // namespace pktally
