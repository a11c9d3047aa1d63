// SPDX-License-Identifier: MIT
#include "peaks/peakrec.h"

#include <cmath>
#include <limits>

namespace pktally {

float narrow(double x) {
  // The smallest magnitude that rounds to infinity: halfway between FLT_MAX
  // and 2^128; the tie goes to the even neighbour, which is infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (std::fabs(x) >= kOverflow && !std::isnan(x)) {
    const float inf = std::numeric_limits<float>::infinity();
    return x > 0 ? inf : -inf;
  }
  return static_cast<float>(x);
}

}  // namespace pktally
