// SPDX-License-Identifier: MIT
// pktally-report run as a user runs it: its options, exit statuses, messages
// and output files.
#include "report_cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "judging.h"
#include "peaks/peakfile.h"
#include "render/numbers.h"
#include "test_util.h"

namespace pktally {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::read_file;
using testing::run_pktally;
using testing::run_pktally_report;
using testing::write_file;

// The source folder comes from a compile-time macro, so the tests find the example lists whatever
// folder they are started in. The examples are only read here; output goes to temporary folders.
const fs::path kExamples = fs::path(PKTALLY_SOURCE_DIR) / "examples";

// A folder with a reference list and two measured lists: meas.txt reports
// one of the two peaks, and its miss is far out of band; all.txt reports both
// within their bands.
std::string fixture() {
  // The programs are later run with this folder as their second argument, so the cases can name
  // the files without a path and the messages show the bare names.
  const std::string dir = testing::temp_dir();
  // Each line is energy, dE, area, dA and the use flag: the first peak is at 1000.0 with dE 0.05
  // and has an area of 5000 with dA 70.
  write_file(dir + "/ref.txt", "1000.0 0.05 5000 70 1\n1500.0 0.05 3000 55 1\n");
  // The reference peak at 1500.0 has no partner here, which gives the one miss. Its expected chi
  // square fits a counting factor of 20 when none is given: 3000 squared over 55 squared times 21
  // is 9000000 / 63525 = 141.7.
  write_file(dir + "/meas.txt", "1000.1 0.05 5300 313\n");
  // The areas are off by +300 and -250, with combined uncertainties of sqrt(313^2 + 70^2) = 320.7
  // and sqrt(246^2 + 55^2) = 252.1. Both deviations stay just under one, so a --check run on this
  // list must pass.
  write_file(dir + "/all.txt", "1000.1 0.05 5300 313\n1500.0 0.05 2750 246\n");
  // In band with the reported uncertainties, far out with the reference one.
  write_file(dir + "/wide.txt", "1000.1 0.05 7000 2000\n1500.0 0.05 2750 246\n");
  // A table without an area uncertainty column that the default names find.
  write_file(dir + "/bad.csv", "energy,area,sd\n1000,5000,100\n");
  return dir;
}

// Directory iteration has no defined order, so the names are sorted to let a test compare them
// with a fixed list. Subfolders are listed by name but not entered.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The cases run one after another in a single folder, and none of them may write there. A new case
// that writes a file successfully would break the folder check at the end.
TEST(ReportCli, OptionsExitStatusesAndMessages) {
  const std::string dir = fixture();
  struct Case {
    std::vector<std::string> args;
    // Status 0 is a finished run, 1 an input or output that cannot be used, 2 a refused command
    // line, and 3 a --check run that finished but found something out of band. Without --check the
    // same lists end with 0.
    int status;
    // An empty text is found in any output, so such a case demands nothing here; the loop below
    // checks separately that a failed run prints no report.
    std::string out_has;  // text standard output must hold
    // This is compared for equality, so an empty string demands that the run stays silent, and one
    // extra warning fails the case.
    std::string err;      // standard error, whole
  };
  // The hint follows a missing argument, an unknown option or a value outside a fixed set. A
  // refused factor or column text explains itself and comes without the hint.
  const std::string try_help = "Try 'pktally-report --help' for more information.\n";
  // The wide.txt case needs both chi squares. With reported uncertainties, 2000 against 2000 and
  // 250 against 246 give about 1.0. With the reference uncertainty scaled by a factor of 20, the
  // terms are 4000000 / 102900 = 38.87 and 62500 / 63525 = 0.98, whose mean is 19.9, and that
  // alone must make --check end with 3. A factor of 0.05 is accepted although the text report,
  // with one decimal, shows it as 0.1.
  const std::vector<Case> cases = {
      {{"--help"}, 0, "Usage: pktally-report [OPTIONS] REFERENCE MEASURED", ""},
      {{"-h"}, 0, "--check", ""},
      {{"--version"}, 0, "pktally-report 1.0.0\n", ""},
      {{}, 2, "", "pktally-report: REFERENCE is required\n" + try_help},
      {{"ref.txt"}, 2, "", "pktally-report: MEASURED is required\n" + try_help},
      {{"--colour", "ref.txt", "meas.txt"},
       2,
       "",
       "pktally-report: The following argument was not expected: --colour\n" + try_help},
      {{"--format", "xml", "ref.txt", "meas.txt"},
       2,
       "",
       "pktally-report: --format: xml not in {text,json,csv,svg,html,markdown}\n" + try_help},
      {{"-f", "abc", "ref.txt", "meas.txt"},
       2,
       "",
       "pktally-report: factor 'abc' is not a decimal number (such as 20 or 2.5)\n"},
      {{"-f", "2,5", "ref.txt", "meas.txt"},
       2,
       "",
       "pktally-report: factor '2,5' is not a decimal number (such as 20 or 2.5)\n"},
      {{"-f", "-1", "ref.txt", "meas.txt"},
       2,
       "",
       "pktally-report: factor '-1' is negative: the factor is the reference spectrum's counting time divided by the "
       "measured one's, and must be above 0\n"},
      {{"-f", "", "ref.txt", "meas.txt"},
       2,
       "",
       "pktally-report: factor '' is not a decimal number (such as 20 or 2.5)\n"},
      {{"-f", "inf", "ref.txt", "meas.txt"},
       2,
       "",
       "pktally-report: factor 'inf' is not a decimal number (such as 20 or 2.5)\n"},
      {{"-f", "1e39", "ref.txt", "meas.txt"},
       2,
       "",
       "pktally-report: factor '1e39' is beyond the single-precision range (at most 3.40282347e38)\n"},
      {{"-f", "20x", "ref.txt", "meas.txt"},
       2,
       "",
       "pktally-report: factor '20x' is not a decimal number (such as 20 or 2.5)\n"},
      {{"--factor", " 2.5 ", "ref.txt", "meas.txt"}, 0, "counted 2.5 times shorter", ""},
      {{"--factor=0", "ref.txt", "meas.txt"},
       2,
       "",
       "pktally-report: factor '0' is 0: the factor is the reference spectrum's counting time divided by the "
       "measured one's, and must be above 0\n"},
      {{"-f", "1e-50", "ref.txt", "meas.txt"},
       2,
       "",
       "pktally-report: factor '1e-50' rounds to 0 in single precision: the factor is the reference spectrum's "
       "counting time divided by the measured one's, and must be above 0\n"},
      {{"-f", "0.05", "ref.txt", "meas.txt"}, 0, "counted 0.1 times shorter", ""},
      {{"nope.txt", "meas.txt"}, 1, "", "pktally-report: cannot open 'nope.txt': No such file or directory\n"},
      {{"ref.txt", "nope.txt"}, 1, "", "pktally-report: cannot open 'nope.txt': No such file or directory\n"},
      {{"ref.txt", "meas.txt", "-o", "no/such/dir/out.json"},
       1,
       "",
       "pktally-report: cannot write 'no/such/dir/out.json': No such file or directory\n"},
      {{"--input-format", "xml", "ref.txt", "meas.txt"},
       2,
       "",
       "pktally-report: --input-format: xml not in {auto,plain,csv,interspec,text-table,hdtv}\n" + try_help},
      {{"--columns", "foo=bar", "ref.txt", "meas.txt"},
       2,
       "",
       "pktally-report: --columns 'foo=bar': unknown column key 'foo'; the keys are energy, energy-unc, area, "
       "area-unc, use, fwhm\n"},
      {{"ref.txt", "bad.csv"},
       1,
       "",
       "pktally-report: bad.csv:1: no area uncertainty column (looked for dA, area unc, area uncertainty, area sigma, "
       "area err, or unc after the area); name it with area-unc=NAME\n"},
      {{"--columns", "area-unc=sd", "ref.txt", "bad.csv"},
       0,
       "|    5000    70  | 1000.0   0.0 |    5000   100 |",
       "pktally-report: ref.txt: --columns has no effect: read as blank-separated lines: energy dE area dA [use], "
       "whose columns are fixed\n"
       "pktally-report: bad.csv:1: no energy uncertainty column: every energy uncertainty is 0, so energies match "
       "only within the FWHM or within twice the other list's uncertainty\n"
       "pktally-report: bad.csv: read as a comma-separated table: energy 'energy', area 'area', area uncertainty "
       "'sd'; no energy uncertainty\n"},
      // Columns for one side only: the plain reference list takes none.
      {{"--meas-columns", "area-unc=sd", "ref.txt", "bad.csv"},
       0,
       "|    5000    70  | 1000.0   0.0 |    5000   100 |",
       "pktally-report: bad.csv:1: no energy uncertainty column: every energy uncertainty is 0, so energies match "
       "only within the FWHM or within twice the other list's uncertainty\n"
       "pktally-report: bad.csv: read as a comma-separated table: energy 'energy', area 'area', area uncertainty "
       "'sd'; no energy uncertainty\n"},
      {{"--ref-format", "csv", "--meas-columns", "area-unc=sd", "ref.txt", "bad.csv"},
       1,
       "",
       "pktally-report: ref.txt:1: no energy column (looked for energy, E, centroid, mean); name it with "
       "energy=NAME\n"},
      {{"--suite", "none.csv", "--meas-format", "csv", "-o", "."},
       1,
       "",
       "pktally-report: --meas-format has no effect with --suite: every row is read with --input-format and "
       "--columns\npktally-report: cannot read 'none.csv': No such file or directory\n"},
      {{"--ref-columns", "energy", "ref.txt", "bad.csv"},
       2,
       "",
       "pktally-report: --ref-columns 'energy': column item 'energy' has no '='; write KEY=NAME\n"},
      {{"--energy-unc", "fwhm", "ref.txt", "meas.txt"},
       1,
       "",
       "pktally-report: --energy-unc fwhm: the measured list gives no peak without an energy uncertainty that has "
       "both a FWHM and an area\n"},
      {{"--check", "ref.txt", "all.txt"}, 0, "Number of misses: 0", ""},
      {{"--check", "--format", "json", "ref.txt", "all.txt"}, 0, "\"any_out_of_band\":false", ""},
      {{"--check", "ref.txt", "meas.txt"}, 3, "Number of misses: 1\n    related chisqr:                   141.7 *", ""},
      {{"ref.txt", "meas.txt"}, 0, "Number of misses: 1", ""},
      {{"--check", "ref.txt", "wide.txt"},
       3,
       "uncertainty:  1.0\n      and for reported areas with reference uncertainty: 19.9 *\n",
       ""},
  };
  for (const Case& c : cases) {
    // The arguments are quoted one by one so that a failure message also shows an empty argument
    // or one with blanks around it, as in the factor cases.
    std::string shown;
    for (const std::string& a : c.args) shown += " '" + a + "'";
    const Outcome run = run_pktally_report(c.args, dir);
    EXPECT_EQ(run.status, c.status) << shown << "\n" << run.err;
    EXPECT_NE(run.out.find(c.out_has), std::string::npos) << shown << "\n" << run.out;
    EXPECT_EQ(run.err, c.err) << shown;
    // Statuses 0 and 3 both come with a report, since --check only changes how the run ends. With
    // any other status, standard output must not hold even the start of one.
    if (c.status != 0 && c.status != 3) {
      EXPECT_EQ(run.out.find("COMPARISON RESULTS"), std::string::npos) << shown;
    }
  }
  // These are the five files the fixture wrote. Checking once after the loop covers all the cases,
  // including those that name an output and then fail.
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"all.txt", "bad.csv", "meas.txt", "ref.txt", "wide.txt"}))
      << "a failed run leaves no file behind";
}

// The classic pairing has to be asked for by name in these runs, because the comparison is with
// pktally's own rows and pktally is given no such option.
TEST(ReportCli, TextIsPktallysReportByteForByte) {
  const Outcome report = run_pktally_report({"--pairing", "classic", "calib.ref", "calib.pks"}, kExamples.string());
  const Outcome plain = run_pktally({"calib.ref", "calib.pks"}, kExamples.string());
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(report.out, plain.out);
  // The same factor is an option for pktally-report but the third positional argument for pktally.
  const Outcome factor =
      run_pktally_report({"--pairing", "classic", "--factor", "2.5", "calib.ref", "calib.pks"}, kExamples.string());
  EXPECT_EQ(factor.out, run_pktally({"calib.ref", "calib.pks", "2.5"}, kExamples.string()).out);
  // Every golden case: the classic pairing gives pktally's rows and summary.
  const fs::path golden = fs::path(PKTALLY_SOURCE_DIR) / "tests" / "golden";
  // Each subfolder is one case and loose files beside them are skipped, so a new golden folder is
  // covered without a change here.
  for (const auto& entry : fs::directory_iterator(golden)) {
    if (!entry.is_directory()) continue;
    std::vector<std::string> args = {"ref.txt", "meas.txt"};
    std::vector<std::string> report_args = {"--pairing", "classic", "ref.txt", "meas.txt"};
    // The factor file is optional. Without it neither program is given a factor, so their defaults
    // are compared as well.
    if (fs::exists(entry.path() / "factor")) {
      std::string typed = read_file((entry.path() / "factor").string());
      // Only the leading digits and points are kept, so "2.5" followed by a line end becomes
      // "2.5". If nothing else follows the number, the search gives npos and the whole text stays.
      typed = typed.substr(0, typed.find_first_not_of("0123456789."));
      args.push_back(typed);
      // The option goes in front of the others, while pktally gets the number after the two file
      // names, where it expects it.
      report_args.insert(report_args.begin(), {"--factor", typed});
    }
    const Outcome classic = run_pktally_report(report_args, entry.path().string());
    // Only standard output is compared, as the messages start with each program's own name. The
    // folder name tells which case failed.
    EXPECT_EQ(classic.out, run_pktally(args, entry.path().string()).out) << entry.path().filename();
  }
}

// A peak report under a heading: pktally-report reads it by the heading;
// pktally reads it by place as it always has, its report unchanged, and says
// so on standard error.
TEST(ReportCli, AHeadingTableIsReadByItsHeadingAndPktallySaysItReadsByPlace) {
  const std::string dir = testing::temp_dir();
  const std::string report =
      read_file((fs::path(PKTALLY_SOURCE_DIR) / "tests" / "formats" / "peak_report.txt").string());
  write_file(dir + "/ref.txt", "185.7 0.05 11000 200 1\n661.66 0.04 54000 240 1\n1460.8 0.1 3100 120 1\n");
  write_file(dir + "/report.txt", report);
  // The second copy differs only in that its heading line is commented out, so any difference
  // between the two pktally runs must come from the heading.
  std::string commented = report;
  // If the table no longer held "PN ", the search would give npos and the insertion would throw,
  // so the test cannot go on with an unchanged copy.
  commented.insert(commented.find("PN "), "# ");
  // The copy goes into a subfolder so that both tables keep the file name report.txt.
  fs::create_directory(dir + "/c");
  write_file(dir + "/c/report.txt", commented);

  const Outcome by_heading = run_pktally_report({"--format", "csv", "ref.txt", "report.txt"}, dir);
  EXPECT_EQ(by_heading.status, 0) << by_heading.err;
  // The fields are energy, energy uncertainty, area and area uncertainty. The heading offers no
  // energy uncertainty, hence the 0. The last one is turned from percent into counts: 0.44 percent
  // of 54110 is 238.08.
  EXPECT_NE(by_heading.out.find(",661.66,0,54110,238.08"), std::string::npos) << by_heading.out;
  // The search is for a part of the text because standard error may hold other notes too, such as
  // one on the missing energy uncertainty.
  EXPECT_NE(by_heading.err.find("pktally-report: report.txt: read as a text table under the heading on line 4: "
                                "energy 'CTRD keV', area 'Net Area', area uncertainty '%Err' in percent"),
            std::string::npos)
      << by_heading.err;

  // The wording is shared by both programs; only the program name in front differs, so it is added
  // where each one is checked.
  const std::string warning =
      "report.txt:4: this line is a heading of columns ('PN', 'CTRD keV', 'FWHM keV', 'Net Area', 'Backgrnd', "
      "'Net C/S', '%Err') over the numbers below it, but each peak line is read by place as energy, dE, area, dA";
  const Outcome by_place = run_pktally({"ref.txt", "report.txt"}, dir);
  const Outcome without_heading = run_pktally({"ref.txt", "c/report.txt"}, dir);
  // The heading line may cause a message but must not change a number: pktally's report is the
  // same with the heading as with it commented out.
  EXPECT_EQ(by_place.out, without_heading.out);
  EXPECT_NE(by_place.err.find("pktally: " + warning), std::string::npos) << by_place.err;
  EXPECT_EQ(without_heading.err.find("heading of columns"), std::string::npos) << without_heading.err;
  // Asking for the plain format turns off reading by the heading, so pktally-report must arrive at
  // pktally's report and give the same warning under its own name.
  const Outcome plain =
      run_pktally_report({"--pairing", "classic", "--input-format", "plain", "ref.txt", "report.txt"}, dir);
  EXPECT_EQ(plain.out, by_place.out);
  EXPECT_NE(plain.err.find("pktally-report: " + warning), std::string::npos) << plain.err;
  fs::remove_all(dir);
}

// Both programs open a name as typed and then upper-cased, so that the
// text report of pktally-report is pktally's for the same command line.
TEST(ReportCli, NamesAreOpenedAsPktallyOpensThem) {
  struct Case {
    const char* name;
    std::vector<std::string> on_disk;  // the files there, all holding a peak list
    // The two names are passed to the programs exactly as written here, whatever the case of the
    // files on disk.
    std::string ref;
    std::string meas;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"as typed", {"ref.txt", "meas.txt"}, "ref.txt", "meas.txt", true},
      {"only in capitals", {"REF.TXT", "MEAS.TXT"}, "ref.txt", "meas.txt", true},
      {"a folder in capitals too", {"RUN/REF.TXT", "meas.txt"}, "run/ref.txt", "meas.txt", true},
#ifndef _WIN32  // Windows does not tell case apart: every name opens there
      {"mixed case is not tried", {"Ref.txt", "meas.txt"}, "ref.txt", "meas.txt", false},
      {"capitals typed are not lowered", {"ref.txt", "meas.txt"}, "REF.TXT", "meas.txt", false},
#endif
  };
  const std::string ref_list = read_file((kExamples / "calib.ref").string());
  const std::string meas_list = read_file((kExamples / "calib.pks").string());
  for (const Case& c : cases) {
    const std::string dir = testing::temp_dir();
    // The folder is made for every case, though only one puts a file in it, so that the loop needs
    // no special step.
    fs::create_directories(fs::path(dir) / "RUN");
    for (const std::string& f : c.on_disk) {
      // The content is chosen by the file name: "eas" or "EAS" marks the measured list, and any
      // other name gets the reference list. A new case has to keep to this or the two lists would
      // be swapped.
      write_file(dir + "/" + f,
                 f.find("eas") != std::string::npos || f.find("EAS") != std::string::npos ? meas_list : ref_list);
    }
    const Outcome plain = run_pktally({c.ref, c.meas}, dir);
    // No pairing is named here, so the default pairing must also give pktally's text on these
    // example lists.
    const Outcome report = run_pktally_report({c.ref, c.meas}, dir);
    EXPECT_EQ(plain.status, c.opens ? 0 : 1) << c.name << plain.err;
    EXPECT_EQ(report.status, plain.status) << c.name << report.err;
    if (c.opens) {
      EXPECT_EQ(report.out, plain.out) << c.name;
    } else {
      // The message repeats the name as typed, not the upper-cased one. It is built from the
      // reference name because that is the file that fails to open in both failing cases; a case
      // with a missing measured list would need its own text.
      EXPECT_EQ(report.err, "pktally-report: cannot open '" + c.ref + "': No such file or directory\n") << c.name;
    }
  }
}

TEST(ReportCli, OutputFileHoldsWhatStandardOutputWouldAndNothingElseIsLeft) {
  const std::string dir = fixture();
  for (const char* format : {"text", "json", "csv"}) {
    // This run comes first and writes no file, so its output is the standard the file is compared
    // with.
    const Outcome to_stdout = run_pktally_report({"--format", format, "ref.txt", "meas.txt"}, dir);
    // The file exists before each run, so the test covers replacing it and not just creating it.
    write_file(dir + "/out", "an older file that is replaced");
    const Outcome to_file = run_pktally_report({"--format", format, "ref.txt", "meas.txt", "-o", "out"}, dir);
    EXPECT_EQ(to_file.status, 0) << format << to_file.err;
    EXPECT_EQ(to_file.out, "") << format;
    // A file is written byte for byte as on Linux; on Windows standard output
    // gives the text report the CR LF of a text stream.
    EXPECT_EQ(read_file(dir + "/out"), std::string(format) == "text" ? to_stdout.out : to_stdout.out_bytes) << format;
    // Five fixture files and the output make six. The count holds in each round because the same
    // output name is used again.
    EXPECT_EQ(entries(dir).size(), 6U) << format << ": a temporary file is left";
  }
  // An unreadable input after a good one: the old output stays as it was.
  write_file(dir + "/out", "kept");
  // The reference list is good and only the second input is missing, so this fails if the output
  // is emptied or replaced before both inputs have been read.
  const Outcome failed = run_pktally_report({"ref.txt", "missing.txt", "-o", "out"}, dir);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(read_file(dir + "/out"), "kept");
}

// Every golden case written as CSV and as TSV gives pktally-report the same
// report as the plain files: the same peaks enter the comparison.
TEST(ReportCli, GoldenCasesAsTablesGiveTheSameReport) {
  const fs::path golden = fs::path(PKTALLY_SOURCE_DIR) / "tests" / "golden";
  for (const auto& entry : fs::directory_iterator(golden)) {
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    const Outcome plain = run_pktally_report({"ref.txt", "meas.txt"}, entry.path().string());
    // Without a good plain run there is nothing to compare the tables with, so the test stops
    // here.
    ASSERT_EQ(plain.status, 0) << name;
    for (const char* delimiter : {",", "\t"}) {
      const std::string dir = testing::temp_dir();
      for (const bool reference : {true, false}) {
        const std::string file = reference ? "ref.txt" : "meas.txt";
        PeakList list;
        // The tables are built from what the plain reader returns and not from the text of the
        // file, so they hold just the peaks that the reader kept.
        read_peaks(FileName{(entry.path() / file).string(), (entry.path() / file).string()}, list, reference,
                   Diagnostics("pktally"));
        // The heading has a unit in brackets, a quoted name with a blank and CR LF line ends, so
        // these are covered together with the delimiter. Only the reference list gets a use
        // column.
        std::string text = std::string("Energy (keV)") + delimiter + "dE" + delimiter + "\"Net area\"" + delimiter +
                           "area unc" + (reference ? std::string(delimiter) + "use" : "") + "\r\n";
        PeakRec p;
        // Both list calls fill the record and tell whether there was a peak, so an empty list
        // gives a table with just its heading.
        for (bool more = list_first(list, p); more; more = list_next(list, p)) {
          // The numbers must be written with enough digits to be read back as the same floats, or
          // the reports could differ in a last digit.
          for (const float v : {p.E, p.dE, p.A, p.dA}) text += float_text(v) + delimiter;
          // The loop puts a delimiter after each value, so the last one is taken off. This relies
          // on the delimiter being a single character.
          text.pop_back();
          // Any use flag other than 0 is written as 1.
          if (reference) text += std::string(delimiter) + (p.use != 0 ? "1" : "0");
          text += "\r\n";
        }
        write_file(dir + "/" + file, text);
      }
      const Outcome table = run_pktally_report({"ref.txt", "meas.txt"}, dir);
      EXPECT_EQ(table.status, 0) << name << table.err;
      EXPECT_EQ(table.out, plain.out) << name << " with delimiter '" << delimiter << "'";
    }
  }
}

// Why a row is left out of the statistics, as CSV's last field and JSON's
// "excluded" say it: a peak at exactly 100 keV is at the threshold, although
// the reader has also set its use to 0; above it, only the flag excludes.
TEST(ReportCli, ExclusionSaysWhyARowIsNotCounted) {
  // Each entry holds the reference line, the measured line and the expected reason, where an empty
  // reason means that the row counts.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"100 0.1 500 20 1\n", "100 0.1 500 20\n", "threshold"},
      {"100.1 0.1 500 20 0\n", "100.1 0.1 500 20\n", "use_0"},
      {"100.1 0.1 500 20 1\n", "100.1 0.1 500 20\n", ""},
  };
  for (const auto& [ref, meas, why] : cases) {
    const std::string dir = testing::temp_dir();
    write_file(dir + "/ref.txt", ref);
    write_file(dir + "/meas.txt", meas);
    const Outcome csv = run_pktally_report({"--format", "csv", "ref.txt", "meas.txt"}, dir);
    ASSERT_EQ(csv.status, 0) << ref << csv.err;
    // The last row without its line end, which standard output in text
    // mode on Windows writes with a carriage return more.
    std::string last_row = csv.out;
    while (!last_row.empty() && (last_row.back() == '\n' || last_row.back() == '\r')) last_row.pop_back();
    // The row starts after the last remaining line end. If there were none, npos + 1 would wrap to
    // 0 and the whole text would be kept.
    last_row = last_row.substr(last_row.rfind('\n') + 1);
    // For a row that counts, the expected ending is the bare comma before an empty last field, so
    // a reason given by mistake fails the test.
    EXPECT_TRUE(last_row.ends_with("," + why)) << ref << last_row;
    const Outcome json = run_pktally_report({"--format", "json", "ref.txt", "meas.txt"}, dir);
    ASSERT_EQ(json.status, 0) << ref << json.err;
    // JSON tells a counted row by null without quotes, where CSV has an empty field.
    EXPECT_NE(json.out.find(why.empty() ? "\"excluded\":null" : "\"excluded\":\"" + why + "\""), std::string::npos)
        << ref << json.out;
    fs::remove_all(dir);
  }
}

// This calls the parser directly instead of running the program, so it can compare the exact float
// and try many texts cheaply.
TEST(ReportCli, FactorOption) {
  struct Case {
    const char* text;
    // No value means that the text must be refused.
    std::optional<float> value;
    const char* problem = "";  // how the refusal begins after "factor 'TEXT' "
  };
  const char* const not_number = "is not a decimal number";
  const char* const zero = "is 0: ";
  const char* const negative = "is negative: ";
  const char* const beyond = "is beyond the single-precision range";
  // The long text lies just above the midpoint between 1 and the next float. The expected 1.0 is
  // what rounding to double first gives: the double is the midpoint itself, which then rounds to
  // the even float; rounding straight to float would give 1.00000012. The sign is judged before
  // the size, so -1e-50 is negative and does not round to 0, yet -0 counts as 0. 1.2e-38 is still
  // a normal float, while 1e-40 would be subnormal and is refused.
  const std::vector<Case> cases = {
      {"20", 20.0F},
      {" 2.5\t", 2.5F},
      {"1e3", 1000.0F},
      {".5", 0.5F},
      {"+4", 4.0F},
      {"0.05", 0.05F},
      {"3.4e38", 3.4e38F},
      {"1.2e-38", 1.2e-38F},
      {"1.0000000596046447753906250001", 1.0F},
      {"0", {}, zero},
      {"-0", {}, zero},
      {"0.000e7", {}, zero},
      {"-1", {}, negative},
      {"-1e-50", {}, negative},
      {"-1e400", {}, negative},
      {"1e39", {}, beyond},
      {"1e400", {}, beyond},
      {"1e-50", {}, "rounds to 0 in single precision: "},
      {"1e-40", {}, "is below the single-precision range"},
      {"abc", {}, not_number},
      {"", {}, not_number},
      {"2,5", {}, not_number},
      {"0x14", {}, not_number},
      {"inf", {}, not_number},
      {"nan", {}, not_number},
      {"20 20", {}, not_number},
  };
  for (const Case& c : cases) {
    std::string problem;
    const auto got = parse_factor_option(c.text, &problem);
    EXPECT_EQ(got.has_value(), c.value.has_value()) << "'" << c.text << "'";
    if (got && c.value) {
      // The floats are compared exactly, since a result one step off would be a rounding error in
      // the parser.
      EXPECT_EQ(*got, *c.value) << "'" << c.text << "'";
    }
    // A refusal is expected to quote the text as it was typed, blanks included. For an accepted
    // text the expected start is empty and asks nothing of the message.
    const std::string expected = c.value ? "" : "factor '" + std::string(c.text) + "' " + c.problem;
    // Only the start is compared, because the messages go on with advice or limits that the
    // command-line cases above check in full.
    EXPECT_EQ(problem.substr(0, expected.size()), expected) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace pktally
