// SPDX-License-Identifier: MIT
// The outputs that write their rows after the summary keep only what they
// write: the Markdown report its rows in compact form, given back as the
// comparison formed them; the page its first worst rows, chosen as the rows
// come, and the groups of rows it no longer holds.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "render/held_rows.h"
#include "render/html.h"
#include "render/long_page.h"
#include "result/comparison.h"
#include "result/worst_rows.h"
#include "support.h"
#include "test_util.h"

namespace pktally {
namespace {

using testing::peak;

bool same_double(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

bool same_entry(const PeakRec& a, const PeakRec& b) {
  return support::same_bits(a.E, b.E) && support::same_bits(a.dE, b.dE) && support::same_bits(a.A, b.A) &&
         support::same_bits(a.dA, b.dA) && a.use == b.use && a.origin == b.origin && a.line == b.line;
}

// A row read back is the row given, to the bit, but for the peak widths.
void expect_same_row(const Row& back, const Row& row, const std::string& what) {
  EXPECT_EQ(back.role, row.role) << what;
  EXPECT_EQ(back.marker, row.marker) << what;
  EXPECT_EQ(back.matched, row.matched) << what;
  EXPECT_TRUE(same_entry(back.ref, row.ref)) << what << ": reference entry";
  EXPECT_TRUE(same_entry(back.meas, row.meas)) << what << ": measured entry";
  EXPECT_TRUE(same_double(back.z_area, row.z_area)) << what << ": " << back.z_area << " " << row.z_area;
  EXPECT_TRUE(same_double(back.z_area_ref, row.z_area_ref)) << what << ": " << back.z_area_ref << " " << row.z_area_ref;
  EXPECT_TRUE(same_double(back.z_energy, row.z_energy)) << what << ": " << back.z_energy << " " << row.z_energy;
  EXPECT_TRUE(same_double(back.delta_E, row.delta_E)) << what;
  EXPECT_EQ(back.shows_z_area, row.shows_z_area) << what;
  EXPECT_EQ(back.shows_z_area_ref, row.shows_z_area_ref) << what;
  EXPECT_EQ(back.group, row.group) << what;
  EXPECT_EQ(back.exclusion, row.exclusion) << what;
}

Comparison compare(const std::vector<PeakRec>& ref_peaks, const std::vector<PeakRec>& meas_peaks, float factor,
                   const Judging& judging) {
  PeakList ref;
  PeakList meas;
  std::uint32_t line = 0;
  for (PeakRec p : ref_peaks) {
    p.line = ++line;
    list_insert(ref, p);
  }
  line = 0;
  for (PeakRec p : meas_peaks) {
    p.line = ++line;
    p.origin = Origin::measured;
    list_insert(meas, p);
  }
  Comparison c;
  compare_lists(ref, meas, factor, c, judging);
  return c;
}

PeakRec without_area_uncertainty(PeakRec p) {
  p.no_area_uncertainty = true;
  return p;
}

TEST(HeldRows, GiveBackEveryRowAsTheComparisonFormedIt) {
  // Matches on high and low continuum, a doublet reported as one peak, a
  // miss, a false hit, a peak not in use, one at the threshold, the 511 keV
  // window, a measured peak without an energy uncertainty, and one so high
  // that the resolution curve has fallen below zero, where not even its own
  // placeholder matches it (no match found), and a measured peak whose table
  // left its area uncertainty empty (matched, not judged).
  const std::vector<PeakRec> ref = {
      peak(100.0F, 0.1F, 500.0F, 20.0F),  peak(300.0F, 0.05F, 80.0F, 30.0F, 0), peak(511.2F, 0.1F, 900.0F, 40.0F),
      peak(1000.0F, 0.1F, 140.0F, 7.0F),  peak(1460.0F, 0.02F, 5e4F, 250.0F),   peak(2572.0F, 0.1F, 800.0F, 30.0F),
      peak(2572.9F, 0.1F, 700.0F, 30.0F), peak(2900.0F, 0.1F, 300.0F, 20.0F),   peak(2000.0F, 0.1F, 1000.0F, 40.0F)};
  const std::vector<PeakRec> meas = {peak(100.0F, 0.1F, 500.0F, 20.0F),
                                     peak(300.1F, 0.0F, 90.0F, 25.0F),
                                     peak(511.0F, 0.1F, 1000.0F, 45.0F),
                                     peak(1000.0F, 0.1F, 150.0F, 10.0F),
                                     peak(1460.3F, 0.0F, 2400.0F, 60.0F),
                                     peak(2572.4F, 0.2F, 80.0F, 9.0F),
                                     peak(1800.0F, 0.1F, 60.0F, 12.0F),
                                     peak(25000.0F, 0.0F, 50.0F, 5.0F),
                                     without_area_uncertainty(peak(2000.0F, 0.1F, 1100.0F, 0.0F))};
  struct Case {
    const char* what;
    float factor;
    Pairing pairing;
    double energy_floor;
    bool unmatched;  // whether a row finds no match (only the classic pairing leaves one)
  };
  const std::vector<Case> cases = {
      {"by assignment, factor 20", 20.0F, Pairing::assignment, kEnergyUncertaintyFloor, false},
      {"classic, factor 20", 20.0F, Pairing::classic, kEnergyUncertaintyFloor, true},
      {"by assignment, factor 1.5, energy floor 0.06 keV", 1.5F, Pairing::assignment, 0.06, false},
  };
  for (const Case& k : cases) {
    Judging judging;
    judging.pairing = k.pairing;
    judging.energy_uncertainty_floor = k.energy_floor;
    const Comparison c = compare(ref, meas, k.factor, judging);
    ASSERT_GE(c.rows.size(), 8U) << k.what;
    bool multiplet = false;
    bool miss = false;
    bool false_hit = false;
    bool unmatched = false;
    HeldRows held(c);
    for (const Row& row : c.rows) {
      held.add(row);
      multiplet = multiplet || row.role == Role::multiplet;
      miss = miss || row.role == Role::miss;
      false_hit = false_hit || row.role == Role::false_hit;
      unmatched = unmatched || !row.matched;
    }
    EXPECT_TRUE(multiplet && miss && false_hit) << k.what << ": the lists make every kind of row";
    EXPECT_EQ(unmatched, k.unmatched) << k.what;
    ASSERT_EQ(held.size(), c.rows.size()) << k.what;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      expect_same_row(held.at(i), c.rows[i], std::string(k.what) + ", row " + std::to_string(i + 1));
    }
  }
}

TEST(HeldRows, KeepRowsAcrossBlocks) {
  // More rows than one block holds: each comes back from its own place.
  Judging judging;
  judging.pairing = Pairing::assignment;
  std::vector<PeakRec> ref;
  std::vector<PeakRec> meas;
  for (int i = 0; i < 9000; ++i) {
    ref.push_back(peak(150.0F + 0.5F * static_cast<float>(i), 0.05F, 1000.0F + static_cast<float>(i), 30.0F));
    meas.push_back(peak(150.02F + 0.5F * static_cast<float>(i), 0.05F, 1010.0F, 31.0F));
  }
  const Comparison c = compare(ref, meas, 20.0F, judging);
  HeldRows held(c);
  for (const Row& row : c.rows) held.add(row);
  ASSERT_EQ(held.size(), c.rows.size());
  for (const std::size_t i : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, std::size_t{8191},
                              std::size_t{8192}, c.rows.size() - 1}) {
    expect_same_row(held.at(i), c.rows[i], "row " + std::to_string(i + 1));
  }
}

Row worst_row(float E, std::size_t i) {
  Row r;
  r.role = i % 3 == 0 ? Role::miss : Role::match;
  r.ref.E = E;
  r.meas.E = E;
  r.ref.use = 1;
  r.meas.origin = r.role == Role::miss ? Origin::miss : Origin::measured;
  r.z_area = i % 3 == 1 ? 4.5 : 0.2;
  r.shows_z_area = true;
  r.group = r.role == Role::miss ? Group::miss : Group::high_peak;
  return r;
}

Comparison page_comparison() {
  Comparison c;
  c.ref_file = "ref.txt";
  c.meas_file = "meas.txt";
  c.ref_name = "REF.TXT";
  c.meas_name = "MEAS.TXT";
  c.summary = summarize(MatchStats{});
  return c;
}

std::string section(const std::string& html, const std::string& id) {
  const std::size_t at = html.find("<section id=\"" + id + "\">");
  return at == std::string::npos ? std::string() : html.substr(at, html.find("</section>", at) - at);
}

std::string page_of(const Comparison& c) {
  const support::Capture page;
  write_html(page.file(), c, "pktally-report 9.9.9");
  return page.text();
}

// Of more worst rows than it shows, the page shows the first by energy (table
// order among equals, energies that are not numbers last), chosen as the rows
// come in any order of energy.
TEST(Page, ShowsTheFirstWorstRowsByEnergyOfMany) {
  Comparison c = page_comparison();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t i = 0; i < 2400; ++i) {
    // Falling energies, in pairs of equal ones, some not numbers.
    const float E = i % 500 == 7 ? nan : 5000.0F - static_cast<float>(i / 2);
    c.rows.push_back(worst_row(E, i));
  }
  const std::vector<WorstRow> all = worst_rows(c);
  ASSERT_GT(all.size(), 1000U);
  const std::string worst = section(page_of(c), "worst");
  std::vector<std::size_t> shown;
  const std::regex link("<a href=\"#row-([0-9]+)\">");
  for (auto it = std::sregex_iterator(worst.begin(), worst.end(), link); it != std::sregex_iterator(); ++it) {
    shown.push_back(std::stoul((*it)[1]));
  }
  ASSERT_EQ(shown.size(), 1000U);
  for (std::size_t k = 0; k < shown.size(); ++k) EXPECT_EQ(shown[k], all[k].index + 1) << "place " << k;
  EXPECT_NE(worst.find(": " + std::to_string(all.size()) + " of 2400."), std::string::npos) << worst.substr(0, 400);
  EXPECT_NE(worst.find("The first 1000 are shown; the JSON output lists all " + std::to_string(all.size()) + "."),
            std::string::npos);
}

// The filter of a long page offers the groups of every row, those it no
// longer holds too.
TEST(Page, ALongListOffersTheGroupsOfRowsItLeavesOut) {
  Comparison c = page_comparison();
  for (std::size_t i = 0; i < kPageRows + 5; ++i) {
    Row r = worst_row(150.0F + 0.25F * static_cast<float>(i), 1);
    r.z_area = 0.1;
    r.group = i == 17 ? Group::low_continuum : Group::high_peak;
    c.rows.push_back(r);
  }
  const std::string rows = section(page_of(c), "rows");
  EXPECT_NE(rows.find("rows are left out"), std::string::npos);
  EXPECT_NE(rows.find("<option value=\"group:low_continuum\">"), std::string::npos);
  EXPECT_NE(rows.find("<option value=\"group:high_peak\">"), std::string::npos);
  EXPECT_EQ(rows.find("<option value=\"group:miss\">"), std::string::npos);
}

}  // namespace
}  // namespace pktally
