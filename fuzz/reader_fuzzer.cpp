// SPDX-License-Identifier: MIT
// Fuzzes the peak file reader: the input is the text of a peak list file.
//
// The text is read in both modes (reference and measured), once handed over
// whole and once in pieces of varied sizes. Each reading must give a valid
// list, and exactly the peaks and warnings that a plain model of the file
// format predicts. The model is written here from the format's rules on its
// own, and converts numbers with strtof rather than the reader's routine:
//  - a Ctrl-Z ends the text; lines end in a line feed, the last one may not;
//  - a UTF-8 byte order mark at the start of the first line is skipped;
//  - a line whose first non-blank text is no decimal number adds nothing;
//  - up to four numbers are read; one beyond the float range warns, as does
//    a line with fewer than four;
//  - the use flag is 1 only in the reference mode, for a first non-blank
//    character '1' after the four numbers and an energy above 100 keV;
//  - a peak within 0.01 keV of one accepted earlier is dropped with a warning;
//  - a line of four numbers of which two follow without a blank warns;
//  - a line with no number first, not a comment (#, ;, ! or %), that holds
//    four numbers after its leading text (parted by blanks, commas,
//    semicolons or quotes) warns; commas or semicolons anywhere in a line
//    that warns of fewer numbers, or of text in front, add a hint;
//  - of each kind of line warning only the first ten lines are shown, and a
//    count of the rest closes the file;
//  - then: no peak read at all; NUL bytes; a reference file with no peak in
//    use;
//  - in a message, every byte of a control character, a C1 or bidirectional
//    control, or of no well-formed UTF-8 sequence shows as \xHH.
// Signs of misread columns (peaks/plausibility.h) come between the line
// warnings and the counts; they are taken out of the reading's warnings and
// must be the findings of the checks over the model's peaks in file order,
// with or without the claim of a peak number heading.
// An input that holds a '~' is read once more stretched: each '~' (the first
// hundred) replaced by 62 more of the byte before it, so that "1~" is a
// number of 63 digits and "x~" a word of 63 letters, one short of where the
// reader's line image cuts numbers and runs of text. What lies at the cut and
// beyond it is then a mutation or two away instead of a long climb byte by
// byte.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "peaks/peakfile.h"
#include "peaks/plausibility.h"
#include "support.h"

namespace {

using pktally::PeakRec;
using pktally::fuzz::require;

constexpr std::string_view kName = "R.TXT";

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Length of the decimal number at the start of text, 0 if there is none:
// sign, digits, point, digits (one digit at least), and an exponent only
// when digits follow its letter and sign.
std::size_t number_length(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t before = i;
  while (i < text.size() && digit(text[i])) ++i;
  bool any = i > before;
  if (i < text.size() && text[i] == '.') {
    const std::size_t point = ++i;
    while (i < text.size() && digit(text[i])) ++i;
    any = any || i > point;
  }
  if (!any) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && digit(text[j])) {
      while (j < text.size() && digit(text[j])) ++j;
      i = j;
    }
  }
  return i;
}

struct Expected {
  std::vector<PeakRec> peaks;  // ascending energy
  std::vector<PeakRec> in_file_order;
  std::string warnings;
  std::vector<std::pair<std::string, long>> kinds;  // lines per kind, in order of first appearance
};

// A message as a terminal gets it: the code points of the text decoded one
// by one, and those that could change what the terminal shows, or bytes that
// are no UTF-8, written as \xHH byte by byte.
std::string on_terminal(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = lead < 0x80                   ? 1
                    : lead >= 0xC0 && lead < 0xE0 ? 2
                    : lead >= 0xE0 && lead < 0xF0 ? 3
                    : lead >= 0xF0 && lead < 0xF8 ? 4
                                                  : 0;
    unsigned point = n == 1 ? lead : n == 2 ? lead & 0x1FU : n == 3 ? lead & 0x0FU : lead & 0x07U;
    bool ok = n > 0 && i + n <= text.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      ok = (next & 0xC0U) == 0x80U;
      point = point << 6U | (next & 0x3FU);
    }
    const unsigned least = n == 2 ? 0x80 : n == 3 ? 0x800 : n == 4 ? 0x10000 : 0;
    ok = ok && point >= least && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
    if (!ok) n = 1;
    const bool shown_as_code = !ok || point < 0x20 || point == 0x7F || (point >= 0x80 && point <= 0x9F) ||
                               point == 0x61C || point == 0x200E || point == 0x200F ||
                               (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
    for (std::size_t k = 0; k < n; ++k) {
      if (shown_as_code) {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(text[i + k]));
        out += code;
      } else {
        out += text[i + k];
      }
    }
    i += n;
  }
  return out;
}

void expect_warning(Expected& expected, const std::string& kind, long line, const std::string& message) {
  auto it = std::find_if(expected.kinds.begin(), expected.kinds.end(), [&](const auto& k) { return k.first == kind; });
  if (it == expected.kinds.end()) it = expected.kinds.insert(expected.kinds.end(), {kind, 0});
  if (++it->second > 10) return;
  expected.warnings +=
      "pktally: " + std::string(kName) + ":" + std::to_string(line) + ": " + on_terminal(message) + "\n";
}

void expect_file_warning(Expected& expected, const std::string& message) {
  expected.warnings += "pktally: " + std::string(kName) + ": " + message + "\n";
}

// Line text in a message: 24 bytes at most, control bytes as '?'.
std::string quoted(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 24)) {
    out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  }
  return text.size() > 24 ? out + "..." : out;
}

const std::string kCommaHint = "fields are separated by blanks, not by commas or semicolons";

Expected model(std::string_view text, bool is_reference) {
  Expected expected;
  const std::size_t stop = text.find('\x1A');
  if (stop != std::string_view::npos) text = text.substr(0, stop);

  std::map<float, PeakRec> accepted;
  long line_no = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A line ends in a line feed, a carriage return, or both in that order.
    const std::size_t end = text.find_first_of("\r\n", pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    ++line_no;
    if (line_no == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);

    const bool commas = line.find_first_of(",;") != std::string_view::npos;
    float value[4] = {};
    std::size_t start[4] = {};
    int numbers = 0;
    bool huge = false;
    int joined = 0;  // the number that follows the one before without a blank
    std::size_t i = 0;
    while (numbers < 4) {
      const std::size_t before = i;
      while (i < line.size() && blank(line[i])) ++i;
      const std::size_t n = number_length(line.substr(i));
      if (n == 0) break;
      if (numbers > 0 && i == before && joined == 0) joined = numbers;
      const std::string token(line.substr(i, n));
      value[numbers] = std::strtof(token.c_str(), nullptr);
      if (std::isinf(value[numbers])) huge = true;
      start[numbers] = i;
      i += n;
      ++numbers;
    }
    if (numbers == 0) {
      std::size_t first = 0;
      while (first < line.size() && blank(line[first])) ++first;
      if (first == line.size() || std::string_view("#;!%").find(line[first]) != std::string_view::npos) continue;
      std::size_t j = first;
      while (j < line.size() && number_length(line.substr(j)) == 0) ++j;
      int after = 0;
      while (j < line.size()) {
        const std::size_t n = number_length(line.substr(j));
        if (n == 0) break;
        ++after;
        j += n;
        while (j < line.size() && (blank(line[j]) || std::string_view(",;\"'").find(line[j]) != std::string_view::npos))
          ++j;
      }
      if (after >= 4) {
        std::size_t word = first;
        while (word < line.size() && !blank(line[word])) ++word;
        expect_warning(expected, "text", line_no,
                       "no peak read: the line begins with '" + quoted(line.substr(first, word - first)) +
                           "', not with the energy" + (commas ? "; " + kCommaHint : ""));
      }
      continue;
    }
    if (huge) {
      expect_warning(expected, "range", line_no, "number beyond the single-precision range; no peak read");
      continue;
    }
    if (numbers < 4) {
      if (commas) {
        expect_warning(expected, "commas", line_no, "fewer than four numbers; no peak read: " + kCommaHint);
      } else {
        expect_warning(expected, "fewer", line_no, "fewer than four numbers; no peak read");
      }
      continue;
    }
    if (joined > 0) {
      const std::size_t a = start[joined - 1];
      const std::size_t b = start[joined];
      const std::size_t b_end = b + number_length(line.substr(b));
      std::size_t word = a;
      while (word > 0 && !blank(line[word - 1])) --word;
      std::size_t word_end = b_end;
      while (word_end < line.size() && !blank(line[word_end])) ++word_end;
      // Appended piece by piece: MinGW's GCC 12 sees a false overlap in the
      // chain of operator+ here (-Wrestrict) and stops the Windows build.
      std::string message = "'";
      message += quoted(line.substr(word, word_end - word));
      message += "' read as two numbers, ";
      message += quoted(line.substr(a, b - a));
      message += " and ";
      message += quoted(line.substr(b, b_end - b));
      expect_warning(expected, "joined", line_no, message);
    }
    PeakRec p;
    p.E = value[0];
    p.dE = value[1];
    p.A = value[2];
    p.dA = value[3];
    p.use = 0;
    if (is_reference) {
      while (i < line.size() && blank(line[i])) ++i;
      p.use = i < line.size() && line[i] == '1' && static_cast<double>(p.E) > 100.0 ? 1 : 0;
    }
    // The accepted peaks lie more than 0.01 keV apart, so only the nearest
    // one on either side can be that close.
    bool close = false;
    const auto above = accepted.lower_bound(p.E);
    if (above != accepted.end()) close = std::fabs(static_cast<double>(above->first) - p.E) <= 0.01;
    if (above != accepted.begin())
      close = close || std::fabs(static_cast<double>(std::prev(above)->first) - p.E) <= 0.01;
    if (close) {
      expect_warning(expected, "same", line_no,
                     "peak within 0.01 keV of a peak read earlier; dropped with its area: rows this close are one peak "
                     "(one fit given to two nuclides, say), whose areas the analysis should sum into one row");
      continue;
    }
    accepted.emplace(p.E, p);
    p.line = static_cast<std::uint32_t>(line_no);
    expected.in_file_order.push_back(p);
  }
  const std::map<std::string, std::string> kind_names = {
      {"fewer", "fewer than four numbers"},
      {"commas", "fewer than four numbers and commas or semicolons"},
      {"range", "a number beyond the single-precision range"},
      {"same", "a peak within 0.01 keV of a peak read earlier"},
      {"text", "text in front of the numbers"},
      {"joined", "numbers written without a blank between them"},
  };
  for (const auto& [kind, lines] : expected.kinds) {
    if (lines <= 10) continue;
    expect_file_warning(expected, std::to_string(lines - 10) +
                                      (lines == 11 ? " more line with " : " more lines with ") + kind_names.at(kind) +
                                      ", not shown");
  }
  bool in_use = false;
  for (const auto& entry : accepted) {
    expected.peaks.push_back(entry.second);
    in_use = in_use || entry.second.use != 0;
  }
  if (accepted.empty()) expect_file_warning(expected, "no peak read");
  if (text.find('\0') != std::string_view::npos) {
    expect_file_warning(expected,
                        "the file holds NUL bytes: it is most likely UTF-16 text (a spreadsheet's \"Unicode text\"); "
                        "save it as plain text (ASCII or UTF-8)");
  }
  if (is_reference && !accepted.empty() && !in_use) {
    expect_file_warning(expected,
                        "no reference peak is in use (use field 1 and an energy above 100 keV); the reference file "
                        "comes first: are the two files given the wrong way round?");
  }
  return expected;
}

// What one reading gave.
struct Reading {
  std::vector<PeakRec> peaks;
  std::string warnings;
};

// Reads the text through one PeakReader: whole when dice is null, else in
// pieces of the sizes the dice choose (empty pieces among them).
Reading read(std::string_view text, bool is_reference, pktally::fuzz::Dice* dice) {
  pktally::PeakList list;
  pktally::support::Capture warnings;
  pktally::PeakReader reader(list, is_reference ? pktally::Side::reference : pktally::Side::measured, kName,
                             pktally::Diagnostics("pktally", warnings.file()));
  const bool has_end = text.find('\x1A') != std::string_view::npos;
  if (dice == nullptr) {
    require(reader.feed(text) == !has_end, "feed: result differs from whether the text holds a Ctrl-Z");
  } else {
    constexpr std::size_t kSizes[] = {0, 1, 2, 3, 7, 64, 77, 78, 79, 4096};
    bool ended = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t n = kSizes[dice->below(std::size(kSizes))];
      if (dice->below(2) == 0) n = dice->below(n + 1);
      n = std::min(n, text.size() - pos);
      const std::string_view piece = text.substr(pos, n);
      ended = ended || piece.find('\x1A') != std::string_view::npos;
      require(reader.feed(piece) == !ended, "feed: result differs from whether a Ctrl-Z has been fed");
      pos += n;
    }
  }
  reader.finish();
  reader.finish();
  Reading reading{pktally::fuzz::checked_elements(list), warnings.text()};

  // The text is over: a further line is not read.
  require(!reader.feed("1000 0.1 500 20 1\n"), "feed: accepted text after finish");
  require(static_cast<std::size_t>(list.count()) == reading.peaks.size(), "feed: added a peak after finish");
  return reading;
}

// The text with each '~', the first hundred, replaced by 62 more of the byte
// before it (of '0' at the start).
std::string stretched(std::string_view text) {
  constexpr int kStretches = 100;
  constexpr std::size_t kRun = 62;
  std::string out;
  int done = 0;
  for (const char c : text) {
    if (c == '~' && done < kStretches) {
      out.append(kRun, out.empty() ? '0' : out.back());
      ++done;
    } else {
      out += c;
    }
  }
  return out;
}

// Takes the signs of misread columns out of a reading's warnings and
// requires them to be what the checks find in the model's peaks.
void check_signs(Reading& reading, const Expected& expected) {
  std::string rest;
  std::vector<std::string> signs;
  std::size_t pos = 0;
  while (pos < reading.warnings.size()) {
    const std::size_t end = reading.warnings.find('\n', pos);
    require(end != std::string::npos, "reader: warnings do not end in a line feed");
    const std::string line = reading.warnings.substr(pos, end + 1 - pos);
    if (line.find("the columns look misread") != std::string::npos) {
      signs.push_back(line);
    } else {
      rest += line;
    }
    pos = end + 1;
  }
  reading.warnings = rest;
  bool matched = false;
  for (const bool numbered : {false, true}) {
    const auto found = pktally::check_plausibility(expected.in_file_order, numbered);
    bool same = found.size() == signs.size();
    for (std::size_t i = 0; same && i < found.size(); ++i) {
      same = signs[i].starts_with("pktally: " + std::string(kName) + ":" + std::to_string(found[i].line) + ": " +
                                  found[i].text + "; ");
    }
    matched = matched || same;
  }
  require(matched, "reader: signs of misread columns differ from the checks over the model's peaks");
}

void check_text(std::string_view text) {
  pktally::fuzz::Dice dice(text);
  for (const bool is_reference : {true, false}) {
    const Expected expected = model(text, is_reference);
    Reading whole = read(text, is_reference, nullptr);
    check_signs(whole, expected);
    require(pktally::support::same_peaks(whole.peaks, expected.peaks), "reader: peaks differ from the model");
    require(whole.warnings == expected.warnings, "reader: warnings differ from the model");
    Reading pieces = read(text, is_reference, &dice);
    check_signs(pieces, expected);
    require(pktally::support::same_peaks(pieces.peaks, expected.peaks),
            "reader in pieces: peaks differ from the model");
    require(pieces.warnings == expected.warnings, "reader in pieces: warnings differ from the model");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_text(text);
  if (text.find('~') != std::string_view::npos) check_text(stretched(text));
  return 0;
}
