// SPDX-License-Identifier: MIT
// What the figure draws of a long list of rows. A panel of up to
// kDrawnPoints points draws every one; beyond that a reader sees a blot, so
// the panel draws one by one only the points that say something on their
// own (off the scale, misses and false hits, beyond |z| = 2), at most
// kDrawnPoints of them, and shades the rest as a density over energy and
// z-score. The rows are given one at a time and none is kept but those
// drawn: memory stays at the drawn points and a fixed grid of counts,
// whatever the length of the list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "result/comparison.h"

namespace pktally {

// Points a panel draws one by one at most, and the number of points up to
// which it draws all of them.
inline constexpr std::size_t kDrawnPoints = 2500;

// Beyond this |z| a point of a long list is drawn one by one.
inline constexpr double kDrawnBeyond = 2.0;

// A row's z-score in a panel and which one it is ("rep", "ref", or ""), or
// nothing when the row is not in that panel.
using ValueOf = std::optional<std::pair<double, const char*>> (*)(const Row&);

// A point drawn one by one: its row (1-based index in table order) and its
// z-score in the panel.
struct DrawnPoint {
  Row row;
  std::size_t index = 0;
  double z = 0.0;
  const char* which = "";
};

// Counts of points on a grid of energy against z-score. The z cells run
// over the panel's scale, -kZLimit to +kZLimit, in steps of kZStep; a point
// beyond it (or not a number) is counted in the cell at the edge it lies
// beyond. The energy bins widen as energies come that lie outside them, so
// the grid needs no range in advance and never grows.
class Density {
 public:
  static constexpr double kZLimit = 5.0;
  static constexpr double kZStep = 0.25;
  static constexpr int kZCells = 40;
  static constexpr int kBins = 1024;

  Density();

  void add(double E, double z);

  // Points counted.
  [[nodiscard]] std::size_t count() const { return count_; }

  // The counts spread over `columns` equal columns from lo to hi keV: the
  // value of column c and z cell k (from the bottom) is at
  // [c * kZCells + k]. A bin lying across two columns gives each its share;
  // energies outside [lo, hi], or not finite, count in the column at their
  // side.
  [[nodiscard]] std::vector<double> columns(double lo, double hi, int columns) const;

 private:
  void widen(bool down);

  std::vector<std::uint32_t> cells_;            // kBins x kZCells, bin-major
  std::array<std::uint32_t, kZCells> below_{};  // energies not finite: -inf and NaN
  std::array<std::uint32_t, kZCells> above_{};  // +inf
  double width_ = 0.0;                          // keV per bin, a power of two; 0 before the first energy
  double first_ = 0.0;                          // index of the first bin: it starts at first_ * width_
  std::size_t count_ = 0;
};

// The points of one panel.
class PanelPoints {
 public:
  explicit PanelPoints(ValueOf value_of, std::size_t budget = kDrawnPoints);

  // Row `index` (1-based, in table order), if it is in the panel.
  void add(const Row& row, std::size_t index);

  // Decides what is drawn; call once, after the last row.
  void finish();

  // The points drawn one by one, in table order.
  [[nodiscard]] const std::vector<DrawnPoint>& drawn() const { return drawn_; }
  // The points shaded instead; none unless the panel has more points than
  // its budget.
  [[nodiscard]] const Density& density() const { return density_; }
  [[nodiscard]] bool shaded() const { return density_.count() > 0; }

  // Every point of the panel, and of them those above the scale (or not a
  // number) and below it, drawn or shaded.
  [[nodiscard]] std::size_t points() const { return points_; }
  [[nodiscard]] std::size_t above() const { return above_; }
  [[nodiscard]] std::size_t below() const { return below_; }

 private:
  // Candidates of one kind for drawing one by one in a long list, kept to
  // the budget, the least far out on top of the heap.
  struct Candidates {
    std::vector<DrawnPoint> heap;
    void offer(const DrawnPoint& point, std::size_t budget, Density& density);
  };

  void route(const DrawnPoint& point);

  ValueOf value_of_;
  std::size_t budget_;
  std::size_t points_ = 0;
  std::size_t above_ = 0;
  std::size_t below_ = 0;
  bool long_ = false;              // more points than the budget
  std::vector<DrawnPoint> drawn_;  // every point while the panel is short, then the drawn ones
  Candidates faults_;              // counted misses and false hits
  Candidates outliers_;            // the other points off the scale or beyond kDrawnBeyond
  Density density_;
};

// What rows are, for the figure's counts.
struct RowKind {
  Role role;
  Exclusion exclusion;
  Group group;
  std::size_t count;
};

// Both panels of a figure, fed the rows of a comparison in table order.
class FigurePoints {
 public:
  FigurePoints(ValueOf area_value, ValueOf energy_value, std::size_t budget = kDrawnPoints);

  void add(const Row& row);
  // Call once, after the last row.
  void finish();

  [[nodiscard]] const PanelPoints& area() const { return area_; }
  [[nodiscard]] const PanelPoints& energy() const { return energy_; }

  [[nodiscard]] std::size_t rows() const { return rows_; }
  // How many rows there were of each kind (kinds without rows left out).
  [[nodiscard]] std::vector<RowKind> kinds() const;
  // The lowest and highest finite reference energy of the rows, keV; low
  // is above high when there was none.
  [[nodiscard]] double low() const { return low_; }
  [[nodiscard]] double high() const { return high_; }

  // The rows drawn one by one in either panel, once each, in table order.
  [[nodiscard]] std::vector<const DrawnPoint*> drawn_rows() const;

 private:
  static constexpr std::size_t kRoles = 4;
  static constexpr std::size_t kExclusions = 4;
  static constexpr std::size_t kGroups = 7;

  PanelPoints area_;
  PanelPoints energy_;
  std::size_t rows_ = 0;
  std::array<std::size_t, kRoles * kExclusions * kGroups> kinds_{};
  double low_;
  double high_;
};

}  // namespace pktally
