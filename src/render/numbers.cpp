// SPDX-License-Identifier: MIT
#include "render/numbers.h"

#include <array>
#include <charconv>
#include <cmath>

namespace pktally {

namespace {

template <class T>
std::string shortest(T x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x);
  return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string float_text(float x) { return shortest(x); }

std::string double_text(double x) { return shortest(x); }

double float_as_shortest_double(float x) {
  if (!std::isfinite(x)) return static_cast<double>(x);
  const std::string text = shortest(x);
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace pktally
