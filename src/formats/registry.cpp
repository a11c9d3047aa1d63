// SPDX-License-Identifier: MIT
// The table of dialects, and the reading of a file by format or by the
// first dialect that claims it.
#include <array>
#include <cerrno>

#include "formats/source.h"
#include "formats/table_reader.h"
#include "peaks/peakfile.h"

namespace pktally {

std::span<const Dialect> dialects() {
  // In the order automatic detection asks them: the most particular first
  // (an XML root; a two-header export is also a table), plain last.
  static const std::array<Dialect, 5> rows = {hdtv_dialect(), two_header_dialect(), csv_dialect(), text_table_dialect(),
                                              plain_dialect()};
  return rows;
}

const Dialect& dialect_of(InputFormat format) {
  for (const Dialect& d : dialects()) {
    if (d.format == format) return d;
  }
  return plain_dialect();
}

std::optional<InputFormat> parse_input_format(std::string_view text) {
  if (text == "auto") return InputFormat::automatic;
  for (const Dialect& d : dialects()) {
    if (d.name == text) return d.format;
  }
  return std::nullopt;
}

std::string_view input_format_name(InputFormat format) {
  return format == InputFormat::automatic ? "auto" : dialect_of(format).name;
}

InputFormat sniff_format(std::string_view text) {
  text = table_text(text);
  for (const Dialect& d : dialects()) {
    if (d.sniff(text)) return d.format;
  }
  return InputFormat::plain;
}

TableResult read_peak_text(std::string_view text, PeakList& list, Side side, InputFormat format,
                           const ColumnChoice& columns, const TableDiagnostics& diagnostics) {
  if (format == InputFormat::automatic) {
    format = sniff_format(text);
    // Columns chosen by name make a two-header-like table an ordinary one.
    if (format == InputFormat::interspec && names_other_than_use(columns)) format = InputFormat::csv;
  }
  TableResult result = dialect_of(format).read(text, list, SourceContext{side, columns, diagnostics});
  if (!result.status.ok()) result.status.file = std::string(diagnostics.file);
  return result;
}

TableResult read_peak_table(const std::string& path, PeakList& list, Side side, InputFormat format,
                            const ColumnChoice& columns, const Diagnostics& sink) {
  int error = 0;
  const InputFile file = open_peak_file(file_name_as_typed(path), error);
  if (!file) return table_result(Status::Kind::cannot_open, InputFormat::plain, {}, error, path);
  std::string text;
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    text.append(buffer.data(), got);
    if (got < buffer.size()) {
      if (std::ferror(file.get()) != 0) {
        return table_result(Status::Kind::cannot_read, InputFormat::plain, {}, errno != 0 ? errno : EIO, path);
      }
      break;
    }
  }
  return read_peak_text(text, list, side, format, columns, TableDiagnostics{sink, path});
}

}  // namespace pktally
