// SPDX-License-Identifier: MIT
#include "peaks/peaklist.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "peaks/float_steps.h"

namespace pktally {

namespace {

bool is_wide(const PeakRec& p) { return !(std::fabs(p.dE) <= kWideUncertainty); }

// The first element of an ordered set for which before is false (before
// holds for a leading run of its elements), looked for a few steps either
// way from hint, an element of the set or its end: the searches of a pass
// ascend, so the answer is usually at or next to the last one. Failing that,
// the set's own lookup.
template <class Set, class Before, class Lookup>
typename Set::iterator from_hint(Set& set, typename Set::iterator hint, Before before, Lookup lookup) {
  auto it = hint;
  for (int step = 0; step < 8; ++step) {
    if (it != set.end() && before(*it)) {
      ++it;
    } else if (it == set.begin() || before(*std::prev(it))) {
      return it;
    } else {
      --it;
    }
  }
  return lookup();
}

// Below this distance (keV) the walk never stops early: half a
// single-precision step of the distance is at most 2^-7 keV there, less than
// the 0.01 keV that neighbours lie apart at least.
constexpr double kFirstEarlyStop = 0x1p18;
constexpr int kFirstEarlyStopOctave = 18;

// Windows a search may pass without a stop in one distance octave before
// that octave's pairs are indexed, and the most octaves a list indexes.
constexpr int kOctaveBudget = 48;
constexpr std::size_t kMaxOctaves = 64;

// Relative margin on the edges of a rounding window: covers the rounding of
// a distance to double precision, which is far finer.
constexpr double kWindowMargin = 0x1p-20;

// Gap classes a list keeps pairs of neighbours in: neighbours lie more than
// 0.01 keV apart, so no gap is of a lower class than this; and the relative
// margin on a class's bound, which covers the window margin on both edges.
constexpr int kMinGapClass = -7;
constexpr int kMaxGapClass = 130;
constexpr double kGapMargin = 0x1p-18;

// Where a gap class's pairs are kept.
std::size_t class_slot(int c) {
  const int slot = c - kMinGapClass;
  return static_cast<std::size_t>(slot);
}

// 2^e, for the exponents of distances and their grid steps (well inside the
// normal range of a double).
double pow2(int e) { return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52U); }

// The sets of lower neighbours' energies, each energy held once: the first
// at or after pos, looked for from the start or from a hint.
auto energy_below(double pos) {
  return [pos](float e) { return static_cast<double>(e) < pos; };
}

SortedBlocks<float>::Position first_from(const SortedBlocks<float>& set, double pos) {
  return set.partition_point(energy_below(pos));
}

SortedBlocks<float>::Position first_from(const SortedBlocks<float>& set, double pos,
                                         SortedBlocks<float>::Position hint) {
  return set.partition_point(hint, energy_below(pos));
}

void set_add(SortedBlocks<float>& set, float e) {
  const auto at = first_from(set, e);
  if (at == set.end() || *at != e) set.insert(at, e);
}

void set_remove(SortedBlocks<float>& set, float e) {
  const auto at = first_from(set, e);
  if (at != set.end() && *at == e) set.erase(at);
}

}  // namespace

std::size_t PeakList::tier_of(float dE) {
  const float spread = std::fabs(dE);
  constexpr std::size_t non_finite = std::size_t{4} * 129;
  if (!std::isfinite(spread)) return non_finite;
  // Exponent and the two leading fraction bits: four tiers to an octave,
  // from (0.5, 0.625] keV up. Wide uncertainties are normal numbers.
  const auto bits = std::bit_cast<std::uint32_t>(spread);
  return static_cast<std::size_t>((bits >> 21U) - (126U << 2U));
}

void PeakList::add_wide(const PeakRec& elem) {
  Tier& tier = wide_[tier_of(elem.dE)];
  tier.items.insert(elem);
  const float spread = std::fabs(elem.dE);
  if (!(spread <= tier.dE_bound)) {
    tier.dE_bound = std::isnan(spread) ? std::numeric_limits<float>::infinity() : spread;
  }
}

void PeakList::remove_wide(const PeakRec& elem) {
  const auto tier = wide_.find(tier_of(elem.dE));
  if (tier == wide_.end()) return;
  Tier& t = tier->second;
  if (t.hinted && t.hint != t.items.end() && cmp_energy(*t.hint, elem) == 0) {
    t.hint = t.items.erase(t.hint);
  } else {
    t.items.erase(elem);
  }
  if (t.items.empty()) wide_.erase(tier);
}

PeakList::Tree::iterator PeakList::wide_above(Tier& tier, double top) {
  const auto lookup = [&] { return tier.items.upper_bound(Floor{top}); };
  tier.hint = tier.hinted ? from_hint(
                                tier.items, tier.hint, [top](const PeakRec& p) { return !(top < p.E); }, lookup)
                          : lookup();
  tier.hinted = true;
  return tier.hint;
}

// Where the walk can stop early. Let d be a distance between 2^k and 2^(k+1)
// keV and u = 2^(k-23) the single-precision step there. The walk stops at a
// peak b after its lower neighbour a only when the stored best distance, a's
// distance rounded to single precision, is not above b's distance: a's
// distance must round down, by at least the gap b - a, onto a grid point q
// (a multiple of u). So a and b lie together in q's rounding-down window,
// the distances from q to q + u/2. When the searched energy r is itself a
// multiple of u (every r of magnitude 2^k or more is), these windows are
// the same for every such r: the energies from m·u - u/2 to m·u. In general
// they are the energies from m·u + f - u/2 to m·u + f, f being r modulo u,
// the same for every r with that offset. Which pairs of neighbours lie in one
// window is then a property of the list and the offset alone. An index may
// also serve a range of offsets (Phase): it then holds every pair that lies
// in one window for some offset of the range.
bool PeakList::in_one_window(float a, float b, int k, Phase phase) {
  const double lo = a;
  const double hi = b;
  if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
  const double u = pow2(k - 23);
  const double margin = u * kWindowMargin;
  // The window tops that hold both: from hi - margin to lo + u/2 + margin.
  const double first = hi - margin;
  const double last = lo + u / 2.0 + margin;
  if (!(first <= last)) return false;
  const double m = std::floor((first - phase.lo) / u);
  for (int j = -1; j <= 1; ++j) {
    const double shift = (m + j) * u;
    if (phase.lo + shift <= last && phase.hi + shift >= first) return true;
  }
  return false;
}

std::uint8_t* PeakList::aligned_slot(int k, Phase phase) {
  const bool aligned = phase.lo == 0.0 && phase.hi == 0.0;
  if (!aligned || k < kFirstEarlyStopOctave || k - kFirstEarlyStopOctave >= std::ssize(aligned_octave_)) return nullptr;
  return &aligned_octave_[static_cast<std::size_t>(k - kFirstEarlyStopOctave)];
}

PeakList::Octave* PeakList::octave(int k, Phase phase) {
  if (const std::uint8_t* slot = aligned_slot(k, phase); slot != nullptr) {
    return *slot == kNoOctave ? nullptr : &octaves_[*slot];
  }
  for (Octave& o : octaves_) {
    if (o.k == k && o.phase.lo == phase.lo && o.phase.hi == phase.hi) return &o;
  }
  return nullptr;
}

// Indexes octave k for one offset. For searched energies that are multiples
// of the grid step (offset 0, every record far above the list) it indexes
// with it every octave from the first where the walk can stop early up to
// the list's own span that is not indexed yet, in one pass over the list:
// searches that need one octave need the others next (records spread over
// the same range as the list). Other offsets occur only for records nearer
// zero than the list's far end, and are indexed one octave at a time.
void PeakList::build_octaves(int k, Phase phase) {
  const bool aligned = phase.lo == 0.0 && phase.hi == 0.0;
  if (items_.empty()) return;
  const double span = static_cast<double>(items_.last()->E) - static_cast<double>(items_.begin()->E);
  const int top = aligned && std::isfinite(span) && span >= kFirstEarlyStop ? std::max(k, std::ilogb(span)) : k;
  const std::size_t first = octaves_.size();
  if (octave(k, phase) == nullptr) add_octave(k, phase);
  for (int j = kFirstEarlyStopOctave; aligned && j <= top && octaves_.size() < kMaxOctaves; ++j) {
    if (octave(j, phase) == nullptr) add_octave(j, phase);
  }
  const double widest = widest_window(first);
  for (auto it = items_.begin(), next = std::next(it); next != items_.end(); it = next, ++next) {
    if (!(static_cast<double>(next->E) - static_cast<double>(it->E) <= widest)) continue;
    for (std::size_t i = first; i < octaves_.size(); ++i) {
      Octave& o = octaves_[i];
      if (in_one_window(it->E, next->E, o.k, o.phase)) o.lower.push_back(it->E);
    }
  }
  for (Octave& o : octaves_) o.forget();
}

void PeakList::add_octave(int k, Phase phase) {
  if (std::uint8_t* slot = aligned_slot(k, phase); slot != nullptr) *slot = static_cast<std::uint8_t>(octaves_.size());
  // No pair of neighbours farther apart than a window (half a grid step and
  // a margin at each end) lies in one, so such pairs are passed over at once.
  const double u = pow2(k - 23);
  octaves_.push_back(Octave{k, phase, {}});
  octaves_.back().widest = (u / 2.0 + 2.0 * u * kWindowMargin) * (1.0 + kWindowMargin);
}

// The widest gap of a pair that may lie in one window of the octaves from
// index first on.
double PeakList::widest_window(std::size_t first) const {
  double widest = -1.0;
  for (std::size_t i = first; i < octaves_.size(); ++i) widest = std::fmax(widest, octaves_[i].widest);
  return widest;
}

double PeakList::lower_pair(Octave& o, double pos) {
  if (o.knows(pos)) return o.known_to;
  o.hint = first_from(o.lower, pos, o.hint);
  o.known_from = pos;
  o.known_to = o.hint == o.lower.end() ? std::numeric_limits<double>::infinity() : static_cast<double>(*o.hint);
  return o.known_to;
}

// A pair added or taken out between the last position looked up and its
// answer changes the answer there.
void PeakList::pair_add(Octave& o, float e) {
  if (o.knows(e)) o.forget();
  set_add(o.lower, e);
}

void PeakList::pair_erase(Octave& o, float e) {
  if (o.knows(e)) o.forget();
  set_remove(o.lower, e);
}

// A distance rounds by at most half a grid step, so a walk can stop between
// neighbours in octave k only when their gap is at most 2^(k-24) keV (plus the
// margins of the windows and of the distances' double rounding).
int PeakList::gap_class(float a, float b) {
  const double gap = static_cast<double>(b) - static_cast<double>(a);
  if (!std::isfinite(gap)) return kMaxGapClass + 1;  // such a pair never ends a walk
  const int e = exponent_of(gap);
  const int c = gap <= pow2(e) * (1.0 + kGapMargin) ? e : e + 1;
  return std::clamp(c, kMinGapClass, kMaxGapClass);
}

void PeakList::close_pairs_add(Pos lower) {
  const auto upper = std::next(lower);
  if (upper == items_.end()) return;
  const int c = gap_class(lower->E, upper->E);
  if (c <= kMaxGapClass) set_add(close_pairs_[class_slot(c)], lower->E);
}

void PeakList::close_pairs_remove(Pos lower) {
  const auto upper = std::next(lower);
  if (upper == items_.end()) return;
  const int c = gap_class(lower->E, upper->E);
  if (c <= kMaxGapClass) set_remove(close_pairs_[class_slot(c)], lower->E);
}

void PeakList::build_close_pairs() {
  close_pairs_.clear();
  close_pairs_.resize(class_slot(kMaxGapClass) + 1);
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    const auto next = std::next(it);
    if (next == items_.end()) break;
    const int c = gap_class(it->E, next->E);
    if (c <= kMaxGapClass) close_pairs_[class_slot(c)].push_back(it->E);
  }
}

// The lowest pair at or after pos whose gap may end a walk in octave k, or
// the end.
// REQUIRES: the pairs are kept by gap class.
PeakList::Pos PeakList::first_close_pair(double pos, int k) const {
  bool found = false;
  float best = 0.0F;
  const int last = std::min(k - 24, kMaxGapClass);
  for (int c = kMinGapClass; c <= last; ++c) {
    const PairSet& set = close_pairs_[class_slot(c)];
    const auto pair = first_from(set, pos);
    if (pair != set.end() && (!found || *pair < best)) {
      best = *pair;
      found = true;
    }
  }
  return found ? element_at(best) : items_.end();
}

// The index holds exactly the pairs that in_one_window accepts, so whether a
// pair is in it is worked out instead of looked up.
void PeakList::octaves_after_insert(Pos it) {
  const bool has_prev = it != items_.begin();
  const auto prev = has_prev ? std::prev(it) : it;
  const auto next = std::next(it);
  const bool has_next = next != items_.end();
  const double below = has_prev ? gap(prev, it) : kNoGap;
  const double above = has_next ? gap(it, next) : kNoGap;
  const double across = has_prev && has_next ? gap(prev, next) : kNoGap;
  for (Octave& o : octaves_) {
    if (has_prev) {
      const bool was = across <= o.widest && in_one_window(prev->E, next->E, o.k, o.phase);
      const bool is = below <= o.widest && in_one_window(prev->E, it->E, o.k, o.phase);
      if (was && !is) pair_erase(o, prev->E);
      if (is && !was) pair_add(o, prev->E);
    }
    if (above <= o.widest && in_one_window(it->E, next->E, o.k, o.phase)) pair_add(o, it->E);
  }
  if (!close_pairs_.empty()) {
    if (has_prev) {
      // prev's pair was (prev, next) before the insertion.
      if (has_next) {
        const int c = gap_class(prev->E, next->E);
        if (c <= kMaxGapClass) set_remove(close_pairs_[class_slot(c)], prev->E);
      }
      close_pairs_add(prev);
    }
    close_pairs_add(it);
  }
}

void PeakList::octaves_before_erase(Pos it) {
  const bool has_prev = it != items_.begin();
  const auto prev = has_prev ? std::prev(it) : it;
  const auto next = std::next(it);
  const bool has_next = next != items_.end();
  const double below = has_prev ? gap(prev, it) : kNoGap;
  const double above = has_next ? gap(it, next) : kNoGap;
  const double across = has_prev && has_next ? gap(prev, next) : kNoGap;
  for (Octave& o : octaves_) {
    if (above <= o.widest && in_one_window(it->E, next->E, o.k, o.phase)) pair_erase(o, it->E);
    if (has_prev) {
      const bool was = below <= o.widest && in_one_window(prev->E, it->E, o.k, o.phase);
      const bool is = across <= o.widest && in_one_window(prev->E, next->E, o.k, o.phase);
      if (was && !is) pair_erase(o, prev->E);
      if (is && !was) pair_add(o, prev->E);
    }
  }
  if (!close_pairs_.empty()) {
    close_pairs_remove(it);
    if (has_prev) {
      close_pairs_remove(prev);
      if (has_next) {
        const int c = gap_class(prev->E, next->E);
        if (c <= kMaxGapClass) set_add(close_pairs_[class_slot(c)], prev->E);
      }
    }
  }
}

void list_clear(PeakList& list) {
  list.items_.clear();
  list.cursor_ = list.items_.end();
  list.dE_bound_ = 0.0F;
  list.wide_.clear();
  list.octaves_.clear();
  list.aligned_octave_.fill(PeakList::kNoOctave);
  list.close_pairs_.clear();
  list.drop_widths();
}

// The new cursor is found in a copy and stored once: stored in parts and
// compared at once in the list, a position would be read back whole before
// the stores complete. Whether the peak there is equal to the key is the same
// test on every path.
bool list_locate(PeakList& list, const PeakRec& key) {
  const auto at = list.locate(key);
  list.cursor_ = at;
  return at != list.items_.end() && cmp_energy(*at, key) == 0;
}

PeakList::Pos PeakList::locate(const PeakRec& key) {
  const auto& items = items_;
  const auto cur = cursor_;
  // The elements ascend and compare with the key as -1..., 0 (at most two),
  // +1...; a walk from any point at or before the key therefore ends on the
  // global first element not sorting before it, unless it starts on an equal
  // element, where it stays. The neighbours of the cursor and the head are
  // tried first, so that runs of ascending or descending keys cost constant
  // time per operation.
  if (cur != items.end()) {
    const int c = cmp_energy(*cur, key);
    if (c == 0) return cur;
    if (c < 0) {
      // The last element is checked first: stepping on from it would climb
      // the whole height of the tree.
      auto nxt = std::next(cur);
      if (nxt == items.end() || cmp_energy(*nxt, key) >= 0) {
        return nxt;
      }
    }
  }
  if (items.empty() || cmp_energy(*items.begin(), key) >= 0) {
    return items.begin();
  }
  // The head sorts before the key. The answer often lies next to the
  // cursor: the end when the last element sorts before the key (a list
  // filled in ascending order), or the element in front of the cursor when
  // that one does not and the one in front of it does (a peak taken out
  // just after a search passed it).
  if (cur == items.end()) {
    if (cmp_energy(*items.last(), key) < 0) return cur;
  } else if (cur != items.begin()) {
    const auto prev = std::prev(cur);
    if (prev != items.begin() && cmp_energy(*prev, key) >= 0 && cmp_energy(*std::prev(prev), key) < 0) {
      return prev;
    }
  }
  return not_before(key);
}

bool list_get(const PeakList& list, PeakRec& out) {
  if (list.cursor_ == list.items_.end()) return false;
  out = *list.cursor_;
  return true;
}

bool list_advance(PeakList& list) {
  const auto end = list.items_.end();
  auto cursor = list.cursor_;
  if (cursor == end) return false;
  // Stepped in a copy: compared in the list, the position just stored in
  // two halves would be read back whole before the stores complete.
  ++cursor;
  list.cursor_ = cursor;
  return cursor != end;
}

bool list_next(PeakList& list, PeakRec& out) {
  if (!list_advance(list)) return false;
  out = *list.cursor_;  // not the end: list_advance said so
  return true;
}

bool list_rewind(PeakList& list) {
  list.cursor_ = list.items_.begin();
  return !list.items_.empty();
}

bool list_first(PeakList& list, PeakRec& out) { return list_rewind(list) && list_get(list, out); }

bool list_insert(PeakList& list, const PeakRec& elem) {
  if (list_locate(list, elem)) return false;
  // The cursor is on the first element after the new one (or the end), which
  // is exactly the place the new element goes in front of.
  auto it = list.items_.insert(list.cursor_, elem);
  list.cursor_ = it == list.items_.begin() ? std::next(it) : it;
  if (!list.octaves_.empty() || !list.close_pairs_.empty()) list.octaves_after_insert(it);
  list.note_inserted(elem);
  return true;
}

void list_delete_current(PeakList& list) {
  if (is_wide(*list.cursor_)) list.remove_wide(*list.cursor_);
  if (!list.octaves_.empty() || !list.close_pairs_.empty()) list.octaves_before_erase(list.cursor_);
  list.cursor_ = list.items_.erase(list.cursor_);
}

bool list_remove(PeakList& list, const PeakRec& key) {
  if (!list_locate(list, key)) return false;
  list_delete_current(list);
  return true;
}

PeakList::Pos PeakList::not_before(const PeakRec& key) {
  const double k = key.E;
  locate_hint_ =
      items_.partition_point(locate_hint_, [k](float e) { return k - static_cast<double>(e) > kSameEnergy; });
  return locate_hint_;
}

PeakList::Pos PeakList::at_or_above(double e) const {
  return items_.partition_point([e](float x) { return static_cast<double>(x) < e; });
}

PeakList::Pos PeakList::above(double e) const {
  return items_.partition_point([e](float x) { return !(e < static_cast<double>(x)); });
}

PeakList::Pos PeakList::above(double e, Pos hint) const {
  return items_.partition_point(hint, [e](float x) { return !(e < static_cast<double>(x)); });
}

void PeakList::note_inserted(const PeakRec& elem) {
  if (is_wide(elem)) {
    add_wide(elem);
  } else {
    dE_bound_ = std::fmax(dE_bound_, std::fabs(elem.dE));
  }
}

void PeakList::rebuild_indexes() {
  for (Octave& o : octaves_) {
    o.lower.clear();
    o.forget();
  }
  if (!octaves_.empty() && !items_.empty()) {
    const double widest = widest_window(0);
    for (auto it = items_.begin(), next = std::next(it); next != items_.end(); it = next, ++next) {
      if (!(static_cast<double>(next->E) - static_cast<double>(it->E) <= widest)) continue;
      for (Octave& o : octaves_) {
        if (in_one_window(it->E, next->E, o.k, o.phase)) o.lower.push_back(it->E);
      }
    }
  }
  if (!close_pairs_.empty()) build_close_pairs();
}

namespace {

// A bulk operation pays a pass over the destination; below this share of
// its size the single operations cost less.
bool worth_a_pass(const PeakList& destination, const PeakList& source) {
  return source.count() >= 3 && std::int64_t{source.count()} * 32 >= std::int64_t{destination.count()};
}

}  // namespace

// The bulk operations do the first and the last single operation as they
// are, and everything in between as one merge. In between, where the cursor
// was left never matters: an operation on an element starts from where the
// one on the element before left the cursor, which is never on an upper one
// of two elements equal to the next key (the source's elements lie more than
// 0.01 keV apart), so each of them acts on the first element of the
// destination that does not sort before its key, as a search from the head
// does. The last one then runs from the head.

void list_insert_all(PeakList& destination, PeakList& source) {
  PeakRec buffer;
  if (!list_rewind(source)) return;
  if (!worth_a_pass(destination, source)) {
    do {
      list_get(source, buffer);
      list_insert(destination, buffer);
    } while (list_advance(source));
    return;
  }
  list_insert(destination, *source.items_.begin());
  const PeakRec last = *source.items_.last();
  {
    PeakBlocks merged;
    PeakBlocks::Draining old(destination.items_);
    for (auto s = std::next(source.items_.begin()); s != source.items_.last(); ++s) {
      while (!old.done() && cmp_energy(old.peek(), *s) < 0) {
        merged.push_back(old.peek());
        old.pop();
      }
      if (!old.done() && cmp_energy(old.peek(), *s) == 0) continue;  // refused
      merged.push_back(*s);
      destination.note_inserted(*s);
    }
    for (; !old.done(); old.pop()) merged.push_back(old.peek());
    destination.items_ = std::move(merged);
  }
  destination.rebuild_indexes();
  destination.cursor_ = destination.items_.begin();
  list_insert(destination, last);
  source.cursor_ = source.items_.end();
}

void list_move_all(PeakList& destination, PeakList& source) {
  PeakRec buffer;
  if (!list_rewind(source)) return;
  if (!worth_a_pass(destination, source)) {
    while (list_get(source, buffer)) {
      list_insert(destination, buffer);
      list_delete_current(source);
    }
    return;
  }
  list_insert(destination, *source.items_.begin());
  const PeakRec last = *source.items_.last();
  {
    PeakBlocks merged;
    PeakBlocks::Draining old(destination.items_);
    PeakBlocks::Draining from(source.items_);
    for (from.pop(); from.peek().E != last.E; from.pop()) {
      const PeakRec& s = from.peek();
      while (!old.done() && cmp_energy(old.peek(), s) < 0) {
        merged.push_back(old.peek());
        old.pop();
      }
      if (!old.done() && cmp_energy(old.peek(), s) == 0) continue;  // refused
      merged.push_back(s);
      destination.note_inserted(s);
    }
    for (; !old.done(); old.pop()) merged.push_back(old.peek());
    destination.items_ = std::move(merged);
  }
  list_clear(source);
  destination.rebuild_indexes();
  destination.cursor_ = destination.items_.begin();
  list_insert(destination, last);
}

void list_remove_all(PeakList& destination, PeakList& source) {
  PeakRec buffer;
  if (!list_rewind(source)) return;
  if (!worth_a_pass(destination, source)) {
    do {
      list_get(source, buffer);
      list_remove(destination, buffer);
    } while (list_advance(source));
    return;
  }
  list_remove(destination, *source.items_.begin());
  const PeakRec last = *source.items_.last();
  {
    PeakBlocks kept;
    PeakBlocks::Draining old(destination.items_);
    for (auto s = std::next(source.items_.begin()); s != source.items_.last(); ++s) {
      while (!old.done() && cmp_energy(old.peek(), *s) < 0) {
        kept.push_back(old.peek());
        old.pop();
      }
      if (!old.done() && cmp_energy(old.peek(), *s) == 0) {
        if (is_wide(old.peek())) destination.remove_wide(old.peek());
        old.pop();
      }
    }
    for (; !old.done(); old.pop()) kept.push_back(old.peek());
    destination.items_ = std::move(kept);
  }
  destination.rebuild_indexes();
  destination.cursor_ = destination.items_.begin();
  list_remove(destination, last);
  source.cursor_ = source.items_.end();
}

namespace {

// The exponent of the lowest bit set in a float: it is a multiple of 2^g
// exactly for g up to this.
int grain_exponent(float x) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFU;
  if (bits == 0) return std::numeric_limits<int>::max();
  const std::uint32_t field = bits >> 23U;
  const std::uint32_t fraction = bits & 0x7FFFFFU;
  if (field == 0) return -149 + std::countr_zero(fraction);
  return static_cast<int>(field) - 150 + std::countr_zero(fraction | 0x800000U);
}

}  // namespace

// The offsets of the searched energy r modulo the grid step u that one index
// serves. Records far above the list are multiples of u (offset 0); a record
// nearer zero than the list's far end has one of the offsets 0, u/4, u/2 or
// 3u/4 when it lies within a factor of four of that distance, which is the
// only place where the list can hold neighbours closer together than half a
// step; such offsets are served one by one. Any other record lies so far
// from those neighbours that the pairs it meets have their rounding windows
// at multiples of u/2, and it is served by the index of its quarter of the
// step (less a guard band of a few window margins on both sides), which
// such pairs do not reach.
PeakList::Phase PeakList::phase_of(double r, double u) {
  double f = std::fmod(r, u);
  if (f < 0.0) f += u;
  if (f >= u) f = 0.0;
  const double quarter = u / 4.0;
  const double guard = 4.0 * u * kWindowMargin;
  const double cell = std::floor(f / quarter);
  const double lo = cell * quarter + guard;
  const double hi = (cell + 1.0) * quarter - guard;
  if (f <= lo || f >= hi) return Phase{f, f};
  return Phase{lo, hi};
}

// The lower neighbour of the first pair at or after pos that may end the
// walk in octave k (the end when there is none in the octave), from the
// octave's index for the phase or else from the pairs by gap.
PeakList::Pos PeakList::first_candidate(int k, Phase phase, double r, double pos, Lookup& found) {
  // The position is returned, not stored through a reference: the caller
  // compares it at once, and a position stored in parts and read back whole
  // waits for the stores.
  const auto in_octave = [&](Pos a) { return r - static_cast<double>(a->E) >= pow2(k); };
  if (Octave* o = octave(k, phase); o != nullptr) {
    found = Lookup::by_index;
    // The index holds the lower peak's energy: whether it lies in the octave
    // is known before the peak is looked up.
    const double e = lower_pair(*o, pos);
    if (!(r - e >= pow2(k))) return items_.end();
    o->peak_hint = items_.partition_point(o->peak_hint, [e](float x) { return static_cast<double>(x) < e; });
    return o->peak_hint;
  }
  if (close_pairs_.empty()) {
    found = Lookup::none;
    return items_.end();
  }
  found = Lookup::by_gap;
  const auto a = first_close_pair(pos, k);
  return a != items_.end() && in_octave(a) ? a : items_.end();
}

// The walk below the searched energy r, from `from` (at or below r, reached):
// the peak at or below r where it stops, or the end when it passes every
// peak up to r. Peaks are only visited where the walk could stop:
//  - below kFirstEarlyStop from r it never does;
//  - in an octave whose pairs of neighbours in one window are indexed for
//    r's offset (see in_one_window), the first such pair is looked up, and
//    an octave without one is passed as a whole;
//  - once the list keeps its pairs by gap class, an octave is crossed pair
//    by pair among those close enough together to stop it at all, and
//    passed as a whole when there is none;
//  - elsewhere, a peak whose distance rounds up (it lies in the upper half
//    of a grid step) cannot end the walk at its successor, nor can any peak
//    after it that rounds up onto the same grid point, so the search jumps
//    to the first peak that may round down; where a peak rounds down, its
//    successor is tested as the walk does.
// A search that passes many windows or pairs in one octave has that octave
// indexed for its offset, or, when that is not possible, the pairs kept by
// gap class.
PeakList::Pos PeakList::walk_below(Pos from, float energy) {
  const double r = energy;
  const int grain = grain_exponent(energy);
  const auto end = items_.end();
  const auto below = [r](Pos it) { return static_cast<double>(it->E) <= r; };
  const auto stops = [r](Pos a, Pos b) {
    return !(r - static_cast<double>(b->E) < static_cast<double>(narrow(r - static_cast<double>(a->E))));
  };
  // Every pair of neighbours below `pos` has been ruled out; x, when known,
  // is the first peak at or above pos.
  auto x = from;
  bool known = true;
  double pos = from->E;
  int k = 0;
  int ruled_out = std::numeric_limits<int>::max();  // octaves from this one up hold no stop after pos
  int passed = 0;                                   // windows or pairs passed in this octave without an index
  int counted = std::numeric_limits<int>::min();    // the octave `passed` counts for
  const auto pass_octave = [&] {
    pos = max_num(pos, r - pow2(k));
    known = false;
    ruled_out = k;
    --k;
  };
  // Whether the walk stops at the pair that starts at a (a's distance in
  // octave k); otherwise x is the pair's upper peak.
  enum class Step { stop, on, out };
  const auto try_pair = [&](Pos a, Pos& stop) {
    const auto b = std::next(a);
    if (b == end || !below(b)) return Step::out;
    if (stops(a, b)) {
      stop = b;
      return Step::stop;
    }
    x = b;
    known = true;
    pos = x->E;
    return Step::on;
  };
  for (;;) {
    if (known) {
      const double dx = r - static_cast<double>(x->E);
      if (!(dx >= kFirstEarlyStop)) return end;
      k = exponent_of(dx);
      if (k >= ruled_out) {
        // x's pair with its successor lies in an octave already passed.
        x = std::next(x);
        if (x == end || !below(x)) return end;
        pos = x->E;
        continue;
      }
    } else if (pow2(k + 1) <= kFirstEarlyStop) {
      return end;
    }
    if (k != counted) {
      counted = k;
      passed = 0;
    }
    const double u = pow2(k - 23);
    const Phase phase = k - 23 <= grain ? Phase{0.0, 0.0} : phase_of(r, u);
    const bool aligned = phase.lo == 0.0 && phase.hi == 0.0;
    Lookup found = Lookup::none;
    const auto a = first_candidate(k, phase, r, pos, found);
    if (found != Lookup::none) {
      if (a == end) {
        pass_octave();  // no stop in this octave: on with the next one down
        continue;
      }
      auto stop = end;
      const Step step = try_pair(a, stop);
      if (step == Step::out) return end;
      if (step == Step::stop) return stop;
      if (found == Lookup::by_gap && ++passed > kOctaveBudget && octaves_.size() < kMaxOctaves) {
        build_octaves(k, phase);
      }
      continue;
    }
    if (!known) {
      x = at_or_above(pos);
      if (x == end || !below(x)) return end;
      known = true;
      continue;
    }
    bool stopped = false;
    x = cross_window(x, r, u, stopped);
    if (stopped || x == end) return x;
    pos = x->E;
    if (++passed > kOctaveBudget) {
      if (aligned && octaves_.size() < kMaxOctaves) {
        build_octaves(k, phase);
      } else {
        build_close_pairs();
      }
    }
  }
}

// One window of the walk below r, from x (at or below r, reached, its
// distance in the octave of grid step u): a peak whose distance rounds up
// cannot end the walk at its successor, nor can any later peak that rounds
// up onto the same grid point, so the walk goes on to the first peak that
// may round down; where x rounds down, its successor is tested. Returns the
// next peak to look at, or with `stopped` the peak where the walk stops; the
// end when the walk passes every peak up to r.
PeakList::Pos PeakList::cross_window(Pos x, double r, double u, bool& stopped) {
  const auto end = items_.end();
  const double dx = r - static_cast<double>(x->E);
  const double q = std::floor(dx / u) * u;  // the grid point at or below dx
  const double top = q + u / 2.0 + u * kWindowMargin;
  Pos y;
  if (dx > top) {
    y = items_.partition_point([r, top](float e) { return r - static_cast<double>(e) > top; });
  } else {
    y = std::next(x);
  }
  if (y == end || !(static_cast<double>(y->E) <= r)) return end;
  if (!(dx > top) && !(r - static_cast<double>(y->E) < static_cast<double>(narrow(dx)))) stopped = true;
  return y;
}

bool list_seek_walk_stop(PeakList& list, float energy, PeakRec& last) {
  auto& items = list.items_;
  const double r = energy;
  auto it = items.begin();
  list.cursor_ = it;
  if (it == items.end()) return false;
  const auto distance = [r](PeakList::Pos p) { return std::fabs(static_cast<double>(p->E) - r); };
  float best = std::numeric_limits<float>::infinity();
  if (!(distance(it) < static_cast<double>(best))) return false;
  auto reached = it;
  if (static_cast<double>(it->E) <= r) {
    if (const auto stop = list.walk_below(it, energy); stop != items.end()) {
      list.cursor_ = stop;
      last = *std::prev(stop);
      return true;
    }
    list.near_hint_ = list.above(r, list.near_hint_);
    reached = std::prev(list.near_hint_);
    best = narrow(distance(reached));
    it = std::next(reached);
  }
  // Above r the distances grow. A peak whose distance rounds up lets the walk
  // on to every later peak still below that rounded value, each rounding to
  // it again; the first peak at or beyond it ends the walk.
  while (it != items.end()) {
    const double d = distance(it);
    if (!(d < static_cast<double>(best))) break;
    best = narrow(d);
    reached = it;
    if (static_cast<double>(best) > d) {
      const double t = best;
      const auto beyond = items.partition_point([r, t](float e) { return static_cast<double>(e) - r < t; });
      if (beyond != std::next(it)) reached = std::prev(beyond);
      it = beyond;
      break;
    }
    ++it;
  }
  list.cursor_ = it;
  last = *reached;
  return true;
}

bool list_last_match(const PeakList& list, double lo, double hi, const PeakRec& rec, MatchTest test, PeakRec& out) {
  if (!(lo <= hi)) return false;           // an empty range needs no lookup
  auto it = list.above(hi, list.cursor_);  // the cursor follows the last peak the walk reached
  while (it != list.items_.begin()) {
    --it;
    if (!(static_cast<double>(it->E) >= lo)) break;
    if (test(rec, *it)) {
      out = *it;
      return true;
    }
  }
  return false;
}

bool list_last_wide(PeakList& list, double lo, double hi, const PeakRec& rec, MatchTest test, PeakRec& out) {
  bool found = false;
  const double r = rec.E;
  for (auto& [index, tier] : list.wide_) {
    // No element of the tier can match beyond twice the combined uncertainty
    // with the tier's widest peak; the margin covers the single-precision
    // distance that the test compares with.
    const double dE1 = rec.dE;
    const double dE2 = tier.dE_bound;
    const double reach = 2.0 * std::sqrt(dE1 * dE1 + dE2 * dE2) * (1.0 + 0x1p-20);
    const double from = found ? max_num(lo, static_cast<double>(out.E)) : lo;
    const double bottom = max_num(from, r - reach);
    const double top = min_num(hi, r + reach);
    if (!(bottom <= top)) continue;
    auto it = PeakList::wide_above(tier, top);
    while (it != tier.items.begin()) {
      --it;
      if (!(static_cast<double>(it->E) >= bottom)) break;
      if (found && !(it->E > out.E)) break;
      if (test(rec, *it)) {
        out = *it;
        found = true;
        break;
      }
    }
  }
  return found;
}

float list_dE_bound(const PeakList& list) { return list.dE_bound_; }

}  // namespace pktally
