// SPDX-License-Identifier: MIT
#include "render/fixed.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace pktally {

namespace {

void pad_and_append(std::string& out, bool negative, const char* digits, std::size_t length, int width) {
  const std::size_t size = length + (negative ? 1U : 0U);
  if (width > 0 && static_cast<std::size_t>(width) > size) out.append(static_cast<std::size_t>(width) - size, ' ');
  if (negative) out.push_back('-');
  out.append(digits, length);
}

// Writes the decimal digits of n backwards from end; returns the first.
char* digits_of(std::uint64_t n, char* end) {
  do {
    *--end = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return end;
}

void append_printf(std::string& out, double x, int width, int precision) {
  // C libraries differ on the sign of a NaN: glibc writes "-nan" when its
  // sign bit is set, the Windows C runtime "nan". It is written here, the
  // glibc way, so that reports are the same everywhere.
  if (std::isnan(x)) {
    pad_and_append(out, std::signbit(x), "nan", 3, width);
    return;
  }
  std::array<char, 512> buffer{};
  const int n = std::snprintf(buffer.data(), buffer.size(), "%*.*f", width, precision, x);
  if (n > 0)
    out.append(buffer.data(),
               static_cast<std::size_t>(n) < buffer.size() ? static_cast<std::size_t>(n) : buffer.size() - 1);
}

}  // namespace

void append_fixed(std::string& out, double x, int width, int precision) {
  if (!std::isfinite(x) || std::fabs(x) >= 0x1p60) {
    append_printf(out, x, width, precision);
    return;
  }
  const bool negative = std::signbit(x);
  const std::uint64_t scale = precision == 0 ? 1 : 10;
  std::uint64_t scaled = 0;  // |x| times scale, rounded to an integer
  const double a = std::fabs(x);
  if (a != 0.0) {
    // a = mantissa * 2^shift exactly, from the bits of a (a subnormal has
    // no hidden bit and the lowest exponent; it rounds to 0 below).
    const auto bits = std::bit_cast<std::uint64_t>(a);
    const auto biased = static_cast<int>(bits >> 52U);
    const std::uint64_t fraction_bits = bits & ((std::uint64_t{1} << 52U) - 1U);
    const std::uint64_t mantissa = biased == 0 ? fraction_bits : fraction_bits | (std::uint64_t{1} << 52U);
    const int shift = (biased == 0 ? 1 : biased) - 1075;
    if (shift >= 0) {
      scaled = (mantissa << shift) * scale;
    } else {
      // scaled = t / 2^k, rounded to nearest with ties to even. t < 2^57, so
      // beyond 63 bits of shift the value is far below one half.
      const int k = -shift;
      const std::uint64_t t = mantissa * scale;
      if (k < 64) {
        const std::uint64_t q = t >> k;
        const std::uint64_t rest = t - (q << k);
        const std::uint64_t half = std::uint64_t{1} << (k - 1);
        scaled = q;
        if (rest > half || (rest == half && (q & 1U) != 0)) ++scaled;
      }
    }
  }
  std::array<char, 32> text{};
  char* const end = text.data() + text.size();
  char* first = end;
  if (precision == 0) {
    first = digits_of(scaled, end);
  } else {
    *--first = static_cast<char>('0' + scaled % 10);
    *--first = '.';
    first = digits_of(scaled / 10, first);
  }
  pad_and_append(out, negative, first, static_cast<std::size_t>(end - first), width);
}

std::string fixed_field(double x, int width, int precision) {
  std::string text;
  append_fixed(text, x, width, precision);
  return text;
}

void append_int(std::string& out, long long n, int width) {
  std::array<char, 24> text{};
  char* const end = text.data() + text.size();
  const bool negative = n < 0;
  const std::uint64_t magnitude = negative ? static_cast<std::uint64_t>(-(n + 1)) + 1U : static_cast<std::uint64_t>(n);
  char* first = digits_of(magnitude, end);
  pad_and_append(out, negative, first, static_cast<std::size_t>(end - first), width);
}

}  // namespace pktally
