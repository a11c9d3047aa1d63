// SPDX-License-Identifier: MIT
#include "render/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace pktally {

namespace {

using namespace std::string_view_literals;

// Turns the calls made on a JsonWriter into JSON text, appended to the caller's TextBuffer as they
// come. Each value and member name first passes through separate(), which decides from depth_,
// filled_ and after_key_ whether a comma, a line end and indentation are due. Strings from outside
// go through append_json_string(), and real() goes through append_real() and append_real_digits().
// The order of calls is not checked: a caller has to match each begin with its end and, inside an
// object, write a key before each value.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr std::string_view kHex = "0123456789abcdef";

// Bytes copied as they are: printable ASCII but the quote and the backslash.
constexpr bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// How a sequence that begins with lead goes on: its length and the range of
// its second byte (the later ones are 0x80 to 0xBF), which shuts out
// overlong forms, surrogates and values above U+10FFFF. Length 0 for a byte
// that begins no sequence.
struct Lead {
  unsigned length;
  unsigned char low;
  unsigned char high;
};

constexpr Lead lead_of(unsigned char c) {
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of values below 0x80.
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  // Tested before the range 0xE1 to 0xEF, which contains 0xED: with a second byte up to 0xBF, ED
  // A0 80 would pass as the surrogate U+D800.
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// The bytes at the start of text that a well-formed sequence begins with:
// the whole sequence (complete), or the part of it before the byte that
// breaks it or the end (at least the lead byte).
struct Sequence {
  std::size_t size;
  bool complete;
};

// Needs at least one byte of text. The size returned is never 0, so a caller that steps by it
// always moves on. E2 82 41 gives {2, false}: 82 fits, 41 does not and is left to be read again as
// the letter A.
Sequence sequence_at(std::string_view text) {
  const Lead lead = lead_of(static_cast<unsigned char>(text[0]));
  if (lead.length == 0) return {1, false};
  std::size_t k = 1;
  for (; k < lead.length && k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    const unsigned char low = k == 1 ? lead.low : 0x80;
    const unsigned char high = k == 1 ? lead.high : 0xBF;
    if (c < low || c > high) return {k, false};
  }
  // Also reached when the text ends early: E2 82 alone leaves k at 2 of 3, so it is not complete.
  return {k, k == lead.length};
}

void append_escape(TextBuffer& out, unsigned char c) {
  switch (c) {
    case '"':
      out.append(R"(\")"sv);
      return;
    case '\\':
      out.append(R"(\\)"sv);
      return;
    case '\b':
      out.append(R"(\b)"sv);
      return;
    case '\t':
      out.append(R"(\t)"sv);
      return;
    case '\n':
      out.append(R"(\n)"sv);
      return;
    case '\f':
      out.append(R"(\f)"sv);
      return;
    case '\r':
      out.append(R"(\r)"sv);
      return;
    default: {
      const std::array<char, 6> code{'\\', 'u', '0', '0', kHex[c >> 4U], kHex[c & 0x0FU]};
      out.append(std::string_view(code.data(), code.size()));
    }
  }
}

// x's shortest digits in real()'s layout: digits d1 d2 ... dk of the value
// 0.d1d2...dk * 10^n.
void append_real_digits(TextBuffer& out, bool negative, std::string_view digits, int n) {
  // Bounds on n, which is one more than the scientific exponent: 0.0001 has n = -3 and stays
  // fixed, 0.00001 has n = -4 and takes an exponent; 1e15 has n = 16 and takes one too.
  constexpr int kMinExp = -4;
  constexpr int kMaxExp = 15;
  const int k = static_cast<int>(digits.size());
  if (negative) out.append('-');
  if (k <= n && n <= kMaxExp) {  // 1234000.0
    out.append(digits);
    // Zeros fill the places between the last digit and the point: 1234 with n = 7 gets three,
    // giving 1234000.0.
    out.append(static_cast<std::size_t>(n - k), '0');
    out.append(".0"sv);
  } else if (0 < n && n <= kMaxExp) {  // 12.34
    out.append(digits.substr(0, static_cast<std::size_t>(n)));
    out.append('.');
    out.append(digits.substr(static_cast<std::size_t>(n)));
  } else if (kMinExp < n && n <= 0) {  // 0.001234
    out.append("0."sv);
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(digits);
  } else {  // 1.234e-07, 1e+20
    out.append(digits[0]);
    if (k > 1) {
      out.append('.');
      out.append(digits.substr(1));
    }
    // The scientific form has one digit before the point where 0.d1d2... has none, hence one less:
    // n = -6 gives e-07.
    const int e = n - 1;
    out.append(e < 0 ? "e-"sv : "e+"sv);
    const auto magnitude = static_cast<unsigned>(e < 0 ? -e : e);
    if (magnitude < 10) out.append('0');
    out.integer(magnitude);
  }
}

template <class T>
void append_real(TextBuffer& out, T x) {
  if (!std::isfinite(x)) {
    out.append("null"sv);
    return;
  }
  // Equality holds for negative zero as well, so the sign has to be asked for separately.
  if (x == 0) {
    out.append(std::signbit(x) ? "-0.0"sv : "0.0"sv);
    return;
  }
  // The shortest round-trip digits and their exponent, from the scientific
  // form "-d.ddde-XX".
  std::array<char, 40> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), x, std::chars_format::scientific).ptr;
  const std::string_view sci(text.data(), static_cast<std::size_t>(end - text.data()));
  const bool negative = sci[0] == '-';
  const std::size_t e_at = sci.find('e');
  std::array<char, 24> digits{};
  std::size_t k = 0;
  for (std::size_t i = negative ? 1 : 0; i < e_at; ++i) {
    if (sci[i] != '.') digits[k++] = sci[i];
  }
  int exponent = 0;
  // std::from_chars takes a minus sign but no plus, so a plus is stepped over: "e+20" is read from
  // the 2, "e-07" from the minus.
  const std::size_t exponent_at = e_at + (sci[e_at + 1] == '+' ? 2 : 1);
  std::from_chars(sci.data() + exponent_at, sci.data() + sci.size(), exponent);
  append_real_digits(out, negative, std::string_view(digits.data(), k), exponent + 1);
}

}  // namespace

void append_json_string(TextBuffer& out, std::string_view text) {
  out.append('"');
  std::size_t i = 0;
  while (i < text.size()) {
    // Plain bytes are gathered into a run and appended in one go; the run is empty when text[i]
    // itself needs treatment.
    std::size_t run = i;
    while (run < text.size() && plain(static_cast<unsigned char>(text[run]))) ++run;
    out.append(text.substr(i, run - i));
    i = run;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      append_escape(out, c);
      ++i;
      continue;
    }
    const Sequence s = sequence_at(text.substr(i));
    out.append(s.complete ? text.substr(i, s.size) : kReplacement);
    i += s.size;
  }
  out.append('"');
}

void append_json_real(TextBuffer& out, double x) { append_real(out, x); }

void append_json_real(TextBuffer& out, float x) { append_real(out, x); }

// A value right after its key uses up after_key_ and gets neither comma nor line break. Otherwise
// the first entry of a container only sets the container's bit in filled_, and later ones find it
// set and write the comma. At depth 0 nothing is written.
void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  const std::uint64_t bit = std::uint64_t{1} << depth_;
  if ((filled_ & bit) != 0) out_.append(',');
  filled_ |= bit;
  if (layout_ == Layout::indented) {
    out_.append('\n');
    out_.append(std::size_t{2} * depth_, ' ');
  }
}

void JsonWriter::open(char bracket) {
  separate();
  // The bracket is itself an entry of the enclosing container, so it is separated before depth_
  // grows.
  out_.append(bracket);
  ++depth_;
  // An earlier sibling at the same depth may have left the bit set; in [[1],[2]] the second inner
  // array would otherwise begin with a comma.
  filled_ &= ~(std::uint64_t{1} << depth_);
}

void JsonWriter::close(char bracket) {
  // An empty container closes on the line it was opened on, as {} or []. The bit belongs to the
  // container being closed, so it is read before depth_ drops.
  if (layout_ == Layout::indented && (filled_ & (std::uint64_t{1} << depth_)) != 0) {
    out_.append('\n');
    out_.append(std::size_t{2} * (depth_ - 1), ' ');
  }
  out_.append(bracket);
  --depth_;
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view word) {
  separate();
  // Room is taken for the longer, indented form; the blank is always stored, but the commit counts
  // it only in that layout.
  char* at = out_.room(word.size() + 4);
  at[0] = '"';
  std::memcpy(at + 1, word.data(), word.size());
  at[word.size() + 1] = '"';
  at[word.size() + 2] = ':';
  at[word.size() + 3] = ' ';
  out_.commit(word.size() + (layout_ == Layout::indented ? 4 : 3));
  after_key_ = true;
}

void JsonWriter::key_text(std::string_view text) {
  separate();
  append_json_string(out_, text);
  out_.append(layout_ == Layout::indented ? ": "sv : ":"sv);
  after_key_ = true;
}

void JsonWriter::word(std::string_view word) {
  separate();
  char* at = out_.room(word.size() + 2);
  at[0] = '"';
  std::memcpy(at + 1, word.data(), word.size());
  at[word.size() + 1] = '"';
  out_.commit(word.size() + 2);
}

void JsonWriter::string(std::string_view text) {
  separate();
  append_json_string(out_, text);
}

void JsonWriter::number(float x) {
  separate();
  if (std::isfinite(x)) {
    out_.shortest(x);
  } else {
    out_.append("null"sv);
  }
}

void JsonWriter::number(double x) {
  separate();
  if (std::isfinite(x)) {
    out_.shortest(x);
  } else {
    out_.append("null"sv);
  }
}

void JsonWriter::real(float x) {
  separate();
  append_real(out_, x);
}

void JsonWriter::real(double x) {
  separate();
  append_real(out_, x);
}

void JsonWriter::integer(long long n) {
  separate();
  out_.integer(n);
}

void JsonWriter::integer(unsigned long long n) {
  separate();
  out_.integer(n);
}

void JsonWriter::boolean(bool b) {
  separate();
  out_.append(b ? "true"sv : "false"sv);
}

void JsonWriter::null() {
  separate();
  out_.append("null"sv);
}

void JsonWriter::raw(std::string_view json) {
  // The text goes in as one entry; line breaks inside it are not indented to the current depth.
  separate();
  out_.append(json);
}

}  // namespace pktally
