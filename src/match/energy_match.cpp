// SPDX-License-Identifier: MIT
#include "match/energy_match.h"

#include <cmath>
#include <limits>

#include "peaks/float_steps.h"

namespace pktally {

namespace {

double uncertainty_reach(double dE1, double dE2) { return 2.0 * std::sqrt(sqr(dE1) + sqr(dE2)); }

}  // namespace

bool energies_match(const PeakRec& first, const PeakRec& second, const Resolution& resolution) {
  const double d = std::fabs(static_cast<double>(first.E) - static_cast<double>(second.E));
  if (resolution.bound(first.E) > d) return true;
  return uncertainty_reach(first.dE, second.dE) > static_cast<double>(narrow(d));
}

bool find_match(const PeakRec& rec, PeakList& list, PeakRec& out, const Resolution& resolution) {
  // The list finds where the walk from the head stops (and so leaves the
  // cursor); every element before that point is tested, and the walk keeps
  // the highest of them that matches. Only elements within `reach` of rec
  // can match unless their own energy uncertainty is wide: `reach` lies
  // beyond the resolution and beyond twice the combined uncertainty with
  // the largest narrow dE in the list (with a margin for the single-precision
  // distance of that test). So the highest match is a wide element above
  // rec + reach, else the first match looking down from the last tested
  // element within reach, else a wide element below rec - reach.
  PeakRec last;
  if (!list_seek_walk_stop(list, rec.E, last)) return false;
  const double e = rec.E;
  const double hi = last.E;
  const auto test = [&resolution](const PeakRec& first, const PeakRec& second) {
    return energies_match(first, second, resolution);
  };
  const double bound = max_num(resolution.bound(rec.E), uncertainty_reach(rec.dE, list_dE_bound(list)));
  const double reach = max_num(bound, 0.0) * (1.0 + 0x1p-20);
  const double floor = e - reach;
  const double ceiling = e + reach;
  const double inf = std::numeric_limits<double>::infinity();
  PeakRec hit;
  const bool found = (hi > ceiling && list_last_wide(list, next_up(ceiling), hi, rec, test, hit)) ||
                     list_last_match(list, floor, min_num(hi, ceiling), rec, test, hit) ||
                     list_last_wide(list, -inf, min_num(hi, next_down(floor)), rec, test, hit);
  if (found) out = hit;
  return found;
}

}  // namespace pktally
