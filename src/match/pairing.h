// SPDX-License-Identifier: MIT
// Pairing: after the reconciliation, each measured entry is judged against
// one reference entry. The pairs are formed here once, and the table, the
// statistics and every other output read them.
//
// Two pairings exist. The classic one, pktally's, walks the measured entries
// and takes for each the reference entry the closest-match search finds, as
// it always has, so that its numbers stay comparable with older results; it
// can show one reference entry twice and another in no row. The pairing by
// assignment takes the reconciliation's own decisions instead, and puts
// every reference peak (merged or not) and every measured peak in exactly
// one row.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "match/energy_match.h"
#include "match/reconcile.h"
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
void pair_entries(List& ref, List& meas, Visit&& visit, const Resolution& resolution = Resolution{}) {
  Pair pair;
  if (!list_first(meas, pair.meas)) return;
  do {
    pair.matched = find_match(pair.meas, ref, pair.ref, resolution);
    if (!pair.matched) pair.ref = false_hit_placeholder(pair.meas);
    visit(static_cast<const Pair&>(pair));
  } while (list_next(meas, pair.meas));
}

namespace detail {

// Identifies an entry within the lists of one reconciliation: no list holds
// two entries within 0.01 keV, and placeholders differ from peaks by origin.
using EntryKey = std::pair<Origin, std::uint32_t>;
inline EntryKey key_of(const PeakRec& p) { return {p.origin, std::bit_cast<std::uint32_t>(p.E)}; }

// The reference peaks of the file a merged entry stands for, earlier merges
// expanded.
inline void add_merged_parts(const Multiplets& multiplets, std::uint32_t index, std::set<EntryKey>& out) {
  std::vector<PeakRec> pending(multiplets[index].parts.rbegin(), multiplets[index].parts.rend());
  while (!pending.empty()) {
    const PeakRec p = pending.back();
    pending.pop_back();
    if (p.origin == Origin::multiplet && p.line < index) {
      const auto& parts = multiplets[p.line].parts;
      pending.insert(pending.end(), parts.rbegin(), parts.rend());
    } else {
      out.insert(key_of(p));
    }
  }
}

inline PeakRec miss_for(const PeakRec& r, float factor) {
  PeakRec miss;
  miss.E = r.E;
  miss.dE = r.dE;
  miss.A = kPlaceholderArea;
  miss.dA = narrow(std::sqrt(static_cast<double>(factor)) * static_cast<double>(r.dA));
  miss.use = kMissUse;
  miss.origin = Origin::miss;
  miss.line = r.line;
  return miss;
}

}  // namespace detail

// Calls visit(pair) once for every reference unit (a reference entry of the
// reconciled list, or a reference peak a refused merge left without one) and
// once for every measured peak, in ascending energy of the measured entry:
//  - a merged entry with the entry its merge stood on;
//  - a reference peak with what it took in the pairing pass, unless a merge
//    took that entry;
//  - a measured peak the false-hit pass left with a disregarded reference
//    peak, with that peak when no other row holds it (else with a
//    placeholder that is not in use, so it is not counted either);
//  - every reference unit still alone with a miss placeholder, every
//    measured peak still alone with a false-hit placeholder.
// A miss placeholder of a peak that was merged stands for nothing and has no
// row. The lists must be as reconcile left them, with its assignments and
// multiplets.
template <PeakListType List, class Visit>
void pair_by_assignment(List& ref, List& meas, float factor, const Multiplets& multiplets,
                        const Assignments& assignments, Visit&& visit) {
  using detail::EntryKey;
  using detail::key_of;
  std::vector<PeakRec> entries;
  PeakRec p;
  if (list_first(meas, p)) {
    do entries.push_back(p);
    while (list_next(meas, p));
  }
  std::map<EntryKey, std::size_t> entry_index;
  for (std::size_t i = 0; i < entries.size(); ++i) entry_index.emplace(key_of(entries[i]), i);
  std::vector<bool> given(entries.size(), false);
  const auto take = [&](const PeakRec& wanted, PeakRec& out) {
    const auto it = entry_index.find(key_of(wanted));
    if (it == entry_index.end() || given[it->second]) return false;
    given[it->second] = true;
    out = entries[it->second];
    return true;
  };

  std::map<EntryKey, const Claim*> claim_of;
  for (const Claim& c : assignments.claims) claim_of.emplace(key_of(c.ref), &c);

  std::vector<Pair> pairs;
  std::vector<PeakRec> alone;  // reference units without a partner so far
  std::set<EntryKey> placed;   // reference peaks of the file with a unit
  std::vector<PeakRec> units;
  if (list_first(ref, p)) {
    do {
      if (p.origin == Origin::reference || p.origin == Origin::multiplet) units.push_back(p);
    } while (list_next(ref, p));
  }
  // Merged entries first: each stands on the entry its merge found shared,
  // which its first reference peak had taken.
  for (const PeakRec& u : units) {
    if (u.origin != Origin::multiplet || u.line >= multiplets.size()) continue;
    detail::add_merged_parts(multiplets, u.line, placed);
    Pair pair;
    pair.ref = u;
    if (take(multiplets[u.line].on, pair.meas)) {
      pairs.push_back(pair);
    } else {
      alone.push_back(u);
    }
  }
  for (const PeakRec& u : units) {
    if (u.origin != Origin::reference) continue;
    placed.insert(key_of(u));
    const auto it = claim_of.find(key_of(u));
    Pair pair;
    pair.ref = u;
    if (it != claim_of.end() && it->second->kind == Claim::Kind::took && take(it->second->entry, pair.meas)) {
      pairs.push_back(pair);
    } else {
      alone.push_back(u);
    }
  }
  // Reference peaks a refused merge left without an entry.
  for (const Claim& c : assignments.claims) {
    if (!placed.contains(key_of(c.ref))) alone.push_back(c.ref);
  }
  // Measured peaks next to a disregarded reference peak.
  for (const auto& [m, r] : assignments.disregarded) {
    Pair pair;
    if (!take(m, pair.meas)) continue;
    const auto lonely = std::find_if(alone.begin(), alone.end(), [&](const PeakRec& a) { return key_of(a) == key_of(r); });
    if (lonely != alone.end()) {
      pair.ref = *lonely;
      alone.erase(lonely);
    } else {
      pair.ref = false_hit_placeholder(pair.meas);
      pair.ref.use = 0;
    }
    pairs.push_back(pair);
  }
  for (const PeakRec& r : alone) {
    Pair pair;
    pair.ref = r;
    pair.meas = detail::miss_for(r, factor);
    pairs.push_back(pair);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (given[i] || entries[i].origin != Origin::measured) continue;
    Pair pair;
    pair.meas = entries[i];
    pair.ref = false_hit_placeholder(entries[i]);
    pairs.push_back(pair);
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    if (a.meas.E != b.meas.E) return a.meas.E < b.meas.E;
    return a.ref.E < b.ref.E;
  });
  for (const Pair& pair : pairs) visit(pair);
}

}  // namespace pktally
