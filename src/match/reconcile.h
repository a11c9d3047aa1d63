// SPDX-License-Identifier: MIT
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
#include <cstdint>
#include <utility>
#include <vector>

#include "constants.h"
#include "match/energy_match.h"
#include "peaks/peaklist.h"
#include "peaks/peakrec.h"

namespace pktally {

// A reference multiplet reported as one peak: the reference entries merged,
// in the order of merging (one may itself be an entry merged earlier in the
// pass), the merged entry, and whether the reference list took it (an entry
// within 0.01 keV of it refuses it, and then the merged peaks have no entry).
struct Multiplet {
  std::vector<PeakRec> parts;
  PeakRec merged;
  PeakRec on;  // the shared entry the merge stands on (a measured peak or a miss placeholder)
  bool placed = false;
};

// The multiplets of one reconciliation; a merged entry's `line` is its index.
using Multiplets = std::vector<Multiplet>;

// Calls visit with each reference peak of the file that the merged entry at
// index stands for, in merging order: an entry merged earlier in the pass and
// merged again is expanded in place (indices only ever point back, so this
// ends).
template <class Visit>
void for_each_merged_part(const Multiplets& multiplets, std::uint32_t index, Visit&& visit) {
  if (index >= multiplets.size()) return;
  std::vector<PeakRec> pending(multiplets[index].parts.rbegin(), multiplets[index].parts.rend());
  while (!pending.empty()) {
    const PeakRec p = pending.back();
    pending.pop_back();
    if (p.origin == Origin::multiplet && p.line < index) {
      const auto& parts = multiplets[p.line].parts;
      pending.insert(pending.end(), parts.rbegin(), parts.rend());
    } else {
      visit(p);
    }
  }
}

// What one reference peak claimed in the pairing pass. Entries are told by
// their energy and origin, which no two entries of one reconciliation share;
// a claim keeps only those, so that a list of millions costs 12 bytes a peak.
struct Claim {
  enum class Kind : std::uint8_t {
    took,    // a free measured peak, or its own miss placeholder
    shared,  // an entry an earlier reference peak took
    none,    // nothing: the entry it found was refused next to a placeholder
  };
  float ref_E = 0.0F;    // the reference peak's energy
  float entry_E = 0.0F;  // the entry's energy, for took and shared
  Origin entry_origin = Origin::measured;
  Kind kind = Kind::none;
};

// The reconciliation's own assignment: what each reference peak claimed in
// the pairing pass, in ascending energy, one each. With the multiplets it
// lets a report pair every peak exactly once.
struct Assignments {
  std::vector<Claim> claims;
};

namespace detail {

// The state of one reconciliation: the three working lists and the working
// records, which the passes share. The current reference record R keeps its
// contents from one pass to the next.
template <PeakListType List>
class Reconciliation {
 public:
  Reconciliation(List& ref, float factor, List& meas, Multiplets* multiplets, const Resolution& resolution,
                 Assignments* assignments)
      : ref_(ref),
        meas_(meas),
        factor_(factor),
        multiplets_(multiplets),
        resolution_(resolution),
        assignments_(assignments) {}

  void run() {
    pair_entries();
    list_remove_all(assigned_, shared_);
    merge_multiplets();
    list_insert_all(shared_, set_aside_);
    list_clear(set_aside_);
    list_insert_all(assigned_, shared_);
    add_false_hits();
    list_move_all(meas_, assigned_);
  }

 private:
  // Pairing: each reference entry, in ascending energy, takes the closest
  // matching measured peak still free; failing that it claims one already
  // taken (which becomes shared), failing that it gets a miss placeholder.
  void pair_entries() {
    if constexpr (requires { ref_.count(); }) {
      if (assignments_ != nullptr) assignments_->claims.reserve(static_cast<std::size_t>(ref_.count()));
    }
    if (!list_first(ref_, R)) return;
    do {
      if (find_match(R, meas_, M, resolution_)) {
        // `assigned` refuses M only when it holds the miss placeholder of an
        // earlier reference entry within 0.01 keV of M, which that entry
        // could not match (beyond the resolution curve, with no energy
        // uncertainties). M then stays in `meas` rather than being lost.
        const bool taken = list_insert(assigned_, M);
        if (taken) list_remove(meas_, M);
        claim(taken ? Claim::Kind::took : Claim::Kind::none, M);
      } else if (find_match(R, assigned_, M, resolution_)) {
        list_insert(shared_, M);
        claim(Claim::Kind::shared, M);
      } else {
        const PeakRec miss = miss_placeholder(R);
        claim(list_insert(assigned_, miss) ? Claim::Kind::took : Claim::Kind::none, miss);
      }
    } while (list_next(ref_, R));
  }

  void claim(Claim::Kind kind, const PeakRec& entry) {
    if (assignments_ != nullptr) assignments_->claims.push_back(Claim{R.E, entry.E, entry.origin, kind});
  }

  [[nodiscard]] PeakRec miss_placeholder(const PeakRec& r) const {
    PeakRec miss;
    miss.E = r.E;
    miss.dE = r.dE;
    miss.A = kPlaceholderArea;
    miss.dA = narrow(std::sqrt(static_cast<double>(factor_)) * static_cast<double>(r.dA));
    miss.use = kMissUse;
    miss.origin = Origin::miss;
    miss.line = r.line;
    return miss;
  }

  // Multiplets: a reference entry that matches a shared entry either reserves
  // its own single-claimed entry, or starts a merge of itself and the entries
  // following it that match the shared entry and have no entry of their own.
  void merge_multiplets() {
    if (!list_rewind(ref_) || !list_get(ref_, R)) return;
    do {
      if (find_match(R, shared_, M, resolution_)) {
        if (find_match(R, assigned_, N, resolution_)) {
          list_insert(set_aside_, N);
          list_remove(assigned_, N);
        } else {
          merge_from_current();
        }
      }
      list_advance(ref_);
    } while (list_get(ref_, R));
  }

  // Merges R and the entries after it into one entry at the shared entry M's
  // energy, and leaves the cursor on that entry (or on the entry within
  // 0.01 keV of it that refused it).
  void merge_from_current() {
    S.E = M.E;
    S.dE = M.dE;
    S.A = 0.0F;
    S.dA = 0.0F;
    bool in_use = false;
    Multiplet record;
    for (;;) {
      if (multiplets_ != nullptr) record.parts.push_back(R);
      S.A = narrow(static_cast<double>(S.A) + static_cast<double>(R.A));
      S.dA = narrow(std::sqrt(sqr(S.dA) + sqr(R.dA)));
      in_use = in_use || R.use != 0;
      list_remove(ref_, R);  // the cursor moves to the entry after R
      if (!list_get(ref_, R)) {
        R.E = kEndMarker;
        break;
      }
      if (!energies_match(R, M, resolution_)) break;
      if (find_match(R, assigned_, N, resolution_)) break;
    }
    S.use = in_use ? 1 : 0;
    S.origin = Origin::multiplet;
    S.line = 0;
    if (multiplets_ != nullptr) S.line = static_cast<std::uint32_t>(multiplets_->size());
    const bool placed = list_insert(ref_, S);
    if (multiplets_ != nullptr) {
      record.merged = S;
      record.on = M;
      record.placed = placed;
      multiplets_->push_back(std::move(record));
    }
    list_locate(ref_, S);
  }

  // False hits: each measured peak no reference entry took gets a placeholder
  // unless the reference entry it finds is disregarded.
  void add_false_hits() {
    if (!list_first(meas_, M)) return;
    do {
      const bool found = find_match(M, ref_, R, resolution_);
      if (found && R.use == 0) continue;
      R = false_hit_placeholder(M);
      list_insert(ref_, R);
    } while (list_next(meas_, M));
  }

  List& ref_;
  List& meas_;
  const float factor_;
  Multiplets* multiplets_;  // where the merges are recorded, or null
  const Resolution resolution_;
  Assignments* assignments_;  // where the claims are recorded, or null
  List assigned_;             // measured peaks taken by a reference entry, and miss placeholders
  List shared_;               // entries claimed by more than one reference entry
  List set_aside_;            // entries reserved to one reference entry during the merge pass
  PeakRec R;                  // current reference record
  PeakRec M;                  // current measured record
  PeakRec S;                  // merged record
  PeakRec N;                  // probe record
};

}  // namespace detail

// Reconciles the two lists in place with the energy criterion of the given
// resolution; records every merge in multiplets and the claims in
// assignments when they are given.
template <PeakListType List>
void reconcile(List& ref, float factor, List& meas, Multiplets* multiplets = nullptr,
               const Resolution& resolution = Resolution{}, Assignments* assignments = nullptr) {
  detail::Reconciliation<List>(ref, factor, meas, multiplets, resolution, assignments).run();
}

extern template void reconcile<PeakList>(PeakList& ref, float factor, PeakList& meas, Multiplets* multiplets,
                                         const Resolution& resolution, Assignments* assignments);

}  // namespace pktally
