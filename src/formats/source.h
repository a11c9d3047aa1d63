// SPDX-License-Identifier: MIT
// The dialects peak lists come in, as sources behind one table. Each dialect
// is one file under formats/ that gives a sniff (does this text look like
// me?) and a read (the text into peaks, with its own warnings); the table
// below names them for --input-format, its help text and automatic
// detection, which asks each sniff in the table's order and falls back on
// the plain format. Adding a dialect is one file and one row.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "formats/peaktable.h"
#include "formats/text_pieces.h"

namespace pktally {

// What a read needs besides the text and the list.
struct SourceContext {
  Side side = Side::measured;
  const ColumnChoice& columns;
  const Diagnostics& sink;  // where the warnings go
  std::string_view file;    // the file they name, as the user typed it
  // The pieces the rest of a file is read in (the tests cut texts at every
  // place with smaller ones).
  std::size_t piece_bytes = kPieceBytes;
};

struct Dialect {
  InputFormat format;
  std::string_view name;         // as --input-format takes it
  std::string_view description;  // as "read as ..." says it: "a two-header peak export"
  // Whether automatic detection takes a text (from its first bytes, a byte
  // order mark and anything after a Ctrl-Z already cut off) as this dialect.
  bool (*sniff)(std::string_view text);
  // Reads a file as it comes: the head already read (all of the text when
  // rest is null), then the rest of the file, in pieces. Gives cannot_read,
  // with the system's error number, when the file fails part way; the list
  // then holds what was read before, and the warnings about the whole file
  // are not given.
  TableResult (*read)(std::string_view head, std::FILE* rest, PeakList& list, const SourceContext& context);
};

// The largest HDTV fit file read, in bytes: its XML is parsed whole, and a
// fit file of tens of peaks takes tens of kilobytes.
inline constexpr std::size_t kLargestFitFile = std::size_t{16} << 20;

// How much of the start of a text automatic detection looks at: at least
// 4 KB and the first 32 lines that hold more than blanks (more than any sniff
// needs to find a header under its titles), at most 1 MB. Nothing while text,
// not yet the whole file (whole false), may end before the head does.
std::optional<std::size_t> head_length(std::string_view text, bool whole);

// The dialect a text is read as: format itself, or for automatic the one
// whose sniff claims the head.
InputFormat chosen_format(std::string_view head, InputFormat format, const ColumnChoice& columns);

// Every dialect, in the order automatic detection asks them; plain is last
// and takes any text.
std::span<const Dialect> dialects();

// The row of a format (not automatic).
const Dialect& dialect_of(InputFormat format);

// Each dialect's row, defined in its own file.
const Dialect& hdtv_dialect();
const Dialect& two_header_dialect();
const Dialect& csv_dialect();
const Dialect& text_table_dialect();
const Dialect& plain_dialect();

}  // namespace pktally
