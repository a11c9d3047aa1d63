// SPDX-License-Identifier: MIT
// The pairing by assignment against its plain version (plain_pairing.h), on
// thousands of seeded cases of every kind: the same rows, field for field and
// bit for bit, in the same order.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "match/pairing.h"
#include "match/reconcile.h"
#include "model/plain_pairing.h"
#include "peak_cases.h"
#include "peaks/peaklist.h"

namespace pktally::model {
namespace {

#ifdef PKTALLY_MODEL_SANITIZED
// At 1500 cases the long lists still come up three times, at indices 399, 799 and 1199; the 8000
// below give twenty.
constexpr int kCases = 1500;
#else
constexpr int kCases = 8000;
#endif

// Floats are compared as bit patterns, so 0.0 and -0.0 count as different while a NaN equals an
// identical NaN; == would get both the other way round.
bool same_bits(const PeakRec& a, const PeakRec& b) {
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  return bits(a.E) == bits(b.E) && bits(a.dE) == bits(b.dE) && bits(a.A) == bits(b.A) && bits(a.dA) == bits(b.dA) &&
         a.use == b.use && a.origin == b.origin && a.line == b.line;
}

std::string row_text(const Pair& p) {
  return describe(p.ref) + " (origin " + std::to_string(static_cast<int>(p.ref.origin)) + ", line " +
         std::to_string(p.ref.line) + ") | " + describe(p.meas) + " (origin " +
         std::to_string(static_cast<int>(p.meas.origin)) + ", line " + std::to_string(p.meas.line) + ")" +
         (p.matched ? "" : " unmatched");
}

// Both pairings of one case, after one reconciliation; empty when they agree.
std::string compare_pairings(const PeakCase& c, PairingCorners& corners) {
  PeakList ref;
  PeakList meas;
  // The line is the peak's place in the case, counted from 1, whether or not the list accepts the
  // peak. A refused one just leaves a gap in the numbers, and both pairings read the same lists.
  for (std::size_t i = 0; i < c.ref.size(); ++i) {
    PeakRec p = c.ref[i];
    p.origin = Origin::reference;
    p.line = static_cast<std::uint32_t>(i + 1);
    list_insert(ref, p);
  }
  for (std::size_t i = 0; i < c.meas.size(); ++i) {
    PeakRec p = c.meas[i];
    p.origin = Origin::measured;
    p.line = static_cast<std::uint32_t>(i + 1);
    list_insert(meas, p);
  }
  Multiplets multiplets;
  Assignments assignments;
  // One resolution goes to the reconciliation and to both pairings, so a difference in rows can't
  // come from different matching widths.
  const Resolution resolution;
  reconcile(ref, c.factor, meas, &multiplets, resolution, &assignments);
  // This has to run before pair_by_assignment, which is handed the assignments by move; the plain
  // version only reads them.
  const std::vector<Pair> expected = plain_pairing(ref, meas, c.factor, multiplets, assignments, resolution, corners);
  std::vector<Pair> got;
  pair_by_assignment(
      ref, meas, c.factor, multiplets, std::move(assignments), [&](const Pair& p) { got.push_back(p); }, resolution);
  // Runs to the longer of the two results, and the two length checks come first so that neither
  // vector is indexed past its end. With 3 rows expected and 2 got, i = 2 reports "row 2 missing".
  for (std::size_t i = 0; i < expected.size() || i < got.size(); ++i) {
    if (i >= got.size()) return "row " + std::to_string(i) + " missing: " + row_text(expected[i]);
    if (i >= expected.size()) return "row " + std::to_string(i) + " too many: " + row_text(got[i]);
    if (!same_bits(got[i].ref, expected[i].ref) || !same_bits(got[i].meas, expected[i].meas) ||
        got[i].matched != expected[i].matched) {
      return "row " + std::to_string(i) + ":\n  got      " + row_text(got[i]) + "\n  expected " + row_text(expected[i]);
    }
  }
  return {};
}

TEST(PairingModel, SameRowsInTheSameOrderAsThePlainPairing) {
  const std::vector<CaseKind> kinds = {
      CaseKind::realistic,   CaseKind::clusters,  CaseKind::near_equal, CaseKind::ties,      CaseKind::uncertainty,
      CaseKind::huge_energy, CaseKind::dense_far, CaseKind::empty,      CaseKind::far_pairs, CaseKind::far_spread,
  };
  // Base 0 lets the variable be decimal or 0x hexadecimal, so the decimal seed from a failure
  // message can be passed back as it is.
  std::uint64_t seed = 0x9A1B'2026ULL;
  if (const char* v = std::getenv("PKTALLY_MODEL_SEED")) seed = std::strtoull(v, nullptr, 0);
  // PKTALLY_MODEL_SCALE multiplies the number of cases, as for the list's own model test.
  int cases = kCases;
  if (const char* v = std::getenv("PKTALLY_MODEL_SCALE")) {
    // A scale of 0.5 turns 8000 cases into 4000. Text that is no number gives 0 cases, and then
    // the corner checks at the end fail, as every counter is still 0.
    cases = static_cast<int>(std::lround(kCases * std::strtod(v, nullptr)));
  }
  PairingCorners corners;
  for (int index = 0; index < cases; ++index) {
    // Each case gets its own generator from the seed and its index, so case 1234 is the same
    // whatever the scale and whatever the cases before it drew.
    Rng rng(case_seed(seed ^ 0xA551ULL, static_cast<std::uint64_t>(index)));
    // Index 399 would otherwise be far_spread (399 % 10 = 9), so long lists replace one in forty
    // of that kind.
    const CaseKind kind =
        index % 400 == 399 ? CaseKind::long_list : kinds[static_cast<std::size_t>(index) % kinds.size()];
    const PeakCase c = make_case(rng, kind);
    if (const std::string m = compare_pairings(c, corners); !m.empty()) {
      // FAIL leaves the test at the first differing case, so the corner checks below run only when
      // all cases agree.
      FAIL() << "seed " << seed << ", case " << index << " (" << kind_name(kind) << "): " << m << "\n" << describe(c);
    }
  }
  // The cases reach the corners where the bookkeeping could go wrong.
  EXPECT_GT(corners.units_without_entry, 0);
  EXPECT_GT(corners.equal_distances, 0);
  EXPECT_GT(corners.search_differs, 0);
  EXPECT_GT(corners.rows_at_same_energy, 0);
  // Ties at both energies are a subset of the rows counted above. Only they show whether rows the
  // sort can't tell apart keep the order they were formed in.
  EXPECT_GT(corners.ties_by_order, 0);
  EXPECT_GT(corners.unused_false_hits, 0);
  EXPECT_GT(corners.miss_rows, 0);
  std::printf(
      "corners: %d units without entry, %d equal distances, %d searches differing, %d rows at one "
      "energy (%d at both), %d unused false hits, %d misses\n",
      corners.units_without_entry, corners.equal_distances, corners.search_differs, corners.rows_at_same_energy,
      corners.ties_by_order, corners.unused_false_hits, corners.miss_rows);
}

}  // namespace
}  // namespace pktally::model
