// SPDX-License-Identifier: MIT
// The pairing by assignment: every reference peak (merged or not) and every
// measured peak of the files in exactly one row, each counted once; and the
// classic pairing, which can show a merged entry twice and lose a peak.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "result/comparison.h"
#include "test_util.h"

namespace pktally {
namespace {

using testing::peak;

PeakRec at_line(PeakRec p, std::uint32_t line, Origin origin) {
  p.line = line;
  p.origin = origin;
  return p;
}

struct Lists {
  std::vector<PeakRec> ref;
  std::vector<PeakRec> meas;
};

Comparison compare(const Lists& lists, Pairing pairing, float factor = 20.0F) {
  PeakList ref;
  PeakList meas;
  for (std::size_t i = 0; i < lists.ref.size(); ++i) {
    list_insert(ref, at_line(lists.ref[i], static_cast<std::uint32_t>(i + 1), Origin::reference));
  }
  for (std::size_t i = 0; i < lists.meas.size(); ++i) {
    list_insert(meas, at_line(lists.meas[i], static_cast<std::uint32_t>(i + 1), Origin::measured));
  }
  Judging judging;
  judging.pairing = pairing;
  Comparison c;
  compare_lists(ref, meas, factor, c, judging);
  return c;
}

// How many rows stand for each line of each file.
struct Appearances {
  std::map<std::uint32_t, int> ref;
  std::map<std::uint32_t, int> meas;
};

Appearances appearances(const Comparison& c) {
  Appearances a;
  for (const Row& row : c.rows) {
    for (const SourcePeak& p : c.reference_peaks(row)) ++a.ref[p.line];
    if (const auto m = Comparison::measured_peak(row)) ++a.meas[m->line];
  }
  return a;
}

// Every line of both files in exactly one row.
void expect_each_once(const Lists& lists, const Comparison& c, const std::string& what) {
  const Appearances a = appearances(c);
  for (std::uint32_t line = 1; line <= lists.ref.size(); ++line) {
    EXPECT_EQ(a.ref.count(line) != 0 ? a.ref.at(line) : 0, 1) << what << ": reference line " << line;
  }
  for (std::uint32_t line = 1; line <= lists.meas.size(); ++line) {
    EXPECT_EQ(a.meas.count(line) != 0 ? a.meas.at(line) : 0, 1) << what << ": measured line " << line;
  }
  // Each row is counted once: the considered pairs are the rows in use.
  std::int64_t counted = 0;
  for (const Row& row : c.rows) counted += row.group != Group::none ? 1 : 0;
  EXPECT_EQ(c.summary.group(SummaryGroup::total).count, counted) << what;
}

// A doublet at 2572 keV reported as one peak beside a small peak: the merged
// entry stands once, against the big measured peak, and the small reference
// peak against the small measured one.
TEST(PairingByAssignment, DoubletBesideASmallPeak) {
  const Lists lists = {{peak(2570.397F, 0.110F, 100.0F, 24.1F), peak(2572.007F, 0.076F, 925908.0F, 962.3F),
                        peak(2573.370F, 0.020F, 219492.0F, 468.9F)},
                       {peak(2571.829F, 0.290F, 264.0F, 55.7F), peak(2572.423F, 0.076F, 1140642.0F, 5053.2F)}};
  const Comparison classic = compare(lists, Pairing::classic);
  ASSERT_EQ(classic.rows.size(), 2U);
  EXPECT_EQ(classic.rows[0].role, Role::multiplet);  // the merged entry twice, 2570.397 in no row
  EXPECT_EQ(classic.rows[1].role, Role::multiplet);
  EXPECT_NEAR(classic.rows[0].z_area, -1068.3, 0.05);

  const Comparison c = compare(lists, Pairing::assignment);
  ASSERT_EQ(c.rows.size(), 2U);
  EXPECT_EQ(c.rows[0].role, Role::match);
  EXPECT_EQ(c.rows[0].ref.E, 2570.397F);
  EXPECT_EQ(c.rows[0].meas.E, 2571.829F);
  EXPECT_EQ(c.rows[1].role, Role::multiplet);
  EXPECT_EQ(c.rows[1].ref.A, 1145400.0F);
  EXPECT_EQ(c.rows[1].meas.E, 2572.423F);
  EXPECT_NEAR(c.rows[1].z_area, -0.9, 0.05);
  expect_each_once(lists, c, "doublet");
}

// The cases where the classic pairing loses or doubles a peak, each paired
// once by assignment.
TEST(PairingByAssignment, EveryPeakOnceWhereTheClassicPairingIsNot) {
  struct Case {
    const char* name;
    Lists lists;
    std::vector<Role> roles;  // of the rows by assignment, in order
  };
  const std::vector<Case> cases = {
      {"a reference peak with an entry set aside for it",
       {{peak(1000.0F, 0.05F, 1000.0F, 30.0F), peak(1000.9F, 0.05F, 2000.0F, 35.0F),
         peak(1001.5F, 0.05F, 1500.0F, 30.0F)},
        {peak(1000.4F, 0.05F, 990.0F, 32.0F), peak(1001.6F, 0.1F, 1480.0F, 40.0F)}},
       {Role::match, Role::miss, Role::multiplet}},
      {"a measured peak its reference peak matches one way only",
       {{peak(1001.486F, 0.0F, 1000.0F, 30.0F)}, {peak(1000.0F, 0.0F, 1010.0F, 32.0F)}},
       {Role::match}},
      {"two measured peaks beside one disregarded reference peak",
       {{peak(661.66F, 0.05F, 1000.0F, 30.0F, 0)},
        {peak(661.70F, 0.05F, 990.0F, 32.0F), peak(662.60F, 0.1F, 150.0F, 30.0F)}},
       {Role::match, Role::false_hit}},
      {"a doublet missed as a whole",
       {{peak(1000.0F, 0.05F, 400.0F, 20.0F), peak(1000.8F, 0.05F, 600.0F, 25.0F)},
        {peak(1500.0F, 0.05F, 50.0F, 10.0F)}},
       {Role::multiplet, Role::false_hit}},
  };
  for (const Case& c : cases) {
    const Comparison result = compare(c.lists, Pairing::assignment);
    std::vector<Role> roles;
    for (const Row& row : result.rows) roles.push_back(row.role);
    EXPECT_EQ(roles, c.roles) << c.name;
    expect_each_once(c.lists, result, c.name);
  }
}

// Lists shaped like an analysis of a shorter count: jittered energies,
// scattered areas, some peaks missed, close pairs reported as one peak, false
// hits. By assignment every peak of both lists stands in exactly one row.
TEST(PairingByAssignment, GeneratedListsPairEveryPeakOnce) {
  for (const unsigned seed : {1U, 2U, 3U, 4U, 5U, 6U, 7U, 8U}) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    Lists lists;
    const int n = 400;
    const double step = 2900.0 / n;
    for (int i = 0; i < n; ++i) {
      const double e = 100.0 + (i + 0.5 + 0.6 * (unit(rng) - 0.5)) * step;
      const double area = std::exp(std::log(50.0) + unit(rng) * (std::log(1e6) - std::log(50.0)));
      const double de = 0.02 + 0.3 * unit(rng);
      const std::uint8_t use = unit(rng) < 0.9 ? 1 : 0;
      lists.ref.push_back(peak(static_cast<float>(e), static_cast<float>(de), static_cast<float>(area),
                               static_cast<float>(std::sqrt(area) + 5.0), use));
      // Now and then a second line close by: a doublet.
      if (unit(rng) < 0.08) {
        const double e2 = e + 0.3 + 0.9 * unit(rng);
        lists.ref.push_back(peak(static_cast<float>(e2), static_cast<float>(de), static_cast<float>(area / 2),
                                 static_cast<float>(std::sqrt(area / 2) + 5.0), use));
      }
    }
    for (std::size_t i = 0; i < lists.ref.size(); ++i) {
      const PeakRec& r = lists.ref[i];
      const bool doublet = i + 1 < lists.ref.size() && lists.ref[i + 1].E - r.E < 1.3F;
      if (unit(rng) < 0.05) continue;  // missed
      double e = r.E + r.dE * gauss(rng);
      double a = r.A + std::sqrt(20.0) * r.dA * gauss(rng);
      if (doublet) {  // reported as one peak between the two
        e = (r.E + lists.ref[i + 1].E) / 2.0;
        a = r.A + lists.ref[i + 1].A;
        ++i;
      }
      lists.meas.push_back(peak(static_cast<float>(e), r.dE, static_cast<float>(std::fmax(a, 1.0)),
                                static_cast<float>(std::sqrt(std::fabs(a)) + 5.0)));
    }
    for (int k = 0; k < 30; ++k) {
      lists.meas.push_back(peak(static_cast<float>(100.0 + 2900.0 * unit(rng)), 0.1F, 80.0F, 20.0F));
    }
    const Comparison c = compare(lists, Pairing::assignment);
    // Peaks a list refuses (within 0.01 keV of another) are not in it.
    PeakList probe;
    for (const PeakRec& p : lists.meas) {
      ASSERT_TRUE(list_insert(probe, p)) << "seed " << seed << ": two measured peaks within 0.01 keV";
    }
    expect_each_once(lists, c, "seed " + std::to_string(seed));
  }
}

}  // namespace
}  // namespace pktally
