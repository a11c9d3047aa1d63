// SPDX-License-Identifier: MIT
// Text from outside (file names, labels, fields of a file) on its way to a
// terminal, a spreadsheet or a document.
//
// Such text may hold characters that change what a reader sees rather than
// show themselves: control characters (an escape sequence recolours or
// rewrites a terminal, a line feed starts a message of its own), the C1
// controls U+0080 to U+009F, the bidirectional controls that reverse how
// the rest of a name reads (U+202E makes "txt.exe" of "exe.txt"), and bytes
// that are no well-formed UTF-8 (a CSV reader expecting UTF-8 stops at
// them). Each output shows them in a form of its own; which characters they
// are is decided here, once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pktally {

// What the first character of a text is.
enum class CharKind : unsigned char {
  plain,    // shown as it is
  control,  // a C0 control character (U+0000 to U+001F) or DEL
  c1,       // a C1 control character, U+0080 to U+009F
  bidi,     // a bidirectional control: U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069
  invalid,  // a byte that does not begin a well-formed UTF-8 sequence
};

struct Char {
  std::size_t size;  // its bytes: 1 for an invalid byte
  CharKind kind;
};

// The first character of a text that is not empty. Overlong forms,
// surrogates and values above U+10FFFF are not well-formed.
Char first_char(std::string_view text);

// The text for a message on a terminal: every byte of a control character,
// a C1 or bidirectional control, and every byte that is not UTF-8, written
// as \xHH (upper-case hexadecimal), the form a shell's printf and $'...'
// read back. A backslash stands for itself, as in a Windows path.
std::string terminal_text(std::string_view text);

// The text for a spreadsheet (a CSV field): each such character or byte,
// but the tab, becomes U+FFFD, the replacement character, so that the field
// is valid UTF-8 with no line end inside it.
std::string spreadsheet_text(std::string_view text);

}  // namespace pktally
