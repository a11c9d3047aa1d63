// SPDX-License-Identifier: MIT
// Reading peak list files: which lines become peaks, with which fields, and
// which are warned about.
#include "peaks/peakfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "peaks/decimal.h"
#include "test_util.h"

namespace pktally {
namespace {

using testing::Capture;
using testing::dump;

// One run of the reader: the bytes of a file, the side it is read for, and what must come out.
// read_text() feeds the text to a fresh list and Lines compares both results exactly, so a warning
// too many fails a case just as a missing one does.
struct ReadCase {
  const char* name;
  // Picks the Side given to the reader. A fifth field of 1 can put a peak in use on the reference
  // side; on the measured side it is ignored, so measured cases expect a use of 0 and no complaint
  // that no peak is in use.
  bool reference;
  std::string text;
  // Numbers appear as the stored float with up to nine significant digits, so an input of 0.1 is
  // expected as 0.100000001. Peaks stand in ascending energy, whatever their order in the text.
  std::string peaks;     // dump of the list: "E dE A dA use" per peak
  std::string warnings;  // standard error, exactly
};

// The program name and REF.TXT must stay the same as the ones read_text() passes to the reader,
// because the whole line is compared. The line number counts from 1.
std::string warning(int line, const char* message) {
  return "pktally: REF.TXT:" + std::to_string(line) + ": " + message + "\n";
}
// Expected where a line starts with a number but holds too few of them. "1332abc" counts: 1332 is
// read as its first number and the text after it supplies no more.
const char* const kFewer = "fewer than four numbers; no peak read";
// 1e39 lies above the largest float and costs the whole line, while 3.4028235e38 still fits and
// gives a peak. Numbers too small for a float are no error: 1e-50 is stored as 0.
const char* const kRange = "number beyond the single-precision range; no peak read";
const char* const kSame =
    "peak within 0.01 keV of a peak read earlier; dropped with its area: rows this close are one peak (one fit given "
    "to two nuclides, say), whose areas the analysis should sum into one row";
// Takes the place of kFewer when a comma or semicolon follows the numbers. In "662 0.1 900,5 30 1"
// the third number ends at the comma, which leaves three numbers and no peak.
const char* const kCommas =
    "fewer than four numbers; no peak read: fields are separated by blanks, not by commas or semicolons";
// Concerns the file as a whole, so it has no line number, and it follows the warnings about single
// lines. An empty file gets it too.
const std::string kNoPeak = "pktally: REF.TXT: no peak read\n";
// Needs a reference list that has peaks, none of them in use. The threshold is compared after
// rounding to float: 100.000001 becomes 100, which is not above 100, while 100.00001 becomes
// 100.000008 and passes.
const std::string kNoneInUse =
    "pktally: REF.TXT: no reference peak is in use (use field 1 and an energy above 100 keV); the reference file "
    "comes first: are the two files given the wrong way round?\n";
// Expected after kNoPeak, as an addition to it. The case that uses it builds its text with an
// explicit length of 16, since a std::string made from the bare literal would end at the NUL.
const std::string kNul =
    "pktally: REF.TXT: the file holds NUL bytes: it is most likely UTF-16 text (a spreadsheet's \"Unicode text\"); "
    "save it as plain text (ASCII or UTF-8)\n";
std::string text_first(int line, const std::string& word, bool commas = false) {
  return warning(line, ("no peak read: the line begins with '" + word + "', not with the energy" +
                        (commas ? "; fields are separated by blanks, not by commas or semicolons" : ""))
                           .c_str());
}
// This warning does not cost the line its peak. In "662 0.01.6 900 30 1" the fields become 662,
// 0.01, 0.6 and 900, so 30 moves into the use field, and its first character, 3, leaves the peak
// out of use.
std::string joined(int line, const std::string& word, const std::string& a, const std::string& b) {
  return warning(line, ("'" + word + "' read as two numbers, " + a + " and " + b).c_str());
}
// A number of 300 digits, longer than any line image keeps as written.
const std::string kZeros(300, '0');

const std::vector<ReadCase> kReadCases = {
    {"empty file", true, "", "", kNoPeak},
    {"use field 1 above the threshold", true, "662 0.1 900 30 1\n", "662 0.100000001 900 30 1\n", ""},
    {"use field 0", true, "662 0.1 900 30 0\n", "662 0.100000001 900 30 0\n", kNoneInUse},
    {"below the threshold energy", true, "99.5 0.1 900 30 1\n", "99.5 0.100000001 900 30 0\n", kNoneInUse},
    {"100.000001 is stored as 100, not above it", true, "100.000001 0.1 900 30 1\n", "100 0.100000001 900 30 0\n",
     kNoneInUse},
    {"100.00001 is stored above 100", true, "100.00001 0.1 900 30 1\n", "100.000008 0.100000001 900 30 1\n", ""},
    {"use field: only its first character counts", true,
     "200 0 1 1 1.0\n300 0 1 1 10\n400 0 1 1 2\n500 0 1 1 -1\n600 0 1 1 1x\n",
     "200 0 1 1 1\n300 0 1 1 1\n400 0 1 1 0\n500 0 1 1 0\n600 0 1 1 1\n", ""},
    {"four numbers and no use field are not in use, whatever the line before", true, "200 0 1 1 1\n300 0 1 1\n",
     "200 0 1 1 1\n300 0 1 1 0\n", ""},
    {"a measured line ignores everything after its fourth number", false, "662 0.1 900 30 1 junk 1e99\n",
     "662 0.100000001 900 30 0\n", ""},
    {"blank lines, headings and comments add nothing, silently", true,
     "Energy dE Area dArea use\n\n   \t\n# comment\n662 0.1 900 30 1\n*** end\n", "662 0.100000001 900 30 1\n", ""},
    {"signs, leading points and exponents", true, "+1.5e2 .5 -3 2E+1 1\n", "150 0.5 -3 20 1\n", ""},
    {"text starting with digits is an incomplete line", true, "662 0.1 900 30 1\n1332abc\n",
     "662 0.100000001 900 30 1\n", warning(2, kFewer)},
    {"two numbers after a complete line add no peak", true, "662 0.1 900 30 1\n1173.2 0.1\n",
     "662 0.100000001 900 30 1\n", warning(2, kFewer)},
    {"an incomplete first line", true, "662 0.1\n700 0.1 5 1 1\n", "700 0.100000001 5 1 1\n", warning(1, kFewer)},
    {"a decimal comma ends the number", true, "662 0.1 900,5 30 1\n", "", warning(1, kCommas) + kNoPeak},
    {"no infinities, NaNs or hexadecimal", true, "inf 1 1 1 1\nnan 1 1 1 1\n0x10 1 1 1 1\n", "",
     text_first(1, "inf") + text_first(2, "nan") + warning(3, kFewer) + kNoPeak},
    {"an exponent marker without digits is text", true, "662e 0.1 900 30 1\n", "", warning(1, kFewer) + kNoPeak},
    {"a number beyond single precision", true, "1e39 0.1 900 30 1\n3.4028235e38 0 1 1 1\n", "3.40282347e+38 0 1 1 1\n",
     warning(1, kRange)},
    {"tiny numbers round to subnormals or zero", true, "200 1e-45 -0 1e-50 1\n", "200 1.40129846e-45 -0 0 1\n", ""},
    {"200.00 and 200.01 are one peak, the first", true, "200.00 0 1 1 1\n200.01 0 2 2 1\n", "200 0 1 1 1\n",
     warning(2, kSame)},
    {"100.00 and 100.01 are two peaks", false, "100.00 0 1 1\n100.01 0 2 2\n", "100 0 1 1 0\n100.010002 0 2 2 0\n", ""},
    {"any order; the list sorts", false, "300 0 1 1\n100 0 1 1\n200 0 1 1\n", "100 0 1 1 0\n200 0 1 1 0\n300 0 1 1 0\n",
     ""},
    {"a long line is one line", true, std::string(200, ' ') + "662" + std::string(100, ' ') + "0.1 900 30 1\n",
     "662 0.100000001 900 30 1\n", ""},
    {"carriage return and line feed", true, "662 0.1 900 30 1\r\n700 0.1 5 1 1\r\n",
     "662 0.100000001 900 30 1\n700 0.100000001 5 1 1\n", ""},
    {"a lone carriage return ends a line", true, "662 0.1 900 30 1\r700 0.1 5 1 1\r\r\n800 0 1 1 1",
     "662 0.100000001 900 30 1\n700 0.100000001 5 1 1\n800 0 1 1 1\n", ""},
    {"a carriage return is counted as a line end in warnings", true, "662 0.1 900 30 1\r\r700 0.1\n",
     "662 0.100000001 900 30 1\n", warning(3, kFewer)},
    {"no final line feed", true, "662 0.1 900 30 1", "662 0.100000001 900 30 1\n", ""},
    {"Ctrl-Z ends the text, mid-line too", true,
     "662 0.1 900 30 1\n700 0.1 5 1 1\x1a"
     "800 0 1 1 1\n",
     "662 0.100000001 900 30 1\n700 0.100000001 5 1 1\n", ""},
    {"a byte order mark at the start is skipped", true,
     "\xEF\xBB\xBF"
     "662 0.1 900 30 1\n",
     "662 0.100000001 900 30 1\n", ""},
    {"a NUL byte ends a number like any other text", false, std::string("662 0.1\0 900 30\n", 16), "",
     warning(1, kFewer) + kNoPeak + kNul},
    {"correct rounding straight to single precision", false, "1.0000000596046447753906250001 0 0 0\n",
     "1.00000012 0 0 0 0\n", ""},
    // Line ends: every kind counts one line, in any mixture.
    {"carriage return and line feed: warnings count lines", true, "662 0.1 900 30 1\r\n\r\n700 0.1\r\n",
     "662 0.100000001 900 30 1\n", warning(3, kFewer)},
    {"mixed line ends", true, "662 0.1 900 30 1\r\n700 0.1\n800 0.1\r900 0.1\r\r\n1000 0.1\n\r1100 0.1\n",
     "662 0.100000001 900 30 1\n",
     warning(2, kFewer) + warning(3, kFewer) + warning(4, kFewer) + warning(6, kFewer) + warning(8, kFewer)},
    // Lines that hold a peak but are not read as one.
    {"a nuclide name in front", true, "Cs-137 661.657 0.003 9000 24 1\n662 0.1 900 30 1\n",
     "662 0.100000001 900 30 1\n", text_first(1, "Cs-137")},
    {"a quoted CSV line", false, "\"661.66\",\"0.012\",\"8900\",\"120\"\n662 0.1 900 30\n",
     "662 0.100000001 900 30 0\n", text_first(1, "\"661.66\",\"0.012\",\"8900\",...", true)},
    {"a letter O for a zero", false, "O661.66 0.012 8900 120\n662 0.1 900 30\n", "662 0.100000001 900 30 0\n",
     text_first(1, "O661.66")},
    {"a label with three numbers is a heading", false, "Peak 661.66 0.012 8900\nE1 E2 E3 E4 E5\n662 0.1 900 30\n",
     "662 0.100000001 900 30 0\n", ""},
    {"comments are never warned about", false,
     "# 661.66 0.012 8900 120\n  ; 1 2 3 4\n!1 2 3 4\n%1,2,3,4\n662 0.1 900 30\n", "662 0.100000001 900 30 0\n", ""},
    {"commas or semicolons between fields", false, "1173.226,  0.015,   12036,  118.8\n662;0.1;900;30\n", "",
     warning(1, kCommas) + warning(2, kCommas) + kNoPeak},
    {"numbers run together are read as two", true, "662 0.01.6 900 30 1\n700 0.1-900 20 1\n800 0.1 5 1 1\n",
     "662 0.00999999978 0.600000024 900 0\n700 0.100000001 -900 20 1\n800 0.100000001 5 1 1\n",
     joined(1, "0.01.6", "0.01", ".6") + joined(2, "0.1-900", "0.1", "-900")},
    {"only the first pair run together is named", false, "1.2.3.4.5\n", "1.20000005 0.300000012 0.400000006 0.5 0\n",
     joined(1, "1.2.3.4.5", "1.2", ".3")},
    // Long lines: the image of a line keeps what the fields need.
    {"a number longer than any kept rounds as written", false,
     "100 1.000000059604644775390625" + kZeros + "1 0 0\n200 1.000000059604644775390625" + kZeros + " 0 0\n",
     "100 1.00000012 0 0 0\n200 1 0 0 0\n", ""},
    {"leading zeros of any number", true, kZeros + "662." + kZeros + " 0.1 900 30 1\n", "662 0.100000001 900 30 1\n",
     ""},
    {"a point and zeros in front of the digits", false, "." + kZeros + "662e303 -0.0" + kZeros + "1e302 0 0\n",
     "662 -1 0 0 0\n", ""},
    {"digits beyond the range before an exponent that brings them back", false,
     "1" + kZeros + "e-300 2" + kZeros + "e-299 0 0\n", "1 20 0 0 0\n", ""},
    {"a long number shows as written in a message", false, "662 0." + std::string(70, '0') + "1.5 900 30\n",
     "662 0 0.5 900 0\n", joined(1, "0." + std::string(22, '0') + "...", "0." + std::string(22, '0') + "...", ".5")},
    {"an exponent beyond the part of a number kept as written", true,
     "662 1e" + std::string(80, '0') + "2 900 30 1\n700 1" + std::string(62, '0') + "e-00060 900 30 1\n",
     "662 100 900 30 1\n700 100 900 30 1\n", ""},
    // A number whose point or exponent lies beyond the part kept as written:
    // what follows it stays apart, with or without a line end, also in a
    // line too long to be read where it lies.
    {"a point after 64 zeros belongs to them; the next point begins a number", false,
     "1000 0.1 " + std::string(64, '0') + "..5 7\n1100 0.1 " + std::string(64, '0') + "..5 7",
     "1000 0.100000001 0 0.5 0\n1100 0.100000001 0 0.5 0\n",
     joined(1, std::string(24, '0') + "...", std::string(24, '0') + "...", ".5") +
         joined(2, std::string(24, '0') + "...", std::string(24, '0') + "...", ".5")},
    {"a point after a long number's exponent begins a number", false,
     "1000 0.1 " + std::string(70, '0') + "E5.5 7" + std::string(5000, ' ') + "\n", "1000 0.100000001 0 0.5 0\n",
     joined(1, std::string(24, '0') + "...", std::string(24, '0') + "...", ".5")},
    {"a long number beyond the range, then an exponent letter of no number", false,
     "1000 0.1 1100" + std::string(60, '0') + "E0e-41 5\n1100 0.1 1100" + std::string(60, '0') + "E0e-41 5", "",
     warning(1, kRange) + warning(2, kRange) + kNoPeak},
    {"an exponent whose letter ends the part kept as written and whose digits are zeros", false,
     "1000 " + std::string(63, '0') + "e0 5 7\n1100 " + std::string(63, '0') + "e-000 5 7\n",
     "1000 0 5 7 0\n1100 0 5 7 0\n", ""},
    {"a long zero with an exponent, then an exponent letter of no number", false,
     "1000 0.1 " + std::string(70, '0') + "E5e-41 5\n", "", warning(1, kFewer) + kNoPeak},
    {"many runs of text in front of the numbers", false,
     [] {
       // Three hundred separate words stand before the four numbers, and the warning must still
       // name just the first, "x". The second line has one word of over 300 characters, shown as
       // 24 of them and "...". Its number 5 directly follows a letter and still makes four
       // together with 1, 2 and 3.
       std::string text;
       for (int i = 0; i < 300; ++i) text += "x ";
       return text + "661.66 0.012 8900 120\n" + std::string(300, 'y') + "-x5 1 2 3\n";
     }(),
     "", text_first(1, "x") + text_first(2, std::string(24, 'y') + "...") + kNoPeak},
    {"separators between the numbers behind text, in any number of runs", false,
     [] {
       // In the first line the 40 separators lie between 5 and 900, so the four numbers belong
       // together and the warning adds the hint about separators. In the second a question mark
       // among the semicolons parts 5 from the rest; three numbers remain behind text, and that
       // line gets no warning.
       std::string many;
       for (int i = 0; i < 40; ++i) many += " ;";
       return "x 5" + many + " 900 30 0\nx 5" + std::string(70, ';') + "?" + std::string(10, ';') + " 900 30 0\n";
     }(),
     "", text_first(1, "x", true) + kNoPeak},
    {"a long use field keeps its first character", true,
     "662 0.1 900 30 1" + kZeros + "\n700 0.1 900 30 0" + kZeros + "1\n",
     "662 0.100000001 900 30 1\n700 0.100000001 900 30 0\n", ""},
    {"long runs of blanks and text", true,
     std::string(5000, ' ') + "662" + std::string(5000, '\t') + "0.1 900 30 1" + std::string(5000, 'x') + "\n" +
         std::string(3000, '#') + "\n" + std::string(100, 'x') + " 700 0.1 900 30 1\n",
     "662 0.100000001 900 30 1\n", text_first(3, std::string(24, 'x') + "...")},
    {"many fields after the first five", true,
     "662 0.1 900 30 1" + std::string(2000, ' ') + "\n" +
         [] {
           // A thousand further numbers follow a complete line. They must change neither the four
           // values nor the use flag, which stays 1 from the fifth field.
           std::string many;
           for (int i = 0; i < 1000; ++i) many += " 7";
           return "700 0.1 900 30 1" + many + "\n";
         }(),
     "662 0.100000001 900 30 1\n700 0.100000001 900 30 1\n", ""},
};

// Reads text handed over in pieces of `piece` bytes (0: all at once).
std::pair<std::string, std::string> read_text(const ReadCase& c, std::size_t piece) {
  PeakList list;
  Capture warnings;
  // The reader writes its warnings into the capture's file, so the capture is declared first and
  // outlives the reader.
  PeakReader reader(list, c.reference ? Side::reference : Side::measured, "REF.TXT", Diagnostics("pktally", warnings.file()));
  // A view keeps the full length of the text, NUL bytes included, and its pieces point into the
  // case's own string, which outlives the reader.
  const std::string_view text = c.text;
  if (piece == 0) {
    reader.feed(text);
  } else {
    // substr() shortens the last piece to what is left: 16 bytes in pieces of 7 arrive as 7, 7 and
    // 2. For an empty text the loop never calls feed(), yet the result must equal that of the
    // single call with an empty view above.
    for (std::size_t i = 0; i < text.size(); i += piece) {
      // A false return from feed() ends the input early; finish() is still called afterwards.
      if (!reader.feed(text.substr(i, piece))) break;
    }
  }
  // Must come before the list and the warnings are looked at. A last line without a line end is
  // known to be complete only now, and so is the fact that the file gave no peak.
  reader.finish();
  return {dump(list), testing::without_misread_signs(warnings.text())};
}

TEST(PeakReader, Lines) {
  for (const ReadCase& c : kReadCases) {
    // Pieces of one byte put a boundary at each possible place: between CR and LF, inside the byte
    // order mark, within a number or its exponent. Pieces of 7 mix whole and divided fields. The
    // expected results are the same for the three sizes, so a reader that lost its state between
    // two calls would show up here.
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      const auto [peaks, warnings] = read_text(c, piece);
      // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the message
      // names the case and the piece size.
      EXPECT_EQ(peaks, c.peaks) << c.name << " (pieces of " << piece << ")";
      EXPECT_EQ(warnings, c.warnings) << c.name << " (pieces of " << piece << ")";
    }
  }
}

// The limit of ten lines is counted for each kind separately, and the surplus is summed up when
// finish() is called.
TEST(FileWarnings, AnotherProgramsNameAndTenLinesPerKind) {
  Capture err;
  // The name given here opens each line of output, also those that come through FileWarnings,
  // which shares this sink.
  const Diagnostics sink("pktally-report", err.file());
  sink.say("cannot open 'x': No such file or directory");
  FileWarnings warnings(sink, "runs/a.pks");
  // The first argument is the kind under which lines are counted and which the summary names; the
  // last is the text shown. Twelve calls give ten lines and leave two for the summary.
  for (int line = 1; line <= 12; ++line) warnings.line("kind one", line, "one");
  // Shown although the first kind has used up its ten lines. With one line of its own, this kind
  // gets no summary.
  warnings.line("kind two", 13, "two");
  warnings.file("no peak read");
  // Writes the line about the 12 - 10 = 2 lines held back. It comes after the warning about the
  // file, so calling it earlier would change the expected order.
  warnings.finish();
  std::string expected = "pktally-report: cannot open 'x': No such file or directory\n";
  for (int line = 1; line <= 10; ++line) expected += "pktally-report: runs/a.pks:" + std::to_string(line) + ": one\n";
  expected +=
      "pktally-report: runs/a.pks:13: two\n"
      "pktally-report: runs/a.pks: no peak read\n"
      "pktally-report: runs/a.pks: 2 more lines with kind one, not shown\n";
  EXPECT_EQ(err.text(), expected);
}

TEST(Diagnostics, ReportsAStatusOnce) {
  using Kind = Status::Kind;
  // The arguments after the kind are the name, the errno value, a text and a line number. Without
  // a text the wording comes from errno, as for ENOENT. Kind::invalid passes 0 and a text instead,
  // and the line number appears if one is given: "t.csv:3:" against "t.csv:". A default Status
  // prints nothing.
  const std::vector<std::pair<Status, std::string>> cases = {
      {Status{}, ""},
      {Status::failure(Kind::cannot_open, "a b.pks", ENOENT),
       "pktally-report: cannot open 'a b.pks': No such file or directory\n"},
      {Status::failure(Kind::cannot_read, "m.csv", EIO), "pktally-report: cannot read 'm.csv': Input/output error\n"},
      {Status::failure(Kind::cannot_write, "out", EISDIR, "Is a directory"),
       "pktally-report: cannot write 'out': Is a directory\n"},
      {Status::failure(Kind::invalid, "t.csv", 0, "no energy column", 3),
       "pktally-report: t.csv:3: no energy column\n"},
      {Status::failure(Kind::invalid, "t.csv", 0, "the file is empty"), "pktally-report: t.csv: the file is empty\n"},
      // A name from outside cannot drive the terminal.
      {Status::failure(Kind::cannot_open, "\x1B[2J", ENOENT),
       "pktally-report: cannot open '\\x1B[2J': No such file or directory\n"},
  };
  for (const auto& [status, expected] : cases) {
    // A fresh capture for each status keeps the output of one case out of the next, so the
    // comparison would also catch a message written twice.
    Capture err;
    Diagnostics("pktally-report", err.file()).report(status);
    EXPECT_EQ(err.text(), expected) << status.message();
  }
}

// The result is a count of characters, and 0 means that no number starts the text. An exponent
// counts only with digits behind it: "1e-7" gives 4, but "1e+" falls back to the 1 alone. A sign
// or a point needs a digit too, while "5." keeps its point and gives 2. "0x10" stops after the 0.
TEST(DecimalPrefix, LongestLeadingNumber) {
  const std::vector<std::pair<std::string_view, std::size_t>> cases = {
      {"12.5e3x", 6}, {"-.5", 3},  {"5.", 2},  {"+", 0},   {".", 0},    {"-e5", 0},
      {"1e+", 1},     {"1e-7", 4}, {"2,5", 1}, {"inf", 0}, {"0x10", 1}, {"", 0},
  };
  for (const auto& [text, length] : cases) EXPECT_EQ(decimal_prefix(text), length) << text;
}

// gtest makes a new fixture object for each TEST_F and calls SetUp() before its body, so dir_ is
// set whenever a test builds a path from it.
class InputFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::temp_dir(); }
  std::string dir_;
};

TEST_F(InputFile, OpensAsTypedThenUpperCased) {
  testing::write_file(dir_ + "/lower.ref", "662 0.1 900 30 1\n");
  testing::write_file(dir_ + "/UPPER.REF", "700 0.1 900 30 1\n");
  PeakList a;
  // The first name opens, so the second, which names no file the test has made, must not matter.
  EXPECT_TRUE(read_peaks({dir_ + "/lower.ref", "SHOWN"}, a, true, Diagnostics("pktally")).ok());
  EXPECT_EQ(a.count(), 1);
  PeakList b;
  // Here the first name fails and the second is opened. Only the file name is in capitals, since
  // the directory exists under the spelling in dir_. The test needs a file system that tells upper
  // from lower case.
  EXPECT_TRUE(read_peaks({dir_ + "/upper.ref", dir_ + "/UPPER.REF"}, b, true, Diagnostics("pktally")).ok());
  EXPECT_EQ(dump(b), "700 0.100000001 900 30 1\n");
  PeakList c;
  // When neither name opens, the message quotes the first one, as the user typed it, and not the
  // last one tried.
  const Status missing = read_peaks({dir_ + "/missing", dir_ + "/MISSING"}, c, true, Diagnostics("pktally"));
  EXPECT_EQ(missing.kind, Status::Kind::cannot_open);
  EXPECT_EQ(missing.message(), "cannot open '" + dir_ + "/missing': No such file or directory");
}

TEST_F(InputFile, DirectoryCannotBeOpened) {
  PeakList list;
  // On Linux a directory can be opened for reading and fails only at the first read. The status
  // must nevertheless be cannot_open, with the system's text for a directory.
  const Status status = read_peaks({dir_, dir_}, list, true, Diagnostics("pktally"));
  EXPECT_EQ(status.kind, Status::Kind::cannot_open);
  EXPECT_EQ(status.message(), "cannot open '" + dir_ + "': Is a directory");
}

TEST_F(InputFile, ReadErrorIsReported) {
  // Reading this process's memory from address 0 fails with an I/O error.
  PeakList list;
  // Needs Linux's /proc. The file opens and the read fails, so the status is cannot_read, and the
  // message carries the first name.
  const Status status = read_peaks({"/proc/self/mem", "/PROC/SELF/MEM"}, list, true, Diagnostics("pktally"));
  EXPECT_EQ(status.kind, Status::Kind::cannot_read);
  EXPECT_EQ(status.message(), "cannot read '/proc/self/mem': Input/output error");
}

TEST_F(InputFile, WarningsNameTheFileAsTypedAndTheLine) {
  testing::write_file(dir_ + "/w.ref", "662 0.1 900 30 1\n\n662.001 1 1 1 1\n");
  PeakList list;
  Capture warnings;
  // A dropped peak is a warning and no failure, so the status stays ok. The second name differs on
  // purpose from the first, so the expected text shows which of the two a warning uses.
  EXPECT_TRUE(read_peaks({dir_ + "/w.ref", "DATA/W.REF"}, list, true, Diagnostics("pktally", warnings.file())).ok());
  EXPECT_EQ(warnings.text(),
            "pktally: " + dir_ +
                "/w.ref:3: peak within 0.01 keV of a peak read earlier; dropped with its area: rows this close are one "
                "peak (one fit given to two nuclides, say), whose areas the analysis should sum into one row\n");
}

}  // namespace
}  // namespace pktally
