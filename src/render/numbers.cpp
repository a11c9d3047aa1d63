// SPDX-License-Identifier: MIT
#include "render/numbers.h"

#include <array>
#include <charconv>
#include <cmath>

namespace pktally {

namespace {

// Turns floats, doubles and integers into text with std::to_chars in a stack buffer, then appends
// the bytes to the caller's string. T stays the caller's type down to that call, because a float
// widened to double would come out with more digits.
template <class T>
void append_shortest(std::string& out, T x) {
  // Tested before the sign is looked at, so a negative NaN is also written without a minus.
  if (std::isnan(x)) {
    out.append("nan", 3);
  } else if (std::isinf(x)) {
    if (x > 0) {
      out.append("inf", 3);
    } else {
      out.append("-inf", 4);
    }
  } else {
    std::array<char, 32> buffer;  // the longest shortest double is 24 characters
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x);
    out.append(buffer.data(), result.ptr);
  }
}

template <class T>
std::string shortest(T x) {
  std::string text;
  append_shortest(text, x);
  return text;
}

}  // namespace

std::string float_text(float x) { return shortest(x); }

std::string double_text(double x) { return shortest(x); }

void append_float(std::string& out, float x) { append_shortest(out, x); }

void append_double(std::string& out, double x) { append_shortest(out, x); }

void append_integer(std::string& out, unsigned long long n) {
  // The largest 64-bit value has 20 digits, so the conversion always fits.
  std::array<char, 24> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n);
  out.append(buffer.data(), result.ptr);
}

}  // namespace pktally
