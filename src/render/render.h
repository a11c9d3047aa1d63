// SPDX-License-Identifier: MIT
// The table of output formats: each a name, the extension of a file holding
// it, the factory of its printer and a line of description. The command
// line's choices and help, the suite's report names and the tests all come
// from it; a new format is one printer file and one row of the table.
#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "render/printer.h"
#include "result/comparison.h"

namespace pktally {

struct OutputFormat {
  std::string_view name;       // as --format takes it
  std::string_view extension;  // of a file holding it ("txt" for text)
  // A printer writing to out; program names the program and its version in
  // outputs that say which program made them.
  std::unique_ptr<Printer> (*make)(std::FILE* out, std::string_view program);
  std::string_view description;  // for the help
};

// Every format, the default (text) first.
std::span<const OutputFormat> output_formats();

// The format of that name, or null.
const OutputFormat* find_output_format(std::string_view name);

// The text report, pktally's report after a line naming the build.
const OutputFormat& text_format();

// Writes a comparison already held in the format.
void render(std::FILE* out, const OutputFormat& format, const Comparison& comparison);

// What render writes, as a string.
std::string render_to_string(const OutputFormat& format, const Comparison& comparison);

// "pktally-report VERSION": the line that names the program in its outputs.
const char* report_program_line();

}  // namespace pktally
