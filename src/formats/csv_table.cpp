// SPDX-License-Identifier: MIT
// Delimited tables: comma, tab or semicolon separated, one header line that
// names the columns (perhaps below a title or comment lines), one peak per
// row. docs/csv-format.md gives the rules.
#include <string>

#include "formats/source.h"
#include "formats/table_reader.h"
#include "formats/text_pieces.h"

namespace pktally {

namespace {

std::string_view delimiter_name(char delimiter) {
  switch (delimiter) {
    case '\t':
      return "tab-separated";
    case ';':
      return "semicolon-separated";
    default:
      return "comma-separated";
  }
}

bool sniff(std::string_view text) { return find_table_header(text).found; }

TableResult read(std::string_view head, std::FILE* rest, PeakList& list, const SourceContext& context) {
  TextPieces pieces(head, rest, context.piece_bytes);
  TableReader reader(list, context.side, context.sink, context.file);
  const auto failed = [&]() {
    reader.abandon();
    return table_result(Status::Kind::cannot_read, InputFormat::csv, {}, pieces.error());
  };
  // A file that fails part way is not read, whatever its start holds.
  const auto read_to_end = [&]() {
    pieces.end();
    return pieces.error() == 0;
  };
  // The header is looked for in as much of the start of the file as tells
  // where it is.
  TableHeader at = find_table_header(pieces.held(), pieces.whole());
  while (at.undecided) {
    pieces.grow();
    at = find_table_header(pieces.held(), pieces.whole());
  }
  if (pieces.error() != 0) return failed();
  if (!at.found) {
    // Asked for a table that has no header of the usual shape: take the
    // first line that holds more than blanks, as a header.
    const std::string_view text = pieces.held();
    std::size_t pos = 0;
    const std::string_view first = next_filled_line(text, pos);
    at.found = !first.empty();
    at.offset = first.empty() ? text.size() : static_cast<std::size_t>(first.data() - text.data());
    at.line = 1;
    for (std::size_t i = 0; i < at.offset; ++i) {
      if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++at.line;
    }
    at.delimiter = detect_delimiter(first);
  }
  const char delimiter = at.delimiter == '\0' ? ',' : at.delimiter;
  pieces.skip(at.offset);
  CsvSplitter splitter(pieces, delimiter, at.line);
  CsvRecord header;
  if (!at.found || !splitter.next(header)) {
    // Nothing but blank lines: an empty list, as an empty plain file is.
    if (!read_to_end()) return failed();
    return table_result(Status::Kind::ok, InputFormat::csv);
  }
  if (header.unterminated) {
    if (!read_to_end()) return failed();
    std::string reason = "a quoted field of the header is not closed before the end of the file";
    reader.warn(header.line, reason);
    return table_result(Status::Kind::invalid, InputFormat::csv, std::move(reason));
  }
  if (at.titles > 0) {
    reader.warn(header.line, "line " + std::to_string(header.line) + " read as the header; " +
                                 std::to_string(at.titles) +
                                 (at.titles == 1 ? " line above it (a title or a comment) is"
                                                 : " lines above it (a title or comments) are") +
                                 " passed over");
  }
  // The first row of data, for a value(uncertainty) area that stands in for
  // an area uncertainty column. The blank records before it give nothing.
  CsvRecord first_row;
  bool have_first = false;
  while (!have_first && splitter.next(first_row)) have_first = first_row.unterminated || !all_blank(first_row.fields);
  if (!have_first) first_row.fields.clear();
  TableColumns columns;
  std::string error;
  if (!resolve_columns(header.fields, context.columns, context.side, columns, &error, &first_row.fields)) {
    const TextPieces::End end = pieces.end();
    if (pieces.error() != 0) return failed();
    if (end.nul_bytes) {
      error +=
          "; the file holds NUL bytes: it is most likely UTF-16 text (a spreadsheet's \"Unicode text\"); "
          "save it as plain text (ASCII or UTF-8)";
    }
    reader.warn(header.line, error);
    return table_result(Status::Kind::invalid, InputFormat::csv, std::move(error));
  }
  const bool no_energy_unc = columns.energy_unc < 0 && !written_with_uncertainty(first_row.fields, columns.energy);
  if (no_energy_unc) {
    reader.warn(header.line,
                "no energy uncertainty column: every energy uncertainty is 0, so energies match only within the "
                "FWHM or within twice the other list's uncertainty");
  }
  reader.note_header(header.fields);
  if (have_first) reader.read_record(first_row, header.fields, columns);
  CsvRecord record;
  while (splitter.next(record)) reader.read_record(record, header.fields, columns);
  const TextPieces::End end = pieces.end();
  if (pieces.error() != 0) return failed();
  reader.finish(end.nul_bytes, end.ended_early);
  TableResult result = table_result(Status::Kind::ok, InputFormat::csv);
  result.no_energy_unc_column = no_energy_unc;
  result.used = "a " + std::string(delimiter_name(delimiter)) +
                " table: " + describe_columns(header.fields, columns, &first_row.fields);
  return result;
}

constexpr Dialect kCsv{InputFormat::csv, "csv",
                       "comma, tab or semicolon separated, columns chosen by a header line of names", sniff, read};

}  // namespace

const Dialect& csv_dialect() { return kCsv; }

}  // namespace pktally
