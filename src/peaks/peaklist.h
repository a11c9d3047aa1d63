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
  friend bool list_seek(PeakList& list, double energy, PeakRec& before);
  friend float list_dE_bound(const PeakList& list);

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

  Tree items_;
  Tree::iterator cursor_ = items_.end();
  // Largest |dE| ever stored since the list was last empty: an upper bound
  // that lets a search tell how far the uncertainty test can reach.
  float dE_bound_ = 0.0F;
};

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

// Search support for the closest-match search. list_seek puts the cursor on
// the first element whose energy is at or above `energy` (keV), or on the end
// position, and copies the element before that position into before; it
// returns whether there is such an element.
bool list_seek(PeakList& list, double energy, PeakRec& before);

// An upper bound of |dE| over the elements of the list, in keV.
float list_dE_bound(const PeakList& list);

}  // namespace pktally
