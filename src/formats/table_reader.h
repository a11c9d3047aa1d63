// SPDX-License-Identifier: MIT
// What the table dialects share: the rows of a table turned into peaks by
// the columns found (CSV, the two-header export, blank-aligned text
// reports), with the row warnings and the file-level warnings at the end,
// and the small text helpers of their messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "formats/csvsplit.h"
#include "formats/peaktable.h"
#include "peaks/plausibility.h"

namespace pktally {

// How a name chosen by the user is compared with a header: trimmed and
// case-folded, nothing more.
std::string header_key(std::string_view name);

// A header or field as a message quotes it: at most 40 bytes, control
// characters shown as '?'.
std::string quoted(std::string_view text);

// The text a table is read from: up to a Ctrl-Z, without a byte order mark.
// ended_early tells whether a Ctrl-Z cut it.
std::string_view table_text(std::string_view text, bool* ended_early = nullptr);

// The first line of text (from pos) that holds more than blanks; empty when
// there is none. pos is left after it.
std::string_view next_filled_line(std::string_view text, std::size_t& pos);

bool all_blank(const std::vector<std::string>& fields);

// Whether a quoted field is still open at the end of a line, as the splitter
// reads quotes.
bool ends_in_open_quote(std::string_view text);

// Whether a row's field in a column is written as value(uncertainty).
bool written_with_uncertainty(const std::vector<std::string>& row, int column);

// Where the header of a delimited table lies: the first line that holds a
// delimiter outside quotes, begins no field with a number, and is followed by
// a line that holds the same delimiter. Up to a few title or comment lines
// may come before it (a sheet title, "# exported 2026-05-14"): lines that
// begin with a comment mark (#, ;, !, %) or hold no delimiter, and do not
// begin with a number. A comment line is never the header, so a plain
// list's "# E<TAB>dE<TAB>A<TAB>dA" over its peaks stays a plain list.
// When whole is false the text is only the start of a file: a header that
// what follows could change is undecided, and more text is needed.
struct TableHeader {
  bool found = false;
  bool undecided = false;
  std::size_t offset = 0;  // of the header's first byte
  long long line = 0;      // the header's line, from 1
  long long titles = 0;    // title and comment lines passed over before it
  char delimiter = '\0';
};
TableHeader find_table_header(std::string_view text, bool whole = true);

// Whether columns other than use are chosen by name.
bool names_other_than_use(const ColumnChoice& choice);

// "energy 'Centroid', area 'Net_Area', area uncertainty 'Net_Area' (column
// 3); no energy uncertainty": the columns a table was read by.
// first_row, when given, is the first row of data, whose value(uncertainty)
// fields stand in for missing uncertainty columns.
std::string describe_columns(const std::vector<std::string>& header, const TableColumns& columns,
                             const std::vector<std::string>* first_row = nullptr);

// Reads rows of a table into a list, one peak per row or a warning.
class TableReader {
 public:
  // Warnings name file, as the user typed it.
  TableReader(PeakList& list, Side side, const Diagnostics& sink, std::string_view file);
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;
  TableReader(TableReader&&) = delete;
  TableReader& operator=(TableReader&&) = delete;
  // Says how many warnings were not shown, as the plain reader does.
  ~TableReader();

  // Every kind of row warning shares one limit: a table that goes wrong
  // mostly goes wrong the same way on every row.
  void warn(long long line, const std::string& message);
  void warn_file(const std::string& message) const;

  // Notes what the header claims (a peak number column), for the signs of
  // misread columns at the end.
  void note_header(const std::vector<std::string>& header);
  // Reads the rows the splitter has left.
  void read_rows(CsvSplitter& splitter, const std::vector<std::string>& header, const TableColumns& columns);
  // Reads one record of the splitter's: a peak, a warning, or nothing for a
  // blank one.
  void read_record(const CsvRecord& record, const std::vector<std::string>& header, const TableColumns& columns);
  // Reads one row that is not blank.
  void read_row(const CsvRecord& record, const std::vector<std::string>& header, const TableColumns& columns);

  // The file-level warnings once every row is read: peaks kept with an empty
  // optional field, no peak read at all, NUL bytes, a Ctrl-Z that ended the
  // data early.
  void finish(bool nul_bytes, bool ended_early);
  // Ends the reading without the file-level warnings: the file failed part
  // way, and what it means is said once, by whoever reads the failure.
  void abandon() { finished_ = true; }

  [[nodiscard]] long long peaks_read() const { return peaks_read_; }

 private:
  struct Field {
    float value = 0.0F;
    bool has_uncertainty = false;  // written as value(uncertainty)
    float uncertainty = 0.0F;
  };
  enum class Need { required, optional };
  // The number in one field of a row; false, with a warning, if there is
  // none. An empty optional field is 0, counted for the warning at the end.
  bool number(const CsvRecord& record, const std::vector<std::string>& header, int column, Need need, Field& out);

  PeakList& list_;
  Side side_;
  FileWarnings warnings_;
  long long peaks_read_ = 0;
  long long peaks_in_use_ = 0;
  long long empty_optional_ = 0;    // peaks kept with an empty optional field
  std::string first_empty_column_;  // the column of the first of them
  long long first_empty_line_ = 0;
  std::string row_empty_column_;  // the first empty optional field of the row being read
  long long unjudged_ = 0;        // reference peaks without their area uncertainty, kept out of use
  long long first_unjudged_line_ = 0;
  bool finished_ = false;
  PlausibilityCheck plausibility_;
};

}  // namespace pktally
