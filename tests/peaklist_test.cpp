// SPDX-License-Identifier: MIT
// The ordered peak list: results of every operation and where each one
// leaves the cursor.
#include "peaks/peaklist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "test_util.h"

namespace pktally {
namespace {

using testing::dump;
using testing::peak;

// Each value stands for one list function, called in apply(). As the cases show, next moves the
// cursor on before it reads, while get reads in place; first goes to the head and reads there.
enum class Op { insert, remove, locate, get, advance, next, rewind, first, clear };

// The end position holds no element, so it is an empty optional rather than some special energy.
constexpr std::optional<float> kEnd = std::nullopt;

// Steps of a case run on one list, so each starts from the elements and the cursor that the one
// before has left. Inserting or removing a step changes what the later ones must expect.
struct Step {
  Op op;
  float energy;                 // key or element, keV (unused by cursor moves)
  bool result;                  // the operation's result
  std::optional<float> cursor;  // energy under the cursor afterwards, kEnd for the end position
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  // Written in list order with three decimals, the format of energies(). The expected element
  // count is derived from this text as well.
  std::string contents;  // energies afterwards, blank-separated
};

bool apply(PeakList& list, const Step& step) {
  // Filled by the reading operations and then dropped. OperationsAndCursor reads the cursor itself
  // after each step, so the table needs no column for this value.
  PeakRec out = peak(-1.0F);
  switch (step.op) {
    case Op::insert:
      return list_insert(list, peak(step.energy));
    case Op::remove:
      return list_remove(list, peak(step.energy));
    case Op::locate:
      return list_locate(list, peak(step.energy));
    case Op::get:
      return list_get(list, out);
    case Op::advance:
      return list_advance(list);
    case Op::next:
      return list_next(list, out);
    case Op::rewind:
      return list_rewind(list);
    case Op::first:
      return list_first(list, out);
    // The call's outcome is not used, so a clear step in the table always expects true.
    case Op::clear:
      list_clear(list);
      return true;
  }
  // Reached only by a value outside the enumeration. The switch has no default label, so compilers
  // that check enum switches can report an Op added without a case.
  return false;
}

// Takes the list by non-const reference, so look at the cursor before calling this, as the tests
// below do.
std::string energies(PeakList& list) {
  std::string text;
  for (const PeakRec& p : testing::records(list)) {
    char buf[32];
    // The blank goes in front of each energy but the first, so n energies hold n - 1 blanks, on
    // which the count in OperationsAndCursor relies.
    std::snprintf(buf, sizeof buf, "%s%.3f", text.empty() ? "" : " ", static_cast<double>(p.E));
    text += buf;
  }
  return text;
}

// An insertion leaves the cursor on the new element, except that a new head leaves it on the old
// head, or on the end if the list was empty. Equal means within 0.01 keV, so 100.0075 equals both
// 100.000 and 100.015, which are 0.015 apart and distinct. The search starts at the cursor:
// standing on 100.015 it finds that one, while from the head or the end position it finds 100.000.
// A search without a match stops on the next higher element: 150 leads to 200, and 350 to the end.
const std::vector<Case> kCases = {
    {"new list: nothing to walk",
     {{Op::rewind, 0, false, kEnd},
      {Op::first, 0, false, kEnd},
      {Op::get, 0, false, kEnd},
      {Op::next, 0, false, kEnd},
      {Op::advance, 0, false, kEnd},
      {Op::locate, 100, false, kEnd}},
     ""},
    {"insert into empty list leaves the cursor on the end",
     {{Op::insert, 100, true, kEnd},
      {Op::get, 0, false, kEnd},
      {Op::rewind, 0, true, 100.0F},
      {Op::get, 0, true, 100.0F}},
     "100.000"},
    {"300, 100, 200: a new head leaves the cursor on the old head",
     {{Op::insert, 300, true, kEnd}, {Op::insert, 100, true, 300.0F}, {Op::insert, 200, true, 200.0F}},
     "100.000 200.000 300.000"},
    {"ascending inserts leave the cursor on the newest last element",
     {{Op::insert, 100, true, kEnd},
      {Op::insert, 200, true, 200.0F},
      {Op::insert, 300, true, 300.0F},
      {Op::next, 0, false, kEnd},
      {Op::next, 0, false, kEnd}},
     "100.000 200.000 300.000"},
    {"descending inserts each become the head",
     {{Op::insert, 300, true, kEnd}, {Op::insert, 200, true, 300.0F}, {Op::insert, 100, true, 200.0F}},
     "100.000 200.000 300.000"},
    {"an energy within 0.01 keV is refused, cursor on the equal element",
     {{Op::insert, 100, true, kEnd}, {Op::insert, 200, true, 200.0F}, {Op::insert, 100.005F, false, 100.0F}},
     "100.000 200.000"},
    {"100.00 and 100.01 are two peaks",
     {{Op::insert, 100.00F, true, kEnd}, {Op::insert, 100.01F, true, 100.01F}},
     "100.000 100.010"},
    {"200.00 and 200.01 are one peak, the first",
     {{Op::insert, 200.00F, true, kEnd}, {Op::insert, 200.01F, false, 200.0F}},
     "200.000"},
    {"removing the only element empties the list",
     {{Op::insert, 100, true, kEnd}, {Op::remove, 100, true, kEnd}, {Op::rewind, 0, false, kEnd}},
     ""},
    {"removing the last element leaves the cursor on the end",
     {{Op::insert, 100, true, kEnd}, {Op::insert, 200, true, 200.0F}, {Op::remove, 200, true, kEnd}},
     "100.000"},
    {"removing the head leaves the cursor on the new head",
     {{Op::insert, 100, true, kEnd}, {Op::insert, 200, true, 200.0F}, {Op::remove, 100, true, 200.0F}},
     "200.000"},
    {"removing from the middle leaves the cursor on the follower",
     {{Op::insert, 100, true, kEnd},
      {Op::insert, 200, true, 200.0F},
      {Op::insert, 300, true, 300.0F},
      {Op::remove, 200, true, 300.0F}},
     "100.000 300.000"},
    {"removing a key with no equal deletes nothing",
     {{Op::insert, 100, true, kEnd},
      {Op::insert, 300, true, 300.0F},
      {Op::remove, 200, false, 300.0F},
      {Op::remove, 400, false, kEnd}},
     "100.000 300.000"},
    {"a key equal to two elements: the lower one from the head",
     {{Op::insert, 100.000F, true, kEnd},
      {Op::insert, 100.015F, true, 100.015F},
      {Op::rewind, 0, true, 100.0F},
      {Op::locate, 100.0075F, true, 100.0F}},
     "100.000 100.015"},
    {"a key equal to two elements: the upper one when the cursor is on it",
     {{Op::insert, 100.000F, true, kEnd},
      {Op::insert, 100.015F, true, 100.015F},
      {Op::locate, 100.0075F, true, 100.015F},
      {Op::remove, 100.0075F, true, kEnd}},
     "100.000"},
    {"a key equal to two elements: the lower one from the end position",
     {{Op::insert, 100.000F, true, kEnd},
      {Op::insert, 100.015F, true, 100.015F},
      {Op::next, 0, false, kEnd},
      {Op::remove, 100.0075F, true, 100.015F}},
     "100.015"},
    {"locate from a cursor past the key starts again at the head",
     {{Op::insert, 100, true, kEnd},
      {Op::insert, 200, true, 200.0F},
      {Op::insert, 300, true, 300.0F},
      {Op::locate, 150, false, 200.0F},
      {Op::locate, 250, false, 300.0F},
      {Op::locate, 50, false, 100.0F},
      {Op::locate, 350, false, kEnd}},
     "100.000 200.000 300.000"},
    {"advance from the last element reaches the end and stays there",
     {{Op::insert, 100, true, kEnd},
      {Op::rewind, 0, true, 100.0F},
      {Op::advance, 0, false, kEnd},
      {Op::advance, 0, false, kEnd},
      {Op::get, 0, false, kEnd}},
     "100.000"},
    {"clear empties the list and leaves it usable",
     {{Op::insert, 100, true, kEnd},
      {Op::insert, 200, true, 200.0F},
      {Op::clear, 0, true, kEnd},
      {Op::rewind, 0, false, kEnd},
      {Op::insert, 150, true, kEnd}},
     "150.000"},
};

TEST(PeakList, OperationsAndCursor) {
  for (const Case& c : kCases) {
    PeakList list;
    int n = 0;
    for (const Step& step : c.steps) {
      ++n;
      EXPECT_EQ(apply(list, step), step.result) << c.name << ", step " << n;
      PeakRec here;
      // list_get() reports the cursor without moving it, which is what allows this check between
      // two steps.
      const bool on_element = list_get(list, here);
      if (step.cursor) {
        EXPECT_TRUE(on_element) << c.name << ", step " << n << ": cursor on the end";
        // Without an element, here was not filled, and comparing it would add a second, misleading
        // failure.
        if (on_element) {
          // Exact comparison holds because the list keeps the float it was given, and the table
          // uses the same literal for both.
          EXPECT_EQ(here.E, *step.cursor) << c.name << ", step " << n;
        }
      } else {
        EXPECT_FALSE(on_element) << c.name << ", step " << n << ": cursor on " << here.E;
      }
    }
    EXPECT_EQ(energies(list), c.contents) << c.name;
    const std::string text = c.contents;
    // One blank means two energies. The empty text needs its own branch, as the formula would give
    // 1 for it.
    const int expected = text.empty() ? 0 : static_cast<int>(std::count(text.begin(), text.end(), ' ')) + 1;
    EXPECT_EQ(list.count(), expected) << c.name;
  }
}

TEST(PeakList, GetAndNextLeaveOutUntouchedAtTheEnd) {
  PeakList list;
  // 42 is in neither state of the list, so any write to the record would show in the last check.
  PeakRec out = peak(42.0F);
  EXPECT_FALSE(list_first(list, out));
  // An insertion into an empty list leaves the cursor on the end, so the next two calls fail
  // although the list has an element.
  list_insert(list, peak(100.0F));
  EXPECT_FALSE(list_get(list, out));
  EXPECT_FALSE(list_next(list, out));
  EXPECT_EQ(out.E, 42.0F);
}

TEST(PeakList, InsertAllAndRemoveAll) {
  PeakList dest;
  PeakList src;
  for (float e : {100.0F, 200.0F, 300.0F}) list_insert(dest, peak(e));

  list_insert_all(dest, src);  // empty source: nothing changes
  EXPECT_EQ(energies(dest), "100.000 200.000 300.000");

  // 200.005 lies 0.005 keV from the 200 in dest and counts as equal to it; 150 and 400 have no
  // counterpart.
  for (float e : {150.0F, 200.005F, 400.0F}) list_insert(src, peak(e));
  list_remove_all(dest, src);  // only 200.005 has an equal: 200
  EXPECT_EQ(energies(dest), "100.000 300.000");
  PeakRec p;
  // Walking through the source moves its cursor, so a caller that needs the old position must find
  // it again.
  EXPECT_FALSE(list_get(src, p)) << "the source's cursor ends on its end position";

  // With 200 gone, 200.005 is no longer refused, so the three go in beside 100 and 300 and make
  // five. The last, 400, is appended and keeps the cursor.
  list_insert_all(dest, src);
  ASSERT_TRUE(list_get(dest, p));
  EXPECT_EQ(p.E, 400.0F) << "the destination's cursor stays where the last insertion left it";
  EXPECT_EQ(energies(dest), "100.000 150.000 200.005 300.000 400.000");
  EXPECT_EQ(dest.count(), 5);

  // The first call takes the three out again. In the second no key finds an equal, and the list
  // must stay as it is.
  list_remove_all(dest, src);
  list_remove_all(dest, src);  // a second time finds nothing more
  EXPECT_EQ(energies(dest), "100.000 300.000");
}

TEST(PeakList, ElementsAreCopiesWithEveryField) {
  PeakList list;
  // The arguments follow the order of the dump: E, dE, A, dA and use. Each has a value of its own,
  // so a field lost or swapped in copying would show.
  PeakRec p = peak(661.66F, 0.1F, 900.0F, 30.0F, 1);
  list_insert(list, p);
  p.A = 0.0F;  // changing the caller's record changes nothing in the list
  PeakRec out;
  ASSERT_TRUE(list_first(list, out));
  // The area must still read 900 and not the 0 set in the caller's record. 661.66 appears as its
  // nearest float, 661.659973.
  EXPECT_EQ(dump(list), "661.659973 0.100000001 900 30 1\n");
}

}  // namespace
}  // namespace pktally
