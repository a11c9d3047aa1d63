// SPDX-License-Identifier: MIT
#include "suite/pooled.h"

#include <algorithm>

#include "match/energy_match.h"
#include "peaks/peakrec.h"

namespace pktally {

namespace {

// Turns the z-scores of compared rows into pooled chi-squares with their acceptance bands. Rows go
// one by one through count_row into per-group sums, either as a caller forms them or from a
// finished comparison through squared_z_sums. pool then divides each group's sum by its count
// here, so n must not be 0.
PooledChiSquare pooled(double sum, std::int64_t n) {
  PooledChiSquare chi;
  chi.value = sum / static_cast<double>(n);
  const ChiSquare band = judge(narrow(chi.value), n);
  chi.lower = band.lower;
  chi.upper = band.upper;
  // Judged in double precision; written so that a NaN is never inside.
  chi.in_band = chi.value <= chi.upper && chi.value >= chi.lower;
  return chi;
}

}  // namespace

void count_row(SquaredZSums& sums, const Row& row, bool measured_energy_uncertainties) {
  // A measured list without energy uncertainties has no positions to judge,
  // and adds none to the pool.
  const std::int64_t positions = sums[SummaryGroup::positions].count;
  const double positions_sum = sums[SummaryGroup::positions].sum;
  sums.count(row.group, row.z_area, row.z_area_ref, row.z_energy);
  // The call above hands over z_energy regardless, so the positions are put back: 40 pooled before
  // this row are 40 again after it.
  if (!measured_energy_uncertainties) {
    sums[SummaryGroup::positions].count = positions;
    sums[SummaryGroup::positions].sum = positions_sum;
  }
}

SquaredZSums squared_z_sums(const Comparison& comparison) {
  SquaredZSums sums;
  for (const Row& row : comparison.rows) count_row(sums, row, comparison.measured_energy_uncertainties);
  return sums;
}

std::vector<PooledGroup> pool(const SquaredZSums& sums) {
  std::vector<PooledGroup> out;
  for (std::size_t i = 0; i < sums.groups.size(); ++i) {
    const GroupSums<double>& s = sums.groups[i];
    PooledGroup g;
    g.id = static_cast<SummaryGroup>(i);
    g.count = s.count;
    // An empty group keeps both chi-squares unset, which out_of_band takes as not outside.
    if (s.count != 0) {
      g.chi = pooled(s.sum, s.count);
      if (info_of(g.id).has_ref) g.chi_ref = pooled(s.sum_ref, s.count);
    }
    // Empty groups are pushed too, since ranking.cpp indexes the result by the SummaryGroup value.
    out.push_back(g);
  }
  return out;
}

bool any_out_of_band(const std::vector<PooledGroup>& groups) {
  return std::ranges::any_of(groups, [](const PooledGroup& g) { return g.out_of_band(); });
}

}  // namespace pktally
