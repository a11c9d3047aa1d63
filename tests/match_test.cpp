// SPDX-License-Identifier: MIT
// The resolution curve, the energy criterion and the closest-match search.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "match/energy_match.h"
#include "test_util.h"

namespace pktally {
namespace {

using testing::peak;

// The expected widths have six decimals, so the tolerance of 5e-7 is half a unit in the last one.
TEST(Fwhm, CurveValues) {
  const std::vector<std::pair<float, double>> points = {
      {0.0F, 0.791760},    {100.0F, 0.865143},  {511.0F, 1.157445},  {1000.0F, 1.485725},
      {1332.5F, 1.696843}, {2614.5F, 2.419157}, {8333.4F, 3.867885},
  };
  for (const auto& [energy, width] : points) EXPECT_NEAR(FWHM(energy), width, 5e-7) << energy << " keV";
  // The curve crosses zero between these two energies. Above that point the width is negative and
  // no absolute energy difference can be below it, so the resolution test fails even for equal
  // energies.
  EXPECT_GT(FWHM(17670.0F), 0.0);
  EXPECT_LT(FWHM(17690.0F), 0.0);
}

// A pair matches when its distance is strictly below either the width at the first energy or twice
// the combined uncertainty. Swapping the arguments can therefore change the answer: a distance of
// 1.486 fails from 1000 (1.485725) but passes from 1001.486 (1.486690).
TEST(EnergiesMatch, CriterionAndItsAsymmetry) {
  struct Case {
    PeakRec first, second;
    bool match;
    const char* why;
  };
  // With zero uncertainties both limits are strict, so 18000 does not match itself: 0 is not below
  // 0. In the last case 2 sqrt(0.0001 + 0.09) = 0.6003 exceeds 0.5.
  const std::vector<Case> cases = {
      {peak(1000.0F, 0), peak(1001.485F, 0), true, "1.4849854 below FWHM(1000) = 1.485725"},
      {peak(1000.0F, 0), peak(1001.49F, 0), false, "beyond the resolution"},
      {peak(1000.0F, 0), peak(1001.486F, 0), false, "resolution taken at the first energy"},
      {peak(1001.486F, 0), peak(1000.0F, 0), true, "FWHM(1001.486) = 1.486690"},
      {peak(1000.0F, 0.5F), peak(1001.6F, 0.7F), true, "2 sqrt(0.25 + 0.49) = 1.7205 > 1.6"},
      {peak(1000.0F, 0.5F), peak(1001.6F, 0.6F), false, "1.5620 < 1.6"},
      {peak(18000.0F, 0), peak(18000.0F, 0), false, "no resolution above 17678 keV"},
      {peak(18000.0F, 0.01F), peak(18000.5F, 0.3F), true, "only the uncertainties can match there"},
  };
  for (const Case& c : cases) EXPECT_EQ(energies_match(c.first, c.second), c.match) << c.why;
}

// The expected cursors follow an upward walk that stops at the first element no closer than the
// nearest one so far, whether or not that one passed. From 1000, with 994 (6 away) and 1005 (5
// away) both failing, the walk stops on 1006, and 500 stays the result because 2 x 300 exceeds its
// distance of 500.
TEST(FindMatch, ResultAndCursor) {
  struct Case {
    const char* name;
    PeakRec rec;
    std::vector<PeakRec> list;
    std::optional<float> result;  // energy found, or none
    std::optional<float> cursor;  // element under the cursor afterwards, or the end
  };
  const std::vector<Case> cases = {
      {"empty list", peak(1000.0F), {}, std::nullopt, std::nullopt},
      {"just within the resolution", peak(1000.0F, 0), {peak(1001.485F, 0)}, 1001.485F, std::nullopt},
      {"just beyond the resolution", peak(1000.0F, 0), {peak(1001.49F, 0)}, std::nullopt, std::nullopt},
      {"both neighbours pass: the lower one, cursor on the upper",
       peak(1000.0F),
       {peak(999.5F), peak(1000.5F)},
       999.5F,
       1000.5F},
      {"a far element below passes by its uncertainty",
       peak(1000.0F, 0.05F),
       {peak(997.0F, 2.0F), peak(1001.6F, 0.05F)},
       997.0F,
       std::nullopt},
      {"a farther element above is not tested",
       peak(1000.0F, 0.05F),
       {peak(998.0F, 0.05F), peak(1002.5F, 2.0F)},
       std::nullopt,
       1002.5F},
      {"only the lowest element above is tested",
       peak(1000.0F, 0.05F),
       {peak(1000.8F), peak(1001.0F), peak(1001.2F)},
       1000.8F,
       1001.0F},
      {"an exact tie goes to the lower one", peak(1000.0F, 0.05F), {peak(999.0F), peak(1001.0F)}, 999.0F, 1001.0F},
      {"the closest fails, a distant one below passes through a huge uncertainty",
       peak(1000.0F, 0),
       {peak(100.0F), peak(500.0F, 300.0F), peak(990.0F), peak(994.0F), peak(1005.0F), peak(1006.0F)},
       500.0F,
       1006.0F},
      {"every element below is tested; the closest passing one wins",
       peak(1000.0F, 0.05F),
       {peak(200.0F), peak(998.9F), peak(999.4F), peak(1003.0F)},
       999.4F,
       1003.0F},
      {"no resolution above 17678 keV", peak(18000.0F, 0), {peak(18000.0F, 0)}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    PeakList list;
    for (const PeakRec& p : c.list) list_insert(list, p);
    // No list holds -7, so this energy survives only if a failed search leaves the record alone.
    PeakRec out = peak(-7.0F);
    const bool found = find_match(c.rec, list, out);
    EXPECT_EQ(found, c.result.has_value()) << c.name;
    EXPECT_EQ(out.E, c.result.value_or(-7.0F)) << c.name << ": out written only on success";
    PeakRec here;
    const bool on_element = list_get(list, here);
    EXPECT_EQ(on_element, c.cursor.has_value()) << c.name;
    // EXPECT_EQ does not end the test, so both conditions are needed before the optional is read.
    if (on_element && c.cursor) {
      EXPECT_EQ(here.E, *c.cursor) << c.name;
    }
  }
}

// A match 0.04 keV away must hand back the stored element's own fields, including a use flag of 0,
// not those of the search record.
TEST(FindMatch, ResultIsTheWholeElement) {
  PeakList list;
  list_insert(list, peak(661.66F, 0.1F, 900.0F, 30.0F, 0));
  PeakRec out;
  ASSERT_TRUE(find_match(peak(661.7F), list, out));
  EXPECT_EQ(testing::dump({out}), "661.659973 0.100000001 900 30 0\n");
}

}  // namespace
}  // namespace pktally
