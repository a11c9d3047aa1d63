// SPDX-License-Identifier: MIT
// One entry to every renderer of a comparison.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "result/comparison.h"

namespace pktally {

enum class OutputFormat { text, json, csv, svg, html };

// The format named on a command line ("text", "json", ...), if it is one.
std::optional<OutputFormat> parse_output_format(std::string_view name);

// The name of a format, and the extension of a file holding it ("txt" for
// text).
const char* name_of(OutputFormat format);
const char* extension_of(OutputFormat format);

// Writes the comparison in the format. The text format is the report of
// pktally, banner included.
void render(std::FILE* out, OutputFormat format, const Comparison& comparison);

// What render writes, as a string.
std::string render_to_string(OutputFormat format, const Comparison& comparison);

// "pktally-report VERSION": the line that names the program in its outputs.
const char* report_program_line();

}  // namespace pktally
