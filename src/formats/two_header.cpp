// SPDX-License-Identifier: MIT
// The two-header peak export (InterSpec's peak CSV): a line of column names,
// a line of units that marks one of the two Net_Area columns as the
// Uncertainty, then one peak per row, every field quoted, CR LF line ends.
// There is no energy uncertainty column.
#include <algorithm>
#include <string>

#include "formats/source.h"
#include "formats/table_reader.h"
#include "formats/text_pieces.h"

namespace pktally {

namespace {

bool looks_like_two_header(const std::vector<std::string>& header) {
  const auto count = [&](std::string_view name) {
    return std::count_if(header.begin(), header.end(), [&](const std::string& f) { return header_key(f) == name; });
  };
  return count("centroid") >= 1 && count("net_area") >= 2;
}

bool sniff(std::string_view text) {
  const TableHeader at = find_table_header(text);
  if (!at.found || at.titles > 0) return false;
  CsvSplitter splitter(text, at.delimiter, at.offset, at.line);
  CsvRecord header;
  return splitter.next(header) && looks_like_two_header(header.fields);
}

// The columns of the two header records: a Centroid column, and two
// Net_Area columns, one of which the second line marks as the uncertainty.
bool two_header_columns(const std::vector<std::string>& names, const std::vector<std::string>& units,
                        TableColumns& columns, std::string* error) {
  TableColumns found;
  int centroids = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string k = header_key(names[i]);
    const bool marked = i < units.size() && header_key(units[i]) == "uncertainty";
    if (k == "centroid") {
      ++centroids;
      found.energy = static_cast<int>(i);
    } else if (k == "fwhm" && found.fwhm < 0) {
      found.fwhm = static_cast<int>(i);
    } else if (k == "net_area") {
      if (marked && found.area_unc < 0) found.area_unc = static_cast<int>(i);
      if (!marked && found.area < 0) found.area = static_cast<int>(i);
    }
  }
  const auto fail = [&](const char* why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (centroids != 1) {
    return fail(centroids == 0 ? "no Centroid column in the first header line of an InterSpec peak list"
                               : "more than one Centroid column in an InterSpec peak list");
  }
  if (found.area < 0) return fail("no Net_Area column for the area in the first header line of an InterSpec peak list");
  if (found.area_unc < 0) {
    return fail("no Net_Area column marked Uncertainty in the second header line of an InterSpec peak list");
  }
  columns = found;
  return true;
}

TableResult read(std::string_view head, std::FILE* rest, PeakList& list, const SourceContext& context) {
  TextPieces pieces(head, rest, context.piece_bytes);
  TableReader reader(list, context.side, context.sink, context.file);
  // A file that fails part way is not read, whatever its start holds: the
  // refusals read it to its end first.
  const auto failed = [&]() {
    reader.abandon();
    return table_result(Status::Kind::cannot_read, InputFormat::interspec, {}, pieces.error());
  };
  const auto refuse = [&](long long line, std::string reason) {
    pieces.end();
    if (pieces.error() != 0) return failed();
    reader.warn(line, reason);
    return table_result(Status::Kind::invalid, InputFormat::interspec, std::move(reason));
  };
  CsvSplitter splitter(pieces, ',', 1);
  CsvRecord header;
  bool any = false;
  while ((any = splitter.next(header)) && all_blank(header.fields)) {
  }
  if (!any) {
    pieces.end();
    if (pieces.error() != 0) return failed();
    return table_result(Status::Kind::ok, InputFormat::interspec);
  }
  if (header.unterminated) {
    return refuse(header.line, "a quoted field of the header is not closed before the end of the file");
  }
  const ColumnChoice& choice = context.columns;
  if (names_other_than_use(choice)) {
    return refuse(header.line, "the columns of an InterSpec peak list are fixed; only the use column can be chosen");
  }
  CsvRecord units;
  if (!splitter.next(units)) units.fields.clear();
  TableColumns columns;
  std::string error;
  if (!two_header_columns(header.fields, units.fields, columns, &error)) {
    return refuse(header.line, error);
  }
  if (context.side == Side::reference && !choice.use.empty()) {
    const std::string k = header_key(choice.use);
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
      if (header_key(header.fields[i]) != k) continue;
      if (columns.use >= 0) return refuse(header.line, "two columns are named " + quoted(choice.use));
      columns.use = static_cast<int>(i);
    }
    if (columns.use < 0) {
      return refuse(header.line, "no column is named " + quoted(choice.use) + " (use=" + choice.use + ")");
    }
  }
  reader.warn(header.line,
              "no energy uncertainty column: every energy uncertainty is 0, so energies match only within the "
              "FWHM or within twice the other list's uncertainty");
  reader.read_rows(splitter, header.fields, columns);
  const TextPieces::End end = pieces.end();
  if (pieces.error() != 0) return failed();
  reader.finish(end.nul_bytes, end.ended_early);
  // Both area columns are named Net_Area: the second header line tells them apart.
  std::vector<std::string> named = header.fields;
  if (columns.area_unc >= 0) {
    const auto c = static_cast<std::size_t>(columns.area_unc);
    named[c] = std::string(trim_field(named[c])) + " " + std::string(trim_field(units.fields[c]));
  }
  if (columns.fwhm >= 0) {
    const auto c = static_cast<std::size_t>(columns.fwhm);
    if (c < units.fields.size() && !trim_field(units.fields[c]).empty()) {
      named[c] = std::string(trim_field(named[c])) + " " + std::string(trim_field(units.fields[c]));
    }
  }
  TableResult result = table_result(Status::Kind::ok, InputFormat::interspec);
  result.no_energy_unc_column = true;  // warned about above
  result.used = "a two-header peak export: " + describe_columns(named, columns);
  return result;
}

constexpr Dialect kTwoHeader{InputFormat::interspec, "interspec",
                             "the two-header peak export (InterSpec's peak CSV: names, then units)", sniff, read};

}  // namespace

const Dialect& two_header_dialect() { return kTwoHeader; }

}  // namespace pktally
