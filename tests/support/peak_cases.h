// SPDX-License-Identifier: MIT
// Seeded generators of peak list pairs for the differential tests: realistic
// reference and measured lists, and lists built to hit the corners of the
// list order and the closest-match search.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "peaks/peakrec.h"

namespace pktally::model {

// A small deterministic source of numbers: the same seed gives the same
// numbers with every standard library (no std:: distributions involved).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t bits() { return engine_(); }
  double uniform();                      // [0, 1)
  double uniform(double lo, double hi);  // [lo, hi)
  int below(int n);                      // 0 .. n-1, n > 0
  bool chance(double p);
  double normal();  // standard normal

  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))];
  }

 private:
  std::mt19937_64 engine_;
};

// The seed of case `index` of a run with seed `seed`, so that one case can be
// generated again on its own.
std::uint64_t case_seed(std::uint64_t seed, std::uint64_t index);

// What a case is built to exercise.
enum class CaseKind : std::uint8_t {
  realistic,    // 20-3000 keV, misses, false hits, doublets
  clusters,     // peaks within one resolution width of each other
  near_equal,   // neighbours 0.005-0.02 keV apart, some refused as equal
  ties,         // measured peaks exactly half-way between reference peaks
  uncertainty,  // energy uncertainties of 0, tiny, 1e3, 1e30, 1e38, negative
  huge_energy,  // 1e5, 2^17, 2^18, 1e30, negative, where FWHM is <= 0
  dense_far,    // a dense run near 0 keV searched from 2^17 keV and beyond
  empty,        // one or both lists empty
  long_list,    // thousands of peaks
  far_pairs,    // close pairs of neighbours at many distances beyond 2^18 keV from the records
  far_spread,   // realistic lists reaching 3 * 10^5 to 3 * 10^6 keV, placeholders beside their peaks
};

const char* kind_name(CaseKind kind);

struct PeakCase {
  CaseKind kind = CaseKind::realistic;
  std::vector<PeakRec> ref;   // in insertion (file) order
  std::vector<PeakRec> meas;  // in insertion (file) order
  float factor = 20.0F;
};

// A case of the given kind.
PeakCase make_case(Rng& rng, CaseKind kind);

// The case as the two peak files would hold it ("E dE A dA [use]"), with
// every number printed to the last bit of its single-precision value.
std::string describe(const PeakCase& c);

// One record as "E dE A dA use", exact to the bit.
std::string describe(const PeakRec& r);

// Energies of the records, for keys and probes near them.
std::vector<float> energies_of(const std::vector<PeakRec>& recs);

// A probe record near one of the given energies (or anywhere, when there are
// none): offsets of 0, 0.005, 0.0075, 0.01, 0.015, 0.02 keV and more, and
// energy uncertainties from 0 to 1e30, some negative.
PeakRec probe_near(Rng& rng, const std::vector<float>& energies);

}  // namespace pktally::model
