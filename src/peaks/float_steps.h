// SPDX-License-Identifier: MIT
// Exact steps on doubles that the searches take for every peak: the
// neighbouring double, the binary exponent, and the larger or smaller of two
// numbers. They give the results of std::nextafter, std::ilogb and x86-64's
// std::fmax and std::fmin, but are written out so that the compiler inlines
// them instead of calling the maths library, which it must do for the
// standard functions because of their error reporting.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pktally {

// The next double above x (std::nextafter(x, +infinity)).
inline double next_up(double x) {
  if (std::isnan(x) || x == std::numeric_limits<double>::infinity()) return x;
  if (x == 0.0) return std::numeric_limits<double>::denorm_min();
  const auto bits = std::bit_cast<std::uint64_t>(x);
  return std::bit_cast<double>(x > 0.0 ? bits + 1U : bits - 1U);
}

// The next double below x (std::nextafter(x, -infinity)).
inline double next_down(double x) { return -next_up(-x); }

// std::ilogb(x): the exponent of a normal number read from its bits, the
// library for the rest (zero, subnormal, infinite, not a number).
inline int exponent_of(double x) {
  const auto field = static_cast<int>((std::bit_cast<std::uint64_t>(x) >> 52U) & 0x7FFU);
  if (field == 0 || field == 0x7FF) return std::ilogb(x);
  return field - 1023;
}

// The larger of x and y, the other when one is not a number (a quiet one:
// no arithmetic here makes a signalling one), y when they compare equal (so
// of +0 and -0, the second).
inline double max_num(double x, double y) {
  if (std::isnan(y)) return x;
  return x > y ? x : y;
}

// The smaller, likewise.
inline double min_num(double x, double y) {
  if (std::isnan(y)) return x;
  return x < y ? x : y;
}

}  // namespace pktally
