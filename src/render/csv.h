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
// comma or a quote; else as it is. Control characters but the tab (line ends
// among them), C1 and bidirectional controls and bytes that are not UTF-8
// become U+FFFD (spreadsheet_text), so that a strict CSV reader takes every
// field.
std::string csv_field(std::string_view text);

}  // namespace pktally
