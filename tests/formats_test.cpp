// SPDX-License-Identifier: MIT
// Peak lists as tables: the field splitter, the choice of columns by header
// name, the rows that give peaks and those that are warned about, the
// InterSpec layout, and the equality with the plain format on every golden
// case.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "formats/csvsplit.h"
#include "formats/peaktable.h"
#include "formats/source.h"
#include "peaks/decimal.h"
#include "peaks/peakfile.h"
#include "result/comparison.h"
#include "test_util.h"

namespace pktally {
namespace {

namespace fs = std::filesystem;

using testing::Capture;
using testing::dump;
using testing::records;

// The width the list keeps for each of its peaks, in the peaks' order (0 for
// a peak it keeps none for).
std::vector<float> widths(PeakList& list) {
  // Each peak is looked up among the noted widths by exact energy, which works only while the list
  // notes a width under the same single-precision energy as its peak. The search runs to the end,
  // so with two notes for one energy the later one counts.
  std::vector<float> out;
  for (const PeakRec& p : records(list)) {
    float w = 0.0F;
    for (const PeakList::Width& noted : list.widths()) {
      if (noted.E == p.E) w = noted.fwhm;
    }
    out.push_back(w);
  }
  return out;
}

// The case tables carry a bool because the plain reader's helpers take one; the readers under test
// want a Side.
Side side(bool reference) { return reference ? Side::reference : Side::measured; }

// --- the field splitter ---------------------------------------------------

struct SplitCase {
  // One text for the splitter with what it must give back: fields and starting lines are compared
  // apart, so a case shows whether the splitting or the line count went wrong.
  const char* name;
  std::string text;
  char delimiter;
  std::vector<std::vector<std::string>> records;
  std::vector<long long> lines;  // the line each record begins on
  bool unterminated = false;     // the last record ran into the end of the text
};

// The cases fix the rules that are easy to upset. A quote opens a quoted field only at the start
// of a field or after blanks, so ab\"c keeps its quote. Text after a closing quote joins the
// field, which turns \"1\"x into 1x. CR LF ends one line and not two, while a lone CR ends a line
// of its own. Empty text gives no record at all, but an empty line gives a record of one empty
// field.
const std::vector<SplitCase> kSplitCases = {
    {"empty text", "", ',', {}, {}},
    {"one line without a line end", "a,b", ',', {{"a", "b"}}, {1}},
    {"a final line end adds no record", "a,b\n", ',', {{"a", "b"}}, {1}},
    {"an empty line is one empty field", "a\n\nb\n", ',', {{"a"}, {""}, {"b"}}, {1, 2, 3}},
    {"empty fields", ",,\n", ',', {{"", "", ""}}, {1}},
    {"blanks are kept", " a , b \n", ',', {{" a ", " b "}}, {1}},
    {"CRLF, CR and LF line ends", "a\r\nb\rc\nd", ',', {{"a"}, {"b"}, {"c"}, {"d"}}, {1, 2, 3, 4}},
    {"quoted delimiter, doubled quote", "\"a,b\",\"say \"\"hi\"\"\"\n", ',', {{"a,b", "say \"hi\""}}, {1}},
    {"a quoted line end is text and counts as a line", "\"a\r\nb\",c\nd\n", ',', {{"a\r\nb", "c"}, {"d"}}, {1, 3}},
    {"blanks before an opening quote are dropped", "x,  \"1,5\"\n", ',', {{"x", "1,5"}}, {1}},
    {"text after a closing quote is kept", "\"1.5\" ,\"1\"x\n", ',', {{"1.5 ", "1x"}}, {1}},
    {"a quote inside an unquoted field is a character", "ab\"c,d\n", ',', {{"ab\"c", "d"}}, {1}},
    {"an empty quoted field", "\"\",a\n", ',', {{"", "a"}}, {1}},
    {"tab delimiter: commas are text", "a,b\tc\n", '\t', {{"a,b", "c"}}, {1}},
    {"semicolon delimiter", "661,66;0,1\n", ';', {{"661,66", "0,1"}}, {1}},
    {"a quote left open runs to the end", "a,\"b\nc,d\n", ',', {{"a", "b\nc,d\n"}}, {1}, true},
};

TEST(CsvSplitter, Records) {
  for (const SplitCase& c : kSplitCases) {
    CsvSplitter splitter(c.text, c.delimiter);
    CsvRecord record;
    std::vector<std::vector<std::string>> got;
    std::vector<long long> lines;
    bool unterminated = false;
    // One CsvRecord is filled again on each turn, so its fields are copied out before the next
    // call replaces them.
    while (splitter.next(record)) {
      got.push_back(record.fields);
      lines.push_back(record.line);
      // Overwritten by each record, so after the loop it holds the last record's flag, the only
      // one that can have run into the end of the text; with no records it stays false.
      unterminated = record.unterminated;
    }
    EXPECT_EQ(got, c.records) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(unterminated, c.unterminated) << c.name;
    // Asking again past the end must keep answering false, so that a caller may call next once too
    // often without getting an old record back.
    EXPECT_FALSE(splitter.next(record)) << c.name << ": a record after the end";
  }
}

TEST(CsvSplitter, JoinedFieldsSplitBackUnchanged) {
  // Each field would come back changed if csv_join left it bare where it needs quotes: the comma,
  // semicolon and tab for their own delimiter, the line feed and the CR because they would end the
  // record, and the inner quotes because they must be doubled. The row of a single empty field
  // must come back as one field and not as no record.
  const std::vector<std::vector<std::string>> rows = {
      {"plain", "with,comma", "with \"quotes\"", "line\nend", "cr\r", " leading blank", "", "trailing "},
      {""},
      {"a;b", "c\td"},
  };
  for (const char delimiter : {',', ';', '\t'}) {
    std::string text;
    // The three rows go into one text, so a wrongly closed quote in one row would also spoil the
    // rows after it.
    for (const auto& row : rows) text += csv_join(row, delimiter) + "\n";
    CsvSplitter splitter(text, delimiter);
    CsvRecord record;
    for (const auto& row : rows) {
      ASSERT_TRUE(splitter.next(record)) << text;
      EXPECT_EQ(record.fields, row) << "delimiter " << static_cast<int>(delimiter);
    }
    EXPECT_FALSE(splitter.next(record));
  }
}

TEST(DetectDelimiter, HeaderLines) {
  // The NUL character stands for no delimiter found: the last line is split by blanks only and so
  // is no table header. In \"a;b;c\",d the two semicolons are inside quotes, which leaves one
  // comma and no semicolon to count.
  const std::vector<std::pair<std::string_view, char>> cases = {
      {"Energy,dE,Area,dA", ','},
      {"Energy;dE;Area;dA", ';'},
      {"Energy\tdE\tArea\tdA", '\t'},
      {"Energy, keV\tArea, counts", '\t'},  // a tab wins: names may hold commas
      {"Energy;Area, counts;dA", ';'},      // more semicolons than commas
      {"E;A,B", ','},                       // a tie goes to the comma
      {"\"a;b;c\",d", ','},                 // quoted delimiters do not count
      {"Energy dE Area dA", '\0'},
  };
  for (const auto& [line, delimiter] : cases) EXPECT_EQ(detect_delimiter(line), delimiter) << line;
}

// --- the column choice option ---------------------------------------------

TEST(ParseColumnChoice, GoodTexts) {
  // The keys come in an order of their own, and one name has blanks around it and one inside:
  // blanks at the ends of a key or name are dropped, while Peak E and Take it keep theirs.
  ColumnChoice choice;
  std::string error;
  ASSERT_TRUE(parse_column_choice(" energy = Peak E ,area-unc=dA,use=Take it,energy-unc=sE,area=N", choice, &error))
      << error;
  EXPECT_EQ(choice.energy, "Peak E");
  EXPECT_EQ(choice.energy_unc, "sE");
  EXPECT_EQ(choice.area, "N");
  EXPECT_EQ(choice.area_unc, "dA");
  EXPECT_EQ(choice.use, "Take it");
  ColumnChoice one;
  // The error pointer may be null. Parentheses and blanks are ordinary characters in a name, and
  // only a comma ends the item.
  ASSERT_TRUE(parse_column_choice("area=Counts (net)", one, nullptr));
  EXPECT_EQ(one.area, "Counts (net)");
  // A key that is not given leaves its name empty, and an empty name means the column is sought by
  // the default names.
  EXPECT_EQ(one.energy, "");
}

TEST(ParseColumnChoice, BadTexts) {
  // The messages are compared whole because users see them. Keys are matched with their case, so
  // Energy is unknown although energy is a key, and a trailing comma counts as one more item, an
  // empty one.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", "no column named; give KEY=NAME items (energy, energy-unc, area, area-unc, use, fwhm) separated by commas"},
      {"energy", "column item 'energy' has no '='; write KEY=NAME"},
      {"energy=E,", "column item '' has no '='; write KEY=NAME"},
      {"power=P", "unknown column key 'power'; the keys are energy, energy-unc, area, area-unc, use, fwhm"},
      {"Energy=E", "unknown column key 'Energy'; the keys are energy, energy-unc, area, area-unc, use, fwhm"},
      {"energy=E,energy=F", "column key 'energy' given twice"},
      {"area=  ", "column key 'area' has an empty name"},
  };
  for (const auto& [text, message] : cases) {
    ColumnChoice choice;
    // The choice starts with a value that none of the texts contains. In \"energy=E,\" the first
    // item is good and only the second fails, so a parser that stored names as it went would have
    // replaced this value by then.
    choice.energy = "kept";
    std::string error;
    EXPECT_FALSE(parse_column_choice(text, choice, &error)) << text;
    EXPECT_EQ(error, message) << text;
    EXPECT_EQ(choice.energy, "kept") << text << ": a refused text changed the choice";
  }
}

// --- which columns a header gives ------------------------------------------

struct ColumnsCase {
  // A header with a choice of names and the columns it must lead to. Columns are counted from 0
  // here and -1 means there is none, unlike the #2 form of a choice and the messages, which count
  // from 1.
  std::vector<std::string> header;
  ColumnChoice choice;
  // Members left off the end of the braces keep the defaults of TableColumns, which is why most
  // cases stop after the use column. The last two, where given, say whether the energy and the
  // area uncertainty are in percent.
  TableColumns expected;  // energy, energy_unc, area, area_unc, use, fwhm
};

TEST(ResolveColumns, DefaultNamesAndChoices) {
  // Worked example for bare uncertainties: in Use, Area, Sigma, Mean, Err, FWHM the Sigma at 2
  // follows the Area at 1 and becomes the area uncertainty, and the Err at 4 follows the Mean at 3
  // and becomes the energy uncertainty. An unrelated column between them does not break the tie:
  // %Err at 6 still belongs to the Net Area at 3, and its percent sign sets the flag. With two
  // Net_Area headers, #2 and #3 give the places 1 and 2.
  const std::vector<ColumnsCase> cases = {
      {{"Energy", "dE", "Area", "dA", "Use"}, {}, {0, 1, 2, 3, 4}},
      {{"E", "dE", "A", "dA"}, {}, {0, 1, 2, 3, -1}},
      {{"Energy (keV)", "Energy unc (keV)", "Net_Area", "Area Uncertainty", "in use"}, {}, {0, 1, 2, 3, 4}},
      {{" CENTROID ", "sigma_E", "Counts", "Counts.err"}, {}, {0, 1, 2, 3, -1}},
      {{"mean/keV", "Uncertainty energy [keV]", "net-area", "error area"}, {}, {0, 1, 2, 3, -1}},
      // A bare uncertainty belongs to the energy or area column before it.
      {{"Energy", "Unc", "Area", "Unc"}, {}, {0, 1, 2, 3, -1}},
      {{"Use", "Area", "Sigma", "Mean", "Err", "FWHM"}, {}, {3, 4, 1, 2, 0, 5}},
      {{"Energy", "Area", "Unc"}, {}, {0, -1, 1, 2, -1}},
      // Unknown columns are passed over.
      {{"#", "Nuclide", "E", "FWHM", "dE", "Area", "dA", "Chi2"}, {}, {2, 4, 5, 6, -1, 3}},
      {{"E", "A", "dA", "Width (keV)"}, {}, {0, -1, 1, 2, -1, 3}},
      {{"E", "A", "dA", "Res", "FWHM"}, {"", "", "", "", "", "res"}, {0, -1, 1, 2, -1, 3}},
      // Choices by name, which the default names do not then compete with.
      {{"E", "Energy", "dE", "Area", "dA"}, {"Energy", "", "", "", "", ""}, {1, 2, 3, 4, -1}},
      {{"Peak", "s", "Net", "s(Net)", "Flag"}, {" peak ", "S", "NET", "s(net)", "flag", ""}, {0, 1, 2, 3, 4}},
      // By place, where two headers are the same.
      {{"Centroid", "Net_Area", "Net_Area", "FWHM"}, {"", "", "#2", "#3", "", ""}, {0, -1, 1, 2, -1, 3}},
      // What pandas users and text reports call them: unit words and
      // suffixes dropped, an unnamed index column passed over.
      {{"", "energy_keV", "energy_unc_keV", "fwhm_keV", "area", "area_unc"}, {}, {1, 2, 4, 5, -1, 3}},
      {{"Unnamed: 0", "Energy [keV]", "dEnergy", "volume", "volume_err"}, {}, {1, 2, 3, 4, -1}},
      {{"energy", "counts", "unc_counts", "sigma_energy"}, {}, {0, 3, 1, 2, -1}},
      {{"PN", "CTRD keV", "FWHM keV", "Net Area", "Backgrnd", "Net C/S", "%Err"},
       {},
       {1, -1, 3, 6, -1, 2, false, true}},
      {{"E/keV", "unc % ", "A", "Uncertainty (%)"}, {}, {0, 1, 2, 3, -1, -1, true, true}},
  };
  for (const ColumnsCase& c : cases) {
    TableColumns got;
    std::string error;
    std::string where;
    // The header in brackets is printed with each failure, since the cases have no names; the
    // brackets also make an empty header field visible.
    for (const auto& h : c.header) where += "[" + h + "]";
    // An assertion, because after a refusal the columns in got say nothing about the case.
    ASSERT_TRUE(resolve_columns(c.header, c.choice, Side::reference, got, &error)) << where << ": " << error;
    EXPECT_EQ(got.energy, c.expected.energy) << where;
    EXPECT_EQ(got.energy_unc, c.expected.energy_unc) << where;
    EXPECT_EQ(got.area, c.expected.area) << where;
    EXPECT_EQ(got.area_unc, c.expected.area_unc) << where;
    EXPECT_EQ(got.use, c.expected.use) << where;
    EXPECT_EQ(got.fwhm, c.expected.fwhm) << where;
    EXPECT_EQ(got.energy_unc_percent, c.expected.energy_unc_percent) << where;
    EXPECT_EQ(got.area_unc_percent, c.expected.area_unc_percent) << where;
  }
}

TEST(ResolveColumns, MeasuredListsTakeNoUseColumn) {
  // The choice names a use column the header lacks, which would be refused for a needed column.
  // For a measured list it is neither looked up nor replaced by the header's own Use column, so
  // the call succeeds and use stays -1.
  TableColumns got;
  ASSERT_TRUE(
      resolve_columns({"E", "dE", "A", "dA", "Use"}, {"", "", "", "", "Missing", ""}, Side::measured, got, nullptr));
  EXPECT_EQ(got.use, -1);
}

TEST(ResolveColumns, Refusals) {
  // Each refusal must tell the user how to go on. Where two columns compete, the advice names
  // both; if their names are equal, a name could not part them, so it gives places instead, as in
  // area=#2 or area=#3. One column may not serve two roles, and the match ignores case: energy=E
  // and area=e both mean column 1.
  const std::vector<std::tuple<std::vector<std::string>, ColumnChoice, std::string_view>> cases = {
      {{"Channel", "dE", "Area", "dA"},
       {},
       "no energy column (looked for energy, E, centroid, mean); name it with energy=NAME"},
      {{"E", "dE", "Height", "dA"},
       {},
       "no area column (looked for area, net area, counts, A); name it with area=NAME"},
      {{"E", "dE", "Area", "FWHM"},
       {},
       "no area uncertainty column (looked for dA, area unc, area uncertainty, area sigma, area err, or unc after the "
       "area); name it with area-unc=NAME"},
      {{"E", "Energy", "dE", "Area", "dA"},
       {},
       "columns 'E' (column 1) and 'Energy' (column 2) could both be the energy; choose one with energy=E or "
       "energy=Energy"},
      {{"E", "dE", "Area", "Unc", "Sigma"},
       {},
       "columns 'Unc' (column 4) and 'Sigma' (column 5) could both be the area uncertainty; choose one with "
       "area-unc=Unc or area-unc=Sigma"},
      {{"E", "Net_Area", "Net_Area", "dA"},
       {},
       "columns 'Net_Area' (column 2) and 'Net_Area' (column 3) could both be the area; choose one with area=#2 or "
       "area=#3"},
      {{"E", "dE", "A", "dA"}, {"", "", "#7", "", "", ""}, "the header has no column 7 (area=#7); it has 4"},
      {{"E", "dE", "Area", "dA"}, {"Peak", "", "", "", "", ""}, "no column is named 'Peak' (energy=Peak)"},
      {{"Net_Area", "E", "Net_Area", "dA"},
       {"", "", "net_area", "", "", ""},
       "columns 'Net_Area' (column 1) and 'Net_Area' (column 3) are both named 'net_area'; choose one by its "
       "place: area=#1 or area=#3"},
      {{"E", "dE", "A", "dA"}, {"E", "", "e", "", "", ""}, "column 'E' (column 1) is chosen for two roles"},
      // A column in percent is never read as counts or keV.
      {{"E", "dE", "Area %", "dA"},
       {},
       "column 'Area %' (column 3) is in percent and cannot be the area; name the area column with area=NAME"},
  };
  for (const auto& [header, choice, message] : cases) {
    TableColumns got;
    // A value no header here could give. Finding it again after the call shows that the columns
    // are written only once the whole header has been accepted.
    got.energy = 99;
    std::string error;
    EXPECT_FALSE(resolve_columns(header, choice, Side::reference, got, &error)) << message;
    EXPECT_EQ(error, message);
    EXPECT_EQ(got.energy, 99) << message << ": a refusal changed the columns";
  }
}

// --- rows into peaks ----------------------------------------------------------

constexpr std::string_view kProgram = "pktally-report";
// The name serves only to label messages, as the text is passed in directly. The blank in it
// checks that names are printed as they are given.
constexpr std::string_view kFile = "run 7/peaks.csv";

// The message for one line, in the form PROGRAM: FILE:LINE: MESSAGE. The line is counted in the
// text, so blank lines and lines inside quoted fields count as well.
std::string w(int line, const std::string& message) {
  return std::string(kProgram) + ": " + std::string(kFile) + ":" + std::to_string(line) + ": " + message + "\n";
}

// The message about the file as a whole, which has no line number: summaries given once after
// reading and the note of an early end.
std::string file_w(const std::string& message) {
  return std::string(kProgram) + ": " + std::string(kFile) + ": " + message + "\n";
}
// Expected after any header that led to no peak, following the warnings for the rows themselves. A
// wholly empty text stays silent instead.
const std::string kNoPeak = file_w("no peak read");

// Given on the header's line, because it is a matter of the missing column and not of any row; it
// is a warning only, and the peaks are still read with 0.
const std::string kNoDE =
    "no energy uncertainty column: every energy uncertainty is 0, so energies match only within the FWHM or within "
    "twice the other list's uncertainty";

// One text read as a table, with the peaks, warnings, status and format it must give.
struct TableCase {
  const char* name;
  bool reference;
  // The format asked for; with automatic the reader chooses, and the used member below says what
  // it must have chosen.
  InputFormat format;
  ColumnChoice columns;
  std::string text;
  // The expected peaks are written as a plain list and run through the plain reader, so a case
  // also shows that both readers apply the same rules to the same numbers. An empty text means no
  // peak.
  std::string plain;  // the same peaks in the plain format
  std::string warnings;
  // The two defaults fit the common case, a table read without refusal, so only refusals and other
  // formats spell them out.
  Status::Kind status = Status::Kind::ok;
  InputFormat used = InputFormat::csv;
};

// The peaks the plain reader makes of text.
std::string plain_dump(const std::string& text, bool reference) {
  // The reader fills the list it was given, so the list must be declared first and dumped only
  // after finish has told the reader that no more text follows.
  PeakList list;
  PeakReader reader(list, reference ? Side::reference : Side::measured, "plain", Diagnostics("pktally"));
  reader.feed(text);
  reader.finish();
  return dump(list);
}

const std::vector<TableCase> kTableCases = {
    {"comma-separated reference with a use column",
     true,
     InputFormat::csv,
     {},
     "Energy,dE,Area,dA,Use\n661.66,0.04,5000,60,1\n99.5,0.1,900,30,1\n200,0.1,900,30,0\n",
     "661.66 0.04 5000 60 1\n99.5 0.1 900 30 1\n200 0.1 900 30 0\n",
     ""},
    {"without a use column every reference peak above 100 keV is in use",
     true,
     InputFormat::csv,
     {},
     "E,dE,A,dA\n661.66,0.04,5000,60\n88.03,0.02,5000,50\n100.000001,0.1,1,1\n100.5,0.1,1,1\n",
     "661.66 0.04 5000 60 1\n88.03 0.02 5000 50 1\n100.000001 0.1 1 1 1\n100.5 0.1 1 1 1\n",
     ""},
    {"the use field: its first character counts, as in the plain format",
     true,
     InputFormat::csv,
     {},
     "E,dE,A,dA,Use\n200,0,1,1,1.0\n300,0,1,1,10\n400,0,1,1,yes\n500,0,1,1,\n600,0,1,1, 1\n700,0,1,1,0\n800,0,1,1\n",
     "200 0 1 1 1\n300 0 1 1 1\n400 0 1 1 0\n500 0 1 1 0\n600 0 1 1 1\n700 0 1 1 0\n800 0 1 1 0\n",
     ""},
    {"a measured list's use column is not read",
     false,
     InputFormat::csv,
     {},
     "E,dE,A,dA,Use\n661.66,0.04,5000,60,1\n",
     "661.66 0.04 5000 60\n",
     ""},
    {"tab-separated, units in the headers, extra columns",
     true,
     InputFormat::csv,
     {},
     "Nuclide\tEnergy (keV)\tEnergy unc (keV)\tNet_Area\tArea uncertainty\tFWHM\nCs-137\t661.66\t0.04\t5000\t60\t1.2\n",
     "661.66 0.04 5000 60 1\n",
     ""},
    {"semicolon-separated with decimal points",
     false,
     InputFormat::csv,
     {},
     "E;dE;A;dA\n661.66;0.04;5000;60\n",
     "661.66 0.04 5000 60\n",
     ""},
    {"signs, exponents and blanks around numbers",
     false,
     InputFormat::csv,
     {},
     "E,dE,A,dA\n  +1.5e2 , .5,-3 ,2E+1\n\"1332.5\",\"0.05\",\" 20000\",\"150 \"\n",
     "150 0.5 -3 20\n1332.5 0.05 20000 150\n",
     ""},
    {"a decimal comma in a semicolon-separated file is refused",
     false,
     InputFormat::csv,
     {},
     "E;dE;A;dA\n661,66;0.04;5000;60\n1332.5;0,05;20000;150\n1460.8;0.05;900;40\n",
     "1460.8 0.05 900 40\n",
     w(2, "column 'E' holds '661,66': a comma is not read as a decimal point (write 661.66); no peak read") +
         w(3, "column 'dE' holds '0,05': a comma is not read as a decimal point (write 0.05); no peak read")},
    {"a decimal comma in a quoted field is refused",
     false,
     InputFormat::csv,
     {},
     "E,dE,A,dA\n\"661,66\",0.04,5000,60\n",
     "",
     w(2, "column 'E' holds '661,66': a comma is not read as a decimal point (write 661.66); no peak read") + kNoPeak},
    {"a comma before three digits may be a thousands separator: both readings, no advice",
     false,
     InputFormat::csv,
     {},
     "E,dE,A,dA\n661.66,0.04,\"21,500\",60\n",
     "",
     w(2,
       "column 'A' holds '21,500', which is 21.500 with a decimal comma or 21500 with a thousands separator; "
       "neither is guessed: no peak read") +
         kNoPeak},
    {"fields that are not numbers",
     false,
     InputFormat::csv,
     {},
     "Energy,dE,Area,dA\nabc,0.1,1,1\n662,0.1,12abc,1\n663,0.1,1,inf\n664,0.1,0x10,1\n665,0.1,1,1e\n666,0.1,1,1,5\n",
     "666 0.1 1 1\n",
     w(2, "column 'Energy' holds 'abc', which is not a number; no peak read") +
         w(3, "column 'Area' holds '12abc', which is not a number; no peak read") +
         w(4, "column 'dA' holds 'inf', which is not a number; no peak read") +
         w(5, "column 'Area' holds '0x10', which is not a number; no peak read") +
         w(6, "column 'dA' holds '1e', which is not a number; no peak read")},
    {"empty fields and short rows: an empty uncertainty or FWHM keeps the peak, an empty value drops it",
     false,
     InputFormat::csv,
     {},
     "E,dE,A,dA,FWHM\n662,,1,1,\n663,0.1,1\n664,0.1,1,1,1.5\n665,0.1,,1\n,0.1,1,1\n666,0.1,1,,\n",
     "662 0 1 1\n664 0.1 1 1\n666 0.1 1 0\n",
     w(3, "the row ends before column 'dA'; no peak read") + w(5, "column 'A' is empty; no peak read") +
         w(6, "column 'E' is empty; no peak read") +
         file_w("2 peaks were kept with an empty uncertainty or FWHM field, read as 0 (unknown); the first: column "
                "'dE' on line 2") +
         file_w("1 measured peak has an empty area uncertainty field: matched but not judged, since the z-score "
                "against the reported uncertainties needs it; the first on line 7")},
    // A reference area without its uncertainty would be a high peak whose
    // z-score against the scaled reference uncertainty is 100 (the 0.1-count
    // floor): it is matched but not judged. A measured one keeps its peak,
    // marked so that its pair is not judged either.
    {"a reference peak without its area uncertainty is not judged",
     true,
     InputFormat::csv,
     {},
     "E,dE,A,dA\n661.66,0.04,5000,\n1332.5,0.05,20000,150\n1460.8,0.05,3000,\"\"\n",
     "661.66 0.04 5000 0 0\n1332.5 0.05 20000 150 1\n1460.8 0.05 3000 0 0\n",
     file_w("2 peaks were kept with an empty uncertainty or FWHM field, read as 0 (unknown); the first: column "
            "'dA' on line 2") +
         file_w("2 reference peaks have an empty area uncertainty field: matched but not judged (read with use 0), "
                "since a peak's group and z-scores need it; the first on line 2")},
    {"a measured peak without its area uncertainty is read with 0 and marked",
     false,
     InputFormat::csv,
     {},
     "E,dE,A,dA\n661.66,0.04,5000,\n1332.5,0.05,20000,150\n",
     "661.66 0.04 5000 0\n1332.5 0.05 20000 150\n",
     file_w("1 peak was kept with an empty uncertainty or FWHM field, read as 0 (unknown); the first: column "
            "'dA' on line 2") +
         file_w("1 measured peak has an empty area uncertainty field: matched but not judged, since the z-score "
                "against the reported uncertainties needs it; the first on line 2")},
    {"a number beyond single precision",
     false,
     InputFormat::csv,
     {},
     "E,dE,A,dA\n662,0.1,1e39,1\n",
     "",
     w(2, "column 'A' holds '1e39', beyond the single-precision range; no peak read") + kNoPeak},
    {"a long or odd field is cut and cleaned in the message",
     false,
     InputFormat::csv,
     {},
     "E,dE,A,dA\n\"x\ty\",0,1,1\n" + std::string(50, 'z') + ",0,1,1\n",
     "",
     w(2, "column 'E' holds 'x?y', which is not a number; no peak read") +
         w(3, "column 'E' holds '" + std::string(40, 'z') + "...', which is not a number; no peak read") + kNoPeak},
    {"a peak within 0.01 keV of an earlier one is dropped",
     false,
     InputFormat::csv,
     {},
     "E,dE,A,dA\n200.00,0,1,1\n200.01,0,2,2\n100.00,0,1,1\n100.01,0,2,2\n",
     "200 0 1 1\n100 0 1 1\n100.01 0 2 2\n",
     w(3,
       "peak within 0.01 keV of a peak read earlier; dropped with its area: rows this close are one peak (one fit "
       "given to two nuclides, say), whose areas the analysis should sum into one row")},
    {"blank lines, empty rows, CRLF and a byte order mark; warnings count every line",
     false,
     InputFormat::csv,
     {},
     "\xEF\xBB\xBF\r\nE,dE,A,dA\r\n\r\n,,,\r\n662,0.1,1,1\r\n663,x,1,1\r\n",
     "662 0.1 1 1\n",
     w(6, "column 'dE' holds 'x', which is not a number; no peak read")},
    {"a quoted line end in another column counts as a line",
     false,
     InputFormat::csv,
     {},
     "E,dE,A,dA,Note\n662,0.1,1,1,\"two\nlines\"\n663,x,1,1,\n",
     "662 0.1 1 1\n",
     w(4, "column 'dE' holds 'x', which is not a number; no peak read")},
    {"a quote left open swallows the rest of the file",
     false,
     InputFormat::csv,
     {},
     "E,dE,A,dA\n662,0.1,1,1\n663,0.1,\"1,1\n664,0.1,1,1\n",
     "662 0.1 1 1\n",
     w(3, "a quoted field is not closed before the end of the file; no peak read")},
    {"a quote left open under the header, after blank rows, is warned about",
     false,
     InputFormat::csv,
     {},
     "E,dE,A,dA\n\n,,,\n \"\n\n",
     "",
     w(4, "a quoted field is not closed before the end of the file; no peak read") + kNoPeak},
    {"a Ctrl-Z ends the text",
     false,
     InputFormat::csv,
     {},
     "E,dE,A,dA\n662,0.1,1,1\n\x1a 663,0.1,1,1\n",
     "662 0.1 1 1\n",
     ""},
    {"a header alone is an empty list, said as the plain reader says it",
     true,
     InputFormat::csv,
     {},
     "E,dE,A,dA\n",
     "",
     kNoPeak},
    {"a quoted header field may hold a line end; rows count lines from it",
     false,
     InputFormat::csv,
     {},
     "\"Energy\n(keV)\",dE,Area,dA\n661.66,0.04,5000,60\n662.66,x,1,1\n",
     "661.66 0.04 5000 60\n",
     w(4, "column 'dE' holds 'x', which is not a number; no peak read")},
    {"a Ctrl-Z inside a row ends the data there, and says so",
     false,
     InputFormat::csv,
     {},
     "E,dE,A,dA\n662,0.1,1,1\n663,0.1\x1a,1,1\n664,0.1,1,1\n",
     "662 0.1 1 1\n",
     w(3, "the row ends before column 'A'; no peak read") +
         file_w("a Ctrl-Z (byte 0x1A) inside a line ends the data early; the rest of the file is not read")},
    {"an empty file is an empty list", true, InputFormat::csv, {}, "", "", ""},
    {"without an energy uncertainty column it is 0, with a warning",
     true,
     InputFormat::csv,
     {},
     "Centroid,Area,dA\n661.66,5000,60\n",
     "661.66 0 5000 60 1\n",
     w(1, kNoDE)},
    {"columns chosen by name",
     true,
     InputFormat::csv,
     {"Peak E", "s(E)", "Net", "s(Net)", "Take", ""},
     "E,Peak E,s(E),Net,s(Net),Take,Area,dA\n1,661.66,0.04,5000,60,1,2,3\n",
     "661.66 0.04 5000 60 1\n",
     ""},
    {"a header that does not give the columns refuses the table",
     true,
     InputFormat::csv,
     {},
     "E,Energy,dE,Area,dA\n661.66,661.66,0.04,5000,60\n",
     "",
     w(1,
       "columns 'E' (column 1) and 'Energy' (column 2) could both be the energy; choose one with energy=E or "
       "energy=Energy"),
     Status::Kind::invalid},
    {"a refusal names the header's line",
     true,
     InputFormat::csv,
     {},
     "\n\nChannel,Area,dA\n1,2,3\n",
     "",
     w(3, "no energy column (looked for energy, E, centroid, mean); name it with energy=NAME"),
     Status::Kind::invalid},
    {"InterSpec: two header lines, no energy uncertainty",
     true,
     InputFormat::interspec,
     {},
     "\"Centroid\",\"Net_Area\",\"Net_Area\",\"FWHM\"\r\n\"keV\",\"Counts\",\"Uncertainty\",\"keV\"\r\n"
     "\"661.66\",\"5210\",\"190\",\"1.20\"\r\n\"59.54\",\"8012.5\",\"95.2\",\"0.91\"\r\n",
     "661.66 0 5210 190 1\n59.54 0 8012.5 95.2 1\n",
     w(1, kNoDE),
     Status::Kind::ok,
     InputFormat::interspec},
    {"InterSpec: the uncertainty is the Net_Area column marked so, wherever it is",
     false,
     InputFormat::interspec,
     {},
     "Net_Area,Centroid,Net_Area\nUncertainty,keV,Counts\n661.66,190,5210\n",
     "190 0 5210 661.66\n",
     w(1, kNoDE),
     Status::Kind::ok,
     InputFormat::interspec},
    {"InterSpec: a use column can be chosen",
     true,
     InputFormat::interspec,
     {"", "", "", "", "Take", ""},
     "Centroid,Net_Area,Net_Area,Take\nkeV,Counts,Uncertainty,\n661.66,5210,190,0\n1332.5,2610,72,1\n",
     "661.66 0 5210 190 0\n1332.5 0 2610 72 1\n",
     w(1, kNoDE),
     Status::Kind::ok,
     InputFormat::interspec},
    {"InterSpec: no column marked Uncertainty",
     true,
     InputFormat::interspec,
     {},
     "Centroid,Net_Area,Net_Area\nkeV,Counts,Counts\n661.66,5210,190\n",
     "",
     w(1, "no Net_Area column marked Uncertainty in the second header line of an InterSpec peak list"),
     Status::Kind::invalid,
     InputFormat::interspec},
    {"InterSpec: no Centroid",
     true,
     InputFormat::interspec,
     {},
     "Energy,Net_Area,Net_Area\nkeV,Counts,Uncertainty\n",
     "",
     w(1, "no Centroid column in the first header line of an InterSpec peak list"),
     Status::Kind::invalid,
     InputFormat::interspec},
    {"InterSpec: the other columns cannot be chosen",
     true,
     InputFormat::interspec,
     {"Centroid", "", "", "", "", ""},
     "Centroid,Net_Area,Net_Area\nkeV,Counts,Uncertainty\n",
     "",
     w(1, "the columns of an InterSpec peak list are fixed; only the use column can be chosen"),
     Status::Kind::invalid,
     InputFormat::interspec},
    {"automatic: a comma-separated header makes a table",
     true,
     InputFormat::automatic,
     {},
     "Energy,dE,Area,dA,Use\n661.66,0.04,5000,60,1\n",
     "661.66 0.04 5000 60 1\n",
     ""},
    {"automatic: InterSpec's header makes an InterSpec table",
     true,
     InputFormat::automatic,
     {},
     "Centroid,Net_Area,Net_Area\nkeV,Counts,Uncertainty\n661.66,5210,190\n",
     "661.66 0 5210 190 1\n",
     w(1, kNoDE),
     Status::Kind::ok,
     InputFormat::interspec},
    {"automatic: InterSpec's header read as a table when columns are chosen",
     true,
     InputFormat::automatic,
     {"Centroid", "", "Net_Area", "Net_Area", "", ""},
     "Centroid,Net_Area,Net_Area\nkeV,Counts,Uncertainty\n661.66,5210,190\n",
     "",
     w(1,
       "columns 'Net_Area' (column 2) and 'Net_Area' (column 3) are both named 'Net_Area'; choose one by its "
       "place: area=#2 or area=#3"),
     Status::Kind::invalid},
    {"automatic: a plain list is read as a plain list, warnings naming the program and file",
     true,
     InputFormat::automatic,
     {},
     "Energy dE Area dA use\n661.66 0.04 5000 60 1\n1332.5 0.05\n",
     "661.66 0.04 5000 60 1\n",
     w(3, "fewer than four numbers; no peak read"),
     Status::Kind::ok,
     InputFormat::plain},
    {"automatic: a plain list with commas in its heading",
     true,
     InputFormat::automatic,
     {},
     "# energy, dE, area, dA, use\n661.66 0.04 5000 60 1\n",
     "661.66 0.04 5000 60 1\n",
     "",
     Status::Kind::ok,
     InputFormat::plain},
    {"plain, asked for",
     false,
     InputFormat::plain,
     {},
     "E,dE,A,dA\n661.66 0.04 5000 60\n",
     "661.66 0.04 5000 60\n",
     "",
     Status::Kind::ok,
     InputFormat::plain},
};

TEST(ReadPeakText, Cases) {
  for (const TableCase& c : kTableCases) {
    PeakList list;
    // Messages are caught in a file so that their text and order can be compared in full, which
    // also proves that no extra warning was printed.
    Capture warnings;
    const TableResult result = read_peak_text(c.text, list, side(c.reference), c.format, c.columns,
                                              Diagnostics(kProgram, warnings.file()), kFile);
    // Peaks are compared even when the table is refused: the plain text is then empty, so a
    // refusal must leave the list empty.
    EXPECT_EQ(dump(list), plain_dump(c.plain, c.reference)) << c.name;
    EXPECT_EQ(testing::without_misread_signs(warnings.text()), c.warnings) << c.name;
    EXPECT_EQ(result.status.kind, c.status) << c.name;
    EXPECT_EQ(result.format, c.used) << c.name;
    // Only a refusal fills in a reason. Rows that are dropped with a warning still leave the
    // status ok.
    if (c.status == Status::Kind::invalid) {
      // The reason is the printed diagnostic without its prefix.
      EXPECT_FALSE(result.status.reason.empty()) << c.name;
      EXPECT_TRUE(c.warnings.ends_with(":1: " + result.status.reason + "\n") ||
                  c.warnings.ends_with(":3: " + result.status.reason + "\n"))
          << c.name << ": " << result.status.reason;
    } else {
      EXPECT_EQ(result.status.reason, "") << c.name;
    }
  }
}

TEST(ReadPeakText, PeaksCarryOriginAndLine) {
  for (const bool reference : {true, false}) {
    PeakList list;
    // The rows are written with falling energy and the list gives them back rising, so the lines
    // must travel with the peaks: a number worked out from the place in the list would come out
    // wrong.
    read_peak_text(
        "E,dE,A,dA,Note\n\n1332.5,0.05,20000,150,\n661.66,0.04,5000,60,\"two\nlines\"\n344.28,0.03,1000,50,\n", list,
        side(reference), InputFormat::csv, {}, Diagnostics({}), {});
    const std::vector<PeakRec> peaks = records(list);
    // The assertion keeps the three index reads below within the vector.
    ASSERT_EQ(peaks.size(), 3U);
    // 661.66 begins on line 4 and ends on line 5, so 344.28 is on line 6.
    EXPECT_EQ(peaks[0].line, 6U);
    EXPECT_EQ(peaks[1].line, 4U);
    EXPECT_EQ(peaks[2].line, 3U);
    const Origin origin = reference ? Origin::reference : Origin::measured;
    for (const PeakRec& p : peaks) EXPECT_EQ(p.origin, origin);
  }
}

// The FWHM column rides along with each peak for the resolution options of
// pktally-report; a table without one leaves it 0.
TEST(ReadPeakText, PeaksCarryTheirFwhm) {
  // The expected widths are floats, so 1.2F is compared with the field 1.20 after the same
  // rounding. A plain list has no place for a width and gives 0, the same value as a table without
  // the column.
  const std::vector<std::tuple<std::string_view, InputFormat, std::vector<float>>> cases = {
      {"E,dE,A,dA,FWHM (keV)\n661.66,0.04,5000,60,1.25\n1332.5,0.05,20000,150,1.75\n",
       InputFormat::csv,
       {1.25F, 1.75F}},
      {"E,dE,A,dA\n661.66,0.04,5000,60\n", InputFormat::csv, {0.0F}},
      {"\"Centroid\",\"Net_Area\",\"Net_Area\",\"FWHM\"\r\n\"keV\",\"Counts\",\"Uncertainty\",\"keV\"\r\n"
       "\"661.66\",\"5210\",\"190\",\"1.20\"\r\n",
       InputFormat::interspec,
       {1.2F}},
      {"661.66 0.04 5000 60\n", InputFormat::plain, {0.0F}},
  };
  for (const auto& [text, format, fwhm] : cases) {
    PeakList list;
    read_peak_text(text, list, Side::measured, format, {}, Diagnostics({}), {});
    EXPECT_EQ(widths(list), fwhm) << text;
  }
}

// A measured area without its uncertainty would be judged against the
// reference's uncertainty alone: 5200 against 5000 +- 60 is z = 3.3, where
// the measured +- 72 would give 2.1. Such a pair is matched but not judged,
// under either pairing; misses and false hits are still counted.
TEST(ReadPeakText, MeasuredAreaWithoutUncertaintyIsNotJudged) {
  // The lists are made so that each kind of outcome occurs once: 661.66 is a pair without the
  // measured uncertainty, 1332.5 a full pair, 2614.5 a reference peak without a partner, and 1800
  // a measured one without a partner that lacks its uncertainty as well.
  constexpr std::string_view kReference = "661.66 0.04 5000 60 1\n1332.5 0.05 20000 150 1\n2614.5 0.1 800 40 1\n";
  constexpr std::string_view kMeasured = "E,dE,A,dA\n661.66,0.04,5200,\n1332.5,0.05,20100,150\n1800,0.1,300,\n";
  // The rule sits apart from the way the pairs are found, so both pairings must give the same
  // counts.
  for (const Pairing pairing : {Pairing::classic, Pairing::assignment}) {
    PeakList ref;
    PeakList meas;
    read_peak_text(kReference, ref, Side::reference, InputFormat::plain, {}, Diagnostics({}), {});
    read_peak_text(kMeasured, meas, Side::measured, InputFormat::csv, {}, Diagnostics({}), {});
    Judging judging;
    judging.pairing = pairing;
    Comparison c;
    compare_lists(ref, meas, 20.0F, c, judging);
    int unjudged = 0;
    for (const Row& row : c.rows) {
      // The mark on the measured peak is not enough: the row at 1800 carries it too but is
      // unmatched, and a false hit is still counted. Asking for a match and a reference area above
      // 0 picks out the pair at 661.66.
      const bool without = row.matched && row.meas.no_area_uncertainty && row.ref.A > 0;
      if (without) {
        ++unjudged;
        // The exclusion gives the reason, the group keeps the pair out of the summary, and the
        // marker shows it in the printed row; all three must agree.
        EXPECT_EQ(row.exclusion, Exclusion::no_area_uncertainty) << row.ref.E;
        EXPECT_EQ(row.group, Group::none) << row.ref.E;
        EXPECT_EQ(row.marker, '*') << row.ref.E;
      } else if (row.meas.E == 1332.5F) {
        EXPECT_EQ(row.exclusion, Exclusion::none);
        EXPECT_NE(row.group, Group::none);
      }
    }
    // Shows that the branch above was really taken, and for one row only.
    EXPECT_EQ(unjudged, 1) << static_cast<int>(pairing);
    // Four rows less the unjudged one make 3: the pair at 1332.5, the miss at 2614.5 and the false
    // hit at 1800.
    EXPECT_EQ(c.summary.stats.groups[index_of(SummaryGroup::total)].count, 3) << static_cast<int>(pairing);
  }
}

TEST(SniffFormat, FirstFilledLine) {
  // The choice turns on the words as well as the delimiter. Numbers with commas and no header
  // above them stay a plain list, since without names no column could be found. A title with one
  // comma would pass for a header of two columns, so the fuller line under it wins. A heading
  // aligned by blanks that names the columns in the plain format's own order leaves the list
  // plain. The tag hdtv counts only as the root of the text, not as a word on its first line.
  const std::vector<std::pair<std::string_view, InputFormat>> cases = {
      {"", InputFormat::plain},
      {"661.66 0.04 5000 60 1\n", InputFormat::plain},
      {"Energy dE Area dA\n661.66 0.04 5000 60\n", InputFormat::plain},
      {"661.66,0.04,5000,60\n", InputFormat::plain},  // no header: a peak line
      {"; energy; area\n661.66 0.04 5000 60\n", InputFormat::plain},
      {"Energy,dE,Area,dA\n661.66,0.04,5000,60\n", InputFormat::csv},
      {"\n  \r\nEnergy\tdE\tArea\tdA\r\n661.66\t0.04\t5000\t60\r\n", InputFormat::csv},
      {"Energy;dE;Area;dA\n661.66;0.04;5000;60\n", InputFormat::csv},
      {"\xEF\xBB\xBF"
       "Energy,dE,Area,dA\n",
       InputFormat::csv},
      {"Centroid,Net_Area,Net_Area\nkeV,Counts,Uncertainty\n", InputFormat::interspec},
      // Title and comment lines above a header; a title with a comma above a
      // header of more columns.
      {"# exported 2026-05-14\nEnergy,dE,Area,dA\n661.66,0.04,5000,60\n", InputFormat::csv},
      {"Peak table, detector 2\nEnergy,dE,Area,dA\n661.66,0.04,5000,60\n", InputFormat::csv},
      {"Sheet 1\n\nEnergy;dE;Area;dA\n661.66;0.04;5000;60\n", InputFormat::csv},
      // A comment heading over tab-separated numbers is a plain list's.
      {"# E\tdE\tA\tdA\n661.66\t0.04\t5000\t60\n", InputFormat::plain},
      {"# energy, dE, area\n661.66 0.04 5000 60\n", InputFormat::plain},
      // An inch mark inside a field opens no quoted field.
      {"Det 3\" NaI\tEnergy\tdE\tArea\tdA\n1\t661.66\t0.04\t5000\t60\n", InputFormat::csv},
      {"\"Det 3\"\" NaI\";Energy;dE;Area;dA\n1;661.66;0.04;5000;60\n", InputFormat::csv},
      // A quoted header field that holds a line end.
      {"\"E\n(keV)\",dE,A,dA\n661.66,0.04,5000,60\n", InputFormat::csv},
      {"\"E\r\n(keV)\"\t\"dE\r\n(keV)\"\tA\tdA\r\n661.66\t0.04\t5000\t60\r\n", InputFormat::csv},
      // A heading of blank-aligned columns: plain when it names plain's own
      // order, a text table otherwise.
      {"Energy   dE   Area   dA   Use\n661.66 0.04 5000 60 1\n", InputFormat::plain},
      {"PN  CTRD keV  FWHM keV  Net Area  %Err\n06  74.66  2.10  2002  24.18\n", InputFormat::text_table},
      {"Report\nPeak  Energy  Area\n1  661.657(3)  5000(60)\n", InputFormat::text_table},
      {"Peak list for sample 3 (keV, counts)\n661.66 0.04 5000 60\n", InputFormat::plain},
      // HDTV's XML root, after a declaration.
      {"<?xml version=\"1.0\"?>\n<hdtv version=\"1.6\">\n", InputFormat::hdtv},
      {"<hdtv version=\"1.6\"><fit/></hdtv>", InputFormat::hdtv},
      {"hdtv 661.66 0.04 5000 60\n<hdtv>\n", InputFormat::plain},
  };
  for (const auto& [text, format] : cases) {
    // Comparing the names instead of the enum values makes a failure print words.
    EXPECT_EQ(input_format_name(sniff_format(text)), input_format_name(format)) << text;
  }
}

// --- value(uncertainty) -----------------------------------------------------

TEST(ValueUncertainty, DigitsInParenthesesCountInTheLastPlace) {
  // The digits count in the last written place. In 9.075(11) that place is 0.001, so the
  // uncertainty is 11e-3 or 0.011. In 1.25e3(4) it is 0.01e3, that is 10, which gives 4e1 or 40.
  // In 2.5E-2(15) it is 0.001, which gives 15e-3. A number with its own decimal point, as in
  // 9.075(0.011), is taken as it stands. The results are texts, so they go through the same number
  // parser as any other field.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"9.075(11)", "9.075", "11e-3"},    {"14400(120)", "14400", "120e0"},   {"1.25e3(4)", "1.25e3", "4e1"},
      {"661.657(3)", "661.657", "3e-3"},  {"9.075(0.011)", "9.075", "0.011"}, {"-0.5(2)", "-0.5", "2e-1"},
      {" 2.5E-2(15)", "2.5E-2", "15e-3"},
  };
  for (const auto& [field, value, unc] : cases) {
    std::string v;
    std::string u;
    EXPECT_EQ(split_value_uncertainty(field, v, u), !value.empty()) << field;
    EXPECT_EQ(v, value) << field;
    EXPECT_EQ(u, unc) << field;
  }
  // Refused are a missing value, a missing or open parenthesis, an uncertainty that is empty,
  // signed or written with an exponent, and text after the closing parenthesis.
  for (const std::string_view bad :
       {"9.075", "(11)", "9.075()", "9.075(1e1)", "9.075(-1)", "abc(1)", "9.075(11", "9.075(1.1.1)", "9.075 (11) x"}) {
    std::string v;
    std::string u;
    EXPECT_FALSE(split_value_uncertainty(bad, v, u)) << bad;
  }
}

TEST(InputFormatNames, RoundTrip) {
  // Every name that is printed can be given back as an option, automatic included.
  for (const InputFormat f : {InputFormat::automatic, InputFormat::plain, InputFormat::csv, InputFormat::interspec,
                              InputFormat::text_table, InputFormat::hdtv}) {
    EXPECT_EQ(parse_input_format(input_format_name(f)), f);
  }
  // Names are matched with their case. There is no format of its own for tabs: a tab-separated
  // table is read as csv, with the delimiter found from its header.
  EXPECT_EQ(parse_input_format("CSV"), std::nullopt);
  EXPECT_EQ(parse_input_format("tsv"), std::nullopt);
}

// --- files -----------------------------------------------------------------

const fs::path kSourceDir = PKTALLY_SOURCE_DIR;

// The hand-made files of tests/formats, each in a layout analysis programs
// write, read in automatic mode: the dialect, the peaks, every warning.
TEST(ReadPeakTable, DialectFixtures) {
  // What one file must give in automatic mode. Unlike the cases above, these also check the
  // sentence that tells the user how the columns were understood.
  struct Fixture {
    const char* file;
    Side side;
    InputFormat format;
    std::string plain;  // the same peaks in the plain format (fwhm aside)
    // In the order of rising energy, which need not be the order in the file or in the plain text:
    // for hdtv_fit.xml the 0 belongs to 185.712, though that peak is written last.
    std::vector<float> fwhm;
    std::string used;                   // how the reader says it read the file
    // Each text starts right after the file name, so it begins with a colon and either a line
    // number or the message itself.
    std::vector<std::string> warnings;  // after "PROGRAM: FILE"
  };
  // 2002 counts at 24.18 %, and so on: the percent is of the value.
  const auto pct = [](double area, float percent) {
    // Works the percentage out in double precision and rounds once to float, so that the result
    // can equal the reader's to the last bit: 24.18 % of 2002 is 484.08. The six decimals of
    // to_string are enough to get the same float back for the values here, which lie between 100
    // and 500.
    return std::to_string(static_cast<double>(static_cast<float>(area * static_cast<double>(percent) / 100.0)));
  };
  const std::string no_de =
      "no energy uncertainty column: every energy uncertainty is 0, so energies match only within the FWHM or "
      "within twice the other list's uncertainty";
  // The fixtures cover the layouts that need more than a header line: percent uncertainties,
  // value(uncertainty) fields, empty fields, titles above the header, an inch mark that must not
  // open a quoted field, a comment heading over a plain list, and XML. For a plain list the used
  // sentence is empty, since there were no columns to choose.
  const std::vector<Fixture> fixtures = {
      {"peak_report.txt",
       Side::measured,
       InputFormat::text_table,
       "74.66 0 2002 " + pct(2002, 24.18F) + "\n185.71 0 11230 " + pct(11230, 2.10F) + "\n661.66 0 54110 " +
           pct(54110, 0.44F) + "\n1460.82 0 3120 " + pct(3120, 3.80F) + "\n",
       {2.10F, 1.21F, 1.52F, 2.05F},
       "a text table under the heading on line 4: energy 'CTRD keV', area 'Net Area', area uncertainty '%Err' in "
       "percent, FWHM 'FWHM keV'; no energy uncertainty",
       {":4: " + no_de}},
      {"value_uncertainty.txt",
       Side::measured,
       InputFormat::text_table,
       "185.712 0.009 11230 120\n661.657 0.003 54110 240\n1460.82 0.02 3120 75\n",
       {0, 0, 0},
       "a text table under the heading on line 3: energy 'Energy (keV)', area 'Area'; energy uncertainty from the "
       "energy's value(uncertainty); area uncertainty from the area's value(uncertainty)",
       {}},
      {"pandas_export.csv",
       Side::measured,
       InputFormat::csv,
       "185.712 0.009 11230 120\n661.657 0 54110 240\n1460.82 0.02 3120 0\n2614.5 0.1 400 30\n",
       {1.21F, 1.52F, 0, 2.6F},
       "a comma-separated table: energy 'energy_keV', energy uncertainty 'energy_unc_keV', area 'area', area "
       "uncertainty 'area_unc', FWHM 'fwhm_keV'",
       {": 2 peaks were kept with an empty uncertainty or FWHM field, read as 0 (unknown); the first: column "
        "'energy_unc_keV' on line 3",
        ": 1 measured peak has an empty area uncertainty field: matched but not judged, since the z-score against "
        "the reported uncertainties needs it; the first on line 4"}},
      {"titled_sheet.csv",
       Side::reference,
       InputFormat::csv,
       "661.66 0.04 54000 240 1\n1460.8 0.1 3100 120 1\n",
       {0, 0},
       "a comma-separated table: energy 'Energy', energy uncertainty 'dE', area 'Area', area uncertainty 'dA'",
       {":4: line 4 read as the header; 2 lines above it (a title or comments) are passed over"}},
      {"inch_mark.tsv",
       Side::measured,
       InputFormat::csv,
       "185.7 0.05 11000 200\n661.66 0.04 54000 240\n",
       {0, 0},
       "a tab-separated table: energy 'Energy', energy uncertainty 'dE', area 'Area', area uncertainty 'dA'",
       {}},
      {"hash_heading.txt",
       Side::measured,
       InputFormat::plain,
       "185.7 0.05 11000 200\n661.66 0.04 54000 240\n",
       {0, 0},
       "",
       {}},
      {"hdtv_fit.xml",
       Side::reference,
       InputFormat::hdtv,
       "661.657 0.003 54110 240 1\n1460.82 0.02 3120 75 1\n185.712 0.009 11230 120 1\n",
       {0, 1.52F, 2.05F},
       "an HDTV fit file: energy <cal><pos>, energy uncertainty its <error>, area <cal><vol>, area uncertainty its "
       "<error>, FWHM <cal><width>",
       {": 1 peak was kept with an empty uncertainty or FWHM field, read as 0 (unknown); the first: column "
        "'<width>' on line 28"}},
  };
  for (const Fixture& f : fixtures) {
#ifndef PKTALLY_HAVE_PUGIXML
    if (f.format == InputFormat::hdtv) continue;  // a build without an XML parser
#endif
    const std::string path = (kSourceDir / "tests" / "formats" / f.file).string();
    PeakList list;
    Capture warnings;
    const TableResult result =
        read_peak_table(path, list, f.side, InputFormat::automatic, {}, Diagnostics("p", warnings.file()));
    // The assertion prints the reader's reason and stops, because after a refusal every check
    // below would fail for that one cause.
    ASSERT_EQ(result.status.kind, Status::Kind::ok) << f.file << ": " << result.status.reason;
    EXPECT_EQ(input_format_name(result.format), input_format_name(f.format)) << f.file;
    EXPECT_EQ(dump(list), plain_dump(f.plain, f.side == Side::reference)) << f.file;
    EXPECT_EQ(widths(list), f.fwhm) << f.file;
    EXPECT_EQ(result.used, f.used) << f.file;
    // The path differs from one source tree to the next, so the full messages are put together
    // here. Comparing them as one text checks their order and number too.
    std::string expected;
    for (const std::string& w : f.warnings) expected += "p: " + path + w + "\n";
    EXPECT_EQ(warnings.text(), expected) << f.file;
  }
}

TEST(ReadPeakTable, InterSpecFixture) {
  const std::string path = (kSourceDir / "tests" / "formats" / "two_header_export.csv").string();
  // Found by sniffing or asked for by name, the format must lead to the same peaks, lines and
  // warnings.
  for (const InputFormat format : {InputFormat::interspec, InputFormat::automatic}) {
    PeakList list;
    Capture warnings;
    const TableResult result =
        read_peak_table(path, list, Side::reference, format, {}, Diagnostics("pktally-report", warnings.file()));
    EXPECT_EQ(result.status.kind, Status::Kind::ok);
    EXPECT_EQ(result.format, InputFormat::interspec);
    // The plain text follows the order of the file, with 1332.5 before 1173.2. Both sides are
    // dumped from a PeakList, so this order makes no difference to the comparison.
    EXPECT_EQ(dump(list), plain_dump("59.54 0 8012.5 95.2 1\n661.66 0 5210 190 1\n1332.5 0 2610 72 1\n"
                                     "1173.2 0 2950 75 1\n",
                                     true));
    EXPECT_EQ(warnings.text(), "pktally-report: " + path + ":1: " + kNoDE + "\n");
    // The row after the Nuclide field with a line end in it begins on line 7.
    const std::vector<PeakRec> peaks = records(list);
    ASSERT_EQ(peaks.size(), 4U);
    EXPECT_EQ(peaks[2].line, 7U);
    EXPECT_EQ(peaks[3].line, 5U);
  }
}

TEST(ReadPeakTable, FilesThatCannotBeOpened) {
  const std::string dir = testing::temp_dir();
  // One list serves all three calls, so the count at the end shows that none of the failures left
  // a peak behind.
  PeakList list;
  EXPECT_EQ(
      read_peak_table(dir + "/missing.csv", list, Side::reference, InputFormat::csv, {}, Diagnostics("p")).status.kind,
      Status::Kind::cannot_open);
  // A directory must be reported as a file that cannot be opened, and not as an empty list, even
  // on systems where opening one succeeds and only reading fails.
  EXPECT_EQ(read_peak_table(dir, list, Side::reference, InputFormat::automatic, {}, Diagnostics("p")).status.kind,
            Status::Kind::cannot_open);
  EXPECT_EQ(
      read_peak_table("/proc/self/mem", list, Side::reference, InputFormat::csv, {}, Diagnostics("p")).status.kind,
      Status::Kind::cannot_read);
  EXPECT_EQ(list.count(), 0);
  fs::remove_all(dir);
}

// --- files read in pieces -------------------------------------------------

TEST(ReadPeakTable, HeadOfTheText) {
  // Repeats a line that already carries its own line end, so the expected lengths can be worked
  // out as count times length.
  const auto lines = [](int n, const std::string& line) {
    std::string text;
    for (int i = 0; i < n; ++i) text += line;
    return text;
  };
  const std::string row(199, 'x');
  struct Case {
    const char* name;
    std::string text;
    // True when no more text will follow, so that the head must be settled with what is there.
    bool whole;
    // The number of bytes to judge the format from, or no value while more text must be read
    // first.
    std::optional<std::size_t> head;
  };
  // The head needs 32 filled lines that have ended and at least 4 KB. Forty lines of 3 bytes make
  // only 120 bytes, so more is awaited; 32 lines of 200 bytes make 6400 and suffice. Blank lines
  // do not count as filled but their bytes do: 5000 times 2 and 32 times 3 give 10096. Two limits
  // end the wait: the end of the file, where the 93 and 5000 bytes of the open line give 5093, and
  // 1 MB, so that a file without line ends cannot be gathered without bound.
  const std::vector<Case> cases = {
      {"an empty file", "", true, 0},
      {"a short file, all of it read", "1 2 3 4\n", true, 8},
      {"a short file still coming", "1 2 3 4\n", false, std::nullopt},
      {"32 lines within 4 KB wait for 4 KB", lines(40, "ab\n"), false, std::nullopt},
      {"at least 4 KB", lines(2000, "ab\n"), false, 4096},
      {"32 long lines", lines(32, row + "\n") + "x", false, 6400},
      {"blank lines do not count", lines(5000, "\r\n") + lines(32, "ab\n") + "x", false, 10096},
      {"a line still open", lines(31, "ab\n") + std::string(5000, 'y'), false, std::nullopt},
      {"a line still open at the end of the file", lines(31, "ab\n") + std::string(5000, 'y'), true, 5093},
      {"at most 1 MB", std::string(std::size_t{3} << 20, 'z'), false, std::size_t{1} << 20},
  };
  for (const Case& c : cases) EXPECT_EQ(head_length(c.text, c.whole), c.head) << c.name;
}

// A plain list longer than the pieces a file is read in, with line ends of
// every kind and lines the reader warns about, the first line padded so
// that a CR LF falls on each side of a piece boundary in one of the files.
std::string long_plain_list(std::size_t pad) {
  // Each step of pad shifts the whole text after the first line by one byte, which moves the line
  // ends against the fixed piece boundaries.
  std::string text = "#" + std::string(pad, '-') + "\n";
  for (int i = 0; i < 6000; ++i) {
    // The three kinds of line end take turns. A lone CR comes right before the next line's digits,
    // so a reader that waits for an LF after each CR must not swallow a digit.
    const char* end = i % 3 == 0 ? "\r\n" : (i % 3 == 1 ? "\n" : "\r");
    text += std::to_string(100 + i) + ".25 0.1 " + std::to_string(1000 + i) + " 30 1" + end;
    if (i % 700 == 5) text += "peak 1 2 3 4\r\n";
    if (i % 900 == 7) text += "5 6\r\n";
    // The energy is 0.001 keV above the line just written, for example 109.251 after 109.25 at i =
    // 9, so it falls under the 0.01 keV rule and is dropped with a warning.
    if (i % 1100 == 9) text += std::to_string(100 + i) + ".251 0.1 5 5 1\n";
  }
  // The Ctrl-Z ends the data. The words after it would show up as a further message if a reader
  // went on past it.
  return text + "\x1A trailing text";
}

TEST(ReadPeakTable, FileReadInPiecesAsItsWholeText) {
  const std::string dir = testing::temp_dir();
  const std::string csv = "E,dE,A,dA\n" + [] {
    std::string rows;
    for (int i = 0; i < 9000; ++i) rows += std::to_string(100 + i) + ".5,0.1," + std::to_string(i) + ",7\r\n";
    // The last row has no number for its energy. It gives the CSV text a warning at its very end,
    // whose line number is right only if the lines were counted correctly through all the pieces.
    return rows + "x,1,2,3\n";
  }();
  std::vector<std::string> texts = {csv};
  // Four paddings in a row are tried because only some of them put a CR and its LF on different
  // sides of a boundary.
  for (const std::size_t pad : {0U, 1U, 2U, 3U}) texts.push_back(long_plain_list(pad));
  for (const std::string& text : texts) {
    // A text that fitted in one piece would prove nothing, so the size is checked to be above 128
    // KB.
    ASSERT_GT(text.size(), std::size_t{1} << 17);
    const std::string path = dir + "/list.txt";
    testing::write_file(path, text);
    for (const Side s : {Side::reference, Side::measured}) {
      PeakList whole;
      Capture whole_warnings;
      const TableResult expected =
          read_peak_text(text, whole, s, InputFormat::automatic, {}, Diagnostics("p", whole_warnings.file()), path);
      PeakList read;
      Capture warnings;
      const TableResult got =
          read_peak_table(path, read, s, InputFormat::automatic, {}, Diagnostics("p", warnings.file()));
      ASSERT_EQ(got.status.kind, Status::Kind::ok);
      EXPECT_EQ(input_format_name(got.format), input_format_name(expected.format));
      // Equal dumps could also both be empty; this and the check for some warnings below make sure
      // there was something to compare.
      EXPECT_GT(read.count(), 5000);
      EXPECT_EQ(dump(read), dump(whole));
      EXPECT_EQ(warnings.text(), whole_warnings.text());
      EXPECT_FALSE(warnings.text().empty());
    }
  }
  fs::remove_all(dir);
}

// Every field of every peak, where it came from included.
std::string full_dump(PeakList& list) {
  std::string text;
  // Both vectors come from the same list in the same order, so one index serves for a peak and its
  // width.
  const std::vector<float> fwhm = widths(list);
  const std::vector<PeakRec> peaks = records(list);
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    const PeakRec& p = peaks[i];
    // The shared dump covers the numbers of the peak; origin, line and width are added here, since
    // a reader working in pieces could get the numbers right and still lose count of the lines.
    text += dump({p});
    text += std::to_string(static_cast<int>(p.origin)) + " line " + std::to_string(p.line) + " fwhm " +
            std::to_string(fwhm[i]) + "\n";
  }
  return text;
}

// What a reading gave: the peaks, the messages, and the result.
struct Reading {
  // Peaks and messages are kept as text, which makes two readings easy to compare and to print
  // side by side when they differ.
  std::string peaks;
  std::string warnings;
  TableResult result;
};

bool same_reading(const Reading& a, const Reading& b) {
  // Reason, format, the sentence on the columns and the flag for a missing energy uncertainty are
  // compared too: they are settled at the header, which a piece boundary may cut through.
  return a.peaks == b.peaks && a.warnings == b.warnings && a.result.status.kind == b.result.status.kind &&
         a.result.status.reason == b.result.status.reason && a.result.format == b.result.format &&
         a.result.used == b.result.used && a.result.no_energy_unc_column == b.result.no_energy_unc_column;
}

// Texts whose pieces may fall anywhere: quoted fields over lines, CR LF
// pairs, a byte order mark, Ctrl-Z marks, NUL bytes, a last line without a
// line end, headers and headings found only some lines in.
const std::vector<std::pair<std::string, InputFormat>> kPieceTexts = {
    {"\xEF\xBB\xBF\r\n\r\nE,dE,A,dA,Note\r\n661.66,0.04,5000,60,\"two\r\nlines, \"\"quoted\"\"\"\r\n"
     "1332.5,0.05,20000,150,x\r",
     InputFormat::automatic},
    {"# exported\n# by hand\n\n\"E\n(keV)\";dE;Area;dA\n661,66;0,1;1;1\n662;0.1;1;1\n663;0.1;\"1\";1",
     InputFormat::csv},
    {"Peak table, detector 2\r\nEnergy,dE,Area,dA,Use\r\n661.66,0.04,5000,60,1\r\n", InputFormat::automatic},
    {"E,dE,A,dA\n662,0.1,1,1\n663,0.1\x1a\r\n  \t\n", InputFormat::csv},
    {"E,dE,A,dA\n662,0.1,1,1\n663,0.1\x1a\n\n  x", InputFormat::csv},
    {"\x1a"
     "E,dE,A,dA\n662,0.1,1,1\n",
     InputFormat::csv},
    {std::string("E,dE,Counts\n662,0.1,1\n663,0.1,1\n\0x,y,z\n", 39), InputFormat::csv},
    {"E,dE,A,dA\n662,0.1,1,1\n\"open,0.1,1,1\n664,0.1,1,1\n", InputFormat::csv},
    {"E,dE,A,dA\n\n\n,,,\n \"\n\n", InputFormat::csv},
    {"\"Centroid\",\"Net_Area\",\"Net_Area\",\"FWHM\"\r\n\"keV\",\"Counts\",\"Uncertainty\",\"keV\"\r\n"
     "\"661.66\",\"5210\",\"190\",\"1.20\"\r\n\"1173.2\",\"\",\"90\",\"1.5\"\r\n\"1332.5\",\"300\",\"\",\"1.6\"",
     InputFormat::automatic},
    {"\n\"Centroid\",\"Net_Area\",\"Net_Area\"\r\n\"keV\",\"Counts\",\"Uncert", InputFormat::interspec},
    {"  PEAK REPORT\r\n\r\n PN  CTRD keV  FWHM keV  Net Area  %Err\r\n 1  74.66  2.10  2002  24.18\r\n"
     " ----\r\n PN  CTRD keV  FWHM keV  Net Area  %Err\r\n 2  185.71  1.21  11230  2.10\r\ntotal 2\r\n 3 661.66 1.5",
     InputFormat::automatic},
    {std::string("Title\n\nE  dE  Area  dA  Use\n661.66 0.04 5000 60 1\r\n99 0.1 900 30 1\r\n\0\n", 70),
     InputFormat::text_table},
    {"just words\nmore words\n", InputFormat::text_table},
    {"<?xml version=\"1.0\"?>\n<hdtv version=\"1.6\"><fit><peak><cal><pos><value>661.6</value><error>0.1</error>"
     "</pos><vol><value>5000</value><error>70</error></vol><width><value>1.2</value></width></cal></peak></fit>"
     "</hdtv>\n",
     InputFormat::automatic},
};

// Reads text as read_peak_table does, its first cut bytes as the head and
// the rest from a file, in pieces of piece bytes.
Reading read_in_pieces(const std::string& path, const std::string& text, std::size_t cut, std::size_t piece,
                       InputFormat format, Side s) {
  // The file holds only what follows the head. With cut equal to the length of the text it is
  // empty, and with cut 0 the head is empty and all of the text comes from the file.
  testing::write_file(path, text.substr(cut));
  Reading r;
  PeakList list;
  Capture warnings;
  {
    InputFile file = open_input_file(path, r.result.status.error);
    const std::string_view head = std::string_view(text).substr(0, cut);
    // The format is chosen from the proper head of the whole text and not from the first cut
    // bytes, so that a short cut tests the reader and not the choice. The length is used without a
    // check, which rests on head_length giving one whenever it is told the text is whole.
    format = chosen_format(std::string_view(text).substr(0, *head_length(text, true)), format, {});
    // The reader is called directly, below read_peak_table, because only here can the head and the
    // piece size be set freely. The name f must match the one used for the reading of the whole
    // text, or the messages would differ.
    r.result = dialect_of(format).read(head, file.get(), list,
                                       SourceContext{s, ColumnChoice{}, Diagnostics("p", warnings.file()), "f", piece});
  }
  r.peaks = full_dump(list);
  r.warnings = warnings.text();
  return r;
}

// Rows enough that pieces fall among them after the header is found: a
// CSV with notes over lines, a two-header export, a text report, each with
// CR LF line ends and rows that are warned about (their lines show in the
// warnings).
std::vector<std::pair<std::string, InputFormat>> long_piece_texts() {
  std::string csv = "E,dE,A,dA,Note\r\n";
  std::string two = "\"Centroid\",\"Net_Area\",\"Net_Area\"\r\n\"keV\",\"Counts\",\"Uncertainty\"\r\n";
  std::string report = "PN  CTRD keV  Net Area  %Err\r\n";
  for (int i = 0; i < 24; ++i) {
    // Energies run from 200.5 to 430.5 in steps of 10, far enough apart that no row is dropped as
    // a repeat of another.
    const std::string e = std::to_string(200 + 10 * i) + ".5";
    // Rows 3, 8, 13, 18 and 23 get x for an area and are refused, which leaves 19 good rows of 24
    // and puts line numbers into the messages from start to end.
    const std::string a = i % 5 == 3 ? "x" : std::to_string(1000 + i);
    csv += e + ",0.1," + a + ",30,\"fit\r\nnote \"\"" + std::to_string(i) + "\"\"\"\r\n";
    two += "\"" + e + "\",\"" + a + "\",\"30\"" + (i % 2 == 0 ? "\r\n" : "\n");
    // Every third row ends in a lone CR. At the end of a piece a reader cannot know whether an LF
    // follows, so it must carry that question over to the next piece.
    report += std::to_string(i + 1) + "  " + e + "  " + a + "  2.5" + (i % 3 == 0 ? "\r" : "\r\n");
  }
  return {{csv, InputFormat::csv}, {two, InputFormat::interspec}, {report, InputFormat::text_table}};
}

TEST(ReadPeakTable, PiecesAnywhereReadAsTheWholeText) {
  const std::string dir = testing::temp_dir();
  std::vector<std::pair<std::string, InputFormat>> texts = kPieceTexts;
  for (auto& text : long_piece_texts()) texts.push_back(std::move(text));
  for (const TableCase& c : kTableCases) {
    // Cases that choose columns are left out, because read_in_pieces passes no choice; the whole
    // reading and the reading in pieces would not be of the same request.
    if (c.columns.energy.empty() && c.columns.area.empty() && c.columns.area_unc.empty() &&
        c.columns.energy_unc.empty() && c.columns.use.empty() && c.columns.fwhm.empty()) {
      texts.emplace_back(c.text, c.format);
    }
  }
  int with_peaks = 0;
  int with_warnings = 0;
  for (const auto& [text, format] : texts) {
    for (const Side s : {Side::reference, Side::measured}) {
      Reading whole;
      Capture whole_warnings;
      PeakList list;
      // The reading of the whole text in memory is the standard, made once for each text and side
      // and then held against up to 35 combinations of head and piece size.
      whole.result = read_peak_text(text, list, s, format, {}, Diagnostics("p", whole_warnings.file()), "f");
      whole.peaks = full_dump(list);
      whole.warnings = whole_warnings.text();
      with_peaks += whole.peaks.empty() ? 0 : 1;
      with_warnings += whole.warnings.empty() ? 0 : 1;
      const std::size_t n = text.size();
      // Heads of 1 and 2 bytes cut through a byte order mark, 3 ends right after it, and n/3 and
      // n/2 fall somewhere in the rows. The last takes in the whole text and leaves nothing for
      // the file.
      for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, n / 3, n / 2, n}) {
        // A text shorter than 3 bytes, such as the empty one, has no head of that length.
        if (cut > n) continue;
        // Pieces of one byte put a boundary inside each CR LF, doubled quote and closing tag; 7
        // drifts against the rows, and 64 holds whole rows together.
        for (const std::size_t piece : {1U, 2U, 3U, 7U, 64U}) {
          const Reading got = read_in_pieces(dir + "/rest", text, cut, piece, format, s);
          EXPECT_TRUE(same_reading(got, whole))
              << ::testing::PrintToString(text) << " head " << cut << " pieces " << piece << "\n"
              << got.warnings << "--- whole:\n"
              << whole.warnings << got.peaks << "--- whole:\n"
              << whole.peaks;
        }
      }
    }
  }
  // The texts show something to compare.
  EXPECT_GT(with_peaks, 40);
  // Without these two counts the test would pass just as well if every reading came back empty.
  // They count whole readings, one for each text and side.
  EXPECT_GT(with_warnings, 40);
  fs::remove_all(dir);
}

// A fit file is parsed whole: one larger than any fit file is refused
// before it is parsed, with the limit in words; one of the limit is read.
TEST(ReadPeakTable, FitFileBeyondTheLargestIsRefused) {
#ifndef PKTALLY_HAVE_PUGIXML
  // GTEST_SKIP returns from the test, so nothing below runs in such a build, although it is still
  // compiled.
  GTEST_SKIP() << "this build reads no fit files";
#endif
  const std::string dir = testing::temp_dir();
  const std::string peak =
      "<hdtv version=\"1.6\"><fit><peak><cal><pos><value>661.6</value><error>0.1</error></pos><vol><value>5000"
      "</value><error>70</error></vol></cal></peak></fit></hdtv>";
  // The two sizes on either side of the limit settle that the limit itself is still allowed.
  for (const std::size_t size : {kLargestFitFile, kLargestFitFile + 1}) {
    std::string text = peak;
    // Blanks and one line end fill the file to exactly the wanted size. They stand after the root
    // element, where XML allows white space, so the document stays well formed and holds its one
    // peak.
    text += std::string(size - text.size() - 1, ' ') + "\n";
    const std::string path = dir + "/fit.xml";
    testing::write_file(path, text);
    PeakList list;
    Capture warnings;
    const TableResult got =
        read_peak_table(path, list, Side::measured, InputFormat::automatic, {}, Diagnostics("p", warnings.file()));
    // The refused file is still recognised as hdtv: the format comes from the head of the text,
    // and the size limit belongs to that format's reader.
    EXPECT_EQ(input_format_name(got.format), "hdtv");
    if (size == kLargestFitFile) {
      EXPECT_EQ(got.status.kind, Status::Kind::ok);
      EXPECT_EQ(list.count(), 1);
    } else {
      EXPECT_EQ(got.status.kind, Status::Kind::invalid);
      // The message names the file without a line, since the size is a matter of the whole file,
      // and the same words are returned as the reason.
      EXPECT_EQ(warnings.text(), "p: " + path + ": " + got.status.reason + "\n");
      EXPECT_EQ(
          got.status.reason,
          "larger than 16 MiB, more than an HDTV fit file holds (tens of peaks take tens of kilobytes); not read");
      EXPECT_EQ(list.count(), 0);
    }
  }
  fs::remove_all(dir);
}

#ifndef _WIN32
// A pipe can be read only once and not wound back, so the bytes looked at to choose the format
// must be handed on to the reader and not read again.
TEST(ReadPeakTable, ListFromAPipe) {
  const std::string dir = testing::temp_dir();
  const std::string path = dir + "/fifo";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const std::string text = long_plain_list(5);
  // Opening a FIFO for writing waits until someone opens it for reading, and its buffer is small,
  // so the writer needs a thread of its own; on the test's own thread it would wait for ever. It
  // uses text and path by reference, which both outlive the join.
  std::thread writer([&] { testing::write_file(path, text); });
  PeakList read;
  Capture warnings;
  const TableResult got =
      read_peak_table(path, read, Side::reference, InputFormat::automatic, {}, Diagnostics("p", warnings.file()));
  // Joined before anything is checked, as a std::thread that is destroyed while joinable ends the
  // program.
  writer.join();
  PeakList whole;
  Capture whole_warnings;
  read_peak_text(text, whole, Side::reference, InputFormat::automatic, {}, Diagnostics("p", whole_warnings.file()),
                 path);
  EXPECT_EQ(got.status.kind, Status::Kind::ok);
  EXPECT_EQ(dump(read), dump(whole));
  EXPECT_EQ(warnings.text(), whole_warnings.text());
  fs::remove_all(dir);
}
#endif

// --- every golden case, as CSV and as TSV ---------------------------------------

// A plain peak list written as a table, one row per line so that line n of
// the plain file is line n + 1 of the table: the numbers the plain reader
// takes from a line go to the first four columns as they are written, and
// for a reference the rest of the line to the use column. A line that
// begins with no number becomes an empty row; one with fewer numbers gives
// its numbers and then the rest of the line as the next field, which the
// table reader refuses as the plain reader refuses the line.
std::string as_table(const std::string& plain, bool reference, char delimiter, const std::string& eol) {
  // Two sets of header names, one with units and one with other words, so that the golden files
  // also try the choice of columns by name.
  const std::vector<std::string> header =
      delimiter == ',' ? std::vector<std::string>{"Energy (keV)", "dE (keV)", "Net area", "Area unc", "Use"}
                       : std::vector<std::string>{"E", "Energy uncertainty", "Counts", "sigma", "in use"};
  // A measured list has no use column, so the last name is left off for it.
  std::string out = csv_join(std::vector<std::string>(header.begin(), header.end() - (reference ? 0 : 1)), delimiter);
  out += eol;
  auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t pos = 0;
  while (pos < plain.size()) {
    // The last line may have no line end; min then turns the npos of the search into the end of
    // the text.
    const std::size_t end = std::min(plain.find_first_of("\r\n", pos), plain.size());
    const std::string_view line = std::string_view(plain).substr(pos, end - pos);
    // Steps over CR LF as one line end and over a lone CR or LF as one byte. After a last line
    // without an end, pos becomes one more than the size, which also ends the loop.
    pos = end + (plain.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (fields.size() < 4) {
      while (i < line.size() && is_space(line[i])) ++i;
      // Gives the length of the number at the start of the text, by the same parsing the readers
      // use, so the fields are cut where the plain reader would cut them. 0 means there is no
      // number, and the line ends its run of numbers there.
      const std::size_t n = decimal_prefix(line.substr(i));
      if (n == 0) break;
      // Quoted now and then, as spreadsheets do.
      fields.emplace_back(line.substr(i, n));
      i += n;
    }
    while (i < line.size() && is_space(line[i])) ++i;
    // A short line gives a short row, which like the plain line adds no peak.
    if (!fields.empty() && ((fields.size() < 4 && i < line.size()) || (fields.size() == 4 && reference))) {
      fields.emplace_back(line.substr(i));
    }
    // A line without a number must still give a row, or all later rows would move up and their
    // line numbers would no longer be one more than in the plain file.
    if (fields.empty()) fields.emplace_back();
    std::string row = csv_join(fields, delimiter);
    // Puts the energy in quotes, to try quoted numbers along the way. This can cut the row at the
    // length of fields[0] only because csv_join writes a plain number without quotes, so the row
    // starts with that very text.
    if (fields.size() >= 2 && delimiter == ',') row = "\"" + fields[0] + "\"" + row.substr(fields[0].size());
    out += row + eol;
  }
  return out;
}

TEST(GoldenAsTables, SamePeaksAsThePlainFiles) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kSourceDir / "tests" / "golden")) {
    if (!entry.is_directory()) continue;
    files.push_back(entry.path() / "ref.txt");
    files.push_back(entry.path() / "meas.txt");
  }
  files.push_back(kSourceDir / "examples" / "calib.ref");
  files.push_back(kSourceDir / "examples" / "calib.pks");
  // The order in which a directory is listed is not specified; sorting gives the same order of
  // failures on every machine.
  std::sort(files.begin(), files.end());
  // Seven golden cases with two files each and the two examples make 16. A wrong source path or an
  // empty folder thus fails here and does not pass with nothing tested.
  ASSERT_GE(files.size(), 16U);
  const std::string dir = testing::temp_dir();

  for (const fs::path& file : files) {
    // The role comes from the file name, ref.txt or .ref, and must be the same for the plain
    // reading and the table, since it decides on the use column and the origin.
    const bool reference = file.filename() == "ref.txt" || file.extension() == ".ref";
    const std::string plain = testing::read_file(file.string());
    PeakList expected_list;
    ASSERT_TRUE(read_peaks({file.string(), file.string()}, expected_list, reference, Diagnostics("pktally")).ok());
    const std::vector<PeakRec> expected = records(expected_list);

    for (const auto& [delimiter, eol, suffix] : {std::tuple<char, std::string, std::string>{',', "\r\n", ".csv"},
                                                 std::tuple<char, std::string, std::string>{'\t', "\n", ".tsv"}}) {
      // The golden files share the names ref.txt and meas.txt, so the folder's name is put in
      // front to keep the tables apart.
      const std::string table_path =
          dir + "/" + file.parent_path().filename().string() + "_" + file.filename().string() + suffix;
      testing::write_file(table_path, as_table(plain, reference, delimiter, eol));
      for (const InputFormat format : {InputFormat::csv, InputFormat::automatic}) {
        PeakList list;
        const TableResult result = read_peak_table(table_path, list, side(reference), format, {}, Diagnostics("t"));
        const std::string where = table_path + " (" + std::string(input_format_name(format)) + ")";
        ASSERT_EQ(result.status.kind, Status::Kind::ok) << where << ": " << result.status.reason;
        // Holds for the tab-separated table and for automatic mode too, so the header must have
        // been recognised and not taken for a plain list's heading.
        EXPECT_EQ(result.format, InputFormat::csv) << where;
        const std::vector<PeakRec> got = records(list);
        // Stops at a different count, because the loop reads both vectors with one index.
        ASSERT_EQ(got.size(), expected.size()) << where;
        for (std::size_t i = 0; i < got.size(); ++i) {
          EXPECT_TRUE(support::same_peak(got[i], expected[i])) << where << ": peak " << i << " at " << expected[i].E;
          EXPECT_EQ(got[i].origin, expected[i].origin) << where;
          // The table has one header line more than the plain file and otherwise one row for each
          // line, hence the 1. The check would also notice a dropped or doubled line earlier in
          // the file.
          EXPECT_EQ(got[i].line, expected[i].line + 1) << where << ": peak " << i;
        }
      }
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pktally
