// SPDX-License-Identifier: MIT
// The pooled reduced chi-square of a suite: per summary group, every squared
// z-score of that group in every spectrum of the suite over their total
// count. Whether an analysis program's uncertainties are right shows in this
// figure far more sharply than in any one spectrum's, since its acceptance
// band narrows with the pooled count.
//
// The squares are those the spectra's own statistics add: the area z-score
// rounded to single precision, then squared in double precision, and the
// energy z-score squared as it is. They are summed in double precision, in
// table order within a spectrum and in manifest order across spectra, so the
// figure is the same however the spectra were spread over threads. They are
// not recovered from each spectrum's count times its reduced chi-square:
// that chi-square is a single-precision mean of a sum kept in single
// precision, and multiplying it back would carry its rounding into the
// pooled value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "result/comparison.h"
#include "result/stats.h"

namespace pktally {

// The sums of every summary group, in double precision.
using SquaredZSums = ChiSquareSums<double>;

// Adds one row of a comparison as it is formed (nothing for a row not
// counted; the positions only when the measured list gives energy
// uncertainties).
void count_row(SquaredZSums& sums, const Row& row, bool measured_energy_uncertainties);

// The sums of one comparison's counted rows.
SquaredZSums squared_z_sums(const Comparison& comparison);

// A pooled reduced chi-square with the acceptance band of its count. The
// value is kept in double precision: it is the suite's own figure, not a
// field of a peak list.
struct PooledChiSquare {
  double value = 0.0;
  double lower = 0.0;  // the band's limits, both included
  double upper = 0.0;
  bool in_band = true;
};

struct PooledGroup {
  SummaryGroup id = SummaryGroup::total;
  std::int64_t count = 0;
  std::optional<PooledChiSquare> chi;      // empty when the count is 0
  std::optional<PooledChiSquare> chi_ref;  // for the true matches only

  // True when one of its chi-squares lies outside its band.
  [[nodiscard]] bool out_of_band() const { return (chi && !chi->in_band) || (chi_ref && !chi_ref->in_band); }
};

// The pooled chi-squares of the sums, one per summary group in order.
std::vector<PooledGroup> pool(const SquaredZSums& sums);

// True when any pooled chi-square lies outside its band.
bool any_out_of_band(const std::vector<PooledGroup>& groups);

}  // namespace pktally
