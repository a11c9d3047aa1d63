// SPDX-License-Identifier: MIT
// The command line of pktally-report: GNU options, the comparison as text,
// JSON or CSV, written to standard output or, complete or not at all, to a
// file.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "exit_status.h"

namespace pktally {

// Runs pktally-report on its whole argument vector (argv[0] included), with
// standard output and standard error given. Returns the exit status.
int run_report_cli(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace pktally
