// SPDX-License-Identifier: MIT
// The report's fixed-point formatting against the C library's printf.
#include "render/fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace pktally {
namespace {

std::string with_printf(double x, int width, int precision) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%*.*f", width, precision, x);
  return buffer;
}

std::string with_fixed(double x, int width, int precision) {
  std::string out;
  append_fixed(out, x, width, precision);
  return out;
}

void expect_same(double x) {
#ifdef _WIN32
  // The Windows C runtime drops the sign of a NaN; NotANumber holds the
  // formatter to glibc's text instead.
  if (std::isnan(x)) return;
#endif
  for (const auto& [width, precision] : {std::pair{5, 1}, std::pair{6, 1}, std::pair{7, 0}, std::pair{5, 0}}) {
    ASSERT_EQ(with_fixed(x, width, precision), with_printf(x, width, precision))
        << "x = " << std::hexfloat << x << ", %" << width << "." << precision << "f";
  }
}

TEST(Fixed, ChosenValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> values = {
      0.0,
      -0.0,
      0.05,
      0.15,
      0.25,
      0.35,
      0.45,
      -0.05,
      -0.04,
      0.5,
      1.5,
      2.5,
      -2.5,
      9.95,
      99.95,
      999.95,
      1e-300,
      5e-324,
      -5e-324,
      0x1p52,
      0x1p53 + 2,
      0x1p59,
      0x1p60,
      0x1p60 - 128,
      1e20,
      3.4028234663852886e38,
      -3.4028234663852886e38,
      inf,
      -inf,
      std::numeric_limits<double>::quiet_NaN(),
      661.65997314453125,
      1e-10,
      100.0,
      12345678.95,
      0.95,
      4294967296.5,
  };
  for (double x : values) expect_same(x);
}

TEST(Fixed, EveryKindOfFloatAndDouble) {
  std::mt19937_64 rng(20261220);
  for (int i = 0; i < 100000; ++i) {
    // Single-precision values from their bits (all exponents), as the fields are.
    const auto bits = static_cast<std::uint32_t>(rng());
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    expect_same(static_cast<double>(f));
    // Doubles of every magnitude up to 2^64, as z-scores are.
    std::uniform_real_distribution<double> mantissa(0.5, 1.0);
    std::uniform_int_distribution<int> exponent(-60, 64);
    const double d = std::ldexp(mantissa(rng), exponent(rng)) * ((rng() & 1U) != 0 ? -1 : 1);
    expect_same(d);
    // Exact halves and twentieths, where the rounding ties are.
    const auto k = static_cast<std::int64_t>(rng() % 2000000) - 1000000;
    expect_same(static_cast<double>(k) / 2.0);
    expect_same(static_cast<double>(k) / 20.0);
  }
}

// Written as glibc writes it, whatever the C library: "-nan" when the sign
// bit is set, as it is on the NaN that x86 arithmetic makes (inf / inf).
TEST(Fixed, NotANumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x;
    int width, precision;
    const char* text;
  };
  const std::vector<Case> cases = {
      {nan, 5, 1, "  nan"}, {-nan, 5, 1, " -nan"}, {-nan, 7, 0, "   -nan"}, {nan, 0, 0, "nan"},
      {-nan, 3, 1, "-nan"}, {-nan, 4, 1, "-nan"},  {nan, 4, 1, " nan"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(with_fixed(c.x, c.width, c.precision), c.text) << c.width << "." << c.precision;
    EXPECT_EQ(fixed_field(c.x, c.width, c.precision), c.text) << c.width << "." << c.precision;
  }
#ifndef _WIN32
  EXPECT_EQ(with_printf(-nan, 5, 1), " -nan") << "glibc's text, which the formatter copies";
#endif
}

TEST(Fixed, Integers) {
  for (long long n : {0LL, 7LL, -7LL, 12345LL, 123456LL, -2147483648LL, 2147483647LL}) {
    std::string out;
    append_int(out, n, 5);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%5lld", n);
    EXPECT_EQ(out, buffer) << n;
  }
}

}  // namespace
}  // namespace pktally
