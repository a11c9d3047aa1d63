// SPDX-License-Identifier: MIT
// The comparison as CSV: a header line, then one line per table row with the
// values of the JSON rows (RFC 4180: comma-separated, CR LF line ends, fields
// quoted where they hold a comma, a quote or a line end).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "result/comparison.h"

namespace pktally {

// Writes the header and every row.
void write_csv(std::FILE* out, const Comparison& comparison);

// A field as RFC 4180 writes it: quoted, with quotes doubled, when it holds a
// comma, a quote, a CR or an LF; else as it is.
std::string csv_field(std::string_view text);

}  // namespace pktally
