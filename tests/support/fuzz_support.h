// SPDX-License-Identifier: MIT
// What the fuzz harnesses share: the entry point that libFuzzer and the
// replay program call, and the checks of what every list must satisfy. The
// capture stream, the equality to the bit and the literal walk of the
// closest-match search come from the test support library (support.h),
// which the tests and the model use too.
//
// A broken check ends the process through __builtin_trap, which libFuzzer
// reports as a crash and which makes a replay under CTest fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "peaks/peaklist.h"
#include "peaks/peakrec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace pktally::fuzz {

// Ends the run when a check fails, naming the check.
inline void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "pktally fuzz check failed: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

// The elements of a list in list order, checking on the way what every list
// promises: energies ascending with neighbours more than 0.01 keV apart (for
// cmp_energy in both directions), and count() equal to the number of
// elements. Walking the list leaves its cursor on the end position.
inline std::vector<PeakRec> checked_elements(PeakList& list) {
  std::vector<PeakRec> elements;
  PeakRec p;
  if (list_first(list, p)) {
    do {
      if (!elements.empty()) {
        require(cmp_energy(elements.back(), p) < 0, "list: an element does not sort before the next one");
        require(cmp_energy(p, elements.back()) > 0, "list: an element does not sort after the one before");
      }
      elements.push_back(p);
    } while (list_next(list, p));
  }
  require(!list_get(list, p), "list: the cursor is not on the end position after a walk");
  require(list.count() >= 0 && static_cast<std::size_t>(list.count()) == elements.size(),
          "list: count() differs from the number of elements");
  return elements;
}

// A small deterministic generator, seeded from the input, so that a replay
// takes the same decisions as the fuzzing run that found the input.
class Dice {
 public:
  explicit Dice(std::string_view seed) {
    for (const char c : seed) state_ = (state_ ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  // A number from 0 to n - 1; n > 0.
  std::size_t below(std::size_t n) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state_ >> 33) % n;
  }

 private:
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

}  // namespace pktally::fuzz
