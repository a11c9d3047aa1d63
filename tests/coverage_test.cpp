// SPDX-License-Identifier: MIT
// Peaks that a report leaves out are named on standard error, and the
// report itself stays as it was: each case runs pktally on two small files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace pktally {
namespace {

// Checks what the program says about reference peaks that get no row, using a table of small
// reference and measured lists. Each case's two texts are written to a temporary folder, and the
// run's exit status, messages and report are checked together. Some cases expect no message at
// all, so a needless warning fails too.
TEST(Coverage, PeaksWithoutARowAreNamed) {
  // err is the whole of standard error, while out_has need only occur somewhere in the report.
  struct Case {
    const char* name;
    std::string ref;
    std::string meas;
    std::string err;
    std::string out_has;
  };
  // Starts at the unit so that each use can put its own peak energy in front.
  const std::string refused =
      " keV has no row in the report: the reference peaks on lines 2 and 3 were merged into one entry at 1000.3 keV, "
      "which a reference entry within 0.01 keV refused\n";
  // Carries no file or line, since one case expects it for both ref and meas.
  const std::string beyond =
      "the resolution curve is zero or negative at 20000 keV and above (it ends near 17678 keV): peaks there match "
      "only by their energy uncertainties; are the energies in eV instead of keV?\n";
  const std::vector<Case> cases = {
      {"a merged entry refused by a reference entry within 0.01 keV",
       "1000.295 0.1 500 20 1\n1000.9 0.1 300 20 1\n1001.2 0.1 200 20 1\n", "999.8 0.1 480 20\n1000.30 0.1 1000 30\n",
       "pktally: ref:2: reference peak at 1000.9" + refused + "pktally: ref:3: reference peak at 1001.2" + refused,
       "  1000.3   0.1 |     500    20  |  999.8   0.1 |     480    20 | -0.7  -0.2\n"},
      {"a reference entry passed over by the pairing",
       "1000.0 0.1 500 20 1\n1000.9 0.1 300 20 1\n1001.5 0.1 200 20 1\n", "1000.4 0.1 480 20\n1001.6 0.1 1000 30\n",
       "pktally: ref:2: reference peak at 1000.9 keV has no row in the report\n", "COMPARISON RESULTS"},
      {"beyond the resolution curve a peak does not even match itself", "20000 0 500 20 1\n", "20000 0 500 20\n",
       "pktally: ref:1: reference peak at 20000 keV has no row in the report\npktally: ref:1: " + beyond +
           "pktally: meas:1: " + beyond,
       "No match found for mrec 20000.0\n"},
      // On one line, the missing row is named before the merged area.
      {"a refused merge whose area is beyond single precision",
       "1000.295 0.1 500 20 1\n1000.9 0.1 3e38 20 1\n1001.2 0.1 3e38 20 1\n", "999.8 0.1 480 20\n1000.30 0.1 1000 30\n",
       "pktally: ref:2: reference peak at 1000.9" + refused +
           "pktally: ref:2: the merged area or its uncertainty of the reference peaks on lines 2 and 3 (1000.9 and "
           "1001.2 keV) is beyond the single-precision range\n"
           "pktally: ref:3: reference peak at 1001.2" +
           refused,
       "COMPARISON RESULTS"},
      {"a merge of one peak refused", "999.68 0.1 500 20 1\n1000.03 0.1 500 20 1\n1000.84 0.1 500 20 1\n",
       "998.59 0.1 500 20\n",
       "pktally: ref:1: reference peak at 999.68 keV has no row in the report: the reference peak on line 1 was merged "
       "into one entry at 998.59 keV, which a reference entry within 0.01 keV refused\n",
       "COMPARISON RESULTS"},
      {"merged areas beyond single precision", "1000 0.1 3e38 20 1\n1000.5 0.1 3e38 20 1\n", "1000.3 0.1 3e38 30\n",
       "pktally: ref:1: the merged area or its uncertainty of the reference peaks on lines 1 and 2 (1000 and 1000.5 "
       "keV) is beyond the single-precision range\n",
       "|     inf    28  |"},
      // The miss row of the peak on line 1 stands for its reference line,
      // not for the measured line of the same number.
      {"a miss and a disregarded peak beside one measured peak", "20000.6 1 500 20 1\n20001.5 0 500 20 1\n",
       "20001 0.1 500 20\n", "", "COMPARISON RESULTS"},
      {"every peak with a row: nothing said", "1000.0 0.1 500 20 1\n1500.0 0.1 300 20 1\n", "1000.1 0.1 480 20\n", "",
       "Number of misses: 1\n"},
  };
  for (const Case& c : cases) {
    const std::string dir = testing::temp_dir();
    testing::write_file(dir + "/ref", c.ref);
    testing::write_file(dir + "/meas", c.meas);
    // Bare file names keep the temporary path out of the messages, which must begin with ref: or
    // meas: after the program's name.
    const testing::Outcome run = testing::run_pktally({"ref", "meas"}, dir);
    EXPECT_EQ(run.status, 0) << c.name;
    // Exact equality also fixes the order of the messages.
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_NE(run.out.find(c.out_has), std::string::npos) << c.name << "\n" << run.out;
  }
}

}  // namespace
}  // namespace pktally
