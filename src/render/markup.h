// SPDX-License-Identifier: MIT
// Text placed in XML and HTML documents (the SVG figure, the HTML report).
// File names and the text report come from outside: a file name may hold
// markup characters, control characters or bytes that are not UTF-8, and
// each of them would break the document or change what it says.
#pragma once

#include <string>
#include <string_view>

#include "result/comparison.h"

namespace pktally {

// The text as character data or an attribute value of XML 1.0 and HTML:
// & < > " ' as character references; tab, line feed and carriage return
// kept; every other control character (which XML 1.0 forbids even as a
// reference), the C1 controls, the bidirectional controls (which would
// reverse how a file name reads) and every byte that does not belong to a
// well-formed UTF-8 sequence replaced by U+FFFD, the replacement character
// (see clean_text.h).
std::string escape_markup(std::string_view text);

// A number as print writes it: U+2212, the minus sign, in place of the
// hyphen-minus before a negative one.
std::string minus_sign(const std::string& number);

// A name as data writes it ("false_hit") as a person reads it ("false hit").
std::string words(std::string_view name);

// Why a row is not counted, as a person reads it ("use 0"); empty when it is.
std::string exclusion_words(Exclusion e);

// printf's %.*f of x, "nan", "inf" or "-inf" when not finite (C locale; the
// program never sets another).
std::string fixed_text(double x, int decimals);

// Whether the text is well-formed UTF-8 throughout (escape_markup keeps it
// as it is, apart from the characters it escapes).
bool is_utf8(std::string_view text);

}  // namespace pktally
