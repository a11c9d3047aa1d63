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
//  - automatic detection reads the text as the dialect it names would.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/peaktable.h"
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
  std::string printed;
};

Reading read(std::string_view text, InputFormat format, pktally::Side side) {
  pktally::PeakList list;
  pktally::support::Capture warnings;
  Reading r;
  r.result = pktally::read_peak_text(text, list, side, format, {},
                                     pktally::Diagnostics(kProgram, warnings.file()), kFile);
  r.peaks = pktally::fuzz::checked_elements(list);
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
      require(!r.result.status.reason.empty() && r.printed.ends_with(": " + r.result.status.reason + "\n"),
              "dialect: a refusal without its reason printed last");
      break;
    case pktally::Status::Kind::cannot_open:
    case pktally::Status::Kind::cannot_read:
    case pktally::Status::Kind::cannot_write:
      require(false, "dialect: a text cannot fail to open");
  }
  (void)format;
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
  }
  return 0;
}
