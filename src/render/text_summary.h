// SPDX-License-Identifier: MIT
// The summary report: the groups' counts and reduced chi-squares, each
// marked when outside its acceptance band, the totals, and the constants
// used.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "result/comparison.h"

namespace pktally {

// Prints the whole summary for the two file names (without directories).
// With judging whose constants are not pktally's, the constants used name
// the resolution curve and the energy uncertainties judged by; otherwise the
// summary is pktally's to the byte.
void print_summary(std::FILE* out, std::string_view ref_name, std::string_view meas_name, float factor,
                   const Summary& summary, const Judging* judging = nullptr);

}  // namespace pktally
