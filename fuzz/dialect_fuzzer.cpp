// SPDX-License-Identifier: MIT
// Fuzzes the dialects beyond the delimited tables: blank-aligned text tables
// under a heading, HDTV's XML fit files, and automatic detection over all of
// them. The input is any text.
//
// For each of text-table, hdtv and automatic, for a reference and a
// measured list:
//  - the list is valid, every peak's origin is that of its list, a measured
//    peak has use 0 and a reference peak use 1 only above 100 keV, every
//    peak's line is a line of the text;
//  - a refused file leaves the list empty and prints its reason last;
//  - every diagnostic is one line "fz: F.TXT:..." (file and line, or file);
//  - no peak is lost without a word: a file read with fewer peaks than its
//    candidate rows (for a text table the lines under the heading that begin
//    with a number, for a fit file the <peak> elements under <hdtv><fit>)
//    printed a warning;
//  - automatic detection reads the text as the dialect it names would;
//  - each table dialect (CSV, the two-header export, text tables) reads the
//    text the same when its head is cut at some byte and the rest comes
//    from a file in small pieces, both chosen from the text.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clean_text.h"
#include "formats/peaktable.h"
#include "formats/source.h"
#include "fuzz_support.h"
#include "peaks/decimal.h"
#include "support.h"

namespace {

using pktally::InputFormat;
using pktally::PeakRec;
using pktally::fuzz::require;

constexpr std::string_view kProgram = "fz";
constexpr std::string_view kFile = "F.TXT";

struct Reading {
  pktally::TableResult result;
  std::vector<PeakRec> peaks;
  std::vector<pktally::PeakList::Width> widths;
  std::string printed;
};

// Every field of every peak, and the widths noted beside them.
std::string peaks_text(const Reading& r) {
  std::string out;
  for (const PeakRec& p : r.peaks) {
    char line[200];
    std::snprintf(line, sizeof line, "%a %a %a %a %d %d %d %u\n", static_cast<double>(p.E), static_cast<double>(p.dE),
                  static_cast<double>(p.A), static_cast<double>(p.dA), p.use, static_cast<int>(p.origin),
                  static_cast<int>(p.no_area_uncertainty), p.line);
    out += line;
  }
  for (const pktally::PeakList::Width& w : r.widths) {
    char line[100];
    std::snprintf(line, sizeof line, "width %a %a\n", static_cast<double>(w.E), static_cast<double>(w.fwhm));
    out += line;
  }
  return out;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The text read as a file is: its first cut bytes already read, the rest
// from a file in pieces of piece bytes. Nothing where no temporary file can
// be made (Windows may refuse one).
std::optional<Reading> read_in_pieces(std::string_view text, InputFormat format, pktally::Side side, std::size_t cut,
                                      std::size_t piece) {
  Reading r;
  const std::unique_ptr<std::FILE, FileCloser> rest(std::tmpfile());
  if (!rest) return std::nullopt;
  const std::string_view tail = text.substr(cut);
  if (std::fwrite(tail.data(), 1, tail.size(), rest.get()) != tail.size()) return std::nullopt;
  std::rewind(rest.get());
  pktally::PeakList list;
  pktally::support::Capture warnings;
  r.result = pktally::dialect_of(format).read(
      text.substr(0, cut), rest.get(), list,
      pktally::SourceContext{side, pktally::ColumnChoice{}, pktally::Diagnostics(kProgram, warnings.file()), kFile,
                             piece});
  r.peaks = pktally::fuzz::checked_elements(list);
  r.widths = list.widths();
  r.printed = warnings.text();
  return r;
}

Reading read(std::string_view text, InputFormat format, pktally::Side side) {
  pktally::PeakList list;
  pktally::support::Capture warnings;
  Reading r;
  r.result =
      pktally::read_peak_text(text, list, side, format, {}, pktally::Diagnostics(kProgram, warnings.file()), kFile);
  r.peaks = pktally::fuzz::checked_elements(list);
  r.widths = list.widths();
  r.printed = warnings.text();
  return r;
}

// An upper bound of the rows a reader could take peaks from, up to a Ctrl-Z:
// lines that begin with a number (text tables), or "<peak" tags (fit files).
long long candidates(std::string_view text, InputFormat format) {
  long long n = 0;
  text = text.substr(0, text.find('\x1A'));  // a Ctrl-Z ends the text
  if (format == InputFormat::hdtv) {
    for (std::size_t at = text.find("<peak"); at != std::string_view::npos; at = text.find("<peak", at + 1)) ++n;
    return n;
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (pktally::decimal_prefix(line) > 0) ++n;
    pos = end + 1;
  }
  return n;
}

void check(std::string_view text, InputFormat format, pktally::Side side, const Reading& r) {
  const bool reference = side == pktally::Side::reference;
  long long lines = 1;
  for (const char c : text) lines += c == '\n' || c == '\r' ? 1 : 0;
  for (const PeakRec& p : r.peaks) {
    require(p.origin == (reference ? pktally::Origin::reference : pktally::Origin::measured),
            "dialect: a peak's origin is not its list's");
    require(p.line >= 1 && p.line <= lines, "dialect: a peak's line is not a line of the text");
    require(p.use == 0 || (reference && p.use == 1 && static_cast<double>(p.E) > 100.0),
            "dialect: a use flag that no row can give");
  }
  const std::string prefix = std::string(kProgram) + ": " + std::string(kFile) + ":";
  for (std::size_t pos = 0; pos < r.printed.size();) {
    const std::size_t end = r.printed.find('\n', pos);
    require(end != std::string::npos, "dialect: a diagnostic without a line end");
    require(r.printed.compare(pos, prefix.size(), prefix) == 0, "dialect: a diagnostic without program and file");
    pos = end + 1;
  }
  switch (r.result.status.kind) {
    case pktally::Status::Kind::ok:
      require(r.result.status.reason.empty(), "dialect: a reason without a refusal");
      if (r.result.format == InputFormat::text_table || r.result.format == InputFormat::hdtv) {
        const long long rows = candidates(text, r.result.format);
        require(static_cast<long long>(r.peaks.size()) >= rows || !r.printed.empty(),
                "dialect: rows that gave no peak, without a warning");
      }
      break;
    case pktally::Status::Kind::invalid:
      require(r.peaks.empty(), "dialect: a refused file gave peaks");
      // Printed as a terminal shows it: bytes that are no text escaped.
      require(!r.result.status.reason.empty() &&
                  r.printed.ends_with(": " + pktally::terminal_text(r.result.status.reason) + "\n"),
              "dialect: a refusal without its reason printed last");
      break;
    case pktally::Status::Kind::cannot_open:
    case pktally::Status::Kind::cannot_read:
    case pktally::Status::Kind::cannot_write:
      require(false, "dialect: a text cannot fail to open");
  }
  (void)format;
}

void check_pieces(std::string_view text, InputFormat format, pktally::Side side, const Reading& whole) {
  // The cut and the pieces from the text itself, so that a finding replays.
  std::size_t seed = text.size();
  for (const char c : text.substr(0, 16)) seed = seed * 31 + static_cast<unsigned char>(c);
  const std::size_t cut = text.empty() ? 0 : seed % (text.size() + 1);
  const std::size_t piece = 1 + (seed / 7) % 13;
  const std::optional<Reading> pieces = read_in_pieces(text, format, side, cut, piece);
  if (!pieces) return;
  const Reading& got = *pieces;
  require(got.result.status.kind == whole.result.status.kind &&
              got.result.status.reason == whole.result.status.reason && got.result.used == whole.result.used &&
              got.printed == whole.printed && peaks_text(got) == peaks_text(whole),
          "dialect: a text read in pieces reads differently from the whole text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const pktally::Side side : {pktally::Side::reference, pktally::Side::measured}) {
    for (const InputFormat format : {InputFormat::text_table, InputFormat::hdtv}) {
      check(text, format, side, read(text, format, side));
    }
    const Reading automatic = read(text, InputFormat::automatic, side);
    check(text, InputFormat::automatic, side, automatic);
    const Reading chosen = read(text, automatic.result.format, side);
    require(chosen.printed == automatic.printed && chosen.peaks.size() == automatic.peaks.size(),
            "dialect: automatic detection reads differently from the dialect it chose");
    for (const InputFormat format : {InputFormat::csv, InputFormat::interspec, InputFormat::text_table}) {
      check_pieces(text, format, side, format == automatic.result.format ? chosen : read(text, format, side));
    }
  }
  return 0;
}
