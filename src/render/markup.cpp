// SPDX-License-Identifier: MIT
#include "render/markup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "clean_text.h"

namespace pktally {

namespace {

// Prepares text and numbers for output: escapes text for markup, checks UTF-8, and formats numbers
// and names for a reader. is_utf8() and escape_markup() both step through text by the size
// first_char() reports.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

}  // namespace

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Char c = first_char(text.substr(i));
    if (c.kind == CharKind::invalid) return false;
    i += c.size;
  }
  return true;
}

std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x80) {
      // Bytes that are no UTF-8, C1 controls and the bidirectional controls
      // that would make a file name read backwards are shown as U+FFFD.
      const Char c = first_char(text.substr(i));
      if (c.kind == CharKind::plain) {
        out += text.substr(i, c.size);
      } else {
        out += kReplacement;
      }
      // Steps over all the bytes first_char() took together, so they yield a single U+FFFD.
      i += c.size;
      continue;
    }
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\t':
      case '\n':
      case '\r':
        out += ch;
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += kReplacement;
        } else {
          out += ch;
        }
    }
    ++i;
  }
  return out;
}

// Only a leading hyphen is changed; the one in an exponent stays, as in 1e-07.
std::string minus_sign(const std::string& number) {
  if (!number.empty() && number[0] == '-') return "\xE2\x88\x92" + number.substr(1);
  return number;
}

std::string fixed_text(double x, int decimals) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // The largest double has 309 digits before the point, so usual numbers of decimals fit; a longer
  // text is cut to 511 characters by the return below.
  std::array<char, 512> buffer{};
  const int n = std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, x);
  if (n < 0) return "nan";
  return {buffer.data(), static_cast<std::size_t>(n) < buffer.size() ? static_cast<std::size_t>(n) : buffer.size() - 1};
}

std::string words(std::string_view name) {
  std::string w(name);
  std::replace(w.begin(), w.end(), '_', ' ');
  return w;
}

// No exclusion gives an empty text, which leaves a table cell blank, instead of the name of none.
std::string exclusion_words(Exclusion e) { return e == Exclusion::none ? std::string() : words(name_of(e)); }

}  // namespace pktally
