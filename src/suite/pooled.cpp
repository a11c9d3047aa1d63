// SPDX-License-Identifier: MIT
#include "suite/pooled.h"

#include <algorithm>

#include "match/energy_match.h"
#include "peaks/peakrec.h"

namespace pktally {

namespace {

// Whether a group has a chi-square with the scaled reference uncertainty.
bool has_ref(SummaryGroup id) {
  return id == SummaryGroup::high_peaks || id == SummaryGroup::high_continuum || id == SummaryGroup::low_continuum ||
         id == SummaryGroup::matches;
}

GroupSums& slot(SquaredZSums& sums, SummaryGroup id) { return sums.groups[static_cast<std::size_t>(id)]; }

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

void SquaredZSums::add(const SquaredZSums& other) {
  for (std::size_t i = 0; i < groups.size(); ++i) {
    groups[i].count += other.groups[i].count;
    groups[i].sum += other.groups[i].sum;
    groups[i].sum_ref += other.groups[i].sum_ref;
  }
}

void SquaredZSums::count(const Row& row, bool measured_energy_uncertainties) {
  SquaredZSums& sums = *this;
  {
    // The statistics round the area z-scores to single precision before
    // squaring them, and square the energy z-score as it is.
    const double z_area = sqr(narrow(row.z_area));
    const auto count = [&](SummaryGroup id) {
      GroupSums& g = slot(sums, id);
      ++g.count;
      g.sum += z_area;
    };
    const auto count_match = [&](SummaryGroup id) {
      count(id);
      slot(sums, id).sum_ref += sqr(narrow(row.z_area_ref));
    };
    switch (row.group) {
      case Group::none:
        return;
      case Group::high_peak:
        count_match(SummaryGroup::high_peaks);
        break;
      case Group::high_continuum:
        count_match(SummaryGroup::high_continuum);
        break;
      case Group::low_continuum:
        count_match(SummaryGroup::low_continuum);
        break;
      case Group::annihilation:
        count(SummaryGroup::annihilation);
        break;
      case Group::miss:
        count(SummaryGroup::misses);
        break;
      case Group::false_hit:
        count(SummaryGroup::false_hits);
        break;
    }
    if (row.group == Group::high_peak || row.group == Group::high_continuum || row.group == Group::low_continuum) {
      count_match(SummaryGroup::matches);
      // A measured list without energy uncertainties has no positions to
      // judge, and adds none to the pool.
      if (measured_energy_uncertainties) {
        GroupSums& positions = slot(sums, SummaryGroup::positions);
        ++positions.count;
        positions.sum += sqr(row.z_energy);
      }
    }
    count(SummaryGroup::total);
  }
}

SquaredZSums squared_z_sums(const Comparison& comparison) {
  SquaredZSums sums;
  for (const Row& row : comparison.rows) sums.count(row, comparison.measured_energy_uncertainties);
  return sums;
}

std::vector<PooledGroup> pool(const SquaredZSums& sums) {
  std::vector<PooledGroup> out;
  for (std::size_t i = 0; i < sums.groups.size(); ++i) {
    const GroupSums& s = sums.groups[i];
    PooledGroup g;
    g.id = static_cast<SummaryGroup>(i);
    g.count = s.count;
    if (s.count != 0) {
      g.chi = pooled(s.sum, s.count);
      if (has_ref(g.id)) g.chi_ref = pooled(s.sum_ref, s.count);
    }
    out.push_back(g);
  }
  return out;
}

bool any_out_of_band(const std::vector<PooledGroup>& groups) {
  return std::ranges::any_of(
      groups, [](const PooledGroup& g) { return (g.chi && !g.chi->in_band) || (g.chi_ref && !g.chi_ref->in_band); });
}

}  // namespace pktally
