#include "peaks/peaklist.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace pktally {

std::size_t PeakList::tier_of(float dE) {
  const float spread = std::fabs(dE);
  if (!std::isfinite(spread)) return kTiers - 1;
  std::size_t tier = 0;
  for (float top = kWideUncertainty * 10.0F; spread > top && tier < kTiers - 2; top *= 10.0F) ++tier;
  return tier;
}

void PeakList::add_wide(const PeakRec& elem) {
  Tier& tier = wide_[tier_of(elem.dE)];
  tier.items.insert(elem);
  ++wide_count_;
  const float spread = std::fabs(elem.dE);
  if (!(spread <= tier.dE_bound)) {
    tier.dE_bound = std::isnan(spread) ? std::numeric_limits<float>::infinity() : spread;
  }
}

void PeakList::remove_wide(const PeakRec& elem) {
  Tier& tier = wide_[tier_of(elem.dE)];
  wide_count_ -= tier.items.erase(elem);
  if (tier.items.empty()) tier.dE_bound = 0.0F;
}

namespace {

bool is_wide(const PeakRec& p) { return !(std::fabs(p.dE) <= kWideUncertainty); }

}  // namespace

void list_clear(PeakList& list) {
  list.items_.clear();
  list.cursor_ = list.items_.end();
  list.dE_bound_ = 0.0F;
  for (PeakList::Tier& tier : list.wide_) {
    tier.items.clear();
    tier.dE_bound = 0.0F;
  }
  list.wide_count_ = 0;
  list.min_gap_ = std::numeric_limits<double>::infinity();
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
  if (it != list.items_.begin()) {
    list.min_gap_ = std::fmin(list.min_gap_, static_cast<double>(elem.E) - static_cast<double>(std::prev(it)->E));
  }
  if (it != std::prev(list.items_.end())) {  // asked first: stepping on from the last would climb the tree
    list.min_gap_ = std::fmin(list.min_gap_, static_cast<double>(std::next(it)->E) - static_cast<double>(elem.E));
  }
  if (is_wide(elem)) {
    list.add_wide(elem);
  } else {
    list.dE_bound_ = std::fmax(list.dE_bound_, std::fabs(elem.dE));
  }
  return true;
}

void list_delete_current(PeakList& list) {
  if (is_wide(*list.cursor_)) list.remove_wide(*list.cursor_);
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

bool list_seek_above(PeakList& list, double energy, PeakRec& before) {
  auto& items = list.items_;
  list.cursor_ = items.upper_bound(PeakList::Floor{energy});
  if (list.cursor_ == items.begin()) return false;
  before = *std::prev(list.cursor_);
  return true;
}

float list_dE_bound(const PeakList& list) { return list.dE_bound_; }

double list_min_gap(const PeakList& list) { return list.min_gap_; }

}  // namespace pktally
