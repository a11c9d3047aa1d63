// SPDX-License-Identifier: MIT
#include "suite/suite_result.h"

namespace pktally {

// Counts failed rows and checks chi-square bands, rescanning the results on each call.
std::size_t SuiteResult::failed() const {
  std::size_t n = 0;
  for (const SpectrumResult& s : spectra) n += s.ok ? 0 : 1;
  return n;
}

bool SuiteResult::any_out_of_band() const {
  for (const SpectrumResult& s : spectra) {
    if (s.ok && s.summary.any_out_of_band()) return true;
  }
  // Unqualified, the name would find this member instead.
  return pktally::any_out_of_band(pooled);
}

}  // namespace pktally
