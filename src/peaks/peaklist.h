// PeakList: the ordered container of peaks, with a single cursor.
//
// A list keeps private copies of its peaks in ascending energy under
// cmp_energy, so no two of its peaks lie within 0.01 keV of each other. Every
// operation reads or moves the one cursor, and the matching passes depend on
// exactly where each operation leaves it: the rules are given per operation
// below. The cursor is either on an element or on the end position, which
// follows the last element (an empty list has only the end position).
//
// The elements live in a balanced tree, so that a lookup anywhere in the list
// costs logarithmic time, while the observable behaviour (results and cursor
// positions) is that of a walk along a singly linked list. A list is set up
// empty by its constructor and releases everything it owns when destroyed.
#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <limits>
#include <set>

#include "peaks/peakrec.h"

namespace pktally {

class PeakList {
 public:
  PeakList() = default;
  PeakList(const PeakList&) = delete;
  PeakList& operator=(const PeakList&) = delete;
  PeakList(PeakList&&) = delete;
  PeakList& operator=(PeakList&&) = delete;
  ~PeakList() = default;

  // Number of elements.
  [[nodiscard]] int count() const { return static_cast<int>(items_.size()); }

  friend void list_clear(PeakList& list);
  friend bool list_locate(PeakList& list, const PeakRec& key);
  friend bool list_get(const PeakList& list, PeakRec& out);
  friend bool list_advance(PeakList& list);
  friend bool list_rewind(PeakList& list);
  friend bool list_insert(PeakList& list, const PeakRec& elem);
  friend void list_delete_current(PeakList& list);
  friend bool list_seek_above(PeakList& list, double energy, PeakRec& before);
  template <class Matches>
  friend bool list_last_match(const PeakList& list, double lo, double hi, Matches matches, PeakRec& out);
  friend float list_dE_bound(const PeakList& list);
  friend double list_min_gap(const PeakList& list);
  template <class Matches>
  friend bool list_last_wide(const PeakList& list, double lo, double hi, const PeakRec& rec, Matches matches,
                             PeakRec& out);

 private:
  // Orders stored peaks by energy; the stored peaks are more than 0.01 keV
  // apart, so this is a strict order on them. `Floor` keys find the first
  // peak at or above an energy.
  struct Floor {
    double E;
  };
  struct ByEnergy {
    using is_transparent = void;
    bool operator()(const PeakRec& a, const PeakRec& b) const { return cmp_energy(a, b) < 0; }
    bool operator()(const PeakRec& a, Floor k) const { return a.E < k.E; }
    bool operator()(Floor k, const PeakRec& a) const { return k.E < a.E; }
  };
  using Tree = std::set<PeakRec, ByEnergy>;

  // Peaks whose energy uncertainty is wide (above 0.5 keV, or not a number)
  // can match peaks far away. Copies of them are also kept in tiers by the
  // decade of their |dE|, so that a search finds them without walking every
  // peak within reach of the widest one.
  struct Tier {
    Tree items;
    float dE_bound = 0.0F;  // largest |dE| stored in the tier since it was last empty
  };
  static constexpr std::size_t kTiers = 42;  // 0.5 keV times 10^0 ... 10^40, and NaN or infinite
  static std::size_t tier_of(float dE);
  void add_wide(const PeakRec& elem);
  void remove_wide(const PeakRec& elem);

  Tree items_;
  Tree::iterator cursor_ = items_.end();
  // Largest |dE| of a narrow peak ever stored since the list was last empty:
  // how far the uncertainty test can reach for all but the wide peaks.
  float dE_bound_ = 0.0F;
  std::array<Tier, kTiers> wide_;
  std::size_t wide_count_ = 0;  // number of wide elements, in all tiers
  // Smallest energy difference (keV) of two neighbours since the list was
  // last empty; deleting an element only ever widens a gap.
  double min_gap_ = std::numeric_limits<double>::infinity();
};

// Peaks with an energy uncertainty above this (keV) are wide.
inline constexpr float kWideUncertainty = 0.5F;

// Removes every element; the cursor is on the end position.
void list_clear(PeakList& list);

// Puts the cursor on the first element, counted from the starting point, that
// does not sort before the key, or on the end position if there is none. The
// starting point is the cursor when it is on an element that does not sort
// after the key, else the head. Returns true when the cursor stopped on an
// element equal to the key. Of two elements both equal to the key, the walk
// stays on the upper one if the cursor was already on it, else it ends on the
// lower one.
bool list_locate(PeakList& list, const PeakRec& key);

// Copies the element under the cursor into out; false (out untouched) on the
// end position. The cursor does not move.
bool list_get(const PeakList& list, PeakRec& out);

// Moves the cursor one place on; true when it is then on an element. On the
// end position it stays.
bool list_advance(PeakList& list);

// list_advance, then list_get when that succeeded; otherwise out is untouched.
bool list_next(PeakList& list, PeakRec& out);

// Cursor on the head; true when the list holds an element.
bool list_rewind(PeakList& list);

// list_rewind, then list_get when that succeeded.
bool list_first(PeakList& list, PeakRec& out);

// Inserts a copy of elem; false when an equal element exists, and then the
// cursor is on that element (as list_locate leaves it). After an insertion the
// cursor is on the new element, except when the new element became the head:
// then it is on the element after it, or on the end position.
bool list_insert(PeakList& list, const PeakRec& elem);

// Deletes the element under the cursor, which ends on the element that
// followed it, or on the end position.
// REQUIRES: the cursor is on an element.
void list_delete_current(PeakList& list);

// list_locate, then list_delete_current when it found an equal element.
// Returns whether an element was deleted.
bool list_remove(PeakList& list, const PeakRec& key);

// Offers every element of source to list_insert (list_remove_all:
// list_remove) on destination, in ascending order. Afterwards the source's
// cursor is on its end position and the destination's where the last single
// operation left it.
void list_insert_all(PeakList& destination, PeakList& source);
void list_remove_all(PeakList& destination, PeakList& source);

// Search support for the closest-match search. list_seek_above puts the
// cursor on the first element whose energy is above `energy` (keV), or on the
// end position, and copies the element before that position into before; it
// returns whether there is such an element.
bool list_seek_above(PeakList& list, double energy, PeakRec& before);

// Finds the highest element with lo <= E <= hi (keV) for which
// matches(element) is true. The cursor does not move.
template <class Matches>
bool list_last_match(const PeakList& list, double lo, double hi, Matches matches, PeakRec& out) {
  auto it = list.items_.upper_bound(PeakList::Floor{hi});
  while (it != list.items_.begin()) {
    --it;
    if (!(static_cast<double>(it->E) >= lo)) break;
    if (matches(*it)) {
      out = *it;
      return true;
    }
  }
  return false;
}

// An upper bound of |dE| over the narrow elements of the list (those with
// |dE| at most kWideUncertainty), in keV.
float list_dE_bound(const PeakList& list);

// A lower bound of the energy difference (keV) of any two neighbours in the
// list; infinity while it has never held two elements.
double list_min_gap(const PeakList& list);

// Finds the highest wide element with lo <= E < hi (keV) for which
// matches(element) is true, looking only at those close enough to rec to
// pass its uncertainty test at all. The cursor does not move.
template <class Matches>
bool list_last_wide(const PeakList& list, double lo, double hi, const PeakRec& rec, Matches matches, PeakRec& out) {
  bool found = false;
  if (list.wide_count_ == 0) return false;
  for (const PeakList::Tier& tier : list.wide_) {
    if (tier.items.empty()) continue;
    // No element of the tier can match beyond twice the combined uncertainty
    // with the tier's widest peak; the margin covers the single-precision
    // distance that the test compares with.
    const double dE1 = rec.dE;
    const double dE2 = tier.dE_bound;
    const double reach = 2.0 * std::sqrt(dE1 * dE1 + dE2 * dE2) * (1.0 + 0x1p-20);
    const double from = found ? std::fmax(lo, static_cast<double>(out.E)) : lo;
    const double bottom = std::fmax(from, static_cast<double>(rec.E) - reach);
    auto it = tier.items.lower_bound(PeakList::Floor{hi});
    while (it != tier.items.begin()) {
      --it;
      if (!(static_cast<double>(it->E) >= bottom)) break;
      if (matches(*it)) {
        if (!found || it->E > out.E) out = *it;
        found = true;
        break;
      }
    }
  }
  return found;
}

// What the passes that pair the two lists need of a list type: the cursor
// operations above, with their cursor rules. PeakList has them, and so does
// the step-by-step linked list that the tests hold it against.
template <class List>
concept PeakListType = requires(List& list, const List& const_list, PeakRec& out, const PeakRec& key) {
  {list_clear(list)};
  { list_locate(list, key) } -> std::same_as<bool>;
  { list_get(const_list, out) } -> std::same_as<bool>;
  { list_advance(list) } -> std::same_as<bool>;
  { list_next(list, out) } -> std::same_as<bool>;
  { list_rewind(list) } -> std::same_as<bool>;
  { list_first(list, out) } -> std::same_as<bool>;
  { list_insert(list, key) } -> std::same_as<bool>;
  {list_delete_current(list)};
  { list_remove(list, key) } -> std::same_as<bool>;
  {list_insert_all(list, list)};
  {list_remove_all(list, list)};
};

}  // namespace pktally
