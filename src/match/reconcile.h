// Reconciliation: turns the reference and measured lists into pairs.
//
// Afterwards every measured entry finds its counterpart in the reference
// list with find_match:
//  - a reference peak the analysis reported pairs with that measured peak;
//  - a reference peak the analysis missed gets a miss placeholder in the
//    measured list (its energy, area 0, area uncertainty sqrt(factor)·dA);
//  - a measured peak no reference peak accounts for gets a false-hit
//    placeholder in the reference list (its energy, area 0, uncertainty 0);
//  - neighbouring reference peaks reported as one peak (a multiplet) leave
//    the reference list for one merged entry at the measured peak's energy,
//    with their areas summed and their area uncertainties added in
//    quadrature.
//
// The passes walk one list while searching and editing others, and rely on
// exactly where each list operation leaves each cursor; the pairing is
// compared with results obtained years apart, so every step below is kept as
// it has always been, including its odd consequences: entries examined twice
// or passed over after a merged entry is placed, a merged entry refused by an
// entry within 0.01 keV, a placeholder refused next to a reference entry that
// took another peak.
//
// The algorithm is written once for any list type with the PeakList
// operations, so that the tests can run it on a plain linked list as well.
#pragma once

#include <cmath>

#include "match/energy_match.h"
#include "peaks/peaklist.h"
#include "peaks/peakrec.h"

namespace pktally {

// The energy a merge gives the current reference record when it runs past
// the last reference entry; it never continues a merge.
inline constexpr float kEndMarker = -100.0F;

template <class List>
void reconcile(List& ref, float factor, List& meas) {
  List assigned;   // measured peaks taken by a reference entry, and miss placeholders
  List shared;     // entries claimed by more than one reference entry
  List set_aside;  // entries reserved to one reference entry during the merge pass
  PeakRec R;       // current reference record; keeps its contents across passes
  PeakRec M;       // current measured record
  PeakRec S;       // merged record
  PeakRec N;       // probe record

  // Pairing: each reference entry, in ascending energy, takes the closest
  // matching measured peak still free; failing that it claims one already
  // taken (which becomes shared), failing that it gets a miss placeholder.
  if (list_first(ref, R)) {
    do {
      if (find_match(R, meas, M)) {
        // `assigned` refuses M only when it holds the miss placeholder of an
        // earlier reference entry within 0.01 keV of M, which that entry
        // could not match (beyond the resolution curve, with no energy
        // uncertainties). M then stays in `meas` rather than being lost.
        if (list_insert(assigned, M)) list_remove(meas, M);
      } else if (find_match(R, assigned, M)) {
        list_insert(shared, M);
      } else {
        PeakRec miss;
        miss.E = R.E;
        miss.dE = R.dE;
        miss.A = 0.0F;
        miss.dA = narrow(std::sqrt(static_cast<double>(factor)) * static_cast<double>(R.dA));
        miss.use = 0;
        list_insert(assigned, miss);
      }
    } while (list_next(ref, R));
  }

  list_remove_all(assigned, shared);

  // Multiplets: a reference entry that matches a shared entry either reserves
  // its own single-claimed entry, or starts a merge of itself and the entries
  // following it that match the shared entry and have no entry of their own.
  if (list_rewind(ref) && list_get(ref, R)) {
    for (;;) {
      if (find_match(R, shared, M)) {
        if (find_match(R, assigned, N)) {
          list_insert(set_aside, N);
          list_remove(assigned, N);
        } else {
          S.E = M.E;
          S.dE = M.dE;
          S.A = 0.0F;
          S.dA = 0.0F;
          bool in_use = false;
          for (;;) {
            S.A = narrow(static_cast<double>(S.A) + static_cast<double>(R.A));
            S.dA = narrow(std::sqrt(sqr(S.dA) + sqr(R.dA)));
            in_use = in_use || R.use != 0;
            list_remove(ref, R);  // the cursor moves to the entry after R
            if (!list_get(ref, R)) {
              R.E = kEndMarker;
              break;
            }
            if (!energies_match(R, M)) break;
            if (find_match(R, assigned, N)) break;
          }
          S.use = in_use ? 1 : 0;
          list_insert(ref, S);
          list_locate(ref, S);  // on S, or on the entry that refused it
        }
      }
      list_advance(ref);
      if (!list_get(ref, R)) break;
    }
  }

  list_insert_all(shared, set_aside);
  list_clear(set_aside);
  list_insert_all(assigned, shared);

  // False hits: each measured peak no reference entry took gets a placeholder
  // unless the reference entry it finds is disregarded.
  if (list_first(meas, M)) {
    do {
      const bool found = find_match(M, ref, R);
      if (found && R.use == 0) continue;
      R = false_hit_placeholder(M);
      list_insert(ref, R);
    } while (list_next(meas, M));
  }

  list_insert_all(meas, assigned);
}

extern template void reconcile<PeakList>(PeakList& ref, float factor, PeakList& meas);

}  // namespace pktally
