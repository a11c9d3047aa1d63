// SPDX-License-Identifier: MIT
#include "clean_text.h"

#include <array>

namespace pktally {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The cast matters where char is signed: without it a byte from 0x80 up would turn into a huge
// unsigned value and fail every range test below. The index must be less than text.size().
unsigned byte_at(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

// The bounds test comes first, so a sequence cut off by the end of the text counts as malformed
// instead of being read past its end.
bool continuation(std::string_view text, std::size_t i) {
  return i < text.size() && (byte_at(text, i) & 0xC0U) == 0x80U;
}

// The length of the well-formed UTF-8 sequence of more than one byte that
// starts text, or 0 when it does not start one.
std::size_t utf8_sequence(std::string_view text) {
  const unsigned lead = byte_at(text, 0);
  // Leads 0xC0 and 0xC1 could only begin overlong forms of ASCII, so the range starts at 0xC2.
  // They fall through to the final 0, as do stray continuation bytes and leads above 0xF4.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(text, 1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(text, 1) || !continuation(text, 2)) return 0;
    const unsigned second = byte_at(text, 1);
    if (lead == 0xE0 && second < 0xA0) return 0;   // overlong
    if (lead == 0xED && second >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(text, 1) || !continuation(text, 2) || !continuation(text, 3)) return 0;
    const unsigned second = byte_at(text, 1);
    if (lead == 0xF0 && second < 0x90) return 0;   // overlong
    if (lead == 0xF4 && second >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// The code point of a well-formed sequence of two or three bytes.
unsigned code_point(std::string_view text, std::size_t size) {
  // The lead gives its low five bits and the next byte six: C2 85 is 0x02 << 6 | 0x05 = U+0085.
  // With three bytes the lead gives four bits: E2 80 AE is U+202E.
  if (size == 2) return (byte_at(text, 0) & 0x1FU) << 6U | (byte_at(text, 1) & 0x3FU);
  return (byte_at(text, 0) & 0x0FU) << 12U | (byte_at(text, 1) & 0x3FU) << 6U | (byte_at(text, 2) & 0x3FU);
}

bool is_bidi_control(unsigned c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

// The text must hold at least one byte, since the lead is read unchecked. The size returned is at
// least 1, which is what moves the loops of both callers forward.
Char first_char(std::string_view text) {
  const unsigned lead = byte_at(text, 0);
  if (lead < 0x80) return {1, lead < 0x20 || lead == 0x7F ? CharKind::control : CharKind::plain};
  const std::size_t size = utf8_sequence(text);
  if (size == 0) return {1, CharKind::invalid};
  // Four bytes encode U+10000 and up, beyond all the controls looked for here, and code_point
  // handles only two or three bytes.
  if (size == 4) return {size, CharKind::plain};
  const unsigned c = code_point(text, size);
  // A well-formed sequence of two bytes starts at U+0080, so the upper bound alone picks out the
  // C1 range.
  if (c <= 0x9F) return {size, CharKind::c1};
  return {size, is_bidi_control(c) ? CharKind::bidi : CharKind::plain};
}

std::string terminal_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Char c = first_char(text.substr(i));
    if (c.kind == CharKind::plain) {
      out += text.substr(i, c.size);
    } else {
      // Each byte gets its own escape, so U+0085 comes out as \xC2\x85.
      for (std::size_t k = 0; k < c.size; ++k) {
        std::array<char, 5> code{'\\', 'x', 0, 0, 0};
        constexpr std::string_view kHex = "0123456789ABCDEF";
        const unsigned b = byte_at(text, i + k);
        code[2] = kHex[b >> 4U];
        code[3] = kHex[b & 0x0FU];
        out.append(code.data(), 4);
      }
    }
    i += c.size;
  }
  return out;
}

std::string spreadsheet_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Char c = first_char(text.substr(i));
    if (c.kind == CharKind::plain || text[i] == '\t') {
      out += text.substr(i, c.size);
    } else {
      // One replacement stands for a whole control character, so the three bytes of U+202E give
      // one mark, while malformed bytes come one at a time and give one each.
      out += kReplacement;
    }
    i += c.size;
  }
  return out;
}

}  // namespace pktally
