// SPDX-License-Identifier: MIT
// Failures are failures: a comparison of nothing is never a clean verdict.
// --check ends with its own status and says why; a suite row whose file
// yields no peak fails and is not pooled; a reference table with no peak in
// use is warned about as a plain list is.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report_cli.h"
#include "test_util.h"

namespace pktally {
namespace {

using testing::read_file;
using testing::write_file;

// Lays the input files in a directory from temp_dir and returns its path; the cases then name the
// files without a directory and hand that path to the run. The lines of ref.txt and meas.txt lie
// 0.04 and 0.1 keV apart, so that pair of files is the one that really gives matches.
std::string fixture() {
  const std::string dir = testing::temp_dir();
  write_file(dir + "/ref.txt", "661.66 0.02 1000 30 1\n1332.5 0.02 800 28 1\n");
  write_file(dir + "/meas.txt", "661.70 0.05 990 32\n1332.4 0.05 810 29\n");
  write_file(dir + "/empty.txt", "");
  // Neither peak is in use, for two different reasons: 661.66 has a use field of 0, and 90.0 has 1
  // but lies below 100 keV. The CSV beside it holds the same two peaks, so both readers must come
  // to the same warning.
  write_file(dir + "/unused.txt", "661.66 0.02 1000 30 0\n90.0 0.02 800 28 1\n");
  write_file(dir + "/unused.csv", "energy,dE,area,dA,use\n661.66,0.02,1000,30,0\n90.0,0.02,800,28,1\n");
  write_file(dir + "/manifest.csv",
             "label,reference,measured,factor\na,ref.txt,meas.txt,\nb,ref.txt,empty.txt,\nc,empty.txt,meas.txt,\n");
  return dir;
}

TEST(Failures, NothingComparedIsNeverACleanVerdict) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    // Left empty, it makes no demand on standard error, apart from the out-of-band case below.
    std::string err;  // a line standard error must hold
  };
  const std::string in_use =
      "no reference peak is in use (use field 1 and an energy above 100 keV); the reference file comes first: are "
      "the two files given the wrong way round?\n";
  const std::vector<Case> cases = {
      {"both lists empty",
       {"--check", "empty.txt", "empty.txt"},
       kReportNothingCompared,
       "pktally-report: --check: nothing was compared: the reference list yields no peak\n"},
      {"measured list empty",
       {"--check", "ref.txt", "empty.txt"},
       kReportNothingCompared,
       "pktally-report: --check: nothing was compared: the measured list yields no peak\n"},
      {"reference list unreadable",
       {"--check", "missing.txt", "meas.txt"},
       kReportNothingCompared,
       "pktally-report: --check: nothing was compared: the reference list cannot be read\n"},
      {"measured list unreadable",
       {"--check", "ref.txt", "missing.txt"},
       kReportNothingCompared,
       "pktally-report: --check: nothing was compared: the measured list cannot be read\n"},
      {"no reference peak in use",
       {"--check", "unused.txt", "meas.txt"},
       kReportNothingCompared,
       "pktally-report: --check: nothing was compared: no reference peak is in use\n"},
      {"a reference table with no peak in use is warned about as a plain list",
       {"unused.csv", "meas.txt"},
       kReportOk,
       "pktally-report: unused.csv: " + in_use},
      {"the plain list's warning", {"unused.txt", "meas.txt"}, kReportOk, "pktally-report: unused.txt: " + in_use},
      {"without --check an empty list still gives its report", {"empty.txt", "empty.txt"}, kReportOk, ""},
      {"a comparison with pairs gets a verdict, here out of band",
       {"--check", "ref.txt", "meas.txt"},
       kReportOutOfBand,
       ""},
      {"a suite row whose list yields no peak fails",
       {"--suite", "manifest.csv", "-o", "out"},
       kReportFailure,
       "pktally-report: manifest.csv:3: b: 'empty.txt' yields no peak\n"},
      {"... and so does one whose reference list yields none",
       {"--suite", "manifest.csv", "-o", "out2"},
       kReportFailure,
       "pktally-report: manifest.csv:4: c: 'empty.txt' yields no peak\n"},
  };
  for (const Case& c : cases) {
    const std::string dir = fixture();
    const testing::Outcome run = testing::run_pktally_report(c.args, dir);
    // The exact status is compared, not just success against failure: nothing compared, out of
    // band and a failed suite each have their own.
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    // The text is searched for, not compared whole, because a run may print other messages too,
    // such as the readers' own warnings.
    if (!c.err.empty()) {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << "\n" << run.err;
    }
    // An out-of-band result is a verdict and not an error, so it must leave standard error quite
    // empty.
    if (c.status == kReportOutOfBand) {
      EXPECT_EQ(run.err, "") << c.name;
    }
  }
}

TEST(Failures, ASuiteRowWithoutPeaksIsFailedAndNotPooled) {
  const std::string dir = fixture();
  // An assertion stops the test here, since the index read next is only worth parsing after the
  // expected kind of run.
  ASSERT_EQ(testing::run_pktally_report({"--suite", "manifest.csv", "-o", "out"}, dir).status, kReportFailure);
  const auto index = nlohmann::json::parse(read_file(dir + "/out/index.json"));
  // Failed rows stay listed in manifest order, so places 0, 1 and 2 are a, b and c.
  ASSERT_EQ(index["spectra"].size(), 3U);
  EXPECT_EQ(index["spectra"][0]["status"], "ok");
  EXPECT_EQ(index["spectra"][1]["status"], "failed");
  EXPECT_EQ(index["spectra"][1]["reason"], "'empty.txt' yields no peak");
  EXPECT_EQ(index["spectra"][2]["status"], "failed");
  // Only row a's two matches are pooled; b's reference peaks are no misses.
  for (const auto& g : index["pooled"]["groups"]) {
    if (g["group"] == "misses") {
      EXPECT_EQ(g["count"], 0);
    }
    if (g["group"] == "total") {
      // Row a matches 661.66 and 1332.5, which makes 2. Pooling b would add its two reference
      // peaks as misses, and pooling c its two measured peaks.
      EXPECT_EQ(g["count"], 2);
    }
  }
}

}  // namespace
}  // namespace pktally
