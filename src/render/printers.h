// SPDX-License-Identifier: MIT
// The printer of each output format, for the table of formats (render.cpp).
// Each is defined in the format's own file; program names the program and
// its version ("pktally-report 1.0.0").
#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

#include "render/printer.h"

namespace pktally {

std::unique_ptr<Printer> make_text_printer(std::FILE* out, std::string_view program);
std::unique_ptr<Printer> make_json_printer(std::FILE* out, std::string_view program);
std::unique_ptr<Printer> make_csv_printer(std::FILE* out, std::string_view program);
std::unique_ptr<Printer> make_svg_printer(std::FILE* out, std::string_view program);
std::unique_ptr<Printer> make_html_printer(std::FILE* out, std::string_view program);
std::unique_ptr<Printer> make_markdown_printer(std::FILE* out, std::string_view program);

}  // namespace pktally
