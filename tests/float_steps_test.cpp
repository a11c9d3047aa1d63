// SPDX-License-Identifier: MIT
// The inlined steps on doubles give what the library functions give, on the
// values at the edges of the double range and on random bit patterns.
#include "peaks/float_steps.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace pktally {
namespace {

using Limits = std::numeric_limits<double>;

std::vector<double> edge_values() {
  std::vector<double> values = {0.0,
                                -0.0,
                                Limits::denorm_min(),
                                Limits::min(),
                                Limits::max(),
                                Limits::infinity(),
                                Limits::quiet_NaN(),
                                1.0,
                                0x1p18,
                                0x1p-1022 - Limits::denorm_min(),
                                3.0e6,
                                1.0 / 3.0};
  const std::size_t n = values.size();
  for (std::size_t i = 0; i < n; ++i) values.push_back(-values[i]);
  std::mt19937_64 random(7);
  // Arithmetic and parsing give quiet not-a-numbers only; the library's
  // maximum of a signalling one is not a number.
  for (int i = 0; i < 20000; ++i) {
    const double v = std::bit_cast<double>(random());
    values.push_back(std::isnan(v) ? Limits::quiet_NaN() : v);
  }
  return values;
}

// The same double, bit for bit; any two not-a-numbers count as the same.
bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(FloatSteps, AsTheLibraryGivesThem) {
  for (const double x : edge_values()) {
    EXPECT_TRUE(same(next_up(x), std::nextafter(x, Limits::infinity()))) << x;
    EXPECT_TRUE(same(next_down(x), std::nextafter(x, -Limits::infinity()))) << x;
    EXPECT_EQ(exponent_of(x), std::ilogb(x)) << x;
  }
}

TEST(FloatSteps, LargerAndSmaller) {
  const std::vector<double> values = edge_values();
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    const double x = values[i];
    const double y = values[i + 1];
    if (x == y) continue;  // the library may pick either zero
    EXPECT_TRUE(same(max_num(x, y), std::fmax(x, y))) << x << " " << y;
    EXPECT_TRUE(same(min_num(x, y), std::fmin(x, y))) << x << " " << y;
    EXPECT_TRUE(same(max_num(x, x), x));
  }
  // Equal numbers give the second; a lone not-a-number gives the other.
  EXPECT_TRUE(same(max_num(0.0, -0.0), -0.0));
  EXPECT_TRUE(same(min_num(-0.0, 0.0), 0.0));
  EXPECT_TRUE(same(max_num(Limits::quiet_NaN(), 2.0), 2.0));
  EXPECT_TRUE(same(min_num(2.0, Limits::quiet_NaN()), 2.0));
  EXPECT_TRUE(std::isnan(max_num(Limits::quiet_NaN(), Limits::quiet_NaN())));
}

}  // namespace
}  // namespace pktally
