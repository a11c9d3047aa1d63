// SPDX-License-Identifier: MIT
// The programs of a suite side by side: each program's pooled chi-squares,
// counts and missed peaks, their ranking, and what each made of every
// reference peak, worked out from the suite's results.
#pragma once

#include <optional>

#include "suite/programs.h"
#include "suite/suite_result.h"

namespace pktally {

// The programs of a suite whose manifest has a program column; nothing
// otherwise. Rows of the suite must have kept their reference outcomes.
std::optional<ProgramComparison> compare_programs(const SuiteResult& suite);

}  // namespace pktally
