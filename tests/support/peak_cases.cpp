// SPDX-License-Identifier: MIT
#include "peak_cases.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <utility>

#include "match/energy_match.h"

namespace pktally::model {

// Generates pairs of reference and measured peak lists from a seeded generator and prints them so
// a failing case can be read. make_case draws a factor, hands the empty case to the builder for
// its kind, and finally puts each list in some file order. Most builders take peaks from
// reference_peak and measured_copy, then overwrite the energy or uncertainty where the exact
// single-precision value matters. One Rng is threaded through all of it, so an added or removed
// draw changes everything generated after it for the same seed.
double Rng::uniform() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }

double Rng::uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }

// The remainder is taken of a 64-bit draw, so for the list lengths used here the bias toward small
// results is negligible. An n of 0 divides by zero, which is why pick needs a vector with at least
// one element.
int Rng::below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }

bool Rng::chance(double p) { return uniform() < p; }

double Rng::normal() {
  // Drawing from the end that excludes 0 keeps the logarithm finite. The smallest u1 is 2^-53, so
  // no result lies further than about 8.6 from 0.
  const double u1 = 1.0 - uniform();  // (0, 1]
  const double u2 = uniform();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

// Each step can be undone modulo 2^64, so under one seed no two indices share a case seed. The
// index + 1 makes case 0 differ from the bare seed as well.
std::uint64_t case_seed(std::uint64_t seed, std::uint64_t index) {
  // splitmix64 of the pair, so neighbouring cases are unrelated.
  std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL * (index + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

const char* kind_name(CaseKind kind) {
  switch (kind) {
    case CaseKind::realistic:
      return "realistic";
    case CaseKind::clusters:
      return "clusters";
    case CaseKind::near_equal:
      return "near_equal";
    case CaseKind::ties:
      return "ties";
    case CaseKind::uncertainty:
      return "uncertainty";
    case CaseKind::huge_energy:
      return "huge_energy";
    case CaseKind::dense_far:
      return "dense_far";
    case CaseKind::empty:
      return "empty";
    case CaseKind::long_list:
      return "long_list";
    case CaseKind::far_pairs:
      return "far_pairs";
    case CaseKind::far_spread:
      return "far_spread";
  }
  // Reached only for a value that is no enumerator. The switch has no default, so a compiler can
  // warn when a new kind lacks a name.
  return "?";
}

namespace {

// A number as a peak file with `digits` decimals would give it.
float decimal(double x, int digits) {
  // The longest text made here is a number near 3.4e38: 39 digits, a sign, a point and a few
  // decimals, which fits in 64 characters.
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%.*f", digits, x);
  return std::strtof(text.data(), nullptr);
}

float decimal_any(Rng& rng, double x) { return decimal(x, 1 + rng.below(3)); }

double resolution(double e) { return FWHM(narrow(e)); }

// The limit is strict: a peak at exactly 100.0 keV stays out of use even when the flag is asked
// for.
PeakRec peak(float E, float dE, float A, float dA, bool use_flag) {
  PeakRec r;
  r.E = E;
  r.dE = dE;
  r.A = A;
  r.dA = dA;
  // As the reader sets it: only a reference peak above 100 keV is in use.
  r.use = use_flag && static_cast<double>(E) > 100.0 ? 1 : 0;
  return r;
}

PeakRec reference_peak(Rng& rng, double e) {
  // Drawing the logarithm evenly gives weak and strong peaks equal weight per decade; an even draw
  // up to 2e6 would hardly ever give a small area. For an area of 100 the next line gives a sigma
  // between 10 and 70.
  const double area = std::exp(rng.uniform(std::log(5.0), std::log(2e6)));
  const double sigma = std::sqrt(area) * rng.uniform(1.0, 4.0) + rng.uniform(0.0, 30.0);
  return peak(decimal_any(rng, e), decimal(rng.uniform(0.005, 0.3), 3), decimal(area, 0), decimal(sigma, 1),
              rng.chance(0.9));
}

// A measured peak for reference peak r: its energy jittered by about its
// uncertainty, its area by the uncertainty of a count `factor` times shorter.
PeakRec measured_copy(Rng& rng, const PeakRec& r, float factor) {
  // pick_factor can give 0, which would make sigma 0, so it counts as 1 here. With factor 20 and a
  // dA of 10, sigma is 44.7 times 0.8 to 1.3, or about 36 to 58.
  const double f = factor > 0.0F ? static_cast<double>(factor) : 1.0;
  const auto dE = static_cast<double>(r.dE);
  // One copy in ten keeps the reference energy apart from rounding. For the others the floor of
  // 0.05 keeps a visible jitter when the uncertainty is tiny or 0, and the last multiplier lets
  // the shift exceed what the stated uncertainty suggests.
  const double shift = rng.chance(0.1) ? 0.0 : rng.normal() * std::max(dE, 0.05) * rng.uniform(0.5, 3.0);
  const double sigma = static_cast<double>(r.dA) * std::sqrt(f) * rng.uniform(0.8, 1.3);
  // The area is not clamped: with an area of 5 and a sigma of 40, a normal draw below -0.125
  // already makes it negative.
  const double area = static_cast<double>(r.A) + sigma * rng.normal();
  // The added 0.01 keeps the measured uncertainty above 0 even when the reference peak has a dE of
  // 0.
  return peak(decimal(static_cast<double>(r.E) + shift, 2 + rng.below(2)),
              decimal(dE * rng.uniform(0.8, 2.5) + 0.01, 3), decimal(area, 0), decimal(sigma, 1), false);
}

// Measured peaks for a reference list: misses, doublets reported as one
// peak, and false hits anywhere in [lo, hi].
std::vector<PeakRec> measure(Rng& rng, std::vector<PeakRec> ref, float factor, double lo, double hi) {
  // The doublet test below looks only at the next element, so it needs ascending energies. ref is
  // a copy, so the caller's order is untouched.
  std::sort(ref.begin(), ref.end(), [](const PeakRec& a, const PeakRec& b) { return a.E < b.E; });
  std::vector<PeakRec> meas;
  // Both rates are drawn once per list, so some lists come out nearly complete and others lose up
  // to about a quarter of their peaks.
  const double miss = rng.uniform(0.0, 0.25);
  const double merge = rng.uniform(0.0, 0.4);
  for (std::size_t i = 0; i < ref.size(); ++i) {
    if (rng.chance(miss)) continue;
    if (i + 1 < ref.size() && rng.chance(merge) &&
        static_cast<double>(ref[i + 1].E) - static_cast<double>(ref[i].E) <
            1.5 * resolution(static_cast<double>(ref[i].E))) {
      // The copy supplies the uncertainties; energy and area are then replaced by those of the
      // merged peak. Areas of 300 at 100.0 keV and 100 at 101.0 keV give an energy of 100.25, and
      // the copied area is scaled by 400/300.
      PeakRec m = measured_copy(rng, ref[i], factor);
      const double a1 = std::max(static_cast<double>(ref[i].A), 1.0);
      const double a2 = std::max(static_cast<double>(ref[i + 1].A), 1.0);
      const double e = (a1 * static_cast<double>(ref[i].E) + a2 * static_cast<double>(ref[i + 1].E)) / (a1 + a2);
      m.E = decimal(e, 2);
      m.A = decimal(static_cast<double>(m.A) * (a1 + a2) / a1, 0);
      meas.push_back(m);
      // Skips the second peak of the doublet, which would otherwise be reported again on its own.
      ++i;
      continue;
    }
    meas.push_back(measured_copy(rng, ref[i], factor));
  }
  // Ten reference peaks allow 0 to 4 false hits. The + 3 keeps the argument of below positive for
  // an empty reference list, which can still get up to 2.
  const int false_hits = rng.below(static_cast<int>(ref.size()) / 5 + 3);
  for (int k = 0; k < false_hits; ++k) {
    meas.push_back(peak(decimal(rng.uniform(lo, hi), 2), decimal(rng.uniform(0.02, 0.5), 3),
                        decimal(rng.uniform(1.0, 500.0), 0), decimal(rng.uniform(1.0, 50.0), 1), false));
  }
  return meas;
}

// The files are in no particular order: ascending, descending, shuffled or
// as generated.
void file_order(Rng& rng, std::vector<PeakRec>& v) {
  const auto by_energy = [](const PeakRec& a, const PeakRec& b) { return a.E < b.E; };
  // The sorts are stable so that peaks of equal energy keep their generated order whatever the
  // standard library; the descending order then reverses them too.
  switch (rng.below(4)) {
    case 0:
      std::stable_sort(v.begin(), v.end(), by_energy);
      break;
    case 1:
      std::stable_sort(v.begin(), v.end(), by_energy);
      std::reverse(v.begin(), v.end());
      break;
    case 2:
      // A shuffle written out with rng.below, because the draws std::shuffle makes differ between
      // standard libraries.
      for (std::size_t i = v.size(); i > 1; --i) {
        std::swap(v[i - 1], v[static_cast<std::size_t>(rng.below(static_cast<int>(i)))]);
      }
      break;
    default:
      break;
  }
}

float pick_factor(Rng& rng) {
  // pick gives each entry the same chance, so repeating 20 gives it three draws in eight.
  static const std::vector<float> factors = {20.0F, 20.0F, 20.0F, 1.0F, 4.0F, 0.0F, 0.5F, 1000.0F};
  return rng.pick(factors);
}

// n counts the main peaks only; neighbours come on top and can lie slightly above hi. A neighbour
// is 0.2 to 1.3 widths away, inside the 1.5 widths within which measure may merge two peaks. With
// n = 0 the measured list can still hold false hits.
void realistic(Rng& rng, PeakCase& c, int n, double lo, double hi) {
  for (int i = 0; i < n; ++i) {
    const double e = rng.uniform(lo, hi);
    c.ref.push_back(reference_peak(rng, e));
    if (rng.chance(0.15)) {  // a close neighbour: a doublet
      c.ref.push_back(reference_peak(rng, e + rng.uniform(0.2, 1.3) * resolution(e)));
    }
  }
  c.meas = measure(rng, c.ref, c.factor, lo, hi);
}

// Reference peaks climb from the centre in steps of 0.004 to 0.8 widths, while the measured ones
// scatter to both sides, up to n/3 widths: with n = 6, two widths either way. The measured peaks
// copy fresh reference peaks, not members of the list, so their areas match nothing in it.
void clusters(Rng& rng, PeakCase& c) {
  const int centres = 1 + rng.below(5);
  for (int k = 0; k < centres; ++k) {
    const double centre = rng.uniform(90.0, 3000.0);
    const double w = resolution(centre);
    double e = centre;
    const int n = 2 + rng.below(11);
    for (int i = 0; i < n; ++i) {
      c.ref.push_back(reference_peak(rng, e));
      e += w * rng.uniform(0.004, 0.8);
    }
    const int m = 1 + rng.below(n);
    for (int i = 0; i < m; ++i) {
      PeakRec p = measured_copy(rng, reference_peak(rng, centre + w * rng.uniform(-1.0, 1.0) * n / 3.0), c.factor);
      if (rng.chance(0.3)) p.dE = decimal(rng.uniform(0.0, 1.5), 2);
      c.meas.push_back(p);
    }
  }
}

void near_equal(Rng& rng, PeakCase& c) {
  static const std::vector<double> bases = {100.0, 200.0, 1000.0, 1332.5, 511.0, 99.99};
  // The steps lie on both sides of the 0.01 keV below which the list treats neighbours as equal.
  // At 1332.5 keV single-precision values are about 0.00012 apart, so for 0.0100021 rounding
  // decides the side.
  static const std::vector<double> steps = {0.005, 0.0075, 0.01, 0.0100021, 0.011, 0.015, 0.02};
  const int runs = 1 + rng.below(4);
  for (int k = 0; k < runs; ++k) {
    const double base = rng.chance(0.6) ? rng.pick(bases) : rng.uniform(50.0, 3000.0);
    for (auto* side : {&c.ref, &c.meas}) {
      // The measured run starts one step above or below the reference run, so the two lists
      // interleave at nearly equal energies.
      double e = base + (side == &c.meas ? rng.pick(steps) * (rng.chance(0.5) ? 1 : -1) : 0.0);
      const int n = 1 + rng.below(12);
      for (int i = 0; i < n; ++i) {
        PeakRec p = reference_peak(rng, e);
        // The number of decimals changes which neighbours coincide: 200.0075 becomes 200.01 with
        // two decimals and stays as it is with four.
        p.E = decimal(e, 2 + rng.below(3));
        if (side == &c.meas) p.use = 0;
        side->push_back(p);
        e += rng.pick(steps);
      }
    }
  }
}

void ties(Rng& rng, PeakCase& c) {
  static const std::vector<double> halves = {0.25, 0.5, 0.75, 1.0};
  const double h = rng.pick(halves);
  const double base = std::floor(rng.uniform(100.0, 2500.0));
  const int n = 2 + rng.below(12);
  const bool ref_on_grid = rng.chance(0.5);
  std::vector<PeakRec>& grid = ref_on_grid ? c.ref : c.meas;
  std::vector<PeakRec>& mid = ref_on_grid ? c.meas : c.ref;
  for (int i = 0; i < n; ++i) {
    PeakRec p = reference_peak(rng, base + 2.0 * h * i);
    // Replaces the energy that reference_peak rounded to a few decimals; a rounded 1000.25 could
    // become 1000.2 and break the tie.
    p.E = narrow(base + 2.0 * h * i);
    if (rng.chance(0.5)) p.dE = decimal(rng.uniform(0.0, 1.0), 2);
    if (!ref_on_grid) p.use = 0;
    grid.push_back(p);
    if (rng.chance(0.7)) {
      PeakRec q = reference_peak(rng, base + 2.0 * h * i + h);
      q.E = narrow(base + 2.0 * h * i + h);  // exactly half-way
      if (rng.chance(0.5)) q.dE = 0.0F;
      if (ref_on_grid) q.use = 0;
      mid.push_back(q);
    }
  }
}

void extreme_uncertainties(Rng& rng, std::vector<PeakRec>& v) {
  // A file may give a negative uncertainty too: only its square counts.
  static const std::vector<float> spreads = {0.0F, 0.0F,  -0.0F, 1e-40F, 0.001F, 2.0F,
                                             1e3F, 1e30F, 1e38F, -0.05F, -2.0F,  -1e3F};
  // The rate is drawn once per list. Among the spreads, 1e30 and 1e38 fit in a float but their
  // squares do not, and the square of 1e-40 is 0 in single precision.
  const double p = rng.uniform(0.05, 0.5);
  for (PeakRec& r : v) {
    if (rng.chance(p)) r.dE = rng.pick(spreads);
  }
}

void huge_energies(Rng& rng, PeakCase& c) {
  // 131071.9921875, 131072 and 131072.015625 are adjacent floats around 2^17: the step below is
  // 0.0078 keV, under the list's 0.01 keV limit, and the step above is 0.0156, over it.
  static const std::vector<double> far = {
      1e5,     99999.99, 131072.0,  131072.015625, 131071.9921875, 262144.0, 262144.03, 524288.0, 1e6,
      1e30,    -1e30,    -262144.0, -131072.0,     -1e5,           -1011.0,  -1011.5,   -1010.5,  17678.0,
      17678.5, 17677.5,  17700.0,   0.0,           -5.0,           3.4e38,   -3.4e38};
  realistic(rng, c, rng.below(12), 20.0, 3000.0);
  for (auto* side : {&c.ref, &c.meas}) {
    const int n = rng.below(10);
    for (int i = 0; i < n; ++i) {
      const double e = rng.pick(far);
      PeakRec p = reference_peak(rng, e);
      p.E = narrow(e);
      if (side == &c.meas) p.use = 0;
      if (rng.chance(0.4)) p.dE = rng.chance(0.5) ? 0.0F : narrow(std::fabs(e) * 1e-6);
      side->push_back(p);
      if (rng.chance(0.4)) {  // a neighbour one or a few float steps away
        PeakRec q = p;
        q.E = p.E;
        // Stepping toward the largest finite float, not infinity, keeps the energy finite even
        // when it starts at 3.4e38.
        const float toward = rng.chance(0.5) ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
        for (int s = 1 + rng.below(4); s > 0; --s) q.E = std::nextafter(q.E, toward);
        (rng.chance(0.5) ? c.ref : c.meas).push_back(q);
      }
    }
  }
}

// A dense run of elements near 0 keV, searched from far away: from 2^17 keV
// on, the single-precision best distance can end the walk early, in the
// middle of the run.
void dense_far(Rng& rng, PeakCase& c) {
  static const std::vector<double> far = {131000.0, 131071.0, 131072.0,  140000.0,  262143.0, 262144.0,
                                          262145.0, 300000.0, 524288.0,  600000.0,  1e6,      2e6,
                                          1e7,      1e30,     -131072.0, -262144.0, -1e6};
  const bool dense_in_ref = rng.chance(0.5);
  std::vector<PeakRec>& dense = dense_in_ref ? c.ref : c.meas;
  std::vector<PeakRec>& probes = dense_in_ref ? c.meas : c.ref;
  double e = rng.uniform(-50.0, 50.0);
  // Just above 0.01 keV, so that neighbours in the run are not refused as equal. Seen from 2^18
  // keV, where distances step by 0.03125, about three such neighbours share one single-precision
  // distance.
  const double step_lo = 0.0101;
  const double step_hi = rng.chance(0.5) ? 0.012 : 0.03;
  const int n = 50 + rng.below(rng.chance(0.2) ? 1500 : 300);
  for (int i = 0; i < n; ++i) {
    PeakRec p = reference_peak(rng, e);
    p.E = narrow(e);
    p.dE = rng.chance(0.8) ? decimal(rng.uniform(0.0, 0.1), 3) : 0.0F;
    if (!dense_in_ref) p.use = 0;
    dense.push_back(p);
    e += rng.uniform(step_lo, step_hi);
  }
  const int m = 1 + rng.below(8);
  for (int i = 0; i < m; ++i) {
    const double centre = rng.pick(far) + (rng.chance(0.5) ? rng.uniform(-3.0, 3.0) : 0.0);
    PeakRec p = reference_peak(rng, centre);
    p.E = narrow(centre);
    p.dE = rng.chance(0.7) ? decimal(rng.uniform(0.0, 0.5), 3) : 0.0F;
    if (dense_in_ref) p.use = 0;
    probes.push_back(p);
  }
  // Now and then a probe inside the run, and a far element in the run's list.
  if (rng.chance(0.5)) probes.push_back(measured_copy(rng, rng.pick(dense), c.factor));
  if (rng.chance(0.3)) {
    PeakRec p = reference_peak(rng, 262144.0);
    p.E = narrow(rng.pick(far));
    dense.push_back(p);
  }
}

// Pairs of close neighbours among sparser peaks, searched from 2^18 keV and
// far beyond: whether the walk stops at a pair depends on where the pair lies
// on the single-precision grid of the distance, which the gaps below probe
// around half a grid step (2^-6 keV at 2^18 keV, 2^-5 at 2^19, ...). Some
// lists hold a stretch of neighbours alternately g and u - g apart for a grid
// step u, so that every pair straddles a grid point and the walk passes
// window after window; some lie at negative energies, where the records'
// own grid is finer than the distance's.
void far_pairs(Rng& rng, PeakCase& c) {
  static const std::vector<double> gaps = {0.0101, 0.011, 0.0125, 0.015,  0.0155, 0.015625, 0.016,
                                           0.02,   0.025, 0.031,  0.0313, 0.032,  0.05,     0.0625,
                                           0.1,    0.125, 0.126,  0.25,   0.3,    0.5,      1.0};
  static const std::vector<double> far = {
      262144.0, 262150.0, 300000.0, 524288.0, 600000.0,  1048576.0, 1.5e6, 2097152.0, 3e6,      4194304.0, 1e7,   3.3e7,
      1e9,      1e12,     1e20,     1e30,     -262144.0, -300000.0, -1e6,  131072.0,  200000.0, 8388608.5, -4.5e6};
  static const std::vector<double> spreads = {0.04, 0.5, 1.5, 3.0, 20.0};
  // These are the single-precision steps at 2^18, 2^19, 2^20, 2^21 and 2^22 keV, so each suits
  // searches from one range of distances.
  static const std::vector<double> steps = {0x1p-5, 0x1p-4, 0x1p-3, 0x1p-2, 0x1p-1};
  const bool in_ref = rng.chance(0.5);
  std::vector<PeakRec>& list = in_ref ? c.ref : c.meas;
  std::vector<PeakRec>& probes = in_ref ? c.meas : c.ref;
  const auto add = [&](std::vector<PeakRec>& v, double e, bool reference) {
    PeakRec p = reference_peak(rng, e);
    p.E = narrow(e);
    p.dE = rng.chance(0.7) ? decimal(rng.uniform(0.0, 0.3), 3)
                           : (rng.chance(0.5) ? 0.0F : decimal(rng.uniform(0.5, 3e3), 1));
    // Now and then an uncertainty that reaches a record 2^18 keV away and more.
    if (rng.chance(0.05)) p.dE = rng.pick(std::vector<float>{3e5F, 1e6F, 1e30F});
    if (!reference) p.use = 0;
    v.push_back(p);
  };
  double e = rng.chance(0.2) ? -rng.uniform(0.0, 5e5) : rng.uniform(-50.0, 50.0);
  // A tight run at the head: searched from far below, the walk can go on
  // past the first peak above the record when its distance rounds up.
  for (int i = 1 + rng.below(5); i > 0; --i) {
    add(list, e, in_ref);
    e += rng.uniform(0.0101, 0.03);
  }
  const double spread = rng.pick(spreads);
  const int n = 20 + rng.below(rng.chance(0.3) ? 600 : 150);
  for (int i = 0; i < n; ++i) {
    add(list, e, in_ref);
    if (rng.chance(0.3)) add(list, e + rng.pick(gaps), in_ref);
    // The extra 1.0 keeps the list ascending: a close partner lies at most 1.0 above its peak, and
    // the next peak at least 1.04.
    e += rng.uniform(spread, 2.0 * spread) + 1.0;
  }
  if (rng.chance(0.4)) {
    const double u = rng.pick(steps);
    const double g = u / 2.0 - rng.pick(std::vector<double>{0.0, 0x1p-9, 0x1p-7, 0.001});
    // Starts less than g below a grid point, so adding g crosses it. For u = 0.03125 and a g of
    // 0.014625 the gaps alternate with 0.016625; each two add up to u, so every later pair sits
    // the same way on the grid.
    double x = std::floor(e / u) * u + u - rng.uniform(0.0, g);
    const int m = 60 + rng.below(300);
    for (int i = 0; i < m; ++i) {
      add(list, x, in_ref);
      x += (i % 2 == 0) ? g : u - g;
    }
  }
  const int probes_n = 1 + rng.below(8);
  for (int i = 0; i < probes_n; ++i) {
    const double centre = rng.pick(far) + (rng.chance(0.5) ? rng.uniform(-3.0, 3.0) : 0.0);
    add(probes, centre, !in_ref);
  }
  if (rng.chance(0.5)) {
    static const std::vector<double> deep = {0x1p18, 0x1p19, 0x1p20, 0x1p22};
    // Searches from below zero. The extra offset of up to 1e4 is too small to reach the next power
    // of two, so for list elements near 0 the distance keeps the grid step of the chosen depth.
    add(probes, -rng.pick(deep) - rng.uniform(0.0, 1e4), !in_ref);
  }
  if (rng.chance(0.3)) add(list, rng.pick(far), in_ref);
}

}  // namespace

PeakCase make_case(Rng& rng, CaseKind kind) {
  PeakCase c;
  c.kind = kind;
  c.factor = pick_factor(rng);
  switch (kind) {
    case CaseKind::realistic:
      realistic(rng, c, rng.below(rng.chance(0.1) ? 300 : 60), 20.0, 3000.0);
      break;
    case CaseKind::clusters:
      clusters(rng, c);
      break;
    case CaseKind::near_equal:
      near_equal(rng, c);
      break;
    case CaseKind::ties:
      ties(rng, c);
      break;
    case CaseKind::uncertainty:
      if (rng.chance(0.5)) {
        realistic(rng, c, rng.below(40), 20.0, 3000.0);
      } else {
        clusters(rng, c);
      }
      // Applied after the lists are built, so the measured energies were jittered by ordinary
      // uncertainties and stay near their reference peaks; a dE of 1e30 in measured_copy would
      // fling them away.
      extreme_uncertainties(rng, c.ref);
      extreme_uncertainties(rng, c.meas);
      break;
    case CaseKind::huge_energy:
      huge_energies(rng, c);
      break;
    case CaseKind::dense_far:
      dense_far(rng, c);
      break;
    case CaseKind::empty:
      // A full case is built first and then emptied, so the list that remains looks like an
      // ordinary one.
      realistic(rng, c, 1 + rng.below(30), 20.0, 3000.0);
      switch (rng.below(3)) {
        case 0:
          c.ref.clear();
          break;
        case 1:
          c.meas.clear();
          break;
        default:
          c.ref.clear();
          c.meas.clear();
          break;
      }
      break;
    case CaseKind::far_pairs:
      far_pairs(rng, c);
      break;
    case CaseKind::far_spread: {
      static const std::vector<double> tops = {3e5, 1e6, 3e6, 2e7};
      realistic(rng, c, 30 + rng.below(rng.chance(0.2) ? 800 : 200), 20.0, rng.pick(tops));
      if (rng.chance(0.4)) clusters(rng, c);
      if (rng.chance(0.2)) extreme_uncertainties(rng, c.meas);
      break;
    }
    case CaseKind::long_list: {
      // 0.0 stands for a fixed top of 3000 keV, about one peak per keV for n = 3000. The others
      // set the average spacing: for the same n, 3.0 reaches 9020 keV and 300.0 reaches 900020
      // keV, past 2^18.
      static const std::vector<double> per_peak = {0.0, 3.0, 300.0};
      const int n = 1500 + rng.below(2500);
      const double step = rng.pick(per_peak);
      realistic(rng, c, n, 20.0, step == 0.0 ? 3000.0 : 20.0 + step * n);
      if (rng.chance(0.3)) extreme_uncertainties(rng, c.meas);
      break;
    }
  }
  // Comes last because the builders append in an order of their own, and the order of insertion
  // can matter where neighbours count as equal.
  file_order(rng, c.ref);
  file_order(rng, c.meas);
  return c;
}

std::string describe(const PeakRec& r) {
  std::array<char, 160> line{};
  // Nine significant digits are enough to identify every single-precision value, so a printed
  // record can be read back unchanged.
  std::snprintf(line.data(), line.size(), "%.9g %.9g %.9g %.9g %d", static_cast<double>(r.E), static_cast<double>(r.dE),
                static_cast<double>(r.A), static_cast<double>(r.dA), static_cast<int>(r.use));
  return line.data();
}

std::string describe(const PeakCase& c) {
  std::array<char, 128> head{};
  std::snprintf(head.data(), head.size(), "kind %s, factor %.9g\n", kind_name(c.kind), static_cast<double>(c.factor));
  std::string text = head.data();
  text += "reference list (E dE A dA use), in file order:\n";
  for (const PeakRec& r : c.ref) text += "  " + describe(r) + "\n";
  text += "measured list (E dE A dA), in file order:\n";
  for (const PeakRec& r : c.meas) {
    std::string line = describe(r);
    // Cuts at the last space to drop the use flag, which the measured list does not carry: "1 2 3
    // 4 0" becomes "1 2 3 4".
    text += "  " + line.substr(0, line.rfind(' ')) + "\n";
  }
  return text;
}

std::vector<float> energies_of(const std::vector<PeakRec>& recs) {
  std::vector<float> out;
  out.reserve(recs.size());
  for (const PeakRec& r : recs) out.push_back(r.E);
  return out;
}

PeakRec probe_near(Rng& rng, const std::vector<float>& energies) {
  static const std::vector<double> offsets = {0.0,  0.0, 0.005, 0.0075, 0.01, 0.0100021, 0.015,
                                              0.02, 0.5, 1.0,   1.4,    2.0,  1e-3,      1e3};
  static const std::vector<float> spreads = {0.0F, 0.01F, 0.05F, 0.1F, 0.5F, 2.0F, 1e3F, 1e30F, -0.5F, -1e3F};
  double e = 0.0;
  // The emptiness test must come first, since pick cannot draw from an empty vector. One probe in
  // ten ignores the given energies anyway, to land in gaps and beyond the ends.
  if (!energies.empty() && rng.chance(0.9)) {
    e = static_cast<double>(rng.pick(energies)) + rng.pick(offsets) * (rng.chance(0.5) ? 1.0 : -1.0);
    if (rng.chance(0.1)) e += rng.uniform(-3.0, 3.0);
  } else {
    e = rng.chance(0.8) ? rng.uniform(0.0, 3000.0) : rng.uniform(-3e5, 3e5);
  }
  PeakRec p;
  p.E = narrow(e);
  p.dE = rng.chance(0.7) ? decimal(rng.uniform(0.0, 0.3), 3) : rng.pick(spreads);
  p.A = decimal(rng.uniform(0.0, 1e4), 0);
  p.dA = decimal(rng.uniform(0.0, 100.0), 1);
  // Set at random whatever the energy, without the 100 keV rule that peak applies, so probes also
  // cover combinations the lists built there lack.
  p.use = rng.chance(0.8) ? 1 : 0;
  return p;
}

}  // namespace pktally::model
