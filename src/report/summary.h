// The summary report: the groups' counts and reduced chi-squares, each
// tested against an acceptance band, the totals, and the constants used.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "report/stats.h"

namespace pktally {

// True when a reduced chi-square of n pairs lies in the acceptance band
// [1 - 1/sqrt(n), 1 + 4.01/sqrt(n)], both ends included; always true for
// n = 0, never for a NaN.
bool chisqr_ok(float chi, std::int32_t n);

// Prints a group's count and, when it has pairs, its two chi-squares, each
// marked " *" when outside the band.
void print_group(std::FILE* out, const char* prefix, const char* name, std::int32_t count, float chi_rep,
                 float chi_ref);

// Prints the whole summary for the two file names (without directories).
void print_summary(std::FILE* out, std::string_view ref_name, std::string_view meas_name, float factor,
                   const MatchStats& stats);

}  // namespace pktally
