// SPDX-License-Identifier: MIT
// The comparison as JSON: the files, the factor and the constants, one object
// per table row, and the summary's groups with their acceptance bands. The
// layout is described by docs/pktally-report.schema.json; numbers are the
// exact values, a single-precision field in the fewest digits that read back
// to the same float. Values that are not finite are written as null.
#pragma once

#include <cstdio>
#include <string_view>

#include "result/comparison.h"

namespace pktally {

// The version of the layout; raised whenever a field changes meaning or goes.
inline constexpr int kJsonSchemaVersion = 1;

// Writes the whole document, rows one to a line. `program` names the program
// and its version ("pktally-report 1.0.0").
void write_json(std::FILE* out, const Comparison& comparison, std::string_view program);

}  // namespace pktally
