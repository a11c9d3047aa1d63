// SPDX-License-Identifier: MIT
// The pairing by assignment written the plain way, to hold the production
// pairing to: every entry and unit copied, node-based maps keyed by origin
// and energy bits, every candidate and every row collected and put in order
// with stable sorts. The rules are those of pair_by_assignment; only the
// bookkeeping differs.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "match/energy_match.h"
#include "match/pairing.h"
#include "match/reconcile.h"
#include "peaks/peaklist.h"

namespace pktally::model {

// What a run of the plain pairing came across, to see that the cases reach
// the corners of the rules.
struct PairingCorners {
  int units_without_entry = 0;  // reference peaks a refused merge left without an entry
  int equal_distances = 0;      // two candidates for different pairs at the same distance
  int search_differs = 0;       // the search proposed another unit than the pairing pass
  int rows_at_same_energy = 0;  // neighbouring rows at the same measured energy
  int ties_by_order = 0;        // ... and the same reference energy: in the order they were formed
  int unused_false_hits = 0;    // a false hit left out because its search found a peak not in use
  int miss_rows = 0;
};

template <PeakListType List>
std::vector<Pair> plain_pairing(List& ref, List& meas, float factor, const Multiplets& multiplets,
                                const Assignments& assignments, const Resolution& resolution, PairingCorners& corners) {
  using Key = std::pair<Origin, std::uint32_t>;
  const auto key = [](Origin origin, float e) { return Key{origin, std::bit_cast<std::uint32_t>(e)}; };
  const auto elements = [](List& list) {
    std::vector<PeakRec> out;
    PeakRec p;
    if (list_first(list, p)) {
      do {
        out.push_back(p);
      } while (list_next(list, p));
    }
    return out;
  };

  const std::vector<PeakRec> entries = elements(meas);
  std::map<Key, std::size_t> entry_index;
  for (std::size_t i = 0; i < entries.size(); ++i) entry_index.emplace(key(entries[i].origin, entries[i].E), i);
  std::vector<bool> entry_given(entries.size(), false);

  std::vector<PeakRec> units = elements(ref);
  std::erase_if(units, [](const PeakRec& r) { return r.origin != Origin::reference && r.origin != Origin::multiplet; });
  std::set<Key> placed;  // reference peaks of the file with a unit
  for (const PeakRec& u : units) {
    if (u.origin == Origin::reference) placed.insert(key(u.origin, u.E));
    if (u.origin == Origin::multiplet && u.line < multiplets.size()) {
      for_each_merged_part(multiplets, u.line, [&](const PeakRec& part) { placed.insert(key(part.origin, part.E)); });
    }
  }
  // A claim tells its reference peak by energy only; one without a unit was
  // merged, so its record is among the merged peaks.
  std::map<Key, PeakRec> merged_peaks;
  for (std::size_t i = 0; i < multiplets.size(); ++i) {
    for_each_merged_part(multiplets, static_cast<std::uint32_t>(i),
                         [&](const PeakRec& part) { merged_peaks.emplace(key(part.origin, part.E), part); });
  }
  for (const Claim& c : assignments.claims) {
    const Key k = key(Origin::reference, c.ref_E);
    if (placed.count(k) != 0) continue;
    const auto it = merged_peaks.find(k);
    if (it == merged_peaks.end()) throw std::logic_error("a claimed reference peak in no unit and no merge");
    units.push_back(it->second);
    ++corners.units_without_entry;
  }
  std::map<Key, std::size_t> unit_index;
  for (std::size_t i = 0; i < units.size(); ++i) unit_index.emplace(key(units[i].origin, units[i].E), i);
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
  for (std::size_t u = 0; u < units.size(); ++u) {
    if (units[u].origin != Origin::multiplet || units[u].line >= multiplets.size()) continue;
    const PeakRec& on = multiplets[units[u].line].on;
    const auto it = entry_index.find(key(on.origin, on.E));
    if (it != entry_index.end() && !entry_given[it->second]) pair_up(u, it->second);
  }

  struct Candidate {
    double distance;
    std::size_t unit;
    std::size_t entry;
  };
  std::vector<Candidate> candidates;
  const auto candidate = [&](const Key& r, std::size_t e) {
    const auto u = unit_index.find(r);
    if (u == unit_index.end() || unit_given[u->second] || entry_given[e]) return;
    const PeakRec& unit = units[u->second];
    if (entries[e].origin != Origin::measured && !(entries[e].origin == Origin::miss && entries[e].E == unit.E)) {
      return;
    }
    const double d = std::fabs(static_cast<double>(unit.E) - static_cast<double>(entries[e].E));
    candidates.push_back(Candidate{d, u->second, e});
  };
  std::map<std::size_t, std::size_t> took;  // entry -> unit, as the pairing pass gave them
  for (const Claim& c : assignments.claims) {
    if (c.kind != Claim::Kind::took) continue;
    const auto e = entry_index.find(key(c.entry_origin, c.entry_E));
    if (e == entry_index.end()) continue;
    const std::size_t before = candidates.size();
    candidate(key(Origin::reference, c.ref_E), e->second);
    if (candidates.size() != before) took[e->second] = candidates.back().unit;
  }
  std::vector<bool> near_unused(entries.size(), false);
  for (std::size_t e = 0; e < entries.size(); ++e) {
    if (entries[e].origin != Origin::measured) continue;
    PeakRec found;
    if (!find_match(entries[e], ref, found, resolution)) continue;
    near_unused[e] = found.use == 0 && found.origin == Origin::reference;
    const std::size_t before = candidates.size();
    candidate(key(found.origin, found.E), e);
    if (candidates.size() != before && took.count(e) != 0 && took[e] != candidates.back().unit) {
      ++corners.search_differs;
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const Candidate& a = candidates[i - 1];
    const Candidate& b = candidates[i];
    if (a.distance == b.distance && (a.unit != b.unit || a.entry != b.entry)) ++corners.equal_distances;
  }
  for (const Candidate& c : candidates) {
    if (!unit_given[c.unit] && !entry_given[c.entry]) pair_up(c.unit, c.entry);
  }

  for (std::size_t u = 0; u < units.size(); ++u) {
    if (unit_given[u]) continue;
    Pair pair;
    pair.ref = units[u];
    pair.meas = units[u];
    pair.meas.A = kPlaceholderArea;
    pair.meas.dA = narrow(std::sqrt(static_cast<double>(factor)) * static_cast<double>(units[u].dA));
    pair.meas.use = kMissUse;
    pair.meas.origin = Origin::miss;
    pairs.push_back(pair);
    ++corners.miss_rows;
  }
  for (std::size_t e = 0; e < entries.size(); ++e) {
    if (entry_given[e] || entries[e].origin != Origin::measured) continue;
    Pair pair;
    pair.meas = entries[e];
    pair.ref = false_hit_placeholder(entries[e]);
    if (near_unused[e]) {
      pair.ref.use = 0;
      ++corners.unused_false_hits;
    }
    pairs.push_back(pair);
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    if (a.meas.E != b.meas.E) return a.meas.E < b.meas.E;
    return a.ref.E < b.ref.E;
  });
  for (std::size_t i = 1; i < pairs.size(); ++i) {
    if (pairs[i - 1].meas.E != pairs[i].meas.E) continue;
    ++corners.rows_at_same_energy;
    if (pairs[i - 1].ref.E == pairs[i].ref.E) ++corners.ties_by_order;
  }
  return pairs;
}

}  // namespace pktally::model
