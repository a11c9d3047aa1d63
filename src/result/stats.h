// SPDX-License-Identifier: MIT
// Chi-square statistics: every pair with a reference entry in use is sorted
// into one peak group and counted in every summary group that takes it (see
// groups.h); each summary group's squared z-scores are summed, and their
// mean is the group's reduced chi-square.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "constants.h"
#include "match/energy_match.h"
#include "peaks/peakrec.h"
#include "result/groups.h"
#include "result/zscore.h"

namespace pktally {

// The squared z-scores of one summary group, summed.
template <class Real>
struct GroupSums {
  std::int64_t count = 0;
  Real sum = 0;      // with the reported uncertainties (energy ones for the positions)
  Real sum_ref = 0;  // with the scaled reference uncertainty (the groups that have one)
};

// The sums of every summary group, in summary order, kept in Real: a single
// comparison sums in single precision, storing every addition, as pktally
// always has; a suite pools in double precision, so that its figure does not
// carry the rounding of a float sum over millions of pairs.
//
// The squares are the same in both: the area z-scores rounded to single
// precision, then squared in double precision, and the energy z-score
// squared as it is.
template <class Real>
struct ChiSquareSums {
  std::array<GroupSums<Real>, kSummaryGroups> groups{};

  [[nodiscard]] const GroupSums<Real>& operator[](SummaryGroup id) const { return groups[index_of(id)]; }
  GroupSums<Real>& operator[](SummaryGroup id) { return groups[index_of(id)]; }

  // Counts a pair of the group with its area z-scores (reported and
  // reference uncertainties) and its energy z-score in every summary group
  // that takes it.
  void count(Group group, double z_area, double z_area_ref, double z_energy) {
    if (group == Group::none) return;
    const double z = narrow(z_area);
    const double z_ref = narrow(z_area_ref);
    for (const SummaryGroupInfo& info : kSummaryGroupTable) {
      if (!info.counts.has(group)) continue;
      GroupSums<Real>& g = groups[index_of(info.id)];
      ++g.count;
      g.sum = plus(g.sum, info.score == Score::energy ? z_energy : z);
      if (info.has_ref) g.sum_ref = plus(g.sum_ref, z_ref);
    }
  }

  // Adds the sums of another comparison.
  void add(const ChiSquareSums& other) {
    for (std::size_t i = 0; i < groups.size(); ++i) {
      groups[i].count += other.groups[i].count;
      groups[i].sum = static_cast<Real>(static_cast<double>(groups[i].sum) + static_cast<double>(other.groups[i].sum));
      groups[i].sum_ref =
          static_cast<Real>(static_cast<double>(groups[i].sum_ref) + static_cast<double>(other.groups[i].sum_ref));
    }
  }

 private:
  // The sum with the square of z added in double precision, stored in Real.
  static Real plus(Real sum, double z) { return static_cast<Real>(static_cast<double>(sum) + sqr(z)); }
};

// The statistics of one comparison, as its report gives them.
using MatchStats = ChiSquareSums<float>;

// The group of one pair. Annihilation peaks come first, then false hits,
// then misses, so a pair with both areas absent is a false hit.
Group group_of(const PeakRec& r, const PeakRec& m, float factor);

}  // namespace pktally
