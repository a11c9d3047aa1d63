// SPDX-License-Identifier: MIT
#include "report/stats.h"

namespace pktally {

Group collect_pair(const PeakRec& r, const PeakRec& m, float factor, MatchStats& stats) {
  // A pair whose reference entry is not in use leaves the statistics untouched and appears in no
  // count.
  if (r.use == 0) return Group::none;
  const double z_area = narrow(area_z(r, m));
  if (in_annihilation_window(r, m)) {
    stats.add(kAnnihilation, z_area);
    return Group::annihilation;
  }
  if (static_cast<double>(r.A) <= kAreaFloor) {
    stats.add(kFalseHit, z_area);
    return Group::false_hit;
  }
  if (static_cast<double>(m.A) <= kAreaFloor) {
    stats.add(kMiss, z_area);
    return Group::miss;
  }
  Group group = Group::low_continuum;
  const double z_ref = narrow(area_z_ref(r, m, factor));
  const double ref_area = r.A;
  // Example with factor 4 and area 400: dA 10 gives 400 / (10 * 2) = 20, a high peak. dA 20 gives
  // 10, not above the limit, and a continuum of (1600 - 400) / 6 = 200, so low continuum. dA 40
  // gives 5 and 1000, so high continuum.
  const double significance = ref_area / (static_cast<double>(r.dA) * std::sqrt(static_cast<double>(factor)));
  if (significance > kSignificance) {
    stats.add(kHighPeak, z_area);
    stats.add(kHighPeakRef, z_ref);
    group = Group::high_peak;
  } else {
    // One sixth of the continuum implied by the reference uncertainty,
    // multiplied in this order.
    const double continuum = ((static_cast<double>(factor) * sqr(r.dA) - ref_area) * (1.0 / kContinuumConstant)) * 0.5;
    if (continuum > ref_area) {
      stats.add(kHighContinuum, z_area);
      stats.add(kHighContinuumRef, z_ref);
      group = Group::high_continuum;
    } else {
      stats.add(kLowContinuum, z_area);
      stats.add(kLowContinuumRef, z_ref);
    }
  }
  // Reached by true matches alone, so this count equals the sum of the three peak kinds, which the
  // summary uses as a divisor.
  stats.add(kPositions, energy_z(r, m));
  return group;
}

void finish_stats(MatchStats& stats) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    // Empty slots keep 0 instead of becoming 0/0. Run this once per collection: a second run would
    // divide the means again.
    if (stats.counts[i] != 0) {
      stats.chisqr[i] = narrow(static_cast<double>(stats.chisqr[i]) / static_cast<double>(stats.counts[i]));
    }
  }
}

}  // namespace pktally
