// SPDX-License-Identifier: MIT
// Z-scores, table rows, the statistics' groups and the summary's layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "match/pairing.h"
#include "render/text_report.h"
#include "render/text_rows.h"
#include "render/text_summary.h"
#include "result/comparison.h"
#include "result/stats.h"
#include "result/zscore.h"
#include "test_util.h"

namespace pktally {
namespace {

using testing::Capture;
using testing::peak;

// Both area scores divide measured minus reference area by a combined uncertainty. area_z takes
// the two stated uncertainties. area_z_ref puts the reference uncertainty times sqrt(factor) in
// place of the measured one: 50 at factor 20 gives 50 * sqrt(20) = 223.6, and with the 50 itself
// sqrt(50^2 + 223.6^2) = 229.1. Where there is no uncertainty to divide by, the score is a fixed
// 100.
TEST(ZScore, AreaAndEnergy) {
  // (1010 - 1000) / sqrt(20^2 + 40^2) = 0.2236
  EXPECT_NEAR(area_z(peak(1000, 0.05F, 1000, 20), peak(1000, 0.05F, 1010, 40)), 0.2236068, 1e-7);
  // The trailing 0 takes the reference peak out of use. The score is then exactly 0, although the
  // areas still differ by 10.
  EXPECT_EQ(area_z(peak(1000, 0.05F, 1000, 20, 0), peak(1000, 0.05F, 1010, 40)), 0.0) << "disregarded";
  EXPECT_EQ(area_z(peak(1000, 0, 1000, 0), peak(1000, 0, 1010, 0)), 100.0) << "no uncertainties";
  // As a double, 0.1F is slightly more than 0.1, so it is used as an uncertainty and gives about
  // 99.9999985. The exact comparison keeps that apart from the fixed 100 of the line above.
  EXPECT_EQ(area_z(peak(1000, 0, 1000, 0.1F), peak(1000, 0, 1010, 0)), 10.0 / 0.1F) << "0.1 counts as above 0.1";
  // 0.01 as a float is below 0.01: no energy uncertainty at all.
  EXPECT_EQ(energy_z(peak(1000, 0.01F), peak(1001, 0.01F)), 100.0);
  // 1000.1 is stored as 1000.0999756: 0.0999756 / 0.05 = 1.9995117
  EXPECT_NEAR(energy_z(peak(1000, 0.03F), peak(1000.1F, 0.04F)), 1.9995117, 1e-6);
  // Miss row, factor 20: -1000 / (50 sqrt(21)) = -4.364
  EXPECT_NEAR(area_z_ref(peak(1000, 0.05F, 1000, 50), peak(1000, 0.05F, 0, 223.6068F), 20.0F), -4.3643578, 1e-6);
  // The fixed 100 carries no sign: the measured area lies below the reference one, and the score
  // is still positive.
  EXPECT_EQ(area_z_ref(peak(1000, 0, 1000, 0), peak(1000, 0, 900, 30), 20.0F), 100.0)
      << "both uncertainties 0 once the reference one replaces the measured one";
}

// Ties go toward zero on both sides: 2.5 gives 2 and -2.5 gives -2. 3.5 giving 3 rules out
// rounding half to even, which would give 4. The two largest inputs rule out a detour through a
// 32-bit integer, and 1e20 through a 64-bit one as well.
TEST(ZScore, RoundHalfDown) {
  const std::vector<std::pair<double, double>> cases = {
      {0.0, 0},
      {0.5, 0},
      {2.5, 2},
      {2.51, 3},
      {-2.5, -2},
      {-0.7, -1},
      {3.5, 3},
      {0.4, 0},
      {-0.4, -0},
      {1e20, 1e20},
      {4294967296.6, 4294967297.0},
  };
  // The comparison is by value, so a zero result passes with either sign.
  for (const auto& [x, rounded] : cases) EXPECT_EQ(round_half_down(x), rounded) << x;
}

// Sends one pair through a Tally of its own, so no earlier pair can influence the row. The factor
// matters only through what the Tally works out from it, such as the last z-score column.
std::string row(const PeakRec& r, const PeakRec& m, float factor = 20.0F) {
  Capture out;
  Tally tally(factor);
  print_table_row(out.file(), tally.add(Pair{r, m, true}));
  return out.text();
}

TEST(Table, Rows) {
  struct Case {
    const char* name;
    PeakRec r, m;
    std::string text;
  };
  // The areas decide which z-score columns a row ends with: both for a pair, the reference one
  // alone for a miss, the reported one alone for a false hit (150 / 12 = 12.5), neither when no
  // area is positive. In the margin, * for a disregarded peak takes precedence over A, which marks
  // a row with either energy less than 3 keV from 511.
  const std::vector<Case> cases = {
      {"a pair in use", peak(1000, 0.05F, 1000, 20), peak(1000.1F, 0.05F, 1010, 40),
       "  1000.0   0.1 |    1000    20  | 1000.1   0.1 |    1010    40 |  0.2   0.1\n"},
      {"disregarded: marker * and zero z-scores", peak(1000, 0.05F, 1000, 20, 0), peak(1000, 0.05F, 1010, 40),
       "* 1000.0   0.1 |    1000    20  | 1000.0   0.1 |    1010    40 |  0.0   0.0\n"},
      {"disregarded inside the annihilation window", peak(511, 0.05F, 1000, 20, 0), peak(511, 0.05F, 1010, 40),
       "*  511.0   0.1 |    1000    20  |  511.0   0.1 |    1010    40 |  0.0   0.0\n"},
      {"reference energy in the window", peak(509.5F, 0, 100, 10), peak(508.2F, 0, 100, 10),
       "A  509.5   0.0 |     100    10  |  508.2   0.0 |     100    10 |  0.0   0.0\n"},
      {"measured energy in the window", peak(514.5F, 0, 100, 10), peak(512.9F, 0, 100, 10),
       "A  514.5   0.0 |     100    10  |  512.9   0.0 |     100    10 |  0.0   0.0\n"},
      {"exactly 3 keV off 511 is outside", peak(508.0F, 0, 100, 10), peak(514.0F, 0, 100, 10),
       "   508.0   0.0 |     100    10  |  514.0   0.0 |     100    10 |  0.0   0.0\n"},
      {"no uncertainties at all", peak(1000, 0, 1000, 0), peak(1000, 0, 900, 0),
       "  1000.0   0.0 |    1000     0  | 1000.0   0.0 |     900     0 |100.0 100.0\n"},
      {"uncertainties round half down", peak(1000, 0, 1000, 2.5F), peak(1000, 0, 1000, 3.5F),
       "  1000.0   0.0 |    1000     2  | 1000.0   0.0 |    1000     3 |  0.0   0.0\n"},
      {"negative and small uncertainties", peak(1000, 0, 1000, -2.5F), peak(1000, 0, 1000, 0.5F),
       "  1000.0   0.0 |    1000    -2  | 1000.0   0.0 |    1000     0 |  0.0 100.0\n"},
      {"a miss: only the reference column, -4.4 with factor 20", peak(1000, 0, 1000, 50), peak(1000, 0, 0, 223.6068F),
       "  1000.0   0.0 |    1000    50  | 1000.0   0.0 |       0   224 |       -4.4\n"},
      {"a false hit: the row ends after the reported column", peak(662.6F, 0.1F, 0, 0), peak(662.6F, 0.1F, 150, 12),
       "   662.6   0.1 |       0     0  |  662.6   0.1 |     150    12 | 12.5 \n"},
      {"zero and negative areas leave both z-score columns out", peak(1000, 0, -5, 0), peak(1000, 0, 0, 0),
       "  1000.0   0.0 |      -5     0  | 1000.0   0.0 |       0     0 |      \n"},
      {"1e-10 written in a file is stored just above 1e-10", peak(1000, 0, 1e-10F, 0), peak(1000, 0, 1e-10F, 0),
       "  1000.0   0.0 |       0     0  | 1000.0   0.0 |       0     0 |100.0 100.0\n"},
      {"uncertainties beyond 32 bits are printed in full", peak(1000, 0, 1000, 3e9F), peak(1000, 0, 1000, 1e20F),
       "  1000.0   0.0 |    1000 3000000000  | 1000.0   0.0 |    1000 100000002004087734272 |  0.0   0.0\n"},
      {"an infinite reference area and uncertainty: z-scores inf / inf, a NaN with its sign bit set",
       peak(1000, 0, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()),
       peak(1000, 0, 100, 10), "  1000.0   0.0 |     inf   inf  | 1000.0   0.0 |     100    10 | -nan  -nan\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(row(c.r, c.m), c.text) << c.name;
}

// An empty measured list yields no rows: the reference peak at 1000 is not even reported as a
// miss. The heading must therefore come from constructing the TextReport, since neither row() nor
// finish() is called here. The longer file name is printed in full and pushes its closing bar to
// the right.
TEST(Table, EmptyMeasuredListPrintsHeadingAndClosingLine) {
  PeakList ref;
  PeakList meas;
  list_insert(ref, peak(1000));
  Capture out;
  TextReport text(out.file(), "REF.TXT", "A-LONGER-NAME.TXT", 20.0F);
  pair_entries(ref, meas, [&](const Pair& pair) { text.row(Tally(20.0F).add(pair)); });
  print_table_end(out.file());
  const std::string sep(75, '-');
  EXPECT_EQ(out.text(), sep + "\n" +
                            "           'TRUE' DATA          |         MEASURED DATA        |             \n"
                            "           REF.TXT              |         A-LONGER-NAME.TXT         |\n" +
                            sep + "\n" +
                            "        E      |        A       |       E      |       A       |   Z-scores  \n"
                            "    val   unc  |   val    unc   |   val   unc  |   val     unc |  rep   ref\n" +
                            sep + "\n" + sep + "\n");
}

// A measured peak without a partner is set against a reference of area 0 at its own energy, so it
// prints as a false hit with 150 / 12 = 12.5. Its message comes directly before its row. Matching
// both messages and rows as one string also pins that nothing is printed between them.
TEST(Table, NoMatchRowIsAgainstAFalseHitAtItsOwnEnergy) {
  PeakList ref;
  PeakList meas;
  list_insert(ref, peak(1000, 0, 500, 20));
  list_insert(meas, peak(18000, 0, 150, 12, 0));  // no resolution there
  list_insert(meas, peak(18100, 0, 150, 12, 0));
  Capture out;
  TextReport report(out.file(), "R", "M", 20.0F);
  Tally tally(20.0F);
  pair_entries(ref, meas, [&](const Pair& pair) { report.row(tally.add(pair)); });
  report.finish(tally.finish());
  const std::string text = out.text();
  EXPECT_NE(text.find("No match found for mrec 18000.0\n"
                      "  18000.0   0.0 |       0     0  | 18000.0   0.0 |     150    12 | 12.5 \n"
                      "No match found for mrec 18100.0\n"
                      "  18100.0   0.0 |       0     0  | 18100.0   0.0 |     150    12 | 12.5 \n"),
            std::string::npos)
      << text;
}

// Beyond the resolution curve nearly every row has a "No match found" line,
// and the report lists them all again after the table: thousands of lines,
// written in pieces, each exactly once and in row order.
TEST(Table, ManyNoMatchLinesAfterTheTableEachOnceInOrder) {
  // Large enough that the listing cannot pass through a small fixed buffer in one go.
  constexpr int kPeaks = 4000;  // some 130 KB of lines after the table
  PeakList ref;
  PeakList meas;
  list_insert(ref, peak(1000, 0, 500, 20));
  std::string listed;
  for (int i = 0; i < kPeaks; ++i) {
    // Whole numbers of this size are exact in a float, so the energy prints as the integer plus
    // ".0" and the expected text can be built without rounding. It is built in the order of
    // insertion.
    list_insert(meas, peak(20000.0F + static_cast<float>(i), 0, 150, 12, 0));
    listed += "No match found for mrec " + std::to_string(20000 + i) + ".0\n";
  }
  Capture out;
  TextReport report(out.file(), "R", "M", 20.0F);
  Tally tally(20.0F);
  pair_entries(ref, meas, [&](const Pair& pair) { report.row(tally.add(pair)); });
  report.finish(tally.finish());
  const std::string text = out.text();
  // The dashes tie the search to the listing after the table. Inside the table each message is
  // followed by its row, so an unbroken run of messages cannot be found there.
  const std::string closing = std::string(75, '-') + "\n" + listed;
  EXPECT_NE(text.find(closing), std::string::npos);
  std::size_t lines = 0;
  for (auto at = text.find("No match found"); at != std::string::npos; at = text.find("No match found", at + 1)) {
    ++lines;
  }
  // The search above would still succeed with an extra copy elsewhere. The count of 8000 excludes
  // that.
  EXPECT_EQ(lines, std::size_t{2} * kPeaks);  // one in the table, one after it
}

// Counts one pair as a comparison does.
void collect_pair(const PeakRec& r, const PeakRec& m, float factor, MatchStats& stats) {
  // The order of the three scores matters: reported uncertainty, reference uncertainty, position.
  // Each feeds a different sum, so exchanging two would put squares under the wrong chi-square.
  stats.count(group_of(r, m, factor), area_z(r, m), area_z_ref(r, m, factor), energy_z(r, m));
}

// The summary groups each pair lands in: the count of each, in summary order.
std::vector<std::int64_t> groups(const PeakRec& r, const PeakRec& m, float factor = 20.0F) {
  // Starts from empty statistics, so the counts are exactly what this one pair adds.
  MatchStats stats;
  collect_pair(r, m, factor, stats);
  std::vector<std::int64_t> counts;
  for (const auto& g : stats.groups) counts.push_back(g.count);
  return counts;
}

// One pair can count in several groups. A match counts in one of the three peak kinds, in matches,
// in positions and in the total. A pair in the annihilation window counts there and in the total
// alone, even when it is a miss or a false hit.
TEST(Stats, Groups) {
  //          high_peaks, high_cont., low_cont., matches, positions, annihilation, misses, false_hits, total
  const std::vector<std::int64_t> high = {1, 0, 0, 1, 1, 0, 0, 0, 1};
  const std::vector<std::int64_t> high_continuum = {0, 1, 0, 1, 1, 0, 0, 0, 1};
  const std::vector<std::int64_t> low_continuum = {0, 0, 1, 1, 1, 0, 0, 0, 1};
  const std::vector<std::int64_t> annihilation = {0, 0, 0, 0, 0, 1, 0, 0, 1};
  const std::vector<std::int64_t> missed = {0, 0, 0, 0, 0, 0, 1, 0, 1};
  const std::vector<std::int64_t> false_hit = {0, 0, 0, 0, 0, 0, 0, 1, 1};
  // Sized by the constant, whereas the rows above spell out nine counts. The comparison includes
  // the vector's length, so a change in the number of groups needs those rows changed too.
  const std::vector<std::int64_t> nowhere(kSummaryGroups, 0);
  struct Case {
    const char* name;
    PeakRec r, m;
    float factor;
    std::vector<std::int64_t> counts;
  };
  // The trailing 0 on the measured peak does not keep the pair out of the statistics: the matches
  // below all count with it. Only the reference peak's flag does that, as the two disregarded
  // cases show.
  const PeakRec seen = peak(1000.1F, 0.05F, 990, 40, 0);
  // Significance is the reference area over its uncertainty times sqrt(factor): 1000 / (20 *
  // sqrt(20)) = 11.2, and 100 / (5 * sqrt(4)) = 10, which is not above 10 and so not high. The
  // quoted continuum values agree with (factor * uncertainty^2 - area) / 6: for 1000 and 50 that
  // is (50000 - 1000) / 6 = 8166.7. The continuum is high only when this exceeds the area.
  const std::vector<Case> cases = {
      {"significance 11.2: high peak", peak(1000, 0.05F, 1000, 20), seen, 20.0F, high},
      {"significance 4.5, c = 8166.7 > 1000: high continuum", peak(1000, 0.05F, 1000, 50), seen, 20.0F, high_continuum},
      {"significance 9.3, c = 396.7 < 500: low continuum", peak(1000, 0.05F, 500, 12), seen, 20.0F, low_continuum},
      {"significance exactly 10 is not high", peak(1000, 0.05F, 100, 5), seen, 4.0F, low_continuum},
      {"continuum exactly the area, 140: low continuum", peak(1000, 0.1F, 140, 7), peak(1000, 0.1F, 150, 10, 0), 20.0F,
       low_continuum},
      {"zero reference uncertainty: infinitely significant", peak(1000, 0.05F, 1000, 0), seen, 20.0F, high},
      {"reference area 0.1 is no false hit", peak(1000, 0.05F, 0.1F, 0.01F), seen, 20.0F, low_continuum},
      {"both areas 0: a false hit, not a miss", peak(1000, 0.05F, 0, 0), peak(1000, 0.05F, 0, 5), 20.0F, false_hit},
      {"a miss", peak(1000, 0.05F, 500, 12), peak(1000, 0.05F, 0, 53.7F), 20.0F, missed},
      {"a miss in the annihilation window", peak(510, 0.05F, 500, 12), peak(510, 0.05F, 0, 53.7F), 20.0F, annihilation},
      {"a false hit in the annihilation window", peak(512, 0.05F, 0, 0), peak(512, 0.05F, 50, 5), 20.0F, annihilation},
      {"disregarded", peak(1000, 0.05F, 1000, 20, 0), seen, 20.0F, nowhere},
      {"disregarded in the annihilation window", peak(511, 0.05F, 1000, 20, 0), seen, 20.0F, nowhere},
  };
  for (const Case& c : cases) EXPECT_EQ(groups(c.r, c.m, c.factor), c.counts) << c.name;
}

TEST(Stats, ChiSquaresAreMeansOfSingleprecisionSquares) {
  MatchStats stats;
  // Zero reference uncertainty: the reference-uncertainty z-score is 100.
  collect_pair(peak(1000, 0.05F, 1000, 0), peak(1000, 0.05F, 1010, 5, 0), 20.0F, stats);
  // z = 2 on the reported uncertainty, 1000 -> 1010 with 5: z = 2 exactly.
  collect_pair(peak(2000, 0.05F, 1000, 0), peak(2000, 0.05F, 1010, 5, 0), 20.0F, stats);
  // The means are (4 + 4) / 2 and (10000 + 10000) / 2. All these values are exact in single
  // precision, so they can be compared for equality.
  const Summary summary = summarize(stats);
  const GroupResult& high = summary.group(SummaryGroup::high_peaks);
  EXPECT_EQ(high.count, 2);
  EXPECT_EQ(high.chi->value, 4.0F);
  EXPECT_EQ(high.chi_ref->value, 10000.0F);
  // Both pairs have equal energies, so each position score is 0. The group still has a chi-square,
  // unlike the empty one below.
  EXPECT_EQ(summary.group(SummaryGroup::positions).chi->value, 0.0F);
  EXPECT_FALSE(summary.group(SummaryGroup::misses).chi) << "a group without pairs has no chi-square";
  EXPECT_FALSE(summary.group(SummaryGroup::positions).chi_ref) << "the positions have no reference chi-square";
}

// A single comparison stores every addition in single precision; the suite's
// pool keeps double sums. 0.1 squared three times differs between the two.
TEST(Stats, PrecisionOfTheSums) {
  ChiSquareSums<float> single;
  ChiSquareSums<double> pooled;
  for (int i = 0; i < 3; ++i) {
    single.count(Group::miss, 0.1, 0.0, 0.0);
    pooled.count(Group::miss, 0.1, 0.0, 0.0);
  }
  // The score is narrowed to float before it is squared, and the square is taken in double.
  // Squaring the double 0.1 directly would give another value and fail the exact comparisons.
  const double square = static_cast<double>(0.1F) * static_cast<double>(0.1F);
  float expected_single = 0.0F;
  // Repeats the single-precision sum step by step: add in double, then round to float after every
  // addition. Rounding just once at the end could give a different last bit.
  for (int i = 0; i < 3; ++i) expected_single = static_cast<float>(static_cast<double>(expected_single) + square);
  EXPECT_EQ(single[SummaryGroup::misses].sum, expected_single);
  EXPECT_EQ(pooled[SummaryGroup::misses].sum, square + square + square);
  // Guards the test itself: if both sums were equal, the checks above could not tell the two
  // precisions apart.
  EXPECT_NE(static_cast<double>(single[SummaryGroup::misses].sum), pooled[SummaryGroup::misses].sum);
  // A miss also counts in the total.
  EXPECT_EQ(pooled[SummaryGroup::total].count, 3);
}

TEST(Stats, CollectFromListsKeepsTheGroupInvariants) {
  PeakList ref;
  PeakList meas;
  const auto collect_stats = [](PeakList& r, PeakList& m) {
    Tally tally(20.0F);
    pair_entries(r, m, [&](const Pair& pair) { tally.add(pair); });
    return tally.finish().stats;
  };
  // Both lists are still empty here. The same lists are filled below and collected again with a
  // new Tally, so nothing carries over.
  MatchStats stats = collect_stats(ref, meas);
  for (const auto& g : stats.groups) EXPECT_EQ(g.count, 0) << "an empty measured list counts nothing";
  // The uncertainties come to 10, 20, 30 and 40 for an area of 1000, giving significances of 22.4,
  // 11.2, 7.5 and 5.6. Two peaks are thus high and two are not, so the sum over the parts is
  // tested with more than one part filled. No energy is near 511, so matches and total agree.
  for (float e : {200.0F, 400.0F, 600.0F, 800.0F}) {
    list_insert(ref, peak(e, 0.05F, 1000, e / 20));
    list_insert(meas, peak(e + 0.1F, 0.05F, 1000 + e / 10, 50, 0));
  }
  stats = collect_stats(ref, meas);
  const auto n = [&](SummaryGroup id) { return stats[id].count; };
  EXPECT_EQ(n(SummaryGroup::matches),
            n(SummaryGroup::high_peaks) + n(SummaryGroup::high_continuum) + n(SummaryGroup::low_continuum));
  EXPECT_EQ(n(SummaryGroup::positions), n(SummaryGroup::matches));
  EXPECT_EQ(n(SummaryGroup::total), 4);
  EXPECT_EQ(n(SummaryGroup::matches), 4);
  // Goes through the group table rather than naming groups, so a group added there without a
  // reference chi-square is checked as well.
  for (const SummaryGroupInfo& info : kSummaryGroupTable) {
    if (!info.has_ref) {
      EXPECT_EQ(stats[info.id].sum_ref, 0.0F) << info.name << " has no reference chi-square";
    }
  }
}

// The upper edge is 1 + 4.01 / sqrt(n): 5.01, 3.005 and 1.401 for n = 1, 4 and 100. The lower
// cases fit 1 - 1 / sqrt(n): 0, 0.5 and 0.9. The band is lopsided, and a NaN lies outside it.
TEST(Summary, AcceptanceBand) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float chi;
    int n;
    bool ok;
  };
  const std::vector<Case> cases = {
      {1e30F, 0, true},   {nan, 0, true},      {0.0F, 1, true},   {5.0F, 1, true},      {5.02F, 1, false},
      {-0.01F, 1, false}, {0.5F, 4, true},     {0.4F, 4, false},  {3.0F, 4, true},      {3.006F, 4, false},
      {0.91F, 100, true}, {0.89F, 100, false}, {1.4F, 100, true}, {1.402F, 100, false}, {nan, 1, false},
  };
  for (const Case& c : cases) {
    // A group without pairs has no mean to judge, so judge is not called for n = 0.
    const bool ok = c.n == 0 || judge(c.chi, c.n).in_band;
    EXPECT_EQ(ok, c.ok) << c.chi << " with n = " << c.n;
  }
}

// Gives a group of the statistics the count and the sums of the given means.
void set_mean(MatchStats& stats, SummaryGroup id, std::int64_t n, float mean, float mean_ref = 0.0F) {
  // Sums are stored as mean times count because summarize divides by the count again.
  stats[id].count = n;
  stats[id].sum = mean * static_cast<float>(n);
  stats[id].sum_ref = mean_ref * static_cast<float>(n);
}

std::string summary(const MatchStats& stats, float factor = 20.0F) {
  Capture out;
  print_summary(out.file(), "REF.TXT", "MEAS.TXT", factor, summarize(stats));
  return out.text();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Summary, Layouts) {
  // With nothing counted the headings remain, but the match counts and chi-square lines drop out,
  // so the 511 keV heading follows directly on TRUE MATCHES.
  MatchStats none;
  const std::string empty = summary(none);
  EXPECT_TRUE(has(empty, "\nCOMPARISON RESULTS FOR REF.TXT AND MEAS.TXT\n\nTRUE MATCHES\nFITTING THE 511 keV PEAK\n"));
  EXPECT_TRUE(has(empty, "  Number of peaks found there: 0\nMISSES AND FALSE HITS\n"));
  EXPECT_TRUE(has(empty,
                  "\n\nTOTALS\n  Number of considered peaks: 0\n"
                  "Hits, misses and chisqrs for reference uncertainties omitted\n"
                  "because comparison was made with added spectra.\n\n\nCONSTANTS USED:\n"));

  MatchStats some;
  set_mean(some, SummaryGroup::high_peaks, 4, 3.1F, 1.0F);  // above 3.005
  set_mean(some, SummaryGroup::matches, 4, 0.0F, 0.0F);     // gathered from its parts
  set_mean(some, SummaryGroup::positions, 4, 0.5F);
  set_mean(some, SummaryGroup::misses, 1, 2.0F);
  // The mean is left at 0 although 2.9 is expected in print: the total's chi-square has to be
  // gathered from the misses and matches. The count of 5 agrees with 4 matches and 1 miss.
  set_mean(some, SummaryGroup::total, 5, 0.0F);
  // A star marks a chi-square outside the band for its own count. The positions' 0.5 with n = 4
  // and the misses' 2.0 with n = 1 are inside and get none.
  const std::string text = summary(some, 2.5F);
  EXPECT_TRUE(has(text,
                  "TRUE MATCHES\n    Number of matches for high peaks: 4\n"
                  "      related chisqr for areas and reported uncertainty:  3.1 *\n"
                  "      and for reported areas with reference uncertainty:  1.0\n"
                  "    Number of matches for small peaks on high continuum: 0\n"
                  "    Number of matches for small peaks on low continuum: 0\n"
                  "  Number of non-511 matches all together: 4\n"
                  "    related chisqr for areas and reported uncertainty:  3.1 *\n"
                  "    and for reported areas with reference uncertainty:  1.0\n"
                  "    and the chisqr for their positions:   0.5\n\nFITTING THE 511 keV PEAK\n"))
      << text;
  // (1 * 2.0 + 4 * 3.1) / 5 = 2.88, above 1 + 4.01 / sqrt(5) = 2.79
  EXPECT_TRUE(has(text,
                  "  Number of misses: 1\n    related chisqr:                    2.0\n"
                  "  Number of false hits: 0\n\n\nTOTALS\n  Number of considered peaks: 5\n"
                  "    related chisqr for areas:          2.9 *\n"))
      << text;
  EXPECT_TRUE(has(text, "  Second spectrum was counted 2.5 times shorter than the first.\n"));
}

// Written as glibc writes it on every platform: "-nan" for the NaN that
// infinite areas make.
TEST(Summary, NotANumber) {
  MatchStats stats;
  // Negating the quiet NaN sets its sign bit, which is what makes it print as "-nan" instead of
  // "nan".
  set_mean(stats, SummaryGroup::misses, 1, -std::numeric_limits<float>::quiet_NaN());
  set_mean(stats, SummaryGroup::total, 1, 0.0F);
  const std::string text = summary(stats);
  EXPECT_TRUE(has(text, "  Number of misses: 1\n    related chisqr:                   -nan *\n")) << text;
  // The total was given a mean of 0, so this NaN can only have come in from the misses. It is
  // starred because no comparison with a NaN holds.
  EXPECT_TRUE(has(text, "    related chisqr for areas:         -nan *\n")) << text;
}

TEST(Summary, ConstantsBlock) {
  const std::string text = summary(MatchStats{});
  EXPECT_TRUE(has(text,
                  "\n\nCONSTANTS USED:\n"
                  "  Second spectrum was counted 20.0 times shorter than the first.\n"
                  "  Threshold energy: 100.00 keV.\n"
                  "  Criteria for energy matching:\n"
                  "     E1 - E2  <  2 * sqrt(sqr(dE1) + sqr(dE2)), or\n"
                  "     E1 - E2  <  1.0 * FWHM(E1).\n"
                  "  Criterion for high significance: A/ref_err > 10.\n"
                  "  Criterion for high continuum: 3.0 * net < gross.\n"
                  "  Criterion for annihilaton peak: |E - 511| < 3.0.\n"));
  // The last line is 51 characters long with its newline, so this shows that nothing follows it.
  // Changing that line's text means changing the 51 as well.
  EXPECT_EQ(text.substr(text.size() - 51), "  Criterion for annihilaton peak: |E - 511| < 3.0.\n");
}

}  // namespace
}  // namespace pktally
