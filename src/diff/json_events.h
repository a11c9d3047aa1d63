// SPDX-License-Identifier: MIT
// A JSON text read as a stream of events (start of an object, a key, a
// number, ...) straight from a file in pieces, for saved runs of hundreds of
// megabytes: nlohmann-json's own reader takes about 20 ns a byte on them,
// this one a fraction of that. The events and their values are those of
// nlohmann-json's event interface (`sax_parse`), and it accepts exactly the
// texts that nlohmann-json's strict reader accepts (a byte order mark first,
// UTF-8 checked, no comments, nothing but blanks after the value), so a
// handler written for one works with the other; the tests hold the two side
// by side.
#pragma once

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pktally::diff {

// The bytes of a text: a file read in pieces of 64 KiB, or a text in memory.
class JsonSource {
 public:
  explicit JsonSource(std::FILE* file) : file_(file) {}
  explicit JsonSource(std::string_view text) : pos_(text.data()), end_(text.data() + text.size()), done_(true) {}
  JsonSource(const JsonSource&) = delete;
  JsonSource& operator=(const JsonSource&) = delete;

  // The next byte (0 to 255), or -1 at the end of the text.
  int peek() {
    if (pos_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(*pos_);
  }
  int next() {
    if (pos_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(*pos_++);
  }
  // The bytes up to the end of the piece in hand, for runs of plain bytes.
  [[nodiscard]] std::string_view in_hand() const { return {pos_, static_cast<std::size_t>(end_ - pos_)}; }
  void skip(std::size_t n) { pos_ += n; }

  // Reads the rest, to learn whether the reading fails.
  void drain() {
    while (refill()) pos_ = end_;
  }
  // The error of a failed read, 0 when none failed.
  [[nodiscard]] int error() const { return error_; }

 private:
  bool refill() {
    if (done_) return false;
    const std::size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (got < buffer_.size()) {
      done_ = true;
      if (std::ferror(file_) != 0) error_ = errno != 0 ? errno : EIO;
    }
    pos_ = buffer_.data();
    end_ = pos_ + got;
    return got > 0;
  }

  std::FILE* file_ = nullptr;
  std::array<char, 1 << 16> buffer_{};
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  bool done_ = false;
  int error_ = 0;
};

namespace json_events_detail {

inline bool blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Skips blanks and tells the byte where the next token starts, -1 at the end
// of the text. A NUL byte there counts as the end of the text, as it does for
// nlohmann-json (whatever follows it is never read), so "1" followed by a NUL
// and anything at all is JSON.
inline int skip_blanks(JsonSource& in) {
  for (;;) {
    const std::string_view hand = in.in_hand();
    std::size_t n = 0;
    while (n < hand.size() && blank(static_cast<unsigned char>(hand[n]))) ++n;
    in.skip(n);
    if (n < hand.size()) return hand[n] == '\0' ? -1 : static_cast<unsigned char>(hand[n]);
    const int c = in.peek();  // the next piece
    if (!blank(c)) return c == 0 ? -1 : c;
  }
}

inline int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline int four_hex(JsonSource& in) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = hex_digit(in.next());
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

inline void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// An escape after its backslash, into out; false when it is none of JSON's.
inline bool read_escape(JsonSource& in, std::string& out) {
  const int e = in.next();
  switch (e) {
    case '"':
    case '\\':
    case '/':
      out += static_cast<char>(e);
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'u':
      break;
    default:
      return false;
  }
  // \uXXXX, and a character beyond the first 65,536 as a pair of them.
  const int high = four_hex(in);
  if (high < 0) return false;
  auto cp = static_cast<std::uint32_t>(high);
  if (high >= 0xD800 && high <= 0xDBFF) {
    if (in.next() != '\\' || in.next() != 'u') return false;
    const int low = four_hex(in);
    if (low < 0xDC00 || low > 0xDFFF) return false;
    cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<std::uint32_t>(low - 0xDC00);
  } else if (high >= 0xDC00 && high <= 0xDFFF) {
    return false;
  }
  append_utf8(out, cp);
  return true;
}

// A sequence of UTF-8 whose first byte c (0x80 or more) has been read, into
// out; false when it is not valid UTF-8 (an overlong form, a surrogate, a
// value beyond U+10FFFF, a byte missing).
inline bool read_utf8(JsonSource& in, int c, std::string& out) {
  // Its length and the range of its second byte; the rest are 0x80 to 0xBF.
  int more = 0;
  int low = 0x80;
  int high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
  } else if (c == 0xE0) {
    more = 2;
    low = 0xA0;
  } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
    more = 2;
  } else if (c == 0xED) {
    more = 2;
    high = 0x9F;
  } else if (c == 0xF0) {
    more = 3;
    low = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3) {
    more = 3;
  } else if (c == 0xF4) {
    more = 3;
    high = 0x8F;
  } else {
    return false;
  }
  out += static_cast<char>(c);
  for (int i = 0; i < more; ++i) {
    const int b = in.next();
    if (b < low || b > high) return false;
    out += static_cast<char>(b);
    low = 0x80;
    high = 0xBF;
  }
  return true;
}

// The rest of a string after its opening quote, into out; false when it is
// not a valid JSON string of valid UTF-8.
inline bool read_string(JsonSource& in, std::string& out) {
  out.clear();
  for (;;) {
    // A run of plain bytes at once.
    const std::string_view hand = in.in_hand();
    std::size_t n = 0;
    while (n < hand.size()) {
      const auto b = static_cast<unsigned char>(hand[n]);
      if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
      ++n;
    }
    out.append(hand.data(), n);
    in.skip(n);
    const int c = in.next();
    if (c == '"') return true;
    if (c < 0x20) return false;  // the end of the text, or a control character
    bool ok = true;
    if (c == '\\') {
      ok = read_escape(in, out);
    } else if (c < 0x80) {
      out += static_cast<char>(c);  // the run ended with the piece in hand
    } else {
      ok = read_utf8(in, c, out);
    }
    if (!ok) return false;
  }
}

// A number whose first byte (a minus or a digit) is first, as nlohmann-json
// reads it: a whole number without a minus that fits 64 bits unsigned, one
// with a minus that fits 64 bits signed, else a double, which must be finite.
template <typename Handler>
bool read_number(JsonSource& in, int first, std::string& text, Handler& handler) {
  text.clear();
  text += static_cast<char>(first);
  const auto digits = [&]() {
    std::size_t count = 0;
    for (;;) {
      const std::string_view hand = in.in_hand();
      std::size_t n = 0;
      while (n < hand.size() && hand[n] >= '0' && hand[n] <= '9') ++n;
      text.append(hand.data(), n);
      in.skip(n);
      count += n;
      if (n < hand.size()) return count;
      if (const int c = in.peek(); c < '0' || c > '9') return count;  // the next piece
    }
  };
  const bool negative = first == '-';
  int lead = first;
  if (negative) {
    lead = in.next();
    if (lead < '0' || lead > '9') return false;
    text += static_cast<char>(lead);
  }
  if (lead != '0') digits();
  bool whole = true;
  if (in.peek() == '.') {
    whole = false;
    text += static_cast<char>(in.next());
    if (digits() == 0) return false;
  }
  if (const int e = in.peek(); e == 'e' || e == 'E') {
    whole = false;
    text += static_cast<char>(in.next());
    if (const int sign = in.peek(); sign == '+' || sign == '-') text += static_cast<char>(in.next());
    if (digits() == 0) return false;
  }
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (whole) {
    if (negative) {
      std::int64_t value = 0;
      if (const auto [ptr, ec] = std::from_chars(begin, end, value); ec == std::errc() && ptr == end) {
        return handler.number_integer(value);
      }
    } else {
      std::uint64_t value = 0;
      if (const auto [ptr, ec] = std::from_chars(begin, end, value); ec == std::errc() && ptr == end) {
        return handler.number_unsigned(value);
      }
    }
  }
  // from_chars rounds as strtod does, correctly; strtod also gives the
  // values that underflow (0 or a subnormal) where from_chars gives up.
  double value = 0.0;
  if (const auto [ptr, ec] = std::from_chars(begin, end, value); ec != std::errc() || ptr != end) {
    value = std::strtod(begin, nullptr);
  }
  if (!(value >= -std::numeric_limits<double>::max() && value <= std::numeric_limits<double>::max())) return false;
  return handler.number_float(value, text);
}

inline bool literal(JsonSource& in, std::string_view rest) {
  for (const char c : rest) {
    if (in.next() != static_cast<unsigned char>(c)) return false;
  }
  return true;
}

}  // namespace json_events_detail

namespace json_events_detail {

// A value whose first byte c has been read: a whole one, or the start of a
// container, which opens (pushed on in_object) unless it is empty.
template <typename Handler>
bool read_value(JsonSource& in, int c, std::string& text, std::vector<bool>& in_object, Handler& handler) {
  switch (c) {
    case '{':
      if (!handler.start_object(std::numeric_limits<std::size_t>::max())) return false;
      if (skip_blanks(in) == '}') {
        in.next();
        return handler.end_object();
      }
      if (in.next() != '"' || !read_string(in, text) || !handler.key(text)) return false;
      if (skip_blanks(in) != ':') return false;
      in.next();
      in_object.push_back(true);
      return true;
    case '[':
      if (!handler.start_array(std::numeric_limits<std::size_t>::max())) return false;
      if (skip_blanks(in) == ']') {
        in.next();
        return handler.end_array();
      }
      in_object.push_back(false);
      return true;
    case '"':
      return read_string(in, text) && handler.string(text);
    case 't':
      return literal(in, "rue") && handler.boolean(true);
    case 'f':
      return literal(in, "alse") && handler.boolean(false);
    case 'n':
      return literal(in, "ull") && handler.null();
    default:
      return (c == '-' || (c >= '0' && c <= '9')) && read_number(in, c, text, handler);
  }
}

enum class After { next_value, end_of_text, fault };

// What follows a value: a comma (and in an object the next key), or the
// ends of containers, or the end of the text after the outermost value.
template <typename Handler>
After after_value(JsonSource& in, std::string& text, std::vector<bool>& in_object, Handler& handler) {
  for (;;) {
    if (in_object.empty()) return skip_blanks(in) == -1 ? After::end_of_text : After::fault;
    const int d = skip_blanks(in);
    in.next();
    if (d == ',') {
      if (!in_object.back()) return After::next_value;
      if (skip_blanks(in) != '"') return After::fault;
      in.next();
      if (!read_string(in, text) || !handler.key(text) || skip_blanks(in) != ':') return After::fault;
      in.next();
      return After::next_value;
    }
    if (d != (in_object.back() ? '}' : ']')) return After::fault;
    in_object.pop_back();
    if (!(d == '}' ? handler.end_object() : handler.end_array())) return After::fault;
  }
}

}  // namespace json_events_detail

// Reads one JSON value and the blanks after it to the end of the text,
// calling handler's functions as nlohmann::json::sax_parse does; false when
// the text is not JSON or a handler's function returned false (handler's
// parse_error is not called).
template <typename Handler>
bool read_json_events(JsonSource& in, Handler& handler) {
  using namespace json_events_detail;
  std::string text;
  std::vector<bool> in_object;  // the open containers, innermost last
  if (in.peek() == 0xEF) {
    in.next();
    if (in.next() != 0xBB || in.next() != 0xBF) return false;
  }
  for (;;) {
    skip_blanks(in);
    const std::size_t depth = in_object.size();
    if (!read_value(in, in.next(), text, in_object, handler)) return false;
    if (in_object.size() > depth) continue;  // a container opened: its first value
    const After after = after_value(in, text, in_object, handler);
    if (after != After::next_value) return after == After::end_of_text;
  }
}

}  // namespace pktally::diff
