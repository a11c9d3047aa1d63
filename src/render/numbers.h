// SPDX-License-Identifier: MIT
// Numbers written as data: the exact value in the fewest digits that read
// back to it. A single-precision field is written as the shortest decimal
// that reads back to the same float (0.1F is "0.1", not the double's
// 0.10000000149011612); a double as the shortest that reads back to the
// double. Locale-free.
#pragma once

#include <string>

namespace pktally {

// Shortest round-trip text of a float; "inf", "-inf" or "nan" when not finite.
std::string float_text(float x);

// float_text(x) and double_text(x) appended to out, with no string of their own.
void append_float(std::string& out, float x);
void append_double(std::string& out, double x);

// The decimal digits of n appended to out.
void append_integer(std::string& out, unsigned long long n);

// Shortest round-trip text of a double; "inf", "-inf" or "nan" when not finite.
std::string double_text(double x);

}  // namespace pktally
