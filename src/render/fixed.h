// SPDX-License-Identifier: MIT
// Fixed-point formatting of the report's numbers, the same to the byte as
// the C library's "%W.Pf" for precision 0 or 1: the exact binary value is
// rounded to nearest with ties to even, a negative value keeps its minus sign
// even when it rounds to zero, and the field is padded with blanks on the
// left to at least W characters. The table formats millions of numbers, and
// doing it here costs a small fraction of a general printf conversion.
#pragma once

#include <string>

namespace pktally {

// Appends x as printf's "%<width>.<precision>f" would print it.
// REQUIRES: precision is 0 or 1.
void append_fixed(std::string& out, double x, int width, int precision);

// x as append_fixed writes it, for printing with "%s": the summary's numbers
// go through here, so that NaN comes out the same on every C library.
std::string fixed_field(double x, int width, int precision);

// Appends n as printf's "%<width>d" would print it.
void append_int(std::string& out, long long n, int width);

}  // namespace pktally
