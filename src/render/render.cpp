// SPDX-License-Identifier: MIT
#include "render/render.h"

#include <array>
#include <string>

#include "render/memory_stream.h"
#include "render/printers.h"
#include "render/text_report.h"
#include "version.h"

namespace pktally {

// Ties each format name to its printer factory in one static table and drives a comparison through
// the printer chosen from it. A format comes from find_output_format or text_format; render makes
// its printer, feeds it the whole comparison and destroys it before returning. render_to_string
// does the same into a MemoryStream and reads the text back afterwards.
std::unique_ptr<Printer> make_text_printer(std::FILE* out, std::string_view /*program*/) {
  return std::make_unique<TextPrinter>(out, true);
}

std::span<const OutputFormat> output_formats() {
  // Static storage keeps the span, and the pointers and references into it that the lookups
  // return, valid for the life of the program.
  static constexpr std::array kFormats = {
      OutputFormat{"text", "txt", make_text_printer, "the report of pktally, after a line naming the build"},
      OutputFormat{"json", "json", make_json_printer,
                   "one document: the files, the constants, every row and the summary, every value exact"},
      OutputFormat{"csv", "csv", make_csv_printer, "a header line, then one line per row (RFC 4180)"},
      OutputFormat{"svg", "svg", make_svg_printer, "a figure of the z-scores against energy"},
      OutputFormat{"html", "html", make_html_printer,
                   "a page with the summary, the figure, every row and the text report"},
      OutputFormat{"markdown", "md", make_markdown_printer,
                   "the summary and the rows as Markdown tables, for pull requests and wikis"},
  };
  return kFormats;
}

const OutputFormat* find_output_format(std::string_view name) {
  for (const OutputFormat& f : output_formats()) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Relies on text being the first row of kFormats.
const OutputFormat& text_format() { return output_formats().front(); }

const char* report_program_line() {
  // Built once on first use and kept, so the returned pointer stays valid.
  static const std::string line = std::string("pktally-report ") + kVersion;
  return line.c_str();
}

void render(std::FILE* out, const OutputFormat& format, const Comparison& comparison) {
  const std::unique_ptr<Printer> printer = format.make(out, report_program_line());
  print_comparison(*printer, comparison);
}

std::string render_to_string(const OutputFormat& format, const Comparison& comparison) {
  MemoryStream stream;
  if (stream.file() == nullptr) return {};
  render(stream.file(), format, comparison);
  return stream.text();
}

}  // namespace pktally
