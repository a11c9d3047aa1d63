// SPDX-License-Identifier: MIT
// Pairing: after the reconciliation, each measured entry is judged against
// one reference entry. The pairs are formed here once, and the table, the
// statistics and every other output read them.
#pragma once

#include "match/energy_match.h"
#include "peaks/peaklist.h"
#include "peaks/peakrec.h"

namespace pktally {

// One row of the comparison: a measured entry and the reference entry it is
// judged against.
struct Pair {
  PeakRec ref;
  PeakRec meas;
  // False when find_match found no reference entry for the measured one: ref
  // is then a false-hit placeholder at the measured energy, made for this
  // pair only. The reconciliation leaves such a pair only where a placeholder
  // was refused or cannot match its own peak.
  bool matched = true;
};

// Calls visit(pair) for every measured entry in ascending energy, with the
// reference entry that find_match finds for it in ref. Moves both cursors
// and changes no entry.
template <PeakListType List, class Visit>
void pair_entries(List& ref, List& meas, Visit&& visit) {
  Pair pair;
  if (!list_first(meas, pair.meas)) return;
  do {
    pair.matched = find_match(pair.meas, ref, pair.ref);
    if (!pair.matched) pair.ref = false_hit_placeholder(pair.meas);
    visit(static_cast<const Pair&>(pair));
  } while (list_next(meas, pair.meas));
}

}  // namespace pktally
