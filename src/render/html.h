// SPDX-License-Identifier: MIT
// The comparison as one self-contained HTML page, for reading on screen and
// printing on A4: the files and the factor, the summary with the acceptance
// bands, the figure inline, every row with its values, and the exact text
// report. Nothing is loaded from elsewhere (no scripts, fonts, styles or
// images), so the file opens offline and reads the same in ten years.
#pragma once

#include <cstdio>
#include <string_view>

#include "result/comparison.h"

namespace pktally {

// Writes the page. `program` names the program and its version
// ("pktally-report 1.0.0").
void write_html(std::FILE* out, const Comparison& comparison, std::string_view program);

}  // namespace pktally
