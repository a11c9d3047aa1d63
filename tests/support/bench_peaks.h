// SPDX-License-Identifier: MIT
// Peak lists for the benchmarks: the same shape as tools/genpeaks.py writes
// (a jittered grid of reference peaks from 20 keV, up to 3000 keV or, for big
// lists, 0.1 keV a peak; measured peaks jittered by their uncertainty, with
// misses and false hits), made in memory from a fixed seed. A fixed step
// gives lists of one density at every size.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "peaks/peakrec.h"

namespace pktally::bench {

struct PeakLists {
  std::vector<PeakRec> ref;   // ascending energy
  std::vector<PeakRec> meas;  // ascending energy
};

class Uniform {
 public:
  explicit Uniform(std::uint64_t seed) : engine_(seed) {}
  double operator()() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }
  double operator()(double lo, double hi) { return lo + (hi - lo) * (*this)(); }
  double normal() {
    const double u1 = 1.0 - (*this)();
    const double u2 = (*this)();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }
  std::mt19937_64& engine() { return engine_; }

 private:
  std::mt19937_64 engine_;
};

// The top of the energy range: 3000 keV, or 0.1 keV a peak when that is
// more; with a fixed step, exactly `step` keV a peak.
inline double top_energy(int n, double step = 0.0) {
  return step > 0.0 ? 20.0 + step * n : std::max(3000.0, 20.0 + 0.1 * n);
}

inline PeakLists make_lists(int n, double fixed_step = 0.0, std::uint64_t seed = 1) {
  Uniform u(seed);
  PeakLists lists;
  const double top = top_energy(n, fixed_step);
  const double step = (top - 20.0) / n;
  for (int i = 0; i < n; ++i) {
    PeakRec r;
    r.E = narrow(20.0 + (i + 0.5 + 0.6 * (u() - 0.5)) * step);
    r.dE = narrow(u(0.01, 0.3));
    r.A = narrow(std::exp(u(std::log(50.0), std::log(1e6))));
    r.dA = narrow(std::sqrt(static_cast<double>(r.A)) * u(1.0, 3.0));
    r.use = static_cast<double>(r.E) > 100.0 && u() < 0.95 ? 1 : 0;
    lists.ref.push_back(r);
    if (u() < 0.05) continue;  // a miss
    PeakRec m = r;
    m.E = narrow(static_cast<double>(r.E) + u.normal() * static_cast<double>(r.dE));
    m.dE = narrow(static_cast<double>(r.dE) * u(1.0, 2.0));
    m.dA = narrow(static_cast<double>(r.dA) * std::sqrt(20.0));
    m.A = narrow(std::max(1.0, static_cast<double>(r.A) + u.normal() * static_cast<double>(m.dA)));
    m.use = 0;
    lists.meas.push_back(m);
  }
  // False hits up to n measured peaks.
  while (static_cast<int>(lists.meas.size()) < n) {
    PeakRec m;
    m.E = narrow(u(20.0, top));
    m.dE = narrow(u(0.05, 0.5));
    m.A = narrow(u(5.0, 300.0));
    m.dA = narrow(std::sqrt(static_cast<double>(m.A)) * 3.0);
    lists.meas.push_back(m);
  }
  const auto by_energy = [](const PeakRec& a, const PeakRec& b) { return a.E < b.E; };
  std::sort(lists.meas.begin(), lists.meas.end(), by_energy);
  return lists;
}

// Reference peaks from 20 keV with gaps drawn uniformly from lo to hi keV,
// measured peaks jittered by their uncertainty (5 % missed, false hits up
// to n peaks), both ascending.
inline PeakLists make_gap_lists(int n, double lo, double hi, std::uint64_t seed = 1) {
  Uniform u(seed);
  PeakLists lists;
  double e = 20.0;
  for (int i = 0; i < n; ++i) {
    PeakRec r;
    r.E = narrow(e);
    r.dE = narrow(u(0.01, 0.3));
    r.A = narrow(std::exp(u(std::log(50.0), std::log(1e6))));
    r.dA = narrow(std::sqrt(static_cast<double>(r.A)) * 2.0);
    r.use = u() < 0.95 ? 1 : 0;
    lists.ref.push_back(r);
    e += u(lo, hi);
    if (u() < 0.05) continue;
    PeakRec m = r;
    m.E = narrow(static_cast<double>(r.E) + u.normal() * static_cast<double>(r.dE));
    m.dE = narrow(static_cast<double>(r.dE) * u(1.0, 2.0));
    m.dA = narrow(static_cast<double>(r.dA) * 4.5);
    m.A = narrow(std::max(1.0, static_cast<double>(r.A) + u.normal() * static_cast<double>(m.dA)));
    m.use = 0;
    lists.meas.push_back(m);
  }
  while (static_cast<int>(lists.meas.size()) < n) {
    PeakRec m;
    m.E = narrow(u(20.0, e));
    m.dE = narrow(u(0.05, 0.5));
    m.A = narrow(u(5.0, 300.0));
    m.dA = narrow(std::sqrt(static_cast<double>(m.A)) * 3.0);
    lists.meas.push_back(m);
  }
  const auto by_energy = [](const PeakRec& a, const PeakRec& b) { return a.E < b.E; };
  std::sort(lists.meas.begin(), lists.meas.end(), by_energy);
  return lists;
}

}  // namespace pktally::bench
