// SPDX-License-Identifier: MIT
// PeakList: the ordered container of peaks, with a single cursor.
//
// A list keeps private copies of its peaks in ascending energy under
// cmp_energy, so no two of its peaks lie within 0.01 keV of each other. Every
// operation reads or moves the one cursor, and the matching passes depend on
// exactly where each operation leaves it: the rules are given per operation
// below. The cursor is either on an element or on the end position, which
// follows the last element (an empty list has only the end position).
//
// The elements lie in blocks of contiguous memory (PeakBlocks), so that a
// lookup anywhere in the list costs logarithmic time and a pass along it reads
// memory in order, while the observable behaviour (results and cursor
// positions) is that of a walk along a singly linked list. A list is set up
// empty by its constructor and releases everything it owns when destroyed.
#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "peaks/peak_blocks.h"
#include "peaks/peakrec.h"

namespace pktally {

class PeakList;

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

// list_insert_all, deleting each element from source once it has been
// offered: source ends empty, and the two lists never both hold all of them.
void list_move_all(PeakList& destination, PeakList& source);

// ---------------------------------------------------------------------------
// Support for the closest-match search (match/energy_match.h), which asks the
// list where its walk ends and which tested element it keeps.

// The test a search applies to an element: test(record, element). It refers
// to a callable (the energy criterion with the detector's resolution) that
// the caller keeps alive for the length of the call.
class MatchTest {
 public:
  template <class Test>
  MatchTest(const Test& test)  // NOLINT(google-explicit-constructor): passed as a plain callable
      : object_(&test), call_([](const void* object, const PeakRec& first, const PeakRec& second) {
          return (*static_cast<const Test*>(object))(first, second);
        }) {}
  bool operator()(const PeakRec& first, const PeakRec& second) const { return call_(object_, first, second); }

 private:
  const void* object_;
  bool (*call_)(const void* object, const PeakRec& first, const PeakRec& second);
};

// Peaks with an energy uncertainty above this (keV) are wide.
inline constexpr float kWideUncertainty = 0.5F;

// Puts the cursor where a walk up the list from its head toward `energy`
// stops: the walk goes on while each element's distance |E - energy|, taken
// in double precision, is strictly smaller than the previous element's
// distance stored in single precision (the first element is compared with
// infinity). The cursor ends on the first element not reached, or on the end
// position. Returns whether any element was reached, and then copies the last
// one reached into last.
bool list_seek_walk_stop(PeakList& list, float energy, PeakRec& last);

// Finds the highest element with lo <= E <= hi (keV) for which
// test(rec, element) holds, looking down from hi. The cursor does not move.
bool list_last_match(const PeakList& list, double lo, double hi, const PeakRec& rec, MatchTest test, PeakRec& out);

// The same over the wide elements only (|dE| above kWideUncertainty), looking
// only at those close enough to rec to pass its uncertainty test at all.
bool list_last_wide(PeakList& list, double lo, double hi, const PeakRec& rec, MatchTest test, PeakRec& out);

// An upper bound of |dE| over the narrow elements of the list (those with
// |dE| at most kWideUncertainty), in keV.
float list_dE_bound(const PeakList& list);

// ---------------------------------------------------------------------------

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

  // The full width at half maximum (keV) that the file gives the peak of
  // this energy, noted by a table reader after the peak went in. Kept beside
  // the records rather than in each: only pktally-report's judging reads
  // widths, before the reconciliation, and most lists give none. A cleared
  // list forgets them.
  struct Width {
    float E;
    float fwhm;
  };
  void note_width(float energy, float fwhm) { widths_.push_back(Width{energy, fwhm}); }
  void drop_widths() { std::vector<Width>().swap(widths_); }
  // In the order noted.
  [[nodiscard]] const std::vector<Width>& widths() const { return widths_; }

  friend void list_clear(PeakList& list);
  friend bool list_locate(PeakList& list, const PeakRec& key);
  friend bool list_get(const PeakList& list, PeakRec& out);
  friend bool list_advance(PeakList& list);
  friend bool list_next(PeakList& list, PeakRec& out);
  friend bool list_rewind(PeakList& list);
  friend bool list_insert(PeakList& list, const PeakRec& elem);
  friend void list_delete_current(PeakList& list);
  friend bool list_seek_walk_stop(PeakList& list, float energy, PeakRec& last);
  friend bool list_last_match(const PeakList& list, double lo, double hi, const PeakRec& rec, MatchTest test,
                              PeakRec& out);
  friend bool list_last_wide(PeakList& list, double lo, double hi, const PeakRec& rec, MatchTest test, PeakRec& out);
  friend float list_dE_bound(const PeakList& list);
  friend void list_insert_all(PeakList& destination, PeakList& source);
  friend void list_remove_all(PeakList& destination, PeakList& source);
  friend void list_move_all(PeakList& destination, PeakList& source);

 private:
  // Orders stored peaks by energy; the stored peaks are more than 0.01 keV
  // apart, so this is a strict order on them. Floor finds the first peak at
  // or above an energy.
  struct Floor {
    double E;
  };
  struct ByEnergy {
    using is_transparent = void;
    bool operator()(const PeakRec& a, const PeakRec& b) const { return cmp_energy(a, b) < 0; }
    bool operator()(const PeakRec& a, Floor k) const { return a.E < k.E; }
    bool operator()(Floor k, const PeakRec& a) const { return k.E < a.E; }
  };
  using Tree = std::set<PeakRec, ByEnergy>;  // the wide peaks of a tier
  using Pos = PeakBlocks::Position;

  // Peaks whose energy uncertainty is wide can match peaks far away. Copies of
  // them are also kept in tiers by |dE|, four to each power of two (the
  // widest peak of a tier at most 1.25 times as wide as its narrowest), so
  // that a search finds them without walking every peak within reach of the
  // widest one. Only tiers that hold a peak exist.
  // A tier also remembers its last lookup: the searches of a pass ascend, so
  // the next answer is usually the same peak or the one after it.
  struct Tier {
    Tree items;
    float dE_bound = 0.0F;  // largest |dE| stored in the tier since it was last empty
    bool hinted = false;
    Tree::iterator hint{};  // when hinted, the last answer or the end
  };
  static std::size_t tier_of(float dE);
  // The first peak of the tier above top.
  static Tree::iterator wide_above(Tier& tier, double top);
  void add_wide(const PeakRec& elem);
  void remove_wide(const PeakRec& elem);

  // Where the single-precision best distance can end a walk: for a distance
  // octave k (2^k to 2^(k+1) keV from the searched energy), the pairs of
  // neighbours that lie together in one rounding-down window of the
  // single-precision grid of that octave (peaklist.cpp). Built for an octave
  // (and the others within the list's span) only when a search there has met
  // many windows without a stop.
  // A pair is held by its lower neighbour's energy, which no other peak of
  // the list has.
  using PairSet = SortedBlocks<float>;
  struct Phase {  // offsets of searched energies modulo the octave's grid step, lo to hi
    double lo;
    double hi;
  };
  // An octave also remembers its last lookup, and where the peak it found
  // lay, for the next search of an ascending pass.
  struct Octave {
    int k;
    Phase phase;               // the searched energies it serves
    PairSet lower;             // the lower neighbour of each such pair
    PairSet::Position hint{};  // near the last answer; may be stale
    // The last answer (infinity for none) holds for every position from
    // known_from to known_to, its energy, until a pair in that span is added
    // or taken out: most searches of a pass ask again inside it.
    double known_from = std::numeric_limits<double>::infinity();
    double known_to = -std::numeric_limits<double>::infinity();
    [[nodiscard]] bool knows(double pos) const { return known_from <= pos && pos <= known_to; }
    void forget() { known_from = std::numeric_limits<double>::infinity(); }
    Pos peak_hint{};      // near the peak of the last pair found; may be stale
    double widest = 0.0;  // no pair farther apart lies in one window
  };
  // The lower neighbour's energy of the first pair at or after pos, or
  // infinity when there is none.
  static double lower_pair(Octave& o, double pos);
  static void pair_add(Octave& o, float e);
  static void pair_erase(Octave& o, float e);
  // The gap between two peaks, the first below the second: infinite or not
  // a number when an energy is not finite, so that it fits no window.
  static double gap(Pos lower, Pos upper) { return static_cast<double>(upper->E) - static_cast<double>(lower->E); }
  static constexpr double kNoGap = std::numeric_limits<double>::infinity();
  [[nodiscard]] double widest_window(std::size_t first) const;
  static Phase phase_of(double r, double u);
  static bool in_one_window(float a, float b, int k, Phase phase);
  void octaves_after_insert(Pos it);
  void octaves_before_erase(Pos it);
  [[nodiscard]] Octave* octave(int k, Phase phase);
  void add_octave(int k, Phase phase);
  // The octave's place in aligned_octave_, or null when it has none.
  [[nodiscard]] std::uint8_t* aligned_slot(int k, Phase phase);
  void build_octaves(int k, Phase phase);

  // The pairs of neighbours by the class of their gap (the smallest c with
  // gap <= 2^c, give or take a rounding margin): in octave k only pairs of
  // class k - 24 or less lie close enough together to end a walk, whatever
  // the searched energy. Built when a search first crosses many windows
  // without an index, then kept up to date until the list is cleared.
  static int gap_class(float a, float b);
  void build_close_pairs();
  void close_pairs_add(Pos lower);
  void close_pairs_remove(Pos lower);
  [[nodiscard]] Pos first_close_pair(double pos, int k) const;
  enum class Lookup { none, by_index, by_gap };
  Pos first_candidate(int k, Phase phase, double r, double pos, Lookup& found);

  Pos walk_below(Pos from, float energy);
  Pos cross_window(Pos x, double r, double u, bool& stopped);

  // The peak at or after a key, or the end: the first element that does not
  // sort before it, or whose energy is not below (at) or not above (after) it.
  [[nodiscard]] Pos not_before(const PeakRec& key);  // from where the last one was found
  // Where list_locate leaves the cursor.
  Pos locate(const PeakRec& key);
  [[nodiscard]] Pos at_or_above(double e) const;
  [[nodiscard]] Pos above(double e) const;
  [[nodiscard]] Pos above(double e, Pos hint) const;  // quick when the answer is at or just after hint
  // An element from the pair index's energy of it.
  [[nodiscard]] Pos element_at(float e) const { return at_or_above(e); }
  // Rebuilds the pair indexes after a bulk operation changed many pairs.
  void rebuild_indexes();
  void note_inserted(const PeakRec& elem);

  PeakBlocks items_;
  std::vector<Width> widths_;
  Pos cursor_ = items_.end();
  Pos locate_hint_ = items_.end();  // where not_before last found a peak; may be stale
  // Just above the last searched energy that the walk reached: the passes
  // search in ascending order, while the cursor may be left far below by a
  // walk that stopped early. May be stale.
  Pos near_hint_ = items_.end();
  // Largest |dE| of a narrow peak ever stored since the list was last empty:
  // how far the uncertainty test can reach for all but the wide peaks.
  float dE_bound_ = 0.0F;
  std::map<std::size_t, Tier> wide_;  // by tier
  std::vector<Octave> octaves_;
  // Where octaves_ holds the octave k from kFirstEarlyStopOctave up for
  // searched energies on the grid (the usual case), or kNoOctave.
  static constexpr std::uint8_t kNoOctave = 0xFF;
  std::array<std::uint8_t, 112> aligned_octave_ = [] {
    std::array<std::uint8_t, 112> none{};
    none.fill(kNoOctave);
    return none;
  }();
  std::vector<PairSet> close_pairs_;  // by gap class from kMinGapClass; empty until built
};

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
  {list_move_all(list, list)};
};

}  // namespace pktally
