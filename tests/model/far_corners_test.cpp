// SPDX-License-Identifier: MIT
// Lists built so that the closest-match search, taken as a walk from the
// head, passes thousands of peaks more than 2^18 keV below the record on
// every search: a comparison of such a list with itself must agree with the
// step-by-step model, and must not take quadratic time.
//
// Each shape is one file given as both lists: far peaks at negative
// energies, then records at ordinary energies that search from far above
// them. The records are never multiples of the single-precision step of
// their distance from the far peaks, so the rounding windows that can end
// the walk lie at an offset that changes from record to record.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "compare.h"
#include "model/linked_list.h"
#include "peaks/peaklist.h"
#include "support.h"
#include "test_util.h"

namespace pktally::model {
namespace {

constexpr double kStep = 0x1p-5;  // the grid step of distances from 2^18 to 2^19 keV

struct Shape {
  const char* name;
  // The i-th far peak and the i-th record, with their energy uncertainties.
  double (*far)(int i);
  float far_dE;
  double (*record)(int i);
  int records;  // at most this many records
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> s = {
      // Far peaks 1 keV apart, each alone in its rounding window.
      {"one keV apart", [](int i) { return -300000.0 + i; }, 0.1F, [](int i) { return 101.3 + i; }, 1 << 30},
      // Far peaks half a step apart, straddling every window that records
      // at an offset of half a step see, so that none of their pairs ends
      // the walk for those records.
      {"straddling half-step windows", [](int i) { return -0x1p17 + 8 + i * kStep / 2 + kStep / 4; }, 0.0F,
       [](int i) { return 0x1p17 + 400 + 3 * i + kStep / 2; }, 1 << 30},
      // Far peaks half a step apart near 2^18 keV, records 3 keV apart.
      {"half a step apart", [](int i) { return -0x1p18 + 16 + i * kStep / 2; }, 0.0F,
       [](int i) { return 1000.1 + 3 * i; }, 1 << 30},
      // The same with records whose offsets all differ.
      {"records at distinct offsets", [](int i) { return -0x1p18 + 16 + i * kStep / 2; }, 0.0F,
       [](int i) { return 100.1 + 2 * i + (i % 7) * 0x1p-11 + (i % 5) * 0x1p-9; }, 2000},
  };
  return s;
}

std::vector<PeakRec> peaks(const Shape& shape, int n) {
  std::vector<PeakRec> p;
  for (int i = 0; i < n; ++i) p.push_back(pktally::testing::peak(narrow(shape.far(i)), shape.far_dE, 100, 10, 1));
  for (int i = 0; i < n && i < shape.records; ++i) {
    p.push_back(pktally::testing::peak(narrow(shape.record(i)), 0.1F, 100, 10, 1));
  }
  return p;
}

template <class List>
std::string report(const std::vector<PeakRec>& p) {
  List ref;
  List meas;
  for (const PeakRec& r : p) {
    list_insert(ref, r);
    list_insert(meas, r);
  }
  const support::Capture out;
  support::report_comparison(ref, meas, "REF.TXT", "MEAS.TXT", 20.0F, out.file());
  return out.text();
}

TEST(FarCorners, ReportsAgreeWithTheModel) {
  for (const Shape& shape : shapes()) {
    const std::vector<PeakRec> p = peaks(shape, 700);
    const std::string want = report<LinkedList>(p);
    EXPECT_EQ(report<PeakList>(p), want) << shape.name;
  }
}

// A walk from the head takes tens of seconds here (quadratic in the list);
// the search takes a fraction of a second, some three times as long in the
// sanitized builds.
#ifdef PKTALLY_MODEL_SANITIZED
constexpr double kBoundSeconds = 10.0;
#else
constexpr double kBoundSeconds = 3.0;
#endif

TEST(FarCorners, SixteenThousandPeaksTakeWellUnderTheirWalk) {
  for (const Shape& shape : shapes()) {
    const std::vector<PeakRec> p = peaks(shape, 16000);
    const auto start = std::chrono::steady_clock::now();
    const std::string text = report<PeakList>(p);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took.count(), kBoundSeconds) << shape.name;
    EXPECT_NE(text.find("Number of considered peaks"), std::string::npos) << shape.name;
  }
}

}  // namespace
}  // namespace pktally::model
