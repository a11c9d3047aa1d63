// SPDX-License-Identifier: MIT
#include "result/zscore.h"

#include <cmath>

#include "match/energy_match.h"

namespace pktally {

namespace {

// One uncertainty above the floor is enough, and the other may be zero. Areas 100 ± 3 and 110 ± 4
// give 10 / 5 = 2.
double z_score(double ref, double ref_unc, double meas, double meas_unc, double floor) {
  if (ref_unc > floor || meas_unc > floor) return (meas - ref) / std::sqrt(sqr(ref_unc) + sqr(meas_unc));
  return kZWithoutUncertainty;
}

}  // namespace

double area_z(const PeakRec& ref, const PeakRec& meas) {
  if (ref.use == 0) return 0.0;
  return z_score(ref.A, ref.dA, meas.A, meas.dA, kAreaUncertaintyFloor);
}

double energy_z(const PeakRec& ref, const PeakRec& meas, double floor) {
  if (ref.use == 0) return 0.0;
  return z_score(ref.E, ref.dE, meas.E, meas.dE, floor);
}

double area_z_ref(const PeakRec& ref, const PeakRec& meas, float factor) {
  PeakRec scaled = meas;
  scaled.dA = narrow(std::sqrt(static_cast<double>(factor)) * static_cast<double>(ref.dA));
  return area_z(ref, scaled);
}

double round_half_down(double x) {
  // Negative zero leaves here as plain 0.0, before copysign could carry its sign over.
  if (x == 0.0) return 0.0;
  double whole = 0.0;
  const double fraction = std::modf(std::fabs(x), &whole);
  // The split works on the magnitude, so both signs round alike: -2.5 has whole 2 and fraction
  // 0.5, which is not above 0.5, and gives -2.
  const double magnitude = fraction > 0.5 ? whole + 1.0 : whole;
  return std::copysign(magnitude, x);
}

}  // namespace pktally
