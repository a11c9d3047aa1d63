// SPDX-License-Identifier: MIT
#include "render/figure_points.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pktally {

namespace {

// Divides a panel's points into those drawn one by one and those counted on a grid, so that memory
// does not grow with the number of rows. FigurePoints::add hands a row to both panels; a panel
// keeps its points as they come until they exceed the budget, then routes them into two heaps or
// the Density. A point pushed out of a heap falls into that same Density, so none is lost. finish
// settles the choice and has to run before the drawn points or the columns are read. A NaN z-score
// counts as above the scale throughout.
bool off_scale(double z) { return std::isnan(z) || std::fabs(z) > Density::kZLimit; }

// Whether point a says more than point b: off the scale before on it, then
// farther from 0 (not a number farthest), then the earlier row.
bool farther(const DrawnPoint& a, const DrawnPoint& b) {
  const bool a_off = off_scale(a.z);
  const bool b_off = off_scale(b.z);
  if (a_off != b_off) return a_off;
  const double a_size = std::isnan(a.z) ? std::numeric_limits<double>::infinity() : std::fabs(a.z);
  const double b_size = std::isnan(b.z) ? std::numeric_limits<double>::infinity() : std::fabs(b.z);
  if (a_size != b_size) return a_size > b_size;
  // The index breaks ties, so the choice is the same on every run: of z = 3 and z = -3 the earlier
  // row wins.
  return a.index < b.index;
}

int z_cell(double z) {
  // Both ends are settled before the cast below, since converting an infinite or huge double to
  // int is undefined. Within the scale, z = 0.3 gives floor(5.3 / 0.25) = cell 21.
  if (std::isnan(z) || z >= Density::kZLimit) return Density::kZCells - 1;
  if (z < -Density::kZLimit) return 0;
  const double cell = std::floor((z + Density::kZLimit) / Density::kZStep);
  return std::clamp(static_cast<int>(cell), 0, Density::kZCells - 1);
}

}  // namespace

Density::Density() : cells_(static_cast<std::size_t>(kBins) * kZCells, 0U) {}

void Density::add(double E, double z) {
  ++count_;
  const auto k = static_cast<std::size_t>(z_cell(z));
  if (!std::isfinite(E)) {
    // E > 0.0 is false for NaN, which therefore joins -inf in below_.
    ++(E > 0.0 ? above_ : below_)[k];
    return;
  }
  if (width_ == 0.0) {
    // Bins far finer than any figure needs at first; they widen as the
    // energies spread.
    const int exponent = E == 0.0 ? -200 : std::max(std::ilogb(E) - 30, -200);
    // The first energy lands in the middle of the grid: E = 1000 has ilogb 9, so bins start 2^-21
    // keV wide. Zero has no usable exponent and takes the smallest width.
    width_ = std::ldexp(1.0, exponent);
    first_ = std::floor(E / width_) - kBins / 2.0;
  }
  while (E < first_ * width_) widen(true);
  while (!(E < (first_ + kBins) * width_)) widen(false);
  const double bin = std::clamp(std::floor(E / width_) - first_, 0.0, kBins - 1.0);
  ++cells_[static_cast<std::size_t>(bin) * kZCells + k];
}

// Twice as wide bins, each holding two of before; the grid then covers at
// least the energies it covered, and as many again below or above them.
void Density::widen(bool down) {
  // The rounding keeps all old bins inside the new grid when first_ is odd. Going down from first_
  // = 11, ceil gives 6 - 512 = -506, and the last old bin, 1034, lands at 517 + 506 = 1023; floor
  // would put it at 1024, past the end.
  const double first = down ? std::ceil(first_ / 2.0) - kBins / 2.0 : std::floor(first_ / 2.0);
  std::vector<std::uint32_t> wider(cells_.size(), 0U);
  for (std::size_t j = 0; j < static_cast<std::size_t>(kBins); ++j) {
    const double into = std::floor((first_ + static_cast<double>(j)) / 2.0) - first;
    const auto to = static_cast<std::size_t>(into);
    for (std::size_t k = 0; k < static_cast<std::size_t>(kZCells); ++k) {
      wider[to * kZCells + k] += cells_[j * kZCells + k];
    }
  }
  cells_ = std::move(wider);
  first_ = first;
  width_ *= 2.0;
}

std::vector<double> Density::columns(double lo, double hi, int columns) const {
  std::vector<double> out(static_cast<std::size_t>(std::max(columns, 0)) * kZCells, 0.0);
  // Without a usable range the result stays all zeros: not even the energies that are not finite
  // are counted.
  if (columns <= 0 || !(hi > lo) || !std::isfinite(hi - lo)) return out;
  const double n = columns;
  const auto last = static_cast<std::size_t>(columns - 1);
  const auto put = [&](std::size_t column, std::size_t k, double value) { out[column * kZCells + k] += value; };
  for (std::size_t k = 0; k < static_cast<std::size_t>(kZCells); ++k) {
    put(0, k, below_[k]);
    put(last, k, above_[k]);
  }
  if (width_ == 0.0) return out;
  const double scale = n / (hi - lo);
  for (std::size_t j = 0; j < static_cast<std::size_t>(kBins); ++j) {
    const std::uint32_t* bin = &cells_[j * kZCells];
    if (std::all_of(bin, bin + kZCells, [](std::uint32_t v) { return v == 0; })) continue;
    const double from = ((first_ + static_cast<double>(j)) * width_ - lo) * scale;
    const double to = from + width_ * scale;
    const double a = std::clamp(from, 0.0, n);
    const double b = std::clamp(to, 0.0, n);
    // A bin wholly outside the range has no length left after clamping, so its counts go undivided
    // to an edge column.
    if (!(b > a)) {
      const std::size_t side = to <= 0.0 ? 0 : last;
      for (std::size_t k = 0; k < static_cast<std::size_t>(kZCells); ++k) put(side, k, bin[k]);
      continue;
    }
    const auto first_column = static_cast<std::size_t>(std::floor(a));
    for (std::size_t c = first_column; c <= last && static_cast<double>(c) < b; ++c) {
      // The share is of the clamped length, so a bin cut by the range's edge still gives its full
      // count. A bin from 1.5 to 3.5, in column units, gives 0.25, 0.5 and 0.25 to columns 1, 2
      // and 3.
      const double share = (std::min(b, static_cast<double>(c) + 1.0) - std::max(a, static_cast<double>(c))) / (b - a);
      if (!(share > 0.0)) continue;
      for (std::size_t k = 0; k < static_cast<std::size_t>(kZCells); ++k) put(c, k, bin[k] * share);
    }
  }
  return out;
}

PanelPoints::PanelPoints(ValueOf value_of, std::size_t budget) : value_of_(value_of), budget_(budget) {}

void PanelPoints::Candidates::offer(const DrawnPoint& point, std::size_t budget, Density& density) {
  // A max-heap under "farther" has the least far out point on top.
  if (heap.size() < budget) {
    heap.push_back(point);
    std::push_heap(heap.begin(), heap.end(), farther);
    return;
  }
  // With a budget of 0 the heap stays empty, and front() must not be read.
  if (heap.empty() || !farther(point, heap.front())) {
    density.add(point.row.ref.E, point.z);
    return;
  }
  std::pop_heap(heap.begin(), heap.end(), farther);
  density.add(heap.back().row.ref.E, heap.back().z);
  heap.back() = point;
  std::push_heap(heap.begin(), heap.end(), farther);
}

void PanelPoints::route(const DrawnPoint& point) {
  const bool counted = point.row.exclusion == Exclusion::none;
  if (counted && (point.row.role == Role::miss || point.row.role == Role::false_hit)) {
    faults_.offer(point, budget_, density_);
  } else if (off_scale(point.z) || std::fabs(point.z) > kDrawnBeyond) {
    outliers_.offer(point, budget_, density_);
  } else {
    density_.add(point.row.ref.E, point.z);
  }
}

void PanelPoints::add(const Row& row, std::size_t index) {
  const auto value = value_of_(row);
  if (!value) return;
  const double z = value->first;
  ++points_;
  if (std::isnan(z) || z > Density::kZLimit) ++above_;
  if (z < -Density::kZLimit) ++below_;
  DrawnPoint point{row, index, z, value->second};
  if (long_) {
    route(point);
    return;
  }
  drawn_.push_back(point);
  if (drawn_.size() <= budget_) return;
  // The point that exceeds the budget turns the panel long for good. The points kept so far are
  // routed again, this one included, and drawn_ stays empty until finish.
  long_ = true;
  std::vector<DrawnPoint> all;
  all.swap(drawn_);
  for (const DrawnPoint& p : all) route(p);
}

void PanelPoints::finish() {
  if (!long_) return;
  // Faults and outliers have half the room each, and either takes what the
  // other leaves.
  std::sort(faults_.heap.begin(), faults_.heap.end(), farther);
  std::sort(outliers_.heap.begin(), outliers_.heap.end(), farther);
  const std::size_t half = budget_ / 2;
  // With a budget of 2500, 2000 faults and 300 outliers are all drawn; 2000 of each are cut to
  // 1250 and 1250, and the rest is shaded.
  const std::size_t faults =
      std::min(faults_.heap.size(), std::max(half, budget_ - std::min(budget_, outliers_.heap.size())));
  const std::size_t outliers = std::min(outliers_.heap.size(), budget_ - faults);
  drawn_.clear();
  const auto take = [&](std::vector<DrawnPoint>& from, std::size_t n) {
    for (std::size_t i = 0; i < from.size(); ++i) {
      if (i < n) {
        drawn_.push_back(from[i]);
      } else {
        density_.add(from[i].row.ref.E, from[i].z);
      }
    }
    // The heaps end up empty, so a second finish on a long panel would clear drawn_ and have
    // nothing to refill it.
    from.clear();
    from.shrink_to_fit();
  };
  take(faults_.heap, faults);
  take(outliers_.heap, outliers);
  std::sort(drawn_.begin(), drawn_.end(), [](const DrawnPoint& a, const DrawnPoint& b) { return a.index < b.index; });
}

FigurePoints::FigurePoints(ValueOf area_value, ValueOf energy_value, std::size_t budget)
    : area_(area_value, budget),
      energy_(energy_value, budget),
      low_(std::numeric_limits<double>::infinity()),
      high_(-std::numeric_limits<double>::infinity()) {}

void FigurePoints::add(const Row& row) {
  ++rows_;
  const auto role = static_cast<std::size_t>(row.role);
  const auto exclusion = static_cast<std::size_t>(row.exclusion);
  const auto group = static_cast<std::size_t>(row.group);
  if (role < kRoles && exclusion < kExclusions && group < kGroups) {
    // Role 2, exclusion 1, group 3 is cell (2 * 4 + 1) * 7 + 3 = 66; kinds() undoes this by 66 /
    // 28 = 2, 66 / 7 % 4 = 1 and 66 % 7 = 3.
    ++kinds_[(role * kExclusions + exclusion) * kGroups + group];
  }
  const double E = row.ref.E;
  if (std::isfinite(E)) {
    low_ = std::min(low_, E);
    high_ = std::max(high_, E);
  }
  area_.add(row, rows_);
  energy_.add(row, rows_);
}

void FigurePoints::finish() {
  area_.finish();
  energy_.finish();
}

std::vector<RowKind> FigurePoints::kinds() const {
  std::vector<RowKind> out;
  for (std::size_t i = 0; i < kinds_.size(); ++i) {
    if (kinds_[i] == 0) continue;
    out.push_back(RowKind{static_cast<Role>(i / (kExclusions * kGroups)),
                          static_cast<Exclusion>(i / kGroups % kExclusions), static_cast<Group>(i % kGroups),
                          kinds_[i]});
  }
  return out;
}

std::vector<const DrawnPoint*> FigurePoints::drawn_rows() const {
  std::vector<const DrawnPoint*> out;
  const std::vector<DrawnPoint>& a = area_.drawn();
  const std::vector<DrawnPoint>& b = energy_.drawn();
  out.reserve(a.size() + b.size());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].index <= b[j].index)) {
      // A row drawn in both panels is listed once, by its area point. The pointers lead into the
      // panels' own vectors and hold while those stay unchanged.
      if (j < b.size() && a[i].index == b[j].index) ++j;
      out.push_back(&a[i++]);
    } else {
      out.push_back(&b[j++]);
    }
  }
  return out;
}

}  // namespace pktally
