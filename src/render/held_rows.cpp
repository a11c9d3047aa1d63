// SPDX-License-Identifier: MIT
#include "render/held_rows.h"

namespace pktally {

namespace {

// Keeps the rows of a comparison as trimmed pairs of peak entries in fixed-size blocks, and forms
// a full row again when one is asked for. The constructor's factor and energy floor serve every
// rebuilt row.
static_assert(sizeof(PeakRec) == 24, "a peak record gained a field: see whether HeldRows must keep it");

}  // namespace

HeldRows::HeldRows(const ReportHead& head)
    : factor_(head.factor), energy_floor_(head.judging.energy_uncertainty_floor) {}

void HeldRows::add(const Row& row) {
  // A new block starts at rows 0, 4096, 8192 and so on, which lets at() find row 5000 as entry 904
  // of block 1.
  if (size_ % kBlock == 0) blocks_.emplace_back().reserve(kBlock);
  const auto entry = [](const PeakRec& p, bool matched) {
    return Entry{p.E, p.dE, p.A, p.dA, p.line, p.use, p.origin, matched, p.no_area_uncertainty};
  };
  blocks_.back().push_back(Held{entry(row.ref, row.matched), entry(row.meas, false)});
  ++size_;
}

Row HeldRows::at(std::size_t i) const {
  const Held& held = blocks_[i / kBlock][i % kBlock];
  const auto peak = [](const Entry& e) {
    PeakRec p;
    p.E = e.E;
    p.dE = e.dE;
    p.A = e.A;
    p.dA = e.dA;
    p.use = e.use;
    p.origin = e.origin;
    p.no_area_uncertainty = e.no_area_uncertainty;
    p.line = e.line;
    return p;
  };
  // A tally of its own: the rows' counts are the summary's, not this one's.
  Tally tally(factor_, energy_floor_);
  return tally.add(Pair{peak(held.ref), peak(held.meas), held.ref.matched});
}

}  // namespace pktally
