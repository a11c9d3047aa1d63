// SPDX-License-Identifier: MIT
#include "result/stats.h"

namespace pktally {

Group group_of(const PeakRec& r, const PeakRec& m, float factor) {
  if (r.use == 0) return Group::none;
  if (in_annihilation_window(r, m)) return Group::annihilation;
  if (static_cast<double>(r.A) <= kAreaFloor) return Group::false_hit;
  if (static_cast<double>(m.A) <= kAreaFloor) return Group::miss;
  const double ref_area = r.A;
  const double significance = ref_area / (static_cast<double>(r.dA) * std::sqrt(static_cast<double>(factor)));
  if (significance > kSignificance) return Group::high_peak;
  // One sixth of the continuum implied by the reference uncertainty,
  // multiplied in this order.
  const double continuum = ((static_cast<double>(factor) * sqr(r.dA) - ref_area) * (1.0 / kContinuumConstant)) * 0.5;
  return continuum > ref_area ? Group::high_continuum : Group::low_continuum;
}

void MatchStats::count(Group group, double z_area, double z_area_ref, double z_energy) {
  // The area z-scores are counted as stored in single precision.
  const double z = narrow(z_area);
  const double z_ref = narrow(z_area_ref);
  switch (group) {
    case Group::none:
      return;
    case Group::annihilation:
      add(kAnnihilation, z);
      return;
    case Group::false_hit:
      add(kFalseHit, z);
      return;
    case Group::miss:
      add(kMiss, z);
      return;
    case Group::high_peak:
      add(kHighPeak, z);
      add(kHighPeakRef, z_ref);
      break;
    case Group::high_continuum:
      add(kHighContinuum, z);
      add(kHighContinuumRef, z_ref);
      break;
    case Group::low_continuum:
      add(kLowContinuum, z);
      add(kLowContinuumRef, z_ref);
      break;
  }
  add(kPositions, z_energy);
}

Group collect_pair(const PeakRec& r, const PeakRec& m, float factor, MatchStats& stats) {
  const Group group = group_of(r, m, factor);
  stats.count(group, area_z(r, m), area_z_ref(r, m, factor), energy_z(r, m));
  return group;
}

void finish_stats(MatchStats& stats) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (stats.counts[i] != 0) {
      stats.chisqr[i] = narrow(static_cast<double>(stats.chisqr[i]) / static_cast<double>(stats.counts[i]));
    }
  }
}

}  // namespace pktally
