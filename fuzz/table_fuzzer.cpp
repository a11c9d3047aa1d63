// SPDX-License-Identifier: MIT
// Fuzzes the reading of peak tables: the input is the text of a CSV, TSV or
// InterSpec peak list (or of anything else).
//
// The field splitter, for each of the three delimiters:
//  - records begin on strictly ascending lines, and after the last record the
//    line count is one more than the number of line ends in the text (CR LF
//    counted once);
//  - a text without double quotes splits as a naive split at line ends and
//    delimiters does;
//  - the records joined again with csv_join split back to the same fields.
// The table reader, in the csv, interspec and automatic formats, for a
// reference and a measured list:
//  - the list is valid, every peak's origin is that of its list, its line is
//    one of the text's lines, a measured peak has use 0 and a reference peak
//    use 1 only above 100 keV;
//  - a refused table leaves the list empty and prints its reason last;
//  - every diagnostic is one line "fz: F.CSV:LINE: message";
//  - in the csv format with a header the columns resolve from, each peak is
//    the row on its line, its fields converted with strtof on their own; each
//    row whose energy and area are numbers and whose other fields are
//    numbers or empty gave a peak within 0.01 keV of its energy (itself, or
//    the earlier one that made it a duplicate), and no other row gave one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "clean_text.h"
#include "formats/csvsplit.h"
#include "formats/peaktable.h"
#include "formats/table_reader.h"
#include "fuzz_support.h"
#include "peaks/decimal.h"
#include "support.h"

namespace {

using pktally::CsvRecord;
using pktally::CsvSplitter;
using pktally::PeakRec;
using pktally::fuzz::require;

constexpr std::string_view kProgram = "fz";

pktally::Side side(bool is_reference) { return is_reference ? pktally::Side::reference : pktally::Side::measured; }
constexpr std::string_view kFile = "F.CSV";

std::vector<std::vector<std::string>> split_all(std::string_view text, char delimiter,
                                                std::vector<long long>* lines = nullptr) {
  CsvSplitter splitter(text, delimiter);
  CsvRecord record;
  std::vector<std::vector<std::string>> records;
  long long last = 0;
  while (splitter.next(record)) {
    require(record.line > last, "splitter: a record does not begin on a later line");
    last = record.line;
    records.push_back(record.fields);
    if (lines != nullptr) lines->push_back(record.line);
  }
  long long line_ends = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++line_ends;
  }
  require(splitter.line() == line_ends + 1, "splitter: lines counted differ from the line ends of the text");
  return records;
}

void check_splitter(std::string_view text, char delimiter) {
  const auto records = split_all(text, delimiter);
  if (text.find('"') == std::string_view::npos) {
    std::vector<std::vector<std::string>> naive;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
      const std::string_view line = text.substr(pos, end - pos);
      pos = end + 1;
      if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
      std::vector<std::string> fields;
      std::size_t start = 0;
      for (;;) {
        const std::size_t d = line.find(delimiter, start);
        fields.emplace_back(line.substr(start, d == std::string_view::npos ? std::string_view::npos : d - start));
        if (d == std::string_view::npos) break;
        start = d + 1;
      }
      naive.push_back(std::move(fields));
    }
    require(records == naive, "splitter: a text without quotes splits differently from a naive split");
  }
  std::string joined;
  for (const auto& r : records) joined += pktally::csv_join(r, delimiter) + "\n";
  require(split_all(joined, delimiter) == records, "splitter: joined records do not split back to the same fields");
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r'))) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || (s.back() >= '\t' && s.back() <= '\r'))) s.remove_suffix(1);
  return s;
}

// A field's number, converted with strtof; false when the field is not one
// number or lies beyond the float range.
bool field_number(const std::vector<std::string>& fields, int column, float& out) {
  if (column < 0 || static_cast<std::size_t>(column) >= fields.size()) return false;
  const std::string_view f = trim(fields[static_cast<std::size_t>(column)]);
  if (f.empty() || pktally::decimal_prefix(f) != f.size()) return false;
  const std::string text(f);
  out = std::strtof(text.c_str(), nullptr);
  return !std::isinf(out);
}

// The same for an optional column (an uncertainty, the FWHM): an empty
// field is 0 and keeps the peak.
bool optional_number(const std::vector<std::string>& fields, int column, float& out) {
  if (column < 0) return true;
  if (static_cast<std::size_t>(column) >= fields.size()) return false;
  if (trim(fields[static_cast<std::size_t>(column)]).empty()) {
    out = 0.0F;
    return true;
  }
  return field_number(fields, column, out);
}

bool in_parentheses(const std::vector<std::string>& fields, const pktally::TableColumns& c) {
  for (const int column : {c.energy, c.energy_unc, c.area, c.area_unc, c.fwhm}) {
    if (column >= 0 && static_cast<std::size_t>(column) < fields.size() &&
        fields[static_cast<std::size_t>(column)].find('(') != std::string::npos) {
      return true;
    }
  }
  return false;
}

using pktally::support::same_bits;

// The csv format with the default columns, checked row by row.
void check_rows(std::string_view text, bool is_reference, const std::vector<PeakRec>& peaks) {
  std::string_view body = text.substr(0, text.find('\x1A'));
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  // Where the reader takes the header to be (title lines above it passed
  // over); checked on its own by the detection tests.
  const pktally::TableHeader at = pktally::find_table_header(body);
  if (!at.found) return;
  CsvSplitter splitter(body, at.delimiter, at.offset, at.line);
  CsvRecord record;
  bool header_found = false;
  pktally::TableColumns columns;
  std::map<long long, CsvRecord> rows;
  std::vector<std::string> first_row;
  std::vector<std::string> header;
  while (splitter.next(record)) {
    bool blank = true;
    for (const auto& f : record.fields) blank = blank && trim(f).empty();
    if (blank) continue;
    if (!header_found) {
      header_found = true;
      if (record.unterminated) return;
      header = record.fields;
      continue;
    }
    if (first_row.empty()) first_row = record.fields;
    if (!record.unterminated) rows[record.line] = record;
  }
  if (!header_found || !pktally::resolve_columns(header, {}, side(is_reference), columns, nullptr, &first_row)) return;
  // Uncertainties in percent are converted: not this model's business.
  if (columns.energy_unc_percent || columns.area_unc_percent || columns.area_unc < 0) return;
  std::map<long long, const PeakRec*> by_line;
  for (const PeakRec& p : peaks) {
    require(by_line.emplace(p.line, &p).second, "table: two peaks from one line");
  }
  for (const auto& [line, row] : rows) {
    PeakRec p;
    if (in_parentheses(row.fields, columns)) continue;  // value(uncertainty): checked by the unit tests
    float fwhm = 0.0F;
    const bool good =
        field_number(row.fields, columns.energy, p.E) && optional_number(row.fields, columns.energy_unc, p.dE) &&
        field_number(row.fields, columns.area, p.A) && optional_number(row.fields, columns.area_unc, p.dA) &&
        optional_number(row.fields, columns.fwhm, fwhm);
    const auto found = by_line.find(line);
    if (!good) {
      require(found == by_line.end(), "table: a row with a field that is not a number gave a peak");
      continue;
    }
    if (found != by_line.end()) {
      const PeakRec& q = *found->second;
      require(same_bits(q.E, p.E) && same_bits(q.dE, p.dE) && same_bits(q.A, p.A) && same_bits(q.dA, p.dA),
              "table: a peak differs from the numbers of its row");
      by_line.erase(found);
    } else {
      bool close = false;
      for (const PeakRec& q : peaks) close = close || pktally::cmp_energy(q, p) == 0;
      require(close, "table: a row of numbers gave no peak and none within 0.01 keV");
    }
  }
  require(by_line.empty(), "table: a peak comes from no row of numbers");
}

void check_reader(std::string_view text, pktally::InputFormat format, bool is_reference) {
  pktally::PeakList list;
  pktally::support::Capture warnings;
  const pktally::TableResult result = pktally::read_peak_text(text, list, side(is_reference), format, {},
                                                              pktally::Diagnostics(kProgram, warnings.file()), kFile);
  const std::vector<PeakRec> peaks = pktally::fuzz::checked_elements(list);
  const std::string printed = warnings.text();

  long long lines = 1;
  for (const char c : text) lines += c == '\n' || c == '\r' ? 1 : 0;
  for (const PeakRec& p : peaks) {
    require(p.origin == (is_reference ? pktally::Origin::reference : pktally::Origin::measured),
            "table: a peak's origin is not its list's");
    require(p.line >= 1 && p.line <= lines, "table: a peak's line is not a line of the text");
    require(p.use == 0 || (is_reference && p.use == 1 && static_cast<double>(p.E) > 100.0),
            "table: a use flag that no row can give");
  }
  const std::string prefix = std::string(kProgram) + ": " + std::string(kFile) + ":";
  for (std::size_t pos = 0; pos < printed.size();) {
    const std::size_t end = printed.find('\n', pos);
    require(end != std::string::npos, "table: a diagnostic without a line end");
    require(printed.compare(pos, prefix.size(), prefix) == 0, "table: a diagnostic without program and file");
    pos = end + 1;
  }
  switch (result.status.kind) {
    case pktally::Status::Kind::ok:
      require(result.status.reason.empty(), "table: a reason without a refusal");
      break;
    case pktally::Status::Kind::invalid:
      require(peaks.empty(), "table: a refused table gave peaks");
      // The reason may quote a header that is no UTF-8: printed, it shows
      // such bytes as a terminal gets them.
      require(!result.status.reason.empty() &&
                  printed.ends_with(": " + pktally::terminal_text(result.status.reason) + "\n"),
              "table: a refusal without its reason printed last");
      break;
    case pktally::Status::Kind::cannot_open:
    case pktally::Status::Kind::cannot_read:
    case pktally::Status::Kind::cannot_write:
      require(false, "table: a text cannot fail to open");
  }
  if (format == pktally::InputFormat::csv && result.status.ok()) {
    check_rows(text, is_reference, peaks);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char delimiter : {',', ';', '\t'}) check_splitter(text, delimiter);
  for (const bool is_reference : {true, false}) {
    for (const auto format :
         {pktally::InputFormat::csv, pktally::InputFormat::interspec, pktally::InputFormat::automatic}) {
      check_reader(text, format, is_reference);
    }
  }
  return 0;
}
