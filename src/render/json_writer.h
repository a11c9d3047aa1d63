// SPDX-License-Identifier: MIT
// JSON written straight into a TextBuffer as a document is made: no value
// tree, members and elements separated as they come.
//
// Two layouts of numbers, each kept where scripts already read it:
//  - number(): the shortest round-trip text as std::to_chars writes it
//    ("20", "0.1", "1e-07"): the rows of a comparison;
//  - real(): the same digits in the layout of a real number, whole values
//    with ".0" ("20.0"), fixed notation from 1e-4 below 1e15, else an
//    exponent of at least two digits ("1e-05", "1.5e+20"): the head and
//    summary of a comparison, a suite's index and a diff.
// A single-precision value is written in its own fewest digits (0.1F is
// 0.1, not 0.10000000149011612) in both; a value that is not finite is null.
//
// Strings are escaped as JSON requires ("\"", "\\", "\n", "\t", "\b", "\f",
// "\r", other control characters as "\u00XX"); bytes that are no well-formed
// UTF-8 become U+FFFD, one for each maximal part of a sequence that is cut
// short or each stray byte, so that the document is valid UTF-8 whatever
// names and labels it carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "render/text_buffer.h"

namespace pktally {

class JsonWriter {
 public:
  enum class Layout {
    compact,   // {"a":1,"b":[2,3]}
    indented,  // a member or element to a line, two blanks a level, "a": 1
  };

  explicit JsonWriter(TextBuffer& out, Layout layout = Layout::compact) : out_(out), layout_(layout) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();

  // A member's name: a word of this program, written as it is ("E"), or
  // text from outside (a manifest's column), escaped.
  void key(std::string_view word);
  void key_text(std::string_view text);

  // A word of this program ("match", "high_peak"): nothing in it to escape.
  void word(std::string_view word);
  void string(std::string_view text);
  void number(float x);
  void number(double x);
  void real(float x);
  void real(double x);
  template <class T>
  void real(const std::optional<T>& x) {
    if (x) {
      real(*x);
    } else {
      null();
    }
  }
  void integer(long long n);
  void integer(unsigned long long n);
  void integer(int n) { integer(static_cast<long long>(n)); }
  void integer(long n) { integer(static_cast<long long>(n)); }
  void integer(unsigned n) { integer(static_cast<unsigned long long>(n)); }
  void integer(unsigned long n) { integer(static_cast<unsigned long long>(n)); }
  void boolean(bool b);
  void null();
  // A value already written as JSON.
  void raw(std::string_view json);

  [[nodiscard]] TextBuffer& buffer() { return out_; }

 private:
  // Before a value or a member: the comma, and in the indented layout the
  // line end and the indentation.
  void separate();
  void open(char bracket);
  void close(char bracket);

  TextBuffer& out_;
  Layout layout_;
  unsigned depth_ = 0;
  std::uint64_t filled_ = 0;  // bit d: the container at depth d has a member (documents nest far less than 64)
  bool after_key_ = false;
};

// The text of a JSON string, quotes included, appended to out.
void append_json_string(TextBuffer& out, std::string_view text);

// real()'s text of x appended to out.
void append_json_real(TextBuffer& out, double x);
void append_json_real(TextBuffer& out, float x);

}  // namespace pktally
