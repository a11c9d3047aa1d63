// SPDX-License-Identifier: MIT
// Decimal numbers as the peak files and the factor argument write them:
// an optional sign, digits with an optional decimal point (at least one digit
// in all), and an optional exponent (e or E, optional sign, digits). The point
// is always the full stop; nothing here depends on the locale. Infinities,
// NaNs and hexadecimal forms are not numbers.
#pragma once

#include <cstddef>
#include <string_view>

namespace pktally {

// Length of the longest leading decimal number of text, 0 when text does not
// begin with one. An exponent marker not followed by digits is not part of it.
std::size_t decimal_prefix(std::string_view text);

// The number written in text (a whole decimal number as decimal_prefix
// measures it), rounded correctly to single precision straight from the
// decimal digits. Returns false when its magnitude is beyond the float range;
// numbers too small for it round to a subnormal or to a zero of their sign.
bool decimal_to_float(std::string_view number, float& out);

// The same, rounded to double precision; false beyond the double range.
bool decimal_to_double(std::string_view number, double& out);

}  // namespace pktally
