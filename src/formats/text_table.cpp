// SPDX-License-Identifier: MIT
#include "formats/text_table.h"

#include <algorithm>
#include <string>
#include <vector>

#include "formats/source.h"
#include "formats/table_reader.h"
#include "formats/text_pieces.h"
#include "peaks/decimal.h"

namespace pktally {

namespace {

constexpr int kMostTitleLines = 8;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

bool starts_comment(std::string_view line) {
  const std::string_view t = trim_field(line);
  return !t.empty() && (t.front() == '#' || t.front() == ';' || t.front() == '!' || t.front() == '%');
}

// The fields of a row: runs of text between blanks.
std::vector<std::string> row_fields(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) out.emplace_back(line.substr(start, i - start));
  }
  return out;
}

// The names of a heading: words parted by two blanks or more, or by one
// blank when the word before does not already hold one ("Net Area Backgrnd"
// is "Net Area" and "Backgrnd").
std::vector<std::string> heading_names(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  bool joinable = false;  // the last name is one word, and one blank follows it
  while (i < line.size()) {
    std::size_t gap = 0;
    while (i < line.size() && is_blank(line[i])) {
      ++i;
      ++gap;
    }
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i == start) break;
    const std::string word(line.substr(start, i - start));
    if (joinable && gap == 1 && line[start - 1] == ' ') {
      out.back() += " " + word;
      joinable = false;
    } else {
      out.push_back(word);
      joinable = true;
    }
  }
  return out;
}

bool begins_with_number(std::string_view line) { return decimal_prefix(trim_field(line)) > 0; }

// What a heading over a row says: whether it is a heading of columns at all
// (as many names as the row has fields, at least three, one of them a name
// the tables know), and if so the columns it gives.
struct Heading {
  bool is_table = false;
  bool resolved = false;
  bool plain_order = false;  // energy, dE, area, dA as the first four columns
  std::vector<std::string> names;
  TableColumns columns;
  std::string error;
};

Heading judge(std::string_view heading, std::string_view row, Side side, const ColumnChoice& choice) {
  Heading h;
  if (starts_comment(heading) || begins_with_number(heading) || !begins_with_number(row)) return h;
  if (detect_delimiter(heading) != '\0') return h;
  h.names = heading_names(heading);
  const std::vector<std::string> fields = row_fields(row);
  if (h.names.size() < 3 || h.names.size() != fields.size()) {
    // Each word a column of its own, when that is what the row shows.
    std::vector<std::string> words = row_fields(heading);
    if (words.size() < 3 || words.size() != fields.size()) return h;
    h.names = std::move(words);
  }
  h.resolved = resolve_columns(h.names, choice, side, h.columns, &h.error, &fields);
  const bool percent = std::any_of(h.names.begin(), h.names.end(),
                                   [](const std::string& n) { return n.find('%') != std::string::npos; });
  h.is_table = h.resolved || percent || h.error.find("could both be") != std::string::npos ||
               h.error.find("no area uncertainty") != std::string::npos ||
               h.error.find("no area column") != std::string::npos;
  h.plain_order = h.resolved && h.columns.energy == 0 && h.columns.energy_unc == 1 && h.columns.area == 2 &&
                  h.columns.area_unc == 3 && !h.columns.energy_unc_percent && !h.columns.area_unc_percent &&
                  !written_with_uncertainty(fields, 0) && !written_with_uncertainty(fields, 2);
  return h;
}

// Where the heading of a text table lies: the first line that is not a
// comment, below at most a few title lines, directly over a row of numbers.
// Of the start of a file (whole false) it is undecided while the lines that
// tell are not all there.
struct Found {
  bool found = false;
  bool undecided = false;
  std::string_view heading;
  long long heading_line = 0;
  std::size_t after = 0;  // the first byte after the heading's line
  Heading verdict;
};

// The line of text that begins at pos, without its line end (LF, CR LF or a
// lone CR); pos is left at the next line.
std::string_view next_line(std::string_view text, std::size_t& pos) {
  const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
  const std::string_view l = text.substr(pos, end - pos);
  pos = end;
  if (pos < text.size()) pos += text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n' ? 2U : 1U;
  return l;
}

Found find_heading(std::string_view text, Side side, const ColumnChoice& choice, bool whole = true) {
  std::size_t pos = 0;
  long long line = 0;
  int titles = 0;
  std::string_view previous;
  long long previous_line = 0;
  std::size_t previous_after = 0;
  Found undecided;
  undecided.undecided = !whole;
  while (pos < text.size()) {
    if (!whole) {
      // A line still open. (A CR at the end of the text ends its line, and
      // the lines after it are looked at again once more has come.)
      if (text.find_first_of("\r\n", pos) == std::string_view::npos) return undecided;
    }
    const std::string_view l = next_line(text, pos);
    ++line;
    if (trim_field(l).empty()) continue;
    if (!previous.empty()) {
      Found f{true, false, previous, previous_line, previous_after, judge(previous, l, side, choice)};
      if (f.verdict.is_table) return f;
    }
    if (begins_with_number(l) || ++titles > kMostTitleLines) return {};
    previous = starts_comment(l) ? std::string_view() : l;
    previous_line = line;
    previous_after = pos;
  }
  return undecided;
}

bool sniff(std::string_view text) {
  const Found f = find_heading(text, Side::measured, ColumnChoice{});
  return f.found && !f.verdict.plain_order;
}

TableResult read(std::string_view head, std::FILE* rest, PeakList& list, const SourceContext& context) {
  TextPieces pieces(head, rest, context.piece_bytes);
  TableReader reader(list, context.side, context.sink, context.file);
  // A file that fails part way is not read, whatever its start holds: the
  // refusals read it to its end first.
  const auto failed = [&]() {
    reader.abandon();
    return table_result(Status::Kind::cannot_read, InputFormat::text_table, {}, pieces.error());
  };
  const auto refuse = [&](long long line, std::string reason) {
    pieces.end();
    if (pieces.error() != 0) return failed();
    reader.warn(line, reason);
    return table_result(Status::Kind::invalid, InputFormat::text_table, std::move(reason));
  };
  Found f = find_heading(pieces.held(), context.side, context.columns, pieces.whole());
  while (f.undecided) {
    pieces.grow();
    f = find_heading(pieces.held(), context.side, context.columns, pieces.whole());
  }
  if (!f.found) return refuse(1, "no heading line of column names over a row of numbers in the first lines");
  if (!f.verdict.resolved) return refuse(f.heading_line, f.verdict.error);
  // The heading and its verdict outlive the text they were found in.
  const std::vector<std::string> names = f.verdict.names;
  const TableColumns columns = f.verdict.columns;
  const long long heading_line = f.heading_line;
  reader.note_header(names);
  std::vector<std::string> first_row;
  long long line = heading_line;
  pieces.skip(f.after);
  PieceLines lines(pieces);
  std::string_view l;
  bool warned_energy = false;
  while (lines.next(l)) {
    ++line;
    if (trim_field(l).empty() || starts_comment(l)) continue;
    CsvRecord record;
    record.fields = row_fields(l);
    record.line = line;
    if (!begins_with_number(l)) {
      // A footer, a rule of dashes, a heading repeated on a new page.
      if (l.find_first_not_of("-=_* \t") != std::string_view::npos && heading_names(l) != names) {
        reader.warn(line,
                    "the line begins with " + quoted(record.fields.front()) + ", not with a number; no peak read");
      }
      continue;
    }
    if (first_row.empty()) {
      first_row = record.fields;
      if (columns.energy_unc < 0 && !written_with_uncertainty(first_row, columns.energy) && !warned_energy) {
        warned_energy = true;
        reader.warn(heading_line,
                    "no energy uncertainty column: every energy uncertainty is 0, so energies match only within "
                    "the FWHM or within twice the other list's uncertainty");
      }
    }
    reader.read_row(record, names, columns);
  }
  const TextPieces::End end = pieces.end();
  if (pieces.error() != 0) return failed();
  reader.finish(end.nul_bytes, end.ended_early);
  TableResult result = table_result(Status::Kind::ok, InputFormat::text_table);
  result.no_energy_unc_column = warned_energy;
  result.used = "a text table under the heading on line " + std::to_string(heading_line) + ": " +
                describe_columns(names, columns, first_row.empty() ? nullptr : &first_row);
  return result;
}

constexpr Dialect kTextTable{InputFormat::text_table, "text-table",
                             "blank-aligned columns under a heading line of names, as peak reports print them", sniff,
                             read};

}  // namespace

const Dialect& text_table_dialect() { return kTextTable; }

std::string heading_layout_warning(std::string_view heading, std::string_view first_row) {
  const Heading h = judge(heading, first_row, Side::measured, ColumnChoice{});
  if (!h.is_table || h.plain_order) return {};
  std::string names;
  for (const std::string& n : h.names) names += (names.empty() ? "" : ", ") + quoted(n);
  return "this line is a heading of columns (" + names +
         ") over the numbers below it, but each peak line is read by place as energy, dE, area, dA: the "
         "columns of this file are read field by field, not by the heading";
}

}  // namespace pktally
