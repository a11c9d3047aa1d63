#include "match/energy_match.h"

#include <cmath>
#include <limits>

namespace pktally {

double FWHM(float E) {
  const double x = 2.5 * static_cast<double>(E);  // channel number
  const double w = 1.9794 + 0.00073826 * x - 1.7718e-8 * sqr(x);
  return 0.4 * w;
}

namespace {

double uncertainty_reach(double dE1, double dE2) { return 2.0 * std::sqrt(sqr(dE1) + sqr(dE2)); }

}  // namespace

bool energies_match(const PeakRec& first, const PeakRec& second) {
  const double d = std::fabs(static_cast<double>(first.E) - static_cast<double>(second.E));
  if (FWHM(first.E) * kFwhmFactor > d) return true;
  return uncertainty_reach(first.dE, second.dE) > static_cast<double>(narrow(d));
}

bool find_match(const PeakRec& rec, PeakList& list, PeakRec& out) {
  // The search reproduces a walk from the head exactly, but jumps over the
  // run of elements at or below rec that it can prove would all be tested,
  // and finds the one the walk would keep by looking down from rec:
  //  - Below rec the distances fall from one element to the next by at least
  //    the smallest gap between neighbours g (more than 0.01 keV), so while
  //    they are under 2^17 keV, and under 2^23 g, the single-precision best
  //    distance (rounded by less than g/2) never stops the walk early.
  //    Farther away the walk is taken step by step.
  //  - No element farther than `reach` can match unless its own energy
  //    uncertainty is wide: `reach` lies beyond the resolution and beyond
  //    twice the combined uncertainty with the largest narrow dE in the list
  //    (with a margin for the single-precision distance of that test).
  //    Below `floor` = rec - reach the list's tiers of wide elements find
  //    the highest one that matches.
  const double gap = list_min_gap(list);
  const double exact_walk = std::isfinite(gap) ? std::fmax(0x1p17, std::ldexp(1.0, std::ilogb(gap) + 23))
                                               : std::numeric_limits<double>::infinity();
  const double e = rec.E;
  const double bound = std::fmax(FWHM(rec.E) * kFwhmFactor, uncertainty_reach(rec.dE, list_dE_bound(list)));
  const double reach = std::fmax(bound, 0.0) * (1.0 + 0x1p-20);
  const double floor = e - reach;

  PeakRec elem;
  if (!list_rewind(list)) return false;
  list_get(list, elem);
  float best = std::numeric_limits<float>::infinity();
  bool found = false;
  PeakRec candidate;
  for (;;) {
    const double d = std::fabs(static_cast<double>(elem.E) - e);
    if (!(d < static_cast<double>(best))) break;
    if (static_cast<double>(elem.E) <= e && d < exact_walk) {
      // Every element from here up to the last one at or below rec is tested,
      // and the walk keeps the highest of them that matches: a narrow one at
      // or above `floor`, else a wide one below it. It goes on from the
      // first element above rec, with the distance of the last below as best.
      const auto matches = [&rec](const PeakRec& p) { return energies_match(rec, p); };
      PeakRec hit;
      if (list_last_match(list, std::fmax(static_cast<double>(elem.E), floor), e, matches, hit) ||
          list_last_wide(list, elem.E, floor, rec, matches, hit)) {
        candidate = hit;
        found = true;
      }
      PeakRec last;
      list_seek_above(list, e, last);
      best = narrow(std::fabs(static_cast<double>(last.E) - e));
      if (!list_get(list, elem)) break;
      continue;
    }
    best = narrow(d);
    if (energies_match(rec, elem)) {
      candidate = elem;
      found = true;
    }
    if (!list_next(list, elem)) break;
  }
  if (found) out = candidate;
  return found;
}

}  // namespace pktally
