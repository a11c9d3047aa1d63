// SPDX-License-Identifier: MIT
// `pktally-report diff OLD NEW`: what changed between two results of
// pktally-report, with an exit status a build pipeline can gate on.
#pragma once

#include <cstdio>

namespace pktally {

// Something got worse between the two runs.
inline constexpr int kDiffWorse = 3;

// Runs the diff subcommand on its arguments (argv[0] is "diff"). Returns 0
// when nothing got worse, 3 when something did, 1 when a result cannot be
// read or the two cannot be compared, 2 for a bad option.
int run_diff_cli(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace pktally
