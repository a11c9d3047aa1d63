// SPDX-License-Identifier: MIT
// Splitting delimited text (CSV, TSV, semicolon-separated) into records of
// fields, by the quoting rules of RFC 4180:
//  - fields are separated by one delimiter character, records by a line end
//    (line feed, carriage return and line feed, or a carriage return alone);
//  - a field that begins with a double quote is quoted: it runs to the next
//    lone double quote, and holds delimiters and line ends as text; two
//    double quotes in a row inside it stand for one;
//  - blanks before the opening quote are dropped, and text between the
//    closing quote and the next delimiter is kept after the quoted text (so
//    `"1.5" ` reads as `1.5 ` and `"1"x` as `1x`); a double quote inside an
//    unquoted field is an ordinary character.
// Fields are handed out as written, blanks included; nothing here trims or
// interprets them.
//
// Written here rather than taken from Debian's header-only libfccp-dev: that
// library fixes the delimiter at compile time, matches header names only
// exactly, refuses a header with a repeated name (InterSpec's two Net_Area
// columns), splits lines before it looks at quotes (so a quoted line end
// breaks the record), reports through exceptions in words of its own, and
// sets up a 48 MB buffer for every file (and a reading thread, unless built
// with CSV_IO_NO_THREAD).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "formats/text_pieces.h"

namespace pktally {

// One record: its fields, and the 1-based line of the text it begins on.
struct CsvRecord {
  std::vector<std::string> fields;
  long long line = 0;
  // A quoted field was still open at the end of the text: it holds the rest
  // of the text, and the record should not be trusted.
  bool unterminated = false;
};

// Hands out the records of a text one by one. The text must outlive the
// splitter.
class CsvSplitter {
 public:
  CsvSplitter(std::string_view text, char delimiter);
  // The same, beginning at byte start, which is the first byte of line
  // first_line of the text.
  CsvSplitter(std::string_view text, char delimiter, std::size_t start, long long first_line);
  // Over a text that comes in pieces, from what pieces holds, which begins
  // line first_line; a record may run over any number of pieces. A splitter
  // over pieces is not copied.
  CsvSplitter(TextPieces& pieces, char delimiter, long long first_line);

  // Reads the next record into record (replacing what it held). Returns false
  // at the end of the text, when no record is left. A text that ends in a
  // line end has no empty record after it; an empty line is a record of one
  // empty field.
  bool next(CsvRecord& record);

  // The line the next record begins on.
  [[nodiscard]] long long line() const { return line_; }

 private:
  // Whether a byte is left at pos_, taking the next piece when this one is
  // done.
  bool more();

  std::string_view text_;  // the text, or the piece being read
  char delimiter_;
  std::size_t pos_ = 0;
  long long line_ = 1;
  TextPieces* pieces_ = nullptr;
};

// The fields joined into one record line (without a line end), each quoted
// when it holds the delimiter, a double quote, a line end or leading blanks.
std::string csv_join(const std::vector<std::string>& fields, char delimiter);

// A field without the white space around it (blank, tab, line feed,
// vertical tab, form feed, carriage return).
std::string_view trim_field(std::string_view field);

// Letters A to Z as a to z, whatever the locale: how header names, column
// choices and labels are compared.
std::string fold_case(std::string_view text);

}  // namespace pktally
