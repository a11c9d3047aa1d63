// SPDX-License-Identifier: MIT
// Reading peak lists in the dialects analysis programs write: CSV, TSV and
// semicolon-separated files with a header line that names the columns, the
// two-header peak export (InterSpec's peak CSV), blank-aligned text reports
// under a heading line, HDTV's XML fit files, and (handed on to the plain
// reader) the blank-separated peak list format. Each dialect is one source
// file under formats/ and one row of the table in formats/source.h.
// docs/csv-format.md gives the rules in full.
//
// Every peak read is the same record the plain reader would make of the same
// numbers: the fields go through the same decimal conversion, a reference
// peak is in use only above the threshold energy, and a peak within 0.01 keV
// of one read earlier is dropped. Warnings go to the program's Diagnostics
// as "PROGRAM: FILE:LINE: message", FILE as the user typed it; a table whose
// header does not give the columns needed is refused as a whole, a row whose
// fields are not numbers adds no peak and is warned about.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics.h"
#include "peaks/peaklist.h"
#include "status.h"

namespace pktally {

enum class InputFormat {
  automatic,   // each dialect's sniff asked in turn; plain when none claims the text
  plain,       // the blank-separated format of peaks/peakfile.h
  csv,         // comma, tab or semicolon separated, columns chosen by header name
  interspec,   // the two-header peak export: no energy uncertainty
  text_table,  // blank-aligned columns under a heading line that names them
  hdtv,        // HDTV's XML fit file
};

// "auto" or the name of a dialect ("plain", "csv", ...); nothing for any other
// text.
std::optional<InputFormat> parse_input_format(std::string_view text);

// The name of a format as parse_input_format takes it.
std::string_view input_format_name(InputFormat format);

// Header names chosen by the user for the columns of a table; an empty name
// leaves that column to the default names.
struct ColumnChoice {
  std::string energy;
  std::string energy_unc;
  std::string area;
  std::string area_unc;
  std::string use;
  std::string fwhm;
};

// Parses "energy=NAME,energy-unc=NAME,area=NAME,area-unc=NAME,use=NAME,fwhm=NAME" (any
// of the items, in any order, each at most once; names trimmed of blanks and
// not empty) into choice. Returns false with a message in *error (when error
// is not null) for a bad text, leaving choice unchanged.
bool parse_column_choice(std::string_view text, ColumnChoice& choice, std::string* error);

// What became of reading one file, with what was learnt on the way.
struct TableResult {
  // ok; cannot_open or cannot_read (nothing printed, the list untouched)
  // with the system's error number; invalid when the header does not give
  // the columns needed, the reason printed among the file's warnings and no
  // peak read. The file is named as the user typed it.
  Status status;
  // The format the file was read in (what automatic chose); plain for
  // cannot_open and cannot_read.
  InputFormat format = InputFormat::plain;
  // Which dialect and columns were used, as one clause: "a two-header peak
  // export: energy 'Centroid', area 'Net_Area', ...; no energy uncertainty".
  // Empty for a plain list, whose columns are fixed.
  std::string used;
  // A table without an energy uncertainty column, which has been warned
  // about.
  bool no_energy_unc_column = false;
};

// A result of the kind and format given, with the reason (invalid) or the
// system's error number (cannot_open, cannot_read); a dialect leaves the
// file to the reading that knows its name.
inline TableResult table_result(Status::Kind kind, InputFormat format, std::string reason = {}, int error = 0,
                                std::string file = {}) {
  TableResult r;
  if (kind != Status::Kind::ok) r.status = Status::failure(kind, std::move(file), error, std::move(reason));
  r.format = format;
  return r;
}

// Reads the peaks of a whole file's text into list (adding to what it holds),
// its warnings to sink naming file. A reference list's use column is read
// (or, without one, every peak above the threshold energy is in use); a
// measured list's peaks all get use 0. The result's status is ok or invalid.
TableResult read_peak_text(std::string_view text, PeakList& list, Side side, InputFormat format,
                           const ColumnChoice& columns, const Diagnostics& sink, std::string_view file);

// Opens the file at path (as typed, else upper-cased: open_peak_file) and
// reads it as read_peak_text reads a text, in pieces, with the file named by
// path in every diagnostic; cannot_open or cannot_read when the system
// refuses.
TableResult read_peak_table(const std::string& path, PeakList& list, Side side, InputFormat format,
                            const ColumnChoice& columns, const Diagnostics& sink);

// What automatic makes of a text: the first dialect whose sniff claims it,
// plain when none does.
InputFormat sniff_format(std::string_view text);

// Implementation details follow, open for the tests.

// The columns of a table, 0-based; -1 for one the table does not have.
struct TableColumns {
  int energy = -1;
  int energy_unc = -1;
  int area = -1;
  int area_unc = -1;
  int use = -1;
  int fwhm = -1;  // optional: a table without one gives every peak FWHM 0
  // The uncertainty column gives percent of the value ("%Err", "unc %").
  bool energy_unc_percent = false;
  bool area_unc_percent = false;
};

// Picks the columns of a table from its header fields: a column chosen by
// name in choice is the one whose header equals that name (case-insensitive,
// trimmed); the others are found by the default names. The use column is
// looked for only for a reference list. Returns false with the reason in
// *error when a needed column (energy, area, area uncertainty) is missing, or
// two columns could be the same one. first_row, when given, is the first row
// of data: an area written as value(uncertainty) there ("14400(120)") stands
// in for a missing area uncertainty column.
bool resolve_columns(const std::vector<std::string>& header, const ColumnChoice& choice, Side side,
                     TableColumns& columns, std::string* error, const std::vector<std::string>* first_row = nullptr);

// A number written in value(uncertainty) notation, as nuclear data tables
// give them: "9.075(11)" is 9.075 with 0.011, "14400(120)" 14400 with 120;
// an uncertainty with a decimal point ("9.075(0.011)") is the uncertainty
// itself. Gives the two texts as decimals ("9.075", "0.011"); false for a
// field in any other form.
bool split_value_uncertainty(std::string_view field, std::string& value, std::string& uncertainty);

// The delimiter of a header line: a tab if it holds one outside double
// quotes, else whichever of semicolon and comma it holds more often there
// (comma on a tie); '\0' when it holds none of them.
char detect_delimiter(std::string_view line);

}  // namespace pktally
