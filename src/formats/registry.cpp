// SPDX-License-Identifier: MIT
// The table of dialects, and the reading of a file by format or by the
// first dialect that claims it.
#include <algorithm>
#include <array>
#include <cerrno>

#include "formats/source.h"
#include "formats/table_reader.h"
#include "formats/text_pieces.h"
#include "peaks/peakfile.h"

namespace pktally {

// The rows are copied once, on the first call, into a static array, so the span and the references
// dialect_of takes from it stay valid for the rest of the run.
std::span<const Dialect> dialects() {
  // In the order automatic detection asks them: the most particular first
  // (an XML root; a two-header export is also a table), plain last.
  static const std::array<Dialect, 5> rows = {hdtv_dialect(), two_header_dialect(), csv_dialect(), text_table_dialect(),
                                              plain_dialect()};
  return rows;
}

// Automatic has no row of its own, so it ends at the plain one; callers settle it through
// chosen_format first.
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
  // The sniffs expect a text without its byte order mark or anything from a Ctrl-Z on, so both go
  // before the first one is asked.
  text = table_text(text);
  for (const Dialect& d : dialects()) {
    if (d.sniff(text)) return d.format;
  }
  return InputFormat::plain;
}

namespace {

constexpr std::size_t kHeadBytes = 4096;
constexpr int kHeadLines = 32;
constexpr std::size_t kLongestHead = std::size_t{1} << 20;

bool blank_byte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// An empty result asks the caller for more text, and it comes only with whole false. With 32
// filled lines of 200 bytes the head is 6400 bytes; with lines of 20 bytes they end at 640 and the
// 4096 minimum holds.
std::optional<std::size_t> head_length(std::string_view text, bool whole) {
  int filled = 0;
  std::size_t pos = 0;
  while (filled < kHeadLines && pos < text.size() && pos < kLongestHead) {
    const std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      // A line still open: it ends with the text, or later.
      pos = text.size();
      if (!whole && pos < kLongestHead) return std::nullopt;
      break;
    }
    bool blank = true;
    for (std::size_t i = pos; i < end && blank; ++i) blank = blank_byte(text[i]);
    if (!blank) ++filled;
    // Stepping one byte past a CR leaves its LF to be found as an empty line, which is blank and
    // so not counted.
    pos = end + 1;
  }
  if (filled < kHeadLines && pos < kLongestHead && !whole) return std::nullopt;
  const std::size_t head = std::min(std::max(pos, kHeadBytes), kLongestHead);
  // pos never passes the end of the text, so only the 4096 minimum can ask for more than there is.
  if (head > text.size()) {
    if (!whole) return std::nullopt;
    return text.size();
  }
  return head;
}

InputFormat chosen_format(std::string_view head, InputFormat format, const ColumnChoice& columns) {
  if (format != InputFormat::automatic) return format;
  format = sniff_format(head);
  // Columns chosen by name make a two-header-like table an ordinary one.
  if (format == InputFormat::interspec && names_other_than_use(columns)) format = InputFormat::csv;
  return format;
}

TableResult read_peak_text(std::string_view text, PeakList& list, Side side, InputFormat format,
                           const ColumnChoice& columns, const Diagnostics& sink, std::string_view file) {
  // Dereferencing is sound because whole is true. Detection sees only the head, as it does for a
  // file, while the read gets all of the text.
  format = chosen_format(text.substr(0, *head_length(text, true)), format, columns);
  TableResult result = dialect_of(format).read(text, nullptr, list, SourceContext{side, columns, sink, file});
  if (!result.status.ok()) result.status.file = std::string(file);
  return result;
}

TableResult read_peak_table(const std::string& path, PeakList& list, Side side, InputFormat format,
                            const ColumnChoice& columns, const Diagnostics& sink) {
  int error = 0;
  const InputFile file = open_peak_file(file_name_as_typed(path), error);
  if (!file) return table_result(Status::Kind::cannot_open, InputFormat::plain, {}, error, path);
  // The head first, for detection; the dialect takes the rest as it comes.
  std::string text;
  int read_error = 0;
  std::array<char, kPieceBytes> buffer{};
  bool more = true;
  std::optional<std::size_t> head;
  // Each round measures the head again from the start of the text, until it is settled or the file
  // ends.
  while (more && !(head = head_length(text, false))) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    text.append(buffer.data(), got);
    // A short read means the end of the file or an error, and only ferror tells which; EIO stands
    // in when errno is 0, since a read_error of 0 means no failure.
    if (got < buffer.size()) {
      if (std::ferror(file.get()) != 0) read_error = errno != 0 ? errno : EIO;
      more = false;
    }
  }
  // Returning here, before any dialect runs, leaves the list as it was.
  if (read_error != 0) return table_result(Status::Kind::cannot_read, InputFormat::plain, {}, read_error, path);
  if (!head) head = head_length(text, true);
  format = chosen_format(std::string_view(text).substr(0, *head), format, columns);
  // The dialect gets all the text gathered, not just the head, because those bytes are already
  // consumed from the file; a null rest tells it nothing follows.
  TableResult result =
      dialect_of(format).read(text, more ? file.get() : nullptr, list, SourceContext{side, columns, sink, path});
  if (!result.status.ok()) result.status.file = path;
  return result;
}

}  // namespace pktally
