// SPDX-License-Identifier: MIT
#include "peaks/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace pktally {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// from_chars takes no leading '+'.
std::string_view drop_plus(std::string_view number) {
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  return number;
}

// from_chars reports both overflow and underflow to zero as out of range and
// then leaves the value alone. Which one it was follows from the decimal
// exponent of the leading significant digit: underflow to zero happens only
// far below 1, overflow only far above it.
bool too_large(std::string_view number) {
  std::size_t i = 0;
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
  long long position = 0;  // decimal exponent of the first significant digit, plus one
  bool seen_point = false;
  bool significant = false;
  for (; i < number.size(); ++i) {
    const char c = number[i];
    if (c == '.') {
      seen_point = true;
      continue;
    }
    if (!is_digit(c)) break;
    if (!significant && c != '0') significant = true;
    if (!seen_point && significant) ++position;
    if (seen_point && !significant) --position;
  }
  long long exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
    for (; i < number.size() && is_digit(number[i]); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return position + exponent > 0;
}

template <class T>
bool convert(std::string_view number, T& out) {
  const std::string_view digits = drop_plus(number);
  T value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (result.ec == std::errc()) {
    out = value;
    return true;
  }
  if (too_large(number)) return false;
  out = std::copysign(T(0), number.front() == '-' ? T(-1) : T(1));
  return true;
}

}  // namespace

std::size_t decimal_prefix(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && is_digit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < n && is_digit(text[j])) {
      while (j < n && is_digit(text[j])) ++j;
      i = j;
    }
  }
  return i;
}

bool decimal_to_float(std::string_view number, float& out) { return convert(number, out); }

bool decimal_to_double(std::string_view number, double& out) { return convert(number, out); }

}  // namespace pktally
