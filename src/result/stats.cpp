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

}  // namespace pktally
