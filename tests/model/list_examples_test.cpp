// SPDX-License-Identifier: MIT
// Worked examples of the peak list's cursor rules, the closest-match search
// and the reconciliation, each run on the production PeakList and on the
// step-by-step linked list. They pin the yardstick of the differential test
// to the documented behaviour: were the linked list wrong in the same way as
// the production list, the differential test could not tell.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "match/reconcile.h"
#include "model/linked_list.h"
#include "peaks/peaklist.h"
#include "test_util.h"

namespace pktally::model {
namespace {

using pktally::testing::records;

PeakRec rec(float E, float dE = 0.05F, float A = 100.0F, float dA = 10.0F, std::uint8_t use = 1) {
  return pktally::testing::peak(E, dE, A, dA, use);
}

template <class List>
void fill(List& list, const std::vector<PeakRec>& recs) {
  for (const PeakRec& r : recs) ASSERT_TRUE(list_insert(list, r)) << r.E;
}

template <class List>
void fill_energies(List& list, const std::vector<float>& energies) {
  for (const float e : energies) ASSERT_TRUE(list_insert(list, rec(e))) << e;
}

// The energies in list order (moves the cursor to the end position).
template <class List>
std::vector<float> energies(List& list) {
  std::vector<float> out;
  for (const PeakRec& r : records(list)) out.push_back(r.E);
  return out;
}

// The energy under the cursor; empty on the end position.
template <class List>
std::optional<float> cursor(const List& list) {
  PeakRec r;
  if (!list_get(list, r)) return std::nullopt;
  return r.E;
}

// Puts the cursor on the element at index i (the end position for i == count).
template <class List>
void put_cursor(List& list, int i) {
  list_rewind(list);
  for (; i > 0; --i) list_advance(list);
}

constexpr std::optional<float> kEnd = std::nullopt;

template <class List>
class ListExamples : public ::testing::Test {};

using ListTypes = ::testing::Types<PeakList, LinkedList>;
TYPED_TEST_SUITE(ListExamples, ListTypes);

TYPED_TEST(ListExamples, NewListHasNoElementAndItsCursorStaysOnTheEnd) {
  TypeParam list;
  PeakRec out = rec(1.0F);
  EXPECT_FALSE(list_rewind(list));
  EXPECT_FALSE(list_first(list, out));
  EXPECT_FALSE(list_get(list, out));
  EXPECT_FALSE(list_next(list, out));
  EXPECT_FALSE(list_advance(list));
  EXPECT_FALSE(list_locate(list, rec(100.0F)));
  EXPECT_EQ(cursor(list), kEnd);
  EXPECT_EQ(out.E, 1.0F) << "out was written";
  EXPECT_EQ(list.count(), 0);
}

// Each insertion's result and where it leaves the cursor.
struct InsertCase {
  const char* name;
  std::vector<float> inserted;
  std::vector<bool> results;
  std::vector<std::optional<float>> cursors;
  std::vector<float> order;
};

TYPED_TEST(ListExamples, InsertionLeavesTheCursorOnTheNewElementUnlessItBecameTheHead) {
  const std::vector<InsertCase> cases = {
      {"into an empty list", {100.0F}, {true}, {kEnd}, {100.0F}},
      {"shuffled", {300.0F, 100.0F, 200.0F}, {true, true, true}, {kEnd, 300.0F, 200.0F}, {100.0F, 200.0F, 300.0F}},
      {"ascending", {100.0F, 200.0F, 300.0F}, {true, true, true}, {kEnd, 200.0F, 300.0F}, {100.0F, 200.0F, 300.0F}},
      {"descending", {300.0F, 200.0F, 100.0F}, {true, true, true}, {kEnd, 300.0F, 200.0F}, {100.0F, 200.0F, 300.0F}},
      {"100.00 and 100.01 are distinct", {100.00F, 100.01F}, {true, true}, {kEnd, 100.01F}, {100.00F, 100.01F}},
      {"200.00 and 200.01 are equal", {200.00F, 200.01F}, {true, false}, {kEnd, 200.00F}, {200.00F}},
      {"refused by an equal element, cursor on it",
       {100.0F, 200.0F, 300.0F, 200.005F},
       {true, true, true, false},
       {kEnd, 200.0F, 300.0F, 200.0F},
       {100.0F, 200.0F, 300.0F}},
      {"refused from behind the equal element",
       {100.0F, 200.0F, 300.0F, 99.995F},
       {true, true, true, false},
       {kEnd, 200.0F, 300.0F, 100.0F},
       {100.0F, 200.0F, 300.0F}},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.name);
    TypeParam list;
    for (std::size_t i = 0; i < c.inserted.size(); ++i) {
      EXPECT_EQ(list_insert(list, rec(c.inserted[i])), c.results[i]) << "insertion " << i;
      EXPECT_EQ(cursor(list), c.cursors[i]) << "after insertion " << i;
    }
    EXPECT_EQ(list.count(), static_cast<int>(c.order.size()));
    EXPECT_EQ(energies(list), c.order);
  }
}

struct RemoveCase {
  const char* name;
  std::vector<float> elements;
  int cursor_before;  // index; elements.size() for the end position
  float key;
  bool result;
  std::optional<float> cursor_after;
  std::vector<float> remaining;
};

TYPED_TEST(ListExamples, RemovalLeavesTheCursorOnTheFollowingElement) {
  const std::vector<RemoveCase> cases = {
      {"the only element", {100.0F}, 0, 100.0F, true, kEnd, {}},
      {"the last of several", {100.0F, 200.0F, 300.0F}, 0, 300.0F, true, kEnd, {100.0F, 200.0F}},
      {"the head", {100.0F, 200.0F, 300.0F}, 2, 100.0F, true, 200.0F, {200.0F, 300.0F}},
      {"a middle element", {100.0F, 200.0F, 300.0F}, 3, 200.0F, true, 300.0F, {100.0F, 300.0F}},
      {"within 0.01 keV of the key", {100.0F, 200.0F, 300.0F}, 0, 200.008F, true, 300.0F, {100.0F, 300.0F}},
      {"no equal element", {100.0F, 200.0F, 300.0F}, 2, 150.0F, false, 200.0F, {100.0F, 200.0F, 300.0F}},
      {"beyond the last", {100.0F, 200.0F, 300.0F}, 0, 350.0F, false, kEnd, {100.0F, 200.0F, 300.0F}},
      {"from an empty list", {}, 0, 100.0F, false, kEnd, {}},
  };
  for (const RemoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    TypeParam list;
    fill_energies(list, c.elements);
    put_cursor(list, c.cursor_before);
    EXPECT_EQ(list_remove(list, rec(c.key)), c.result);
    EXPECT_EQ(cursor(list), c.cursor_after);
    EXPECT_EQ(energies(list), c.remaining);
    EXPECT_EQ(list.count(), static_cast<int>(c.remaining.size()));
  }
}

// With elements at 100.000 and 100.015 keV, a key at 100.0075 keV equals
// both; the walk stays on the upper one only when it starts there.
TYPED_TEST(ListExamples, OfTwoElementsEqualToTheKeyTheWalkPrefersTheLowerOne) {
  struct Case {
    int cursor_before;
    float located;
    std::vector<float> after_remove;
  };
  const std::vector<Case> cases = {
      {0, 100.000F, {100.015F}},
      {1, 100.015F, {100.000F}},
      {2, 100.000F, {100.015F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cursor_before);
    TypeParam list;
    fill_energies(list, {100.000F, 100.015F});
    put_cursor(list, c.cursor_before);
    EXPECT_TRUE(list_locate(list, rec(100.0075F)));
    EXPECT_EQ(cursor(list), c.located);
    put_cursor(list, c.cursor_before);
    EXPECT_TRUE(list_remove(list, rec(100.0075F)));
    EXPECT_EQ(energies(list), c.after_remove);
  }
}

TYPED_TEST(ListExamples, StepsPastTheLastElementStayOnTheEnd) {
  TypeParam list;
  fill_energies(list, {100.0F, 200.0F});
  PeakRec out = rec(5.0F);
  ASSERT_TRUE(list_rewind(list));
  ASSERT_TRUE(list_next(list, out));
  EXPECT_EQ(out.E, 200.0F);
  EXPECT_FALSE(list_next(list, out));
  EXPECT_EQ(cursor(list), kEnd);
  EXPECT_FALSE(list_next(list, out));
  EXPECT_FALSE(list_advance(list));
  EXPECT_EQ(out.E, 200.0F) << "out was written at the end";
  EXPECT_TRUE(list_first(list, out));
  EXPECT_EQ(out.E, 100.0F);
}

TYPED_TEST(ListExamples, BulkOperationsLeaveTheCursorsWhereTheLastSingleStepLeftThem) {
  struct Case {
    const char* name;
    bool insert;
    std::vector<float> destination;
    std::vector<float> source;
    std::vector<float> result;
    std::optional<float> cursor_after;
  };
  const std::vector<Case> cases = {
      {"insert from an empty source", true, {100.0F, 300.0F}, {}, {100.0F, 300.0F}, 300.0F},
      {"insert, the last one new", true, {100.0F, 300.0F}, {200.0F, 400.0F}, {100.0F, 200.0F, 300.0F, 400.0F}, 400.0F},
      {"insert, the last one refused", true, {100.0F, 300.0F}, {200.0F, 300.004F}, {100.0F, 200.0F, 300.0F}, 300.0F},
      {"remove, no source element equal", false, {100.0F, 200.0F}, {150.0F, 250.0F}, {100.0F, 200.0F}, kEnd},
      {"remove, the last one absent", false, {100.0F, 200.0F, 300.0F}, {200.005F, 500.0F}, {100.0F, 300.0F}, kEnd},
      {"remove, the last one present", false, {100.0F, 200.0F, 300.0F}, {100.0F, 200.0F}, {300.0F}, 300.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypeParam destination;
    TypeParam source;
    fill_energies(destination, c.destination);
    fill_energies(source, c.source);
    put_cursor(destination, 1);  // anywhere but where the operation leaves it
    if (c.insert) {
      list_insert_all(destination, source);
    } else {
      list_remove_all(destination, source);
    }
    EXPECT_EQ(cursor(destination), c.cursor_after);
    EXPECT_EQ(cursor(source), kEnd);
    EXPECT_EQ(energies(destination), c.result);
    EXPECT_EQ(energies(source), c.source);
  }
}

TYPED_TEST(ListExamples, ClearedListIsEmptyAndUsable) {
  TypeParam list;
  fill_energies(list, {100.0F, 200.0F, 300.0F});
  list_advance(list);
  list_clear(list);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(cursor(list), kEnd);
  EXPECT_FALSE(list_rewind(list));
  fill_energies(list, {200.0F, 200.015F});
  EXPECT_EQ(energies(list), (std::vector<float>{200.0F, 200.015F}));
}

struct SearchCase {
  const char* name;
  PeakRec key;
  std::vector<PeakRec> elements;
  std::optional<float> found;
  std::optional<float> cursor_after;
};

TYPED_TEST(ListExamples, SearchTestsTheElementsOfAWalkFromTheHead) {
  const std::vector<SearchCase> cases = {
      {"an empty list", rec(1000.0F), {}, std::nullopt, kEnd},
      {"just within FWHM", rec(1000.0F, 0.0F), {rec(1001.485F, 0.0F)}, 1001.485F, kEnd},
      {"just beyond FWHM", rec(1000.0F, 0.0F), {rec(1001.49F, 0.0F)}, std::nullopt, kEnd},
      {"through the uncertainties", rec(1000.0F, 0.5F), {rec(1001.6F, 0.7F)}, 1001.6F, kEnd},
      {"uncertainties too small", rec(1000.0F, 0.5F), {rec(1001.6F, 0.6F)}, std::nullopt, kEnd},
      {"a tie goes to the lower one", rec(1000.0F), {rec(999.5F), rec(1000.5F)}, 999.5F, 1000.5F},
      {"a farther element below wins through its uncertainty",
       rec(1000.0F),
       {rec(997.0F, 2.0F), rec(1001.6F)},
       997.0F,
       kEnd},
      {"a farther element above is never tested",
       rec(1000.0F),
       {rec(998.0F), rec(1002.5F, 2.0F)},
       std::nullopt,
       1002.5F},
      {"the closest element below, the one above being farther",
       rec(1000.0F),
       {rec(998.8F), rec(999.4F), rec(999.9F), rec(1000.2F), rec(1000.3F)},
       999.9F,
       1000.2F},
      {"the lowest element above, being closer",
       rec(1000.0F),
       {rec(998.8F), rec(999.7F), rec(1000.2F), rec(1000.3F)},
       1000.2F,
       1000.3F},
      {"only the lowest element above", rec(1000.0F), {rec(1000.3F), rec(1000.4F)}, 1000.3F, 1000.4F},
      {"no resolution above 17678 keV", rec(20000.0F, 0.0F), {rec(20000.0F, 0.0F)}, std::nullopt, kEnd},
      {"the uncertainty test above 17678 keV", rec(20000.0F, 0.5F), {rec(20000.5F, 0.0F)}, 20000.5F, kEnd},
      {"a huge uncertainty reaches far down",
       rec(3000.0F, 0.05F),
       {rec(10.0F, 1e30F), rec(20.0F), rec(2990.0F)},
       10.0F,
       kEnd},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    TypeParam list;
    fill(list, c.elements);
    put_cursor(list, static_cast<int>(c.elements.size()) / 2);
    PeakRec out = rec(-1.0F);
    const bool found = find_match(c.key, list, out);
    EXPECT_EQ(found, c.found.has_value());
    EXPECT_EQ(out.E, c.found.value_or(-1.0F));
    EXPECT_EQ(cursor(list), c.cursor_after);
    EXPECT_EQ(list.count(), static_cast<int>(c.elements.size()));
  }
}

// From 2^18 keV on the single-precision best distance moves in steps of 2^-5
// keV, so a walk over elements 0.011 keV apart meets one that is no closer
// than the stored best, and stops there, below the record.
TYPED_TEST(ListExamples, SearchFromFarAwayStopsOnTheSinglePrecisionBest) {
  TypeParam list;
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(list_insert(list, rec(static_cast<float>(i) * 0.011F, 0.0F)));
  PeakRec out = rec(-1.0F);
  EXPECT_FALSE(find_match(rec(300000.0F, 0.0F), list, out));
  const std::optional<float> stop = cursor(list);
  ASSERT_TRUE(stop.has_value()) << "the walk ran to the end";
  EXPECT_LT(*stop, 1.0F);
  EXPECT_GT(*stop, 0.0F);
  // Near 2^16 keV the best distance is fine enough that the walk goes on.
  EXPECT_FALSE(find_match(rec(65536.0F, 0.0F), list, out));
  EXPECT_EQ(cursor(list), kEnd);
}

// Near 3 * 10^5 keV the distance's single-precision step is u = 2^-5 keV and
// the record is a multiple of it, so the walk stops only at two neighbours
// that lie together in one window from m·u - u/2 to m·u keV: the distance of
// the lower one rounds down onto the grid point, to no more than the upper
// one's distance. Fifty sparse peaks come first, so that the search passes
// many windows before it meets such a pair (where the production list
// indexes the pairs of that octave). Moving a peak, as the reconciliation
// does with its placeholders, makes and breaks such pairs.
TYPED_TEST(ListExamples, SearchFromFarAwayStopsAtAPairInOneRoundingWindow) {
  TypeParam list;
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(list_insert(list, rec(static_cast<float>(i), 0.0F)));
  ASSERT_TRUE(list_insert(list, rec(50.016F, 0.0F)));   // 50.015625 <= a, b <= 50.03125
  ASSERT_TRUE(list_insert(list, rec(50.0305F, 0.0F)));  // 0.0145 keV apart
  const PeakRec far = rec(300000.0F, 0.0F);
  PeakRec out = rec(-1.0F);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_FALSE(find_match(far, list, out));
    EXPECT_EQ(cursor(list), 50.0305F);
  }
  // Moved past the window's end, the upper peak no longer stops the walk.
  ASSERT_TRUE(list_remove(list, rec(50.0305F)));
  ASSERT_TRUE(list_insert(list, rec(50.0325F, 0.0F)));
  EXPECT_FALSE(find_match(far, list, out));
  EXPECT_EQ(cursor(list), kEnd);
  // A new neighbour in the window that ends at 70 keV stops it there.
  ASSERT_TRUE(list_insert(list, rec(69.99F, 0.0F)));
  EXPECT_FALSE(find_match(far, list, out));
  EXPECT_EQ(cursor(list), 70.0F);
  // 2^17 keV nearer, the half step is 2^-7 keV, and nothing stops the walk.
  EXPECT_FALSE(find_match(rec(150000.0F, 0.0F), list, out));
  EXPECT_EQ(cursor(list), kEnd);
  EXPECT_EQ(out.E, -1.0F);
}

// Two uncertainties, one near `small`, whose reach 2·sqrt(big² + small²)
// lies strictly between lo and hi.
struct Spread {
  float big;
  float small;
};

Spread reach_between(double lo, double hi, float small) {
  const double middle = (lo + hi) / 2.0;
  const auto reach = [](float a, float b) { return 2.0 * std::sqrt(sqr(a) + sqr(b)); };
  const float big = narrow(std::sqrt(sqr(middle / 2.0) - sqr(small)));
  float s = narrow(std::sqrt(sqr(middle / 2.0) - sqr(big)));
  for (int i = 0; i < 64 && !(reach(big, s) > lo && reach(big, s) < hi); ++i) {
    s = std::nextafter(s, reach(big, s) < middle ? 1e9F : 0.0F);
  }
  return {big, s};
}

// The uncertainty test compares with the distance stored in single
// precision. Between a record at 1000 keV and an element at 0.2 keV the
// distance (999.79999999702) rounds down to 999.79998779297, so uncertainties
// whose reach lies between the two make a match although the reach is below
// the exact distance: a search that ruled the element out by its exact
// distance would miss it. Either uncertainty can be the wide one.
TYPED_TEST(ListExamples, SearchJudgesTheUncertaintyOnTheSinglePrecisionDistance) {
  const float far = 0.2F;
  const float e = 1000.0F;
  const double d = static_cast<double>(e) - static_cast<double>(far);
  const double d_single = narrow(d);
  ASSERT_LT(d_single, d);
  struct Case {
    const char* name;
    bool record_wide;
    float small;
  };
  const std::vector<Case> cases = {
      {"the record's uncertainty wide", true, 0.3F},
      {"the element's uncertainty wide", false, 22.35F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Spread s = reach_between(d_single, d, c.small);
    const float rec_dE = c.record_wide ? s.big : s.small;
    const float elem_dE = c.record_wide ? s.small : s.big;
    const double reach = 2.0 * std::sqrt(sqr(rec_dE) + sqr(elem_dE));
    ASSERT_GT(reach, d_single);
    ASSERT_LT(reach, d);

    TypeParam list;
    fill(list, {rec(far, elem_dE)});
    PeakRec out = rec(-1.0F);
    EXPECT_TRUE(find_match(rec(e, rec_dE), list, out));
    EXPECT_EQ(out.E, far);
    // With a little less uncertainty the element is out of reach.
    out = rec(-1.0F);
    EXPECT_FALSE(find_match(rec(e, narrow(static_cast<double>(rec_dE) * 0.9999)), list, out));
    EXPECT_EQ(out.E, -1.0F);
  }
}

struct ReconcileCase {
  const char* name;
  std::vector<PeakRec> ref;
  std::vector<PeakRec> meas;
  std::vector<PeakRec> ref_after;  // energies, and areas where they matter
  std::vector<PeakRec> meas_after;
};

void expect_records(const std::vector<PeakRec>& got, const std::vector<PeakRec>& want, const char* which) {
  ASSERT_EQ(got.size(), want.size()) << which;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].E, want[i].E) << which << " entry " << i;
    EXPECT_EQ(got[i].dE, want[i].dE) << which << " entry " << i;
    EXPECT_FLOAT_EQ(got[i].A, want[i].A) << which << " entry " << i;
    EXPECT_FLOAT_EQ(got[i].dA, want[i].dA) << which << " entry " << i;
  }
}

TYPED_TEST(ListExamples, ReconciliationPairsMergesAndPlacesPlaceholders) {
  const float f = 20.0F;
  const std::vector<ReconcileCase> cases = {
      {"one-to-one",
       {rec(121.78F), rec(344.28F), rec(1408.0F)},
       {rec(121.80F, 0.05F, 5, 2, 0), rec(344.20F, 0.05F, 5, 2, 0), rec(1408.10F, 0.05F, 5, 2, 0)},
       {rec(121.78F), rec(344.28F), rec(1408.0F)},
       {rec(121.80F, 0.05F, 5, 2), rec(344.20F, 0.05F, 5, 2), rec(1408.10F, 0.05F, 5, 2)}},
      {"a doublet reported as one peak",
       {rec(1000.0F, 0.05F, 400, 20), rec(1001.0F, 0.05F, 600, 25)},
       {rec(1000.6F, 0.08F, 950, 30, 0)},
       {rec(1000.6F, 0.08F, 1000, 32.015621F)},
       {rec(1000.6F, 0.08F, 950, 30)}},
      {"a false hit next to a used reference peak",
       {rec(661.66F)},
       {rec(661.70F, 0.05F, 5, 2, 0), rec(662.60F, 0.10F, 150, 12, 0)},
       {rec(661.66F), rec(662.60F, 0.10F, 0, 0)},
       {rec(661.70F, 0.05F, 5, 2), rec(662.60F, 0.10F, 150, 12)}},
      {"a false hit next to a disregarded reference peak",
       {rec(661.66F, 0.05F, 100, 10, 0)},
       {rec(661.70F, 0.05F, 5, 2, 0), rec(662.60F, 0.10F, 150, 12, 0)},
       {rec(661.66F)},
       {rec(661.70F, 0.05F, 5, 2), rec(662.60F, 0.10F, 150, 12)}},
      {"a miss",
       {rec(1173.2F, 0.05F, 100, 30), rec(1332.5F)},
       {rec(1332.4F, 0.05F, 5, 2, 0)},
       {rec(1173.2F, 0.05F, 100, 30), rec(1332.5F)},
       {rec(1173.2F, 0.05F, 0, 134.16408F), rec(1332.4F, 0.05F, 5, 2)}},
      {"a doublet missed as a whole",
       {rec(1000.0F, 0.05F, 400, 20), rec(1000.8F, 0.05F, 600, 25)},
       {rec(1500.0F, 0.05F, 5, 2, 0)},
       {rec(1000.0F, 0.05F, 1000, 32.015621F), rec(1500.0F, 0.05F, 0, 0)},
       {rec(1000.0F, 0.05F, 0, 89.44272F), rec(1500.0F, 0.05F, 5, 2)}},
      {"an entry with a peak of its own beside a shared peak",
       {rec(1000.0F), rec(1000.9F), rec(1001.5F)},
       {rec(1000.4F, 0.05F, 5, 2, 0), rec(1001.6F, 0.05F, 5, 2, 0)},
       {rec(1000.0F), rec(1000.9F), rec(1001.6F, 0.05F, 100, 10)},
       {rec(1000.4F, 0.05F, 5, 2), rec(1001.6F, 0.05F, 5, 2)}},
      {"a merged entry refused",
       {rec(1000.2F), rec(1001.7F, 0.05F, 200), rec(1002.4F, 0.05F, 300)},
       {rec(1001.5F, 0.05F, 5, 2, 0), rec(1001.7F, 0.05F, 5, 2, 0)},
       {rec(1000.2F), rec(1001.7F, 0.05F, 200)},
       {rec(1001.5F, 0.05F, 5, 2), rec(1001.7F, 0.05F, 5, 2)}},
      {"a merged entry placed after the entry that ended its merge",
       {rec(1000.2F, 0.05F, 70), rec(1001.5F), rec(1001.7F)},
       {rec(1001.6F, 0.05F, 5, 2, 0), rec(1002.5F, 0.05F, 5, 2, 0)},
       {rec(1001.5F), rec(1001.6F, 0.05F, 70, 10), rec(1001.7F)},
       {rec(1001.6F, 0.05F, 5, 2), rec(1002.5F, 0.05F, 5, 2)}},
      {"a placeholder refused next to a reference entry",
       {rec(1000.000F)},
       {rec(999.995F, 0.05F, 5, 2, 0), rec(1000.008F, 0.05F, 5, 2, 0)},
       {rec(1000.000F)},
       {rec(999.995F, 0.05F, 5, 2), rec(1000.008F, 0.05F, 5, 2)}},
      {"an empty measured list",
       {rec(500.0F, 0.05F, 100, 10), rec(500.5F, 0.05F, 100, 10), rec(900.0F, 0.05F, 100, 10)},
       {},
       {rec(500.0F, 0.05F, 200, 14.142136F), rec(900.0F, 0.05F, 100, 10)},
       {rec(500.0F, 0.05F, 0, 44.72136F), rec(900.0F, 0.05F, 0, 44.72136F)}},
  };
  for (const ReconcileCase& c : cases) {
    SCOPED_TRACE(c.name);
    TypeParam ref;
    TypeParam meas;
    fill(ref, c.ref);
    fill(meas, c.meas);
    reconcile(ref, f, meas);
    expect_records(records(ref), c.ref_after, "reference");
    expect_records(records(meas), c.meas_after, "measured");
  }
}

}  // namespace
}  // namespace pktally::model
