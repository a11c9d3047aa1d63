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
#include <deque>
#include <unordered_map>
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

inline constexpr std::uint32_t kNoIndex = 0xFFFFFFFFU;

// The energies and origins of entries in ascending energy, found again by
// energy and origin: no list holds two entries within 0.01 keV, and
// placeholders differ from peaks by origin. Five bytes an entry; the records
// themselves stay in their lists.
class EntryTable {
 public:
  void reserve(std::size_t n) {
    energy_.reserve(n);
    origin_.reserve(n);
  }
  void add(const PeakRec& p) {
    energy_.push_back(p.E);
    origin_.push_back(p.origin);
  }
  [[nodiscard]] std::size_t size() const { return energy_.size(); }
  [[nodiscard]] float energy(std::size_t i) const { return energy_[i]; }
  [[nodiscard]] Origin origin(std::size_t i) const { return origin_[i]; }

  // The index of the entry with exactly this energy and origin, or kNoIndex.
  // The search starts at hint and leaves it there: lookups in nearly
  // ascending order cost a few steps each.
  [[nodiscard]] std::uint32_t find(float e, Origin origin, std::size_t& hint) const {
    const auto bits = std::bit_cast<std::uint32_t>(e);
    for (std::size_t i = lower_bound_from(e, hint); i < energy_.size() && energy_[i] == e; ++i) {
      if (std::bit_cast<std::uint32_t>(energy_[i]) == bits && origin_[i] == origin) {
        hint = i;
        return static_cast<std::uint32_t>(i);
      }
    }
    return kNoIndex;
  }

  // Gives the memory back once no more lookups are needed.
  void release() {
    std::vector<float>().swap(energy_);
    std::vector<Origin>().swap(origin_);
  }

 private:
  // The first index whose energy is not below e, galloping out from hint.
  [[nodiscard]] std::size_t lower_bound_from(float e, std::size_t hint) const {
    const std::size_t n = energy_.size();
    hint = std::min(hint, n);
    std::size_t lo = 0;
    std::size_t hi = n;
    if (hint < n && energy_[hint] < e) {
      lo = hint + 1;  // everything below lo lies below e
      for (std::size_t step = 1;; step *= 2) {
        const std::size_t probe = lo + step - 1;
        if (probe >= n) break;
        if (!(energy_[probe] < e)) {
          hi = probe;
          break;
        }
        lo = probe + 1;
      }
    } else {
      hi = hint;  // nothing from hi on lies below e
      for (std::size_t step = 1;; step *= 2) {
        if (hi - lo < step) break;
        const std::size_t probe = hi - step;
        if (energy_[probe] < e) {
          lo = probe + 1;
          break;
        }
        hi = probe;
      }
    }
    const auto first = energy_.begin() + static_cast<std::ptrdiff_t>(lo);
    const auto last = energy_.begin() + static_cast<std::ptrdiff_t>(hi);
    return static_cast<std::size_t>(std::lower_bound(first, last, e) - energy_.begin());
  }

  std::vector<float> energy_;
  std::vector<Origin> origin_;
};

// The reference peaks of the file that a merge refused by a neighbouring
// entry left without an entry of their own, in ascending energy.
inline std::vector<PeakRec> refused_parts(const Multiplets& multiplets) {
  std::vector<PeakRec> out;
  for (std::size_t i = 0; i < multiplets.size(); ++i) {
    if (multiplets[i].placed) continue;
    for_each_merged_part(multiplets, static_cast<std::uint32_t>(i), [&](const PeakRec& p) { out.push_back(p); });
  }
  std::sort(out.begin(), out.end(), [](const PeakRec& a, const PeakRec& b) { return a.E < b.E; });
  return out;
}

// Reads every reference unit in ascending energy: the reference peaks and
// merged entries of the reconciled reference list, and the refused parts
// (which follow a list entry of the same energy). Walks the list's cursor.
template <PeakListType List>
class UnitReader {
 public:
  UnitReader(List& ref, const std::vector<PeakRec>& refused) : ref_(ref), refused_(refused) {
    has_entry_ = list_first(ref_, entry_);
    skip_other_entries();
  }
  [[nodiscard]] bool more() const { return has_entry_ || next_refused_ < refused_.size(); }
  // REQUIRES: more().
  PeakRec next() {
    if (next_refused_ < refused_.size() && (!has_entry_ || refused_[next_refused_].E < entry_.E)) {
      return refused_[next_refused_++];
    }
    const PeakRec out = entry_;
    has_entry_ = list_next(ref_, entry_);
    skip_other_entries();
    return out;
  }

 private:
  void skip_other_entries() {
    while (has_entry_ && entry_.origin != Origin::reference && entry_.origin != Origin::multiplet) {
      has_entry_ = list_next(ref_, entry_);
    }
  }

  List& ref_;
  const std::vector<PeakRec>& refused_;
  std::size_t next_refused_ = 0;
  PeakRec entry_;
  bool has_entry_ = false;
};

// The records of the units from the lowest one not yet done up to the
// highest one asked for, read again from the list as the rows need them: the
// rows ask for units in nearly ascending order, so only a few are held.
template <PeakListType List>
class UnitWindow {
 public:
  UnitWindow(List& ref, const std::vector<PeakRec>& refused, std::size_t units)
      : reader_(ref, refused), done_(units, false) {}
  // REQUIRES: u is below the number of units and not done.
  const PeakRec& at(std::size_t u) {
    while (first_ + held_.size() <= u) held_.push_back(reader_.next());
    return held_[u - first_];
  }
  void done(std::size_t u) {
    done_[u] = true;
    for (; !held_.empty() && done_[first_]; ++first_) held_.pop_front();
  }

 private:
  UnitReader<List> reader_;
  std::vector<bool> done_;
  std::deque<PeakRec> held_;  // units first_, first_ + 1, ...
  std::size_t first_ = 0;
};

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

// Whether a row of measured energy am and reference energy ar sorts before
// one of bm and br: the table's order.
inline bool row_before(float am, float ar, float bm, float br) {
  if (am != bm) return am < bm;
  return ar < br;
}

// A possible pair of a unit and an entry, with the entry's index and, in its
// top bit, whether the closest-match search proposed it (else the pairing
// pass did).
struct Candidate {
  double distance;
  std::uint32_t entry;
  std::uint32_t unit;
};
inline constexpr std::uint32_t kFoundBySearch = 0x80000000U;

// Closest first; of equal distances the pairing pass's before the search's,
// each in ascending measured energy. (Two of the pairing pass's never share
// a unit or an entry, so their order among themselves changes nothing.)
struct Closer {
  bool operator()(const Candidate& a, const Candidate& b) const {
    if (a.distance != b.distance) return a.distance < b.distance;
    return a.entry < b.entry;
  }
};

// How many candidates name each unit and are still to come: a byte a unit,
// the rare unit named by more than 254 counted aside.
class UnitCounts {
 public:
  explicit UnitCounts(std::size_t units) : count_(units, 0) {}
  void add(std::uint32_t u) {
    if (count_[u] < kAside) {
      ++count_[u];
      if (count_[u] == kAside) aside_[u] = kAside;
    } else {
      ++aside_[u];
    }
  }
  [[nodiscard]] std::uint32_t left(std::uint32_t u) const { return count_[u] < kAside ? count_[u] : aside_.at(u); }
  // Counts one of u's candidates as come; returns how many are still to come.
  std::uint32_t take(std::uint32_t u) {
    if (count_[u] < kAside) return --count_[u];
    const std::uint32_t left = --aside_[u];
    if (left < kAside) {
      count_[u] = static_cast<std::uint8_t>(left);
      aside_.erase(u);
    }
    return left;
  }

 private:
  static constexpr std::uint8_t kAside = 255;
  std::vector<std::uint8_t> count_;
  std::unordered_map<std::uint32_t, std::uint32_t> aside_;
};

}  // namespace detail

namespace detail {

// The stages of the pairing by assignment, in the order run() takes them.
template <PeakListType List>
class AssignmentPairing {
 public:
  AssignmentPairing(List& ref, List& meas, float factor, const Multiplets& multiplets, const Resolution& resolution)
      : ref_(ref), meas_(meas), factor_(factor), multiplets_(multiplets), resolution_(resolution) {}

  template <class Visit>
  void run(Assignments assignments, Visit&& visit) {
    read_entries();
    pair_merged_entries();
    took_by_claims(assignments);
    std::vector<Claim>().swap(assignments.claims);
    found_by_search();
    choose();
    write_rows(visit);
  }

 private:
  void read_entries() {
    PeakRec p;
    if constexpr (requires { meas_.count(); }) entries_.reserve(static_cast<std::size_t>(meas_.count()));
    if (list_first(meas_, p)) {
      do {
        entries_.add(p);
      } while (list_next(meas_, p));
    }
    unit_of_.assign(entries_.size(), kNoIndex);
  }

  // Reads the units, and pairs merged entries with the entry their merge
  // stood on.
  void pair_merged_entries() {
    refused_ = refused_parts(multiplets_);
    if constexpr (requires { ref_.count(); }) units_.reserve(static_cast<std::size_t>(ref_.count()) + refused_.size());
    std::size_t hint = 0;
    for (UnitReader<List> reader(ref_, refused_); reader.more();) {
      const PeakRec u = reader.next();
      unit_given_.push_back(false);
      units_.add(u);
      if (u.origin != Origin::multiplet || u.line >= multiplets_.size()) continue;
      const PeakRec& on = multiplets_[u.line].on;
      const std::uint32_t e = entries_.find(on.E, on.origin, hint);
      if (e != kNoIndex && unit_of_[e] == kNoIndex) {
        unit_of_[e] = static_cast<std::uint32_t>(units_.size() - 1);
        unit_given_.back() = true;
      }
    }
  }

  // Whether unit u and entry e may still form a pair.
  [[nodiscard]] bool acceptable(std::uint32_t u, std::uint32_t e) const {
    if (u == kNoIndex || unit_given_[u] || unit_of_[e] != kNoIndex) return false;
    return entries_.origin(e) == Origin::measured ||
           (entries_.origin(e) == Origin::miss && entries_.energy(e) == units_.energy(u));
  }

  // The candidates of the other pairs: at most one of each kind per entry.
  void took_by_claims(const Assignments& assignments) {
    took_.assign(entries_.size(), kNoIndex);
    std::size_t hint = 0;
    std::size_t unit_hint = 0;
    for (const Claim& c : assignments.claims) {
      if (c.kind != Claim::Kind::took) continue;
      const std::uint32_t e = entries_.find(c.entry_E, c.entry_origin, hint);
      if (e == kNoIndex) continue;
      const std::uint32_t u = units_.find(c.ref_E, Origin::reference, unit_hint);
      if (acceptable(u, e)) took_[e] = u;
    }
  }

  void found_by_search() {
    found_.assign(entries_.size(), kNoIndex);
    near_unused_.assign(entries_.size(), false);
    std::size_t unit_hint = 0;
    PeakRec p;
    if (!list_first(meas_, p)) return;
    std::uint32_t e = 0;
    do {
      if (p.origin != Origin::measured) continue;
      PeakRec found;
      if (!find_match(p, ref_, found, resolution_)) continue;
      near_unused_[e] = found.use == 0 && found.origin == Origin::reference;
      const std::uint32_t u = units_.find(found.E, found.origin, unit_hint);
      // The same pair as the pairing pass's comes after it and can add nothing.
      if (acceptable(u, e) && u != took_[e]) found_[e] = u;
    } while (++e, list_next(meas_, p));
  }

  // A candidate that shares its unit and its entry with no other is taken
  // whatever the order; the others are settled closest first. The order
  // matters only among candidates that share a unit or an entry, directly
  // or through others, so they are settled in pieces: the candidates of
  // consecutive entries up to a point where every unit they name has had
  // all its candidates. Sorted together or in such pieces, each candidate
  // meets the same ones before it and has the same fate. A piece is a chain
  // of neighbours pushed along: mostly a few candidates, some 10^5 at most
  // in the long generated lists, where one sort of them all held every
  // contested candidate at once.
  void choose() {
    UnitCounts counts(units_.size());
    for (std::uint32_t e = 0; e < entries_.size(); ++e) {
      for (const std::uint32_t u : {took_[e], found_[e]}) {
        if (u != kNoIndex) counts.add(u);
      }
    }
    std::vector<bool> in_piece(units_.size(), false);
    std::vector<Candidate> piece;
    std::size_t open = 0;  // units of the piece with candidates still to come
    for (std::uint32_t e = 0; e < entries_.size(); ++e) {
      const bool alone = took_[e] == kNoIndex || found_[e] == kNoIndex;
      for (const std::uint32_t u : {took_[e], found_[e]}) {
        if (u == kNoIndex) continue;
        // Alone on both sides: its unit has no other candidate, before or after.
        if (alone && !in_piece[u] && counts.left(u) == 1) {
          counts.take(u);
          unit_of_[e] = u;
          unit_given_[u] = true;
          continue;
        }
        const double d = std::fabs(static_cast<double>(units_.energy(u)) - static_cast<double>(entries_.energy(e)));
        piece.push_back({d, u == took_[e] ? e : e | kFoundBySearch, u});
        if (!in_piece[u]) {
          in_piece[u] = true;
          ++open;
        }
        if (counts.take(u) == 0) --open;
      }
      // Every unit's candidates all come, so the last piece closes here too.
      if (open == 0 && !piece.empty()) settle(piece);
    }
    std::vector<std::uint32_t>().swap(took_);
    std::vector<std::uint32_t>().swap(found_);
    entries_.release();
    unit_count_ = units_.size();
    units_.release();
  }

  // Pairs the candidates of a piece closest first, each unit and entry
  // once, and empties it.
  void settle(std::vector<Candidate>& piece) {
    std::sort(piece.begin(), piece.end(), Closer{});
    for (const Candidate& c : piece) {
      const std::uint32_t e = c.entry & ~kFoundBySearch;
      if (unit_given_[c.unit] || unit_of_[e] != kNoIndex) continue;
      unit_given_[c.unit] = true;
      unit_of_[e] = c.unit;
    }
    piece.clear();
  }

  // The rows in table order: the measured list's, with the misses of the
  // units left alone merged in.
  template <class Visit>
  void write_rows(Visit&& visit) {
    UnitWindow<List> window(ref_, refused_, unit_count_);
    std::size_t next_miss = 0;
    const auto misses_before = [&](const Pair* row, bool row_is_pair) {
      for (; next_miss < unit_count_; ++next_miss) {
        if (unit_given_[next_miss]) continue;
        const PeakRec& u = window.at(next_miss);
        if (row != nullptr && !row_before(u.E, u.E, row->meas.E, row->ref.E) &&
            (row_is_pair || row_before(row->meas.E, row->ref.E, u.E, u.E))) {
          return;
        }
        Pair miss;
        miss.ref = u;
        miss.meas = miss_for(u, factor_);
        window.done(next_miss);
        visit(static_cast<const Pair&>(miss));
      }
    };
    Pair pair;
    PeakRec p;
    if (list_first(meas_, p)) {
      std::uint32_t e = 0;
      do {
        const std::uint32_t u = unit_of_[e];
        if (u == kNoIndex && p.origin != Origin::measured) continue;
        pair.meas = p;
        if (u != kNoIndex) {
          pair.ref = window.at(u);
          window.done(u);
        } else {
          pair.ref = false_hit_placeholder(p);
          if (near_unused_[e]) pair.ref.use = 0;
        }
        misses_before(&pair, u != kNoIndex);
        visit(static_cast<const Pair&>(pair));
      } while (++e, list_next(meas_, p));
    }
    misses_before(nullptr, false);
  }

  List& ref_;
  List& meas_;
  const float factor_;
  const Multiplets& multiplets_;
  const Resolution& resolution_;
  EntryTable entries_;                  // the measured list's entries, measured peaks and miss placeholders
  EntryTable units_;                    // the reference units
  std::vector<PeakRec> refused_;        // reference peaks a refused merge left without an entry
  std::vector<std::uint32_t> unit_of_;  // the unit each entry is paired with
  std::vector<bool> unit_given_;
  std::vector<std::uint32_t> took_;   // the unit the pairing pass gave each entry
  std::vector<std::uint32_t> found_;  // the unit the search found for each entry
  std::vector<bool> near_unused_;     // its search found a reference peak not in use
  std::size_t unit_count_ = 0;
};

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
// row. Of rows at the same measured and reference energy, a pair comes
// before a miss and a miss before a false hit. The lists must be as
// reconcile left them, with its assignments (consumed here) and multiplets.
//
// The lists' records are not copied: each stage keeps energies, origins and
// 32-bit indexes, and frees them before the next; the rows are not collected
// but formed in table order from the measured list.
template <PeakListType List, class Visit>
void pair_by_assignment(List& ref, List& meas, float factor, const Multiplets& multiplets, Assignments assignments,
                        Visit&& visit, const Resolution& resolution = Resolution{}) {
  detail::AssignmentPairing<List>(ref, meas, factor, multiplets, resolution).run(std::move(assignments), visit);
}

}  // namespace pktally
