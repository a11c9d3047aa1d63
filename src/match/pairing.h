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
#include <optional>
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

// Entry keys to indexes as a sorted array, a quarter of the memory of a
// node-based map on lists of millions. Of a key given twice the first index
// is kept.
class KeyIndex {
 public:
  void add(EntryKey key, std::size_t index) { items_.emplace_back(key, index); }
  // Call once every key is added, before find.
  void seal() {
    std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.first < b.first; });
  }
  [[nodiscard]] std::optional<std::size_t> find(EntryKey key) const {
    const auto it = std::lower_bound(items_.begin(), items_.end(), key,
                                     [](const Item& item, const EntryKey& k) { return item.first < k; });
    if (it == items_.end() || it->first != key) return std::nullopt;
    return it->second;
  }
  // Gives the memory back once no more finds are needed.
  void release() { std::vector<Item>().swap(items_); }

 private:
  using Item = std::pair<EntryKey, std::size_t>;
  std::vector<Item> items_;
};

// The reference peaks of the file a merged entry stands for, earlier merges
// expanded.
inline void add_merged_parts(const Multiplets& multiplets, std::uint32_t index, std::vector<EntryKey>& out) {
  for_each_merged_part(multiplets, index, [&](const PeakRec& p) { out.push_back(key_of(p)); });
}

template <PeakListType List>
std::vector<PeakRec> elements_of(List& list) {
  std::vector<PeakRec> out;
  PeakRec p;
  if (list_first(list, p)) {
    do {
      out.push_back(p);
    } while (list_next(list, p));
  }
  return out;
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
//  - a merged entry with the entry its merge stood on (the reconciliation's
//    own decision);
//  - then the other pairs closest first, from two candidates: what each
//    reference peak took in the pairing pass, and what the closest-match
//    search finds for each measured peak (the classic pairing's choice).
//    The pairing pass serves the reference peaks from the lowest energy up,
//    so a peak can take its upper neighbour's measured peak and push the
//    chain along; the closest pair first undoes that, and no entry is used
//    twice;
//  - every reference unit still alone with a miss placeholder; every
//    measured peak still alone with a false-hit placeholder, which is not in
//    use when its candidate was a reference peak not in use (as the classic
//    pairing leaves such a peak uncounted).
// A miss placeholder of a peak that was merged stands for nothing and has no
// row. The lists must be as reconcile left them, with its assignments and
// multiplets.
template <PeakListType List, class Visit>
void pair_by_assignment(List& ref, List& meas, float factor, const Multiplets& multiplets,
                        const Assignments& assignments, Visit&& visit, const Resolution& resolution = Resolution{}) {
  using detail::EntryKey;
  using detail::key_of;
  const std::vector<PeakRec> entries = detail::elements_of(meas);
  detail::KeyIndex entry_index;
  for (std::size_t i = 0; i < entries.size(); ++i) entry_index.add(key_of(entries[i]), i);
  entry_index.seal();
  std::vector<bool> entry_given(entries.size(), false);

  std::vector<PeakRec> units = detail::elements_of(ref);
  std::erase_if(units, [](const PeakRec& r) { return r.origin != Origin::reference && r.origin != Origin::multiplet; });
  std::vector<EntryKey> placed;  // reference peaks of the file with a unit
  for (const PeakRec& u : units) {
    if (u.origin == Origin::reference) placed.push_back(key_of(u));
    if (u.origin == Origin::multiplet && u.line < multiplets.size()) {
      detail::add_merged_parts(multiplets, u.line, placed);
    }
  }
  std::sort(placed.begin(), placed.end());
  // Reference peaks a refused merge left without an entry.
  for (const Claim& c : assignments.claims) {
    if (!std::binary_search(placed.begin(), placed.end(), key_of(c.ref))) units.push_back(c.ref);
  }
  std::vector<EntryKey>().swap(placed);
  detail::KeyIndex unit_index;
  for (std::size_t i = 0; i < units.size(); ++i) unit_index.add(key_of(units[i]), i);
  unit_index.seal();
  std::vector<bool> unit_given(units.size(), false);

  std::vector<Pair> pairs;
  const auto pair_up = [&](std::size_t u, std::size_t e) {
    unit_given[u] = true;
    entry_given[e] = true;
    Pair pair;
    pair.ref = units[u];
    pair.meas = entries[e];
    pairs.push_back(pair);
  };
  // Merged entries on the entry their merge stood on.
  for (std::size_t u = 0; u < units.size(); ++u) {
    if (units[u].origin != Origin::multiplet || units[u].line >= multiplets.size()) continue;
    const auto it = entry_index.find(key_of(multiplets[units[u].line].on));
    if (it && !entry_given[*it]) pair_up(u, *it);
  }
  // The candidates of the other pairs, closest first.
  struct Candidate {
    double distance;
    std::size_t unit;
    std::size_t entry;
  };
  std::vector<Candidate> candidates;
  const auto candidate = [&](const PeakRec& r, std::size_t e) {
    const auto u = unit_index.find(key_of(r));
    if (!u || unit_given[*u] || entry_given[e]) return;
    if (entries[e].origin != Origin::measured && !(entries[e].origin == Origin::miss && entries[e].E == r.E)) return;
    const double d = std::fabs(static_cast<double>(r.E) - static_cast<double>(entries[e].E));
    candidates.push_back(Candidate{d, *u, e});
  };
  for (const Claim& c : assignments.claims) {
    if (c.kind != Claim::Kind::took) continue;
    const auto e = entry_index.find(key_of(c.entry));
    if (e) candidate(c.ref, *e);
  }
  std::vector<bool> near_unused(entries.size(), false);  // its search found a reference peak not in use
  for (std::size_t e = 0; e < entries.size(); ++e) {
    if (entries[e].origin != Origin::measured) continue;
    PeakRec found;
    if (!find_match(entries[e], ref, found, resolution)) continue;
    near_unused[e] = found.use == 0 && found.origin == Origin::reference;
    candidate(found, e);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
  for (const Candidate& c : candidates) {
    if (!unit_given[c.unit] && !entry_given[c.entry]) pair_up(c.unit, c.entry);
  }
  std::vector<Candidate>().swap(candidates);
  entry_index.release();
  unit_index.release();

  for (std::size_t u = 0; u < units.size(); ++u) {
    if (unit_given[u]) continue;
    Pair pair;
    pair.ref = units[u];
    pair.meas = detail::miss_for(units[u], factor);
    pairs.push_back(pair);
  }
  for (std::size_t e = 0; e < entries.size(); ++e) {
    if (entry_given[e] || entries[e].origin != Origin::measured) continue;
    Pair pair;
    pair.meas = entries[e];
    pair.ref = false_hit_placeholder(entries[e]);
    if (near_unused[e]) pair.ref.use = 0;
    pairs.push_back(pair);
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    if (a.meas.E != b.meas.E) return a.meas.E < b.meas.E;
    return a.ref.E < b.ref.E;
  });
  for (const Pair& pair : pairs) visit(pair);
}

}  // namespace pktally
