// SPDX-License-Identifier: MIT
// Signs of misread columns: the checks over a file's peaks, and the
// warnings both programs give for hand-made layouts read the wrong way,
// while every shipped example and golden case stays quiet.
#include "peaks/plausibility.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/peaktable.h"
#include "peaks/peakfile.h"
#include "test_util.h"

namespace pktally {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = PKTALLY_SOURCE_DIR;
const fs::path kFixtures = kSourceDir / "tests" / "plausibility";

// What every sign of misread columns says, and nothing else does.
constexpr std::string_view kMarker = "the columns look misread";

PeakRec at_line(std::uint32_t line, float E, float dE, float A, float dA) {
  PeakRec p = testing::peak(E, dE, A, dA);
  p.line = line;
  return p;
}

// A finding as "LINE: first words of the text".
std::vector<std::string> shown(const std::vector<PlausibilityFinding>& found) {
  std::vector<std::string> out;
  for (const PlausibilityFinding& f : found) out.push_back(std::to_string(f.line) + ": " + f.text.substr(0, 16));
  return out;
}

struct CheckCase {
  const char* name;
  std::vector<PeakRec> peaks;  // in file order
  bool numbered;
  std::vector<std::string> found;
};

const std::string kWideE = "the energy uncer";
const std::string kWideA = "the area uncerta";
const std::string kSmall = "every area is be";
const std::string kFalls = "the file numbers";

std::vector<PeakRec> rising(int n, float A = 1000.0F, float dA = 40.0F) {
  std::vector<PeakRec> peaks;
  for (int i = 0; i < n; ++i) {
    peaks.push_back(at_line(static_cast<std::uint32_t>(i + 2), 100.0F * static_cast<float>(i + 1), 0.05F, A, dA));
  }
  return peaks;
}

std::vector<PeakRec> with_falls(int n, std::vector<int> falls) {
  std::vector<PeakRec> peaks = rising(n);
  for (const int i : falls) peaks[static_cast<std::size_t>(i)].E = 1.0F + static_cast<float>(i);
  return peaks;
}

const std::vector<CheckCase> kCheckCases = {
    {"a real list", rising(6), true, {}},
    {"no peaks", {}, true, {}},
    {"a peak report read field by field",
     {at_line(4, 1, 59.54F, 1.95F, 15020), at_line(5, 2, 74.66F, 2.10F, 2002), at_line(6, 3, 661.66F, 1.80F, 86000)},
     true,
     {"4: " + kWideE, "4: " + kWideA, "4: " + kSmall}},
    {"energy and uncertainty swapped in most peaks",
     {at_line(3, 600, 0.1F, 500, 20), at_line(4, 0.1F, 700, 500, 20), at_line(5, 0.2F, 800, 500, 20)},
     false,
     {"4: " + kWideE}},
    {"an uncertainty equal to the energy counts",
     {at_line(3, 5, 5, 500, 20), at_line(4, 6, 6, 500, 20)},
     false,
     {"3: " + kWideE}},
    {"half the peaks are not most",
     {at_line(1, 600, 0.1F, 500, 20), at_line(2, 0.1F, 700, 500, 20), at_line(3, 800, 0.1F, 500, 20000),
      at_line(4, 900, 0.1F, 5, 20000)},
     false,
     {}},
    {"area uncertainty ten times the area is not more",
     {at_line(7, 600, 0.1F, 50, 500), at_line(8, 700, 0.1F, 50, 500.1F), at_line(9, 800, 0.1F, 50, 501)},
     false,
     {"8: " + kWideA}},
    {"every area below 10", rising(3, 9.99F, 0.5F), false, {"2: " + kSmall}},
    {"an area of 10 is a peak",
     {at_line(2, 100, 0.1F, 9, 1), at_line(3, 200, 0.1F, 10, 1), at_line(4, 300, 0.1F, 2, 1)},
     false,
     {}},
    {"two small peaks say nothing", rising(2, 3, 1), false, {}},
    {"numbered, one fall in ten steps", with_falls(11, {5}), true, {}},
    {"numbered, two falls in ten steps", with_falls(11, {5, 8}), true, {"7: " + kFalls}},
    {"unnumbered lists may come in any order", with_falls(11, {3, 5, 8}), false, {}},
    {"a fall within 0.01 keV is none",
     {at_line(2, 100, 0.1F, 500, 20), at_line(3, 99.995F, 0.1F, 500, 20), at_line(4, 300, 0.1F, 500, 20)},
     true,
     {}},
};

TEST(Plausibility, ChecksOfAFilesPeaks) {
  for (const CheckCase& c : kCheckCases) {
    EXPECT_EQ(shown(check_plausibility(c.peaks, c.numbered)), c.found) << c.name;
  }
}

TEST(Plausibility, NamesOfPeakNumberColumns) {
  for (const char* yes : {"PN", "pn", "Peak", "No.", "#", "peak_no", "Nr", "PEAK NUMBER"}) {
    EXPECT_TRUE(names_peak_number(yes)) << yes;
  }
  for (const char* no : {"", "Energy", "Peak area", "Net Area", "ID", "nuclide", "n"}) {
    EXPECT_FALSE(names_peak_number(no)) << no;
  }
}

// A plain list out of energy order claims nothing, unless the heading right
// above its first peak names a peak number column and an energy.
TEST(Plausibility, HeadingsThatNumberPeaks) {
  const std::string rows = "300.0 0.1 500 20\n100.0 0.1 500 20\n400.0 0.1 500 20\n200.0 0.1 500 20\n";
  const struct {
    std::string above;
    bool numbered;
  } cases[] = {
      {"PN     CTRD keV    dE keV  Net Area  Unc\n", true},
      {"Peak  Energy  dEnergy  Area  dArea\n", true},
      {"No.  E(keV)  dE  A  dA\n\n", true},  // a blank line between
      {"Peak list of sample 12, 2026-05-14\n", false},
      {"PN     CTRD keV    dE keV  Net Area  Unc\nsample 12 counted 3600 s\n", false},
      {"# PN  CTRD keV  dE keV  Net Area  Unc\n", false},  // the list's own comment
      {"PN keV A\n", false},                               // three words are no heading of four columns
      {"", false},
  };
  for (const auto& c : cases) {
    testing::Capture warnings;
    PeakList list;
    PeakReader reader(list, Side::measured, "r.txt", Diagnostics("pktally", warnings.file()));
    reader.feed(c.above + rows);
    reader.finish();
    EXPECT_EQ(warnings.text().find("the file numbers its peaks") != std::string::npos, c.numbered)
        << c.above << warnings.text();
  }
}

// The lines of standard error that carry kMarker or the advice about rows of
// one peak, each as "NAME:LINE: first words".
std::multiset<std::string> signs(const std::string& err) {
  std::multiset<std::string> out;
  std::istringstream lines(err);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(kMarker) == std::string::npos &&
        line.find("whose areas the analysis should sum") == std::string::npos) {
      continue;
    }
    const std::size_t where = line.find(": ");            // after the program's name
    const std::size_t what = line.find(": ", where + 2);  // after NAME:LINE
    out.insert(line.substr(where + 2, what + 2 - (where + 2)) + line.substr(what + 2, 16));
  }
  return out;
}

struct FileCase {
  const char* name;
  bool report;  // pktally-report, else pktally
  std::vector<std::string> args;
  std::multiset<std::string> found;
};

// Relative to the fixtures, since pktally-report on Windows would take a
// name beginning with a slash for an option.
const std::string kRef = "../../examples/calib.ref";

const std::vector<FileCase> kFileCases = {
    {"pktally reads a numbered peak report field by field",
     false,
     {kRef, "numbered_report.txt"},
     {"numbered_report.txt:4: " + kWideE, "numbered_report.txt:4: " + kWideA, "numbered_report.txt:4: " + kSmall}},
    {"pktally-report told to read it as a plain list",
     true,
     {"--input-format", "plain", kRef, "numbered_report.txt"},
     {"numbered_report.txt:4: " + kWideE, "numbered_report.txt:4: " + kWideA, "numbered_report.txt:4: " + kSmall}},
    {"pktally, uncertainties before the energies",
     false,
     {kRef, "swapped_energy.txt"},
     {"swapped_energy.txt:3: " + kWideE}},
    {"pktally-report, areas after their uncertainties",
     true,
     {kRef, "swapped_area.txt"},
     {"swapped_area.txt:2: " + kWideA}},
    {"pktally-report, rates in the area column", true, {kRef, "rates.csv"}, {"rates.csv:2: " + kSmall}},
    {"pktally-report, the wrong column chosen as the energy of a numbered table",
     true,
     {"--columns", "energy=Backgrnd", kRef, "numbered.csv"},
     {"numbered.csv:4: " + kFalls}},
    {"the same table with its energy column", true, {kRef, "numbered.csv"}, {}},
    {"a numbered table with close peaks, in order", true, {kRef, "numbered_real.csv"}, {}},
    {"pktally, weak peaks in a real unsorted list", false, {"weak_peaks.txt", "weak_peaks.txt"}, {}},
    {"pktally, a title above an unsorted list", false, {kRef, "unsorted_titled.txt"}, {}},
    {"pktally-report, one peak given to two nuclides",
     true,
     {"--columns", "energy=energy_keV,energy-unc=energy_unc_keV,area=area,area-unc=area_unc", kRef, "split_peak.csv"},
     {"split_peak.csv:4: peak within 0.01"}},
};

TEST(Plausibility, WarningsOfBothPrograms) {
  for (const FileCase& c : kFileCases) {
    const testing::Outcome o = c.report ? testing::run_pktally_report(c.args, kFixtures.string())
                                        : testing::run_pktally(c.args, kFixtures.string());
    EXPECT_EQ(o.status, 0) << c.name << "\n" << o.err;
    EXPECT_EQ(signs(o.err), c.found) << c.name << "\n" << o.err;
    EXPECT_EQ(o.out.find("misread"), std::string::npos) << c.name;
  }
}

// Every peak list shipped or used as a golden case, through both programs:
// the checks must never cry wolf on lists as analysis programs write them.
TEST(Plausibility, QuietOnEveryShippedList) {
  std::vector<fs::path> lists;
  for (const fs::path& dir :
       {kSourceDir / "examples", kSourceDir / "tests" / "golden", kSourceDir / "tests" / "formats"}) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      const fs::path& p = entry.path();
      const std::string name = p.filename().string();
      if (!entry.is_regular_file() || name == "expected.txt" || name == "factor" || name == "manifest.csv" ||
          p.extension() == ".md") {
        continue;
      }
#ifndef PKTALLY_HAVE_PUGIXML
      if (p.extension() == ".xml") continue;  // a build without pugixml reads no fit files, and says so
#endif
      lists.push_back(p);
    }
  }
  ASSERT_GE(lists.size(), 20U);
  for (const fs::path& p : lists) {
    for (const bool report : {false, true}) {
      // pktally reads the plain format only: a text table or a TSV read by
      // place is misread, and rightly said to be.
      if (!report && sniff_format(testing::read_file(p.string())) != InputFormat::plain &&
          sniff_format(testing::read_file(p.string())) != InputFormat::interspec) {
        continue;
      }
      const std::string name = fs::relative(p, kSourceDir).generic_string();
      const std::vector<std::string> args = {name, name};
      const testing::Outcome o = report ? testing::run_pktally_report(args, kSourceDir.string())
                                        : testing::run_pktally(args, kSourceDir.string());
      EXPECT_EQ(o.status, 0) << p << o.err;
      EXPECT_EQ(o.err.find(kMarker), std::string::npos)
          << p << (report ? " (pktally-report)\n" : " (pktally)\n") << o.err;
    }
  }
}

}  // namespace
}  // namespace pktally
