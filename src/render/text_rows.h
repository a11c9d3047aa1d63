// SPDX-License-Identifier: MIT
// The comparison table: one row per measured entry against its reference
// entry, with both area z-scores.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "result/comparison.h"

namespace pktally {

// Prints the seven heading lines with the two names (file names without
// their directories).
void print_table_heading(std::FILE* out, std::string_view ref_name, std::string_view meas_name);

// Prints one row: marker, both entries and the z-scores the row shows.
void print_table_row(std::FILE* out, const Row& row);
// Appends the same line to row.
void append_table_row(std::string& row, const Row& r);

// Prints the closing line.
void print_table_end(std::FILE* out);

// Appends "No match found for mrec ..." for a measured entry without a
// reference entry, at this energy, to out.
void append_no_match(std::string& out, float energy);

}  // namespace pktally
