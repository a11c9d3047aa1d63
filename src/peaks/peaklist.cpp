// SPDX-License-Identifier: MIT
#include "peaks/peaklist.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

namespace pktally {

// Keys that find peaks by their distance from a searched energy r, as the
// walk of the closest-match search forms it (in double precision). Below r
// the distance falls as the energy rises, above r it grows, so each key
// splits the ascending peaks into a run before it and a run after it.
struct PeakList::DistanceAtMost {  // the first peak at most t below r (or above r)
  double r;
  double t;
};
struct PeakList::DistanceAtLeast {  // the first peak at least t above r
  double r;
  double t;
};

bool PeakList::ByEnergy::operator()(const PeakRec& a, const DistanceAtMost& k) const {
  return k.r - static_cast<double>(a.E) > k.t;
}
bool PeakList::ByEnergy::operator()(const DistanceAtMost& k, const PeakRec& a) const {
  return k.r - static_cast<double>(a.E) < k.t;
}
bool PeakList::ByEnergy::operator()(const PeakRec& a, const DistanceAtLeast& k) const {
  return static_cast<double>(a.E) - k.r < k.t;
}
bool PeakList::ByEnergy::operator()(const DistanceAtLeast& k, const PeakRec& a) const {
  return static_cast<double>(a.E) - k.r > k.t;
}

namespace {

bool is_wide(const PeakRec& p) { return !(std::fabs(p.dE) <= kWideUncertainty); }

// Below this distance (keV) the walk never stops early: half a
// single-precision step of the distance is at most 2^-7 keV there, less than
// the 0.01 keV that neighbours lie apart at least.
constexpr double kFirstEarlyStop = 0x1p18;
constexpr int kFirstEarlyStopOctave = 18;

// Windows a search may pass without a stop in one distance octave before
// that octave's pairs are indexed, and the most octaves a list indexes.
constexpr int kOctaveBudget = 48;
constexpr std::size_t kMaxOctaves = 24;

// Relative margin on the edges of a rounding window: covers the rounding of
// a distance to double precision, which is far finer.
constexpr double kWindowMargin = 0x1p-20;

// 2^e, for the exponents of distances and their grid steps (well inside the
// normal range of a double).
double pow2(int e) { return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52U); }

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
  tier->second.items.erase(elem);
  if (tier->second.items.empty()) wide_.erase(tier);
}

// Where the walk can stop early. Let d be a distance between 2^k and 2^(k+1)
// keV and u = 2^(k-23) the single-precision step there. The walk stops at a
// peak b after its lower neighbour a only when the stored best distance, a's
// distance rounded to single precision, is not above b's distance: a's
// distance must round down, by at least the gap b - a, onto a grid point q
// (a multiple of u). So a and b lie together in q's rounding-down window,
// the distances from q to q + u/2. When the searched energy r is itself a
// multiple of u (every r of magnitude 2^k or more is), these windows are
// the same for every such r: the energies from m·u - u/2 to m·u. Which pairs
// of neighbours lie in one window is then a property of the list alone.
bool PeakList::in_one_window(float a, float b, int k) {
  const double lo = a;
  const double hi = b;
  if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
  const double u = pow2(k - 23);
  const double margin = u * kWindowMargin;
  const double m = std::floor(hi / u);
  const auto holds_both = [&](double top) { return lo >= top - u / 2.0 - margin && hi <= top + margin; };
  return holds_both(m * u) || holds_both((m + 1.0) * u);
}

PeakList::Octave* PeakList::octave(int k) {
  for (Octave& o : octaves_) {
    if (o.k == k) return &o;
  }
  return nullptr;
}

// Indexes octave k, and with it every octave from the first where the walk
// can stop early up to the list's own span that is not indexed yet, in one
// pass over the list: searches that need one octave need the others next
// (records spread over the same range as the list).
void PeakList::build_octaves(int k) {
  if (items_.empty()) return;
  const double span = static_cast<double>(std::prev(items_.end())->E) - static_cast<double>(items_.begin()->E);
  const int top = std::isfinite(span) && span >= kFirstEarlyStop ? std::max(k, std::ilogb(span)) : k;
  const std::size_t first = octaves_.size();
  if (octave(k) == nullptr) octaves_.push_back(Octave{k, {}});
  for (int j = kFirstEarlyStopOctave; j <= top && octaves_.size() < kMaxOctaves; ++j) {
    if (octave(j) == nullptr) octaves_.push_back(Octave{j, {}});
  }
  for (auto it = items_.begin(), next = std::next(it); next != items_.end(); it = next, ++next) {
    for (std::size_t i = first; i < octaves_.size(); ++i) {
      Octave& o = octaves_[i];
      if (in_one_window(it->E, next->E, o.k)) o.lower.insert(o.lower.end(), it);
    }
  }
}

// The index holds exactly the pairs that in_one_window accepts, so whether a
// pair is in it is worked out instead of looked up.
void PeakList::octaves_after_insert(Tree::iterator it) {
  const bool has_prev = it != items_.begin();
  const auto prev = has_prev ? std::prev(it) : it;
  const auto next = std::next(it);
  const bool has_next = next != items_.end();
  for (Octave& o : octaves_) {
    if (has_prev) {
      const bool was = has_next && in_one_window(prev->E, next->E, o.k);
      const bool is = in_one_window(prev->E, it->E, o.k);
      if (was && !is) o.lower.erase(prev);
      if (is && !was) o.lower.insert(prev);
    }
    if (has_next && in_one_window(it->E, next->E, o.k)) o.lower.insert(it);
  }
}

void PeakList::octaves_before_erase(Tree::iterator it) {
  const bool has_prev = it != items_.begin();
  const auto prev = has_prev ? std::prev(it) : it;
  const auto next = std::next(it);
  const bool has_next = next != items_.end();
  for (Octave& o : octaves_) {
    if (has_next && in_one_window(it->E, next->E, o.k)) o.lower.erase(it);
    if (has_prev) {
      const bool was = in_one_window(prev->E, it->E, o.k);
      const bool is = has_next && in_one_window(prev->E, next->E, o.k);
      if (was && !is) o.lower.erase(prev);
      if (is && !was) o.lower.insert(prev);
    }
  }
}

void list_clear(PeakList& list) {
  list.items_.clear();
  list.cursor_ = list.items_.end();
  list.dE_bound_ = 0.0F;
  list.wide_.clear();
  list.octaves_.clear();
}

bool list_locate(PeakList& list, const PeakRec& key) {
  auto& items = list.items_;
  auto& cur = list.cursor_;
  // The elements ascend and compare with the key as -1..., 0 (at most two),
  // +1...; a walk from any point at or before the key therefore ends on the
  // global first element not sorting before it, unless it starts on an equal
  // element, where it stays. The neighbours of the cursor and the head are
  // tried first, so that runs of ascending or descending keys cost constant
  // time per operation.
  if (cur != items.end()) {
    const int c = cmp_energy(*cur, key);
    if (c == 0) return true;
    if (c < 0) {
      // The last element is checked first: stepping on from it would climb
      // the whole height of the tree.
      auto nxt = cur == std::prev(items.end()) ? items.end() : std::next(cur);
      if (nxt == items.end() || cmp_energy(*nxt, key) >= 0) {
        cur = nxt;
        return cur != items.end() && cmp_energy(*cur, key) == 0;
      }
    }
  }
  if (items.empty() || cmp_energy(*items.begin(), key) >= 0) {
    cur = items.begin();
  } else {
    cur = items.lower_bound(key);
  }
  return cur != items.end() && cmp_energy(*cur, key) == 0;
}

bool list_get(const PeakList& list, PeakRec& out) {
  if (list.cursor_ == list.items_.end()) return false;
  out = *list.cursor_;
  return true;
}

bool list_advance(PeakList& list) {
  if (list.cursor_ == list.items_.end()) return false;
  ++list.cursor_;
  return list.cursor_ != list.items_.end();
}

bool list_next(PeakList& list, PeakRec& out) { return list_advance(list) && list_get(list, out); }

bool list_rewind(PeakList& list) {
  list.cursor_ = list.items_.begin();
  return !list.items_.empty();
}

bool list_first(PeakList& list, PeakRec& out) { return list_rewind(list) && list_get(list, out); }

bool list_insert(PeakList& list, const PeakRec& elem) {
  if (list_locate(list, elem)) return false;
  // The cursor is on the first element after the new one (or the end), which
  // is exactly the place the new element goes in front of.
  auto it = list.items_.emplace_hint(list.cursor_, elem);
  list.cursor_ = it == list.items_.begin() ? std::next(it) : it;
  if (!list.octaves_.empty()) list.octaves_after_insert(it);
  if (is_wide(elem)) {
    list.add_wide(elem);
  } else {
    list.dE_bound_ = std::fmax(list.dE_bound_, std::fabs(elem.dE));
  }
  return true;
}

void list_delete_current(PeakList& list) {
  if (is_wide(*list.cursor_)) list.remove_wide(*list.cursor_);
  if (!list.octaves_.empty()) list.octaves_before_erase(list.cursor_);
  list.cursor_ = list.items_.erase(list.cursor_);
}

bool list_remove(PeakList& list, const PeakRec& key) {
  if (!list_locate(list, key)) return false;
  list_delete_current(list);
  return true;
}

void list_insert_all(PeakList& destination, PeakList& source) {
  PeakRec buffer;
  if (!list_rewind(source)) return;
  do {
    list_get(source, buffer);
    list_insert(destination, buffer);
  } while (list_advance(source));
}

void list_remove_all(PeakList& destination, PeakList& source) {
  PeakRec buffer;
  if (!list_rewind(source)) return;
  do {
    list_get(source, buffer);
    list_remove(destination, buffer);
  } while (list_advance(source));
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

// The walk below the searched energy r, from `from` (at or below r, reached):
// the peak at or below r where it stops, or the end when it passes every
// peak up to r. Peaks are only visited where the walk could stop:
//  - below kFirstEarlyStop from r it never does;
//  - in an octave whose pairs of neighbours in one window are indexed (see
//    in_one_window), the first such pair is looked up, and an octave
//    without one is passed as a whole;
//  - elsewhere, a peak whose distance rounds up (it lies in the upper half
//    of a grid step) cannot end the walk at its successor, nor can any peak
//    after it that rounds up onto the same grid point, so the search jumps
//    to the first peak that may round down; where a peak rounds down, its
//    successor is tested as the walk does.
PeakList::Tree::iterator PeakList::walk_below(Tree::iterator from, float energy) {
  const double r = energy;
  const int grain = grain_exponent(energy);
  const auto end = items_.end();
  const auto below = [r](Tree::iterator it) { return static_cast<double>(it->E) <= r; };
  const auto stops = [r](Tree::iterator a, Tree::iterator b) {
    return !(r - static_cast<double>(b->E) < static_cast<double>(narrow(r - static_cast<double>(a->E))));
  };
  // Every pair of neighbours below `pos` has been ruled out; x, when known,
  // is the first peak at or above pos.
  auto x = from;
  bool known = true;
  double pos = from->E;
  int k = 0;
  int ruled_out = std::numeric_limits<int>::max();  // octaves from this one up hold no stop after pos
  int passed = 0;                                   // windows passed in aligned octaves that are not indexed
  for (;;) {
    if (known) {
      const double dx = r - static_cast<double>(x->E);
      if (!(dx >= kFirstEarlyStop)) return end;
      k = std::ilogb(dx);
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
    const bool aligned = k - 23 <= grain;  // r a multiple of the octave's step
    if (aligned) {
      if (const Octave* o = octave(k); o != nullptr) {
        const auto pair = o->lower.lower_bound(pos);
        const double octave_bottom = pow2(k);
        if (pair == o->lower.end() || !(r - static_cast<double>((*pair)->E) >= octave_bottom)) {
          // No stop in this octave: on with the next one down.
          pos = std::fmax(pos, r - octave_bottom);
          known = false;
          ruled_out = k;
          --k;
          continue;
        }
        const auto a = *pair;
        const auto b = std::next(a);
        if (b == end || !below(b)) return end;
        if (stops(a, b)) return b;
        x = b;
        known = true;
        pos = x->E;
        continue;
      }
    }
    if (!known) {
      x = items_.lower_bound(Floor{pos});
      if (x == end || !below(x)) return end;
      known = true;
      continue;
    }
    const double dx = r - static_cast<double>(x->E);
    const double u = pow2(k - 23);
    const double q = std::floor(dx / u) * u;  // the grid point at or below dx
    const double top = q + u / 2.0 + u * kWindowMargin;
    if (dx > top) {
      // dx rounds up: so does every peak down to the rounding-down window of q.
      x = items_.lower_bound(DistanceAtMost{r, top});
      if (x == end || !below(x)) return end;
    } else {
      const auto y = std::next(x);
      if (y == end || !below(y)) return end;
      if (stops(x, y)) return y;
      x = y;
    }
    pos = x->E;
    if (aligned && ++passed > kOctaveBudget && octaves_.size() < kMaxOctaves) {
      build_octaves(k);
      passed = 0;
    }
  }
}

bool list_seek_walk_stop(PeakList& list, float energy, PeakRec& last) {
  auto& items = list.items_;
  const double r = energy;
  auto it = items.begin();
  list.cursor_ = it;
  if (it == items.end()) return false;
  const auto distance = [r](PeakList::Tree::iterator p) { return std::fabs(static_cast<double>(p->E) - r); };
  float best = std::numeric_limits<float>::infinity();
  if (!(distance(it) < static_cast<double>(best))) return false;
  auto reached = it;
  if (static_cast<double>(it->E) <= r) {
    if (const auto stop = list.walk_below(it, energy); stop != items.end()) {
      list.cursor_ = stop;
      last = *std::prev(stop);
      return true;
    }
    reached = std::prev(items.upper_bound(PeakList::Floor{r}));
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
      const auto beyond = items.lower_bound(PeakList::DistanceAtLeast{r, static_cast<double>(best)});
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
  if (!(lo <= hi)) return false;  // an empty range needs no lookup
  auto it = list.items_.upper_bound(PeakList::Floor{hi});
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

bool list_last_wide(const PeakList& list, double lo, double hi, const PeakRec& rec, MatchTest test, PeakRec& out) {
  bool found = false;
  const double r = rec.E;
  for (const auto& [index, tier] : list.wide_) {
    // No element of the tier can match beyond twice the combined uncertainty
    // with the tier's widest peak; the margin covers the single-precision
    // distance that the test compares with.
    const double dE1 = rec.dE;
    const double dE2 = tier.dE_bound;
    const double reach = 2.0 * std::sqrt(dE1 * dE1 + dE2 * dE2) * (1.0 + 0x1p-20);
    const double from = found ? std::fmax(lo, static_cast<double>(out.E)) : lo;
    const double bottom = std::fmax(from, r - reach);
    const double top = std::fmin(hi, r + reach);
    if (!(bottom <= top)) continue;
    auto it = tier.items.upper_bound(PeakList::Floor{top});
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
