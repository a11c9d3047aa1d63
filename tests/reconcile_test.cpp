// SPDX-License-Identifier: MIT
// Reconciliation: both lists in full after the three passes, and the pairs
// the table and the statistics then see.
#include "match/reconcile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/text_rows.h"
#include "test_util.h"

namespace pktally {
namespace {

using testing::dump;
using testing::peak;

// A reference or measured peak with the small energy uncertainty 0.05 keV.
PeakRec p(float E, float A = 100.0F, float dA = 10.0F, std::uint8_t use = 1, float dE = 0.05F) {
  // The energy uncertainty moves from last place here to second place in peak, so a case can give
  // energy, area and area uncertainty and leave the rest to the defaults. p(1000.0F, 400, 20, 0)
  // is thus a disregarded peak whose energy uncertainty is still 0.05 keV.
  return peak(E, dE, A, dA, use);
}
// A measured peak: its use flag is never set.
PeakRec m(float E, float A = 100.0F, float dA = 10.0F, float dE = 0.05F) { return peak(E, dE, A, dA, 0); }
// A miss placeholder for a reference peak with area uncertainty dA_ref,
// factor 20: area 0, uncertainty sqrt(20) dA_ref.
PeakRec miss(float E, float dA_scaled) { return peak(E, 0.05F, 0.0F, dA_scaled, 0); }
// A false-hit placeholder.
PeakRec hit(float E, float dE = 0.05F) { return peak(E, dE, 0.0F, 0.0F, 1); }

struct Case {
  const char* name;
  std::vector<PeakRec> ref, meas;
  std::vector<PeakRec> ref_after, meas_after;
  // Energies are the stored floats to three decimals, not the literals of the case. Floats near
  // 20000 lie about 0.00195 apart, so 20000.005F is held as 20000.00586 and must be written
  // 20000.006.
  std::string pairs;  // "measured->reference" energies for each table row
};

// Expected peaks go through the same list_insert and dump as the actual ones, so the two sides
// compare as text and a failure prints both lists in readable form.
std::string dump_vector(const std::vector<PeakRec>& peaks) {
  PeakList list;
  for (const PeakRec& q : peaks) list_insert(list, q);
  return dump(list);
}

// Joins the pairs in the order pair_entries hands them over, with one space between and none at
// the ends. Empty text means no pair was given.
std::string pairs(PeakList& ref, PeakList& meas) {
  std::string text;
  pair_entries(ref, meas, [&](const Pair& pair) {
    // Room to spare for the energies used here: the longest pair, 20000.006->20000.006, takes 20
    // characters and a terminator. A longer one would be cut short by snprintf, not written past
    // the end.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%.3f->%.3f", text.empty() ? "" : " ", static_cast<double>(pair.meas.E),
                  static_cast<double>(pair.ref.E));
    text += buf;
  });
  return text;
}

// Areas of merged peaks add up while their uncertainties add in quadrature: 400 and 600 with 20
// and 25 become 1000 with sqrt(1025).
const float kMergedDoubletDA = 32.015621F;  // sqrt(20^2 + 25^2)

// A miss placeholder is scaled from the uncertainty of the peak that first missed, not from the
// merged one. For the doublet missed as a whole, 1000.0 keV finds nothing and leaves a placeholder
// with sqrt(20) * 20 = 89.442719; 1000.8 keV then shares that placeholder, and the merged entry
// gets 32.015621. A merged entry takes both its energy and its energy uncertainty from the peak it
// merged on, hence the 0.08 in the doublet cases.
const std::vector<Case> kCases = {
    {"one-to-one",
     {p(121.78F), p(344.28F), p(1408.0F)},
     {m(121.80F), m(344.20F), m(1408.10F)},
     {p(121.78F), p(344.28F), p(1408.0F)},
     {m(121.80F), m(344.20F), m(1408.10F)},
     "121.800->121.780 344.200->344.280 1408.100->1408.000"},
    {"a doublet reported as one peak is merged at the measured energy",
     {p(1000.0F, 400, 20), p(1001.0F, 600, 25)},
     {m(1000.6F, 950, 30, 0.08F)},
     {p(1000.6F, 1000, kMergedDoubletDA, 1, 0.08F)},
     {m(1000.6F, 950, 30, 0.08F)},
     "1000.600->1000.600"},
    {"a false hit next to a used reference peak",
     {p(661.66F)},
     {m(661.70F), m(662.60F, 150, 12, 0.10F)},
     {p(661.66F), hit(662.60F, 0.10F)},
     {m(661.70F), m(662.60F, 150, 12, 0.10F)},
     "661.700->661.660 662.600->662.600"},
    {"no false hit next to a disregarded reference peak",
     {p(661.66F, 100, 10, 0)},
     {m(661.70F), m(662.60F, 150, 12, 0.10F)},
     {p(661.66F, 100, 10, 0)},
     {m(661.70F), m(662.60F, 150, 12, 0.10F)},
     "661.700->661.660 662.600->661.660"},
    {"a miss gets a placeholder with the scaled reference uncertainty",
     {p(1173.2F, 100, 30), p(1332.5F)},
     {m(1332.4F)},
     {p(1173.2F, 100, 30), p(1332.5F)},
     {miss(1173.2F, 134.16408F), m(1332.4F)},
     "1173.200->1173.200 1332.400->1332.500"},
    {"a doublet missed as a whole is merged at the placeholder's energy",
     {p(1000.0F, 400, 20), p(1000.8F, 600, 25)},
     {m(1500.0F)},
     {p(1000.0F, 1000, kMergedDoubletDA), hit(1500.0F)},
     {miss(1000.0F, 89.442719F), m(1500.0F)},
     "1000.000->1000.000 1500.000->1500.000"},
    {"a reference entry with a peak of its own beside a shared peak",
     {p(1000.0F, 100), p(1000.9F, 200), p(1001.5F, 300, 15)},
     {m(1000.4F), m(1001.6F)},
     {p(1000.0F, 100), p(1000.9F, 200), p(1001.6F, 300, 15)},
     {m(1000.4F), m(1001.6F)},
     "1000.400->1000.000 1001.600->1001.600"},
    {"a merged entry refused by the reference entry at its energy",
     {p(1000.2F), p(1001.7F, 200), p(1002.4F, 300)},
     {m(1001.5F), m(1001.7F)},
     {p(1000.2F), p(1001.7F, 200)},
     {m(1001.5F), m(1001.7F)},
     "1001.500->1001.700 1001.700->1001.700"},
    {"a merged entry placed after the entry that ended its merge",
     {p(1000.2F, 150, 11), p(1001.5F), p(1001.7F)},
     {m(1001.6F), m(1002.5F)},
     {p(1001.5F), p(1001.6F, 150, 11), p(1001.7F)},
     {m(1001.6F), m(1002.5F)},
     "1001.600->1001.600 1002.500->1001.700"},
    {"a false-hit placeholder refused within 0.01 keV of a reference entry",
     {p(1000.000F)},
     {m(999.995F), m(1000.008F)},
     {p(1000.000F)},
     {m(999.995F), m(1000.008F)},
     "999.995->1000.000 1000.008->1000.000"},
    {"an empty measured list: misses, one of them shared and merged",
     {p(500.0F, 100, 10), p(500.5F, 200, 20), p(900.0F, 300, 30)},
     {},
     {p(500.0F, 300, 22.36068F), p(900.0F, 300, 30)},
     {miss(500.0F, 44.72136F), miss(900.0F, 134.16408F)},
     "500.000->500.000 900.000->900.000"},
    {"an empty reference list: every measured peak is a false hit",
     {},
     {m(500.0F), m(900.0F)},
     {hit(500.0F), hit(900.0F)},
     {m(500.0F), m(900.0F)},
     "500.000->500.000 900.000->900.000"},
    {"a merged entry of disregarded peaks is disregarded",
     {p(1000.0F, 400, 20, 0), p(1001.0F, 600, 25, 0)},
     {m(1000.6F, 950, 30, 0.08F)},
     {p(1000.6F, 1000, kMergedDoubletDA, 0, 0.08F)},
     {m(1000.6F, 950, 30, 0.08F)},
     "1000.600->1000.600"},
    {"a merged entry is in use when one merged peak is",
     {p(1000.0F, 400, 20, 0), p(1001.0F, 600, 25, 1)},
     {m(1000.6F, 950, 30, 0.08F)},
     {p(1000.6F, 1000, kMergedDoubletDA, 1, 0.08F)},
     {m(1000.6F, 950, 30, 0.08F)},
     "1000.600->1000.600"},
    {"a false hit matching nothing is in use, whatever reference entry was read last",
     {p(300.0F, 100, 10, 0)},
     {m(300.02F), m(1500.0F)},
     {p(300.0F, 100, 10, 0), hit(1500.0F)},
     {m(300.02F), m(1500.0F)},
     "300.020->300.000 1500.000->1500.000"},
    {"a measured peak beside the miss placeholder of a peak beyond the resolution curve stays",
     // 20000 keV matches nothing (no resolution there, no uncertainties) and
     // gets a miss placeholder; 20000.5 keV then takes the measured peak
     // 0.006 keV from that placeholder, which `assigned` refuses. The peak
     // stays measured (and its row is a false hit) instead of vanishing.
     {p(20000.0F, 500, 20, 1, 0), p(20000.5F, 600, 20, 1, 5)},
     {m(20000.005F, 550, 20, 0)},
     {p(20000.0F, 500, 20, 1, 0), p(20000.5F, 600, 20, 1, 5)},
     {m(20000.005F, 550, 20, 0)},
     "20000.006->20000.006"},
};

// Checks are EXPECT, so a failing case is reported by its name and the later ones still run.
TEST(Reconcile, ListsAfterThePasses) {
  for (const Case& c : kCases) {
    // Fresh lists for each case, since reconcile changes both in place and leftovers would take
    // part in the next matching.
    PeakList ref;
    PeakList meas;
    for (const PeakRec& q : c.ref) list_insert(ref, q);
    for (const PeakRec& q : c.meas) list_insert(meas, q);
    // The factor must stay 20: the uncertainties of the expected miss placeholders are worked out
    // with sqrt(20), such as 30 * 4.472136 = 134.16408.
    reconcile(ref, 20.0F, meas);
    // Whole lists are compared, so a lost peak or a surplus placeholder fails even where the pairs
    // would still look right.
    EXPECT_EQ(dump(ref), dump_vector(c.ref_after)) << c.name;
    EXPECT_EQ(dump(meas), dump_vector(c.meas_after)) << c.name;
    // Comes after both dumps because pairs takes the lists by non-const reference; the dumps then
    // show just what reconcile left.
    EXPECT_EQ(pairs(ref, meas), c.pairs) << c.name;
  }
}

// With factor 0 the placeholder's uncertainty is sqrt(0) * 30 = 0, where factor 20 would give
// 134.16408. The reference peak must keep its own 30, since the scaling belongs to the
// placeholder.
TEST(Reconcile, FactorScalesOnlyTheMissPlaceholders) {
  PeakList ref;
  PeakList meas;
  list_insert(ref, p(1173.2F, 100, 30));
  // The measured list is still empty here, so the one reference peak is bound to be a miss.
  reconcile(ref, 0.0F, meas);
  EXPECT_EQ(dump(meas), dump_vector({miss(1173.2F, 0.0F)}));
  EXPECT_EQ(dump(ref), dump_vector({p(1173.2F, 100, 30)}));
}

}  // namespace
}  // namespace pktally
