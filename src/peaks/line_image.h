// SPDX-License-Identifier: MIT
// A short stand-in for one line of a peak list, built as the line streams by.
//
// Only the first fields of a line are ever used, so the reader need not hold
// a line of any length: a line of a gigabyte of blanks, or of one endless
// number, must cost no more memory than a short one. The image reads exactly
// like the line for everything the reader does with it (the numbers it
// holds and their values, where they start and whether blanks part them,
// the first character after them, the text in front of them), and is never
// longer than a few kilobytes:
//  - a run of white space becomes one blank;
//  - a run of other text keeps its first 63 bytes and its last one, the one
//    next to what follows, so that no number begins across the cut;
//  - of all the text in front of a line's first number, 256 bytes are kept
//    and the last byte;
//  - a number longer than 64 characters keeps its first 64 as written (all
//    that a message or a use field shows of it), then goes on with the rest
//    of its first 200 significant digits, a sticky digit for any non-zero
//    digit beyond them, and an exponent that keeps its value, so that it
//    rounds to single precision as the whole number does; the exponent is
//    always written, so that a point or an exponent that follows the number
//    stays apart from it as in the line;
//  - from the first number on, after 32 runs and numbers (more than any
//    field or message needs), the rest of the line is dropped.
// Numbers are found as the reader finds them: at each place in turn, the
// longest decimal number that begins there (see decimal.h), else one byte of
// text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pktally {

class LineImage {
 public:
  // Takes the next bytes of the line (no line end among them).
  void append(std::string_view bytes);
  // Ends the line and returns its image, valid until the next clear().
  std::string_view finish();
  // Starts a new line.
  void clear();

  // Whether any byte has been appended since the last clear().
  [[nodiscard]] bool started() const { return started_; }
  // Whether the line holds a comma or a semicolon anywhere, also in the part
  // that was dropped.
  [[nodiscard]] bool has_comma() const { return comma_; }
  // How many numbers follow the text in front of the line's first number,
  // parted by blanks, commas, semicolons or quotes (up to the first other
  // text; 4 at most), over the whole line, also the part that was dropped.
  [[nodiscard]] int numbers_after_text() const { return after_text_; }

 private:
  enum class State : unsigned char {
    none,      // between runs: the next byte starts one
    blank,     // a run of white space
    text,      // a run of other text
    sign,      // a sign that may begin a number
    point,     // a point (after an optional sign) that may begin a number
    integer,   // digits before a point
    fraction,  // digits after a point
    exp_mark,  // an e or E that may begin an exponent
    exp_sign,  // its sign
    exponent,  // exponent digits
  };

  void put(char c);
  void start(char c);
  void begin_run();
  void emit(std::string_view text);
  void text_char(char c);
  void emit_text(char c);
  void end_text();
  void fail_tentative();
  void confirm_number();
  bool number_char(char c);
  void digit(char c, bool in_fraction);
  void count_digit(char c, bool in_fraction);
  void exponent_digit(char c);
  void end_number();
  void reset_number();

  std::string image_;
  State state_ = State::none;
  bool started_ = false;
  bool comma_ = false;
  bool full_ = false;  // the rest of the line is dropped
  int runs_ = 0;

  // The run of text being read.
  bool text_open_ = false;
  bool text_cut_ = false;  // longer than what is kept of it
  std::size_t text_length_ = 0;
  char text_last_ = 0;        // the last byte of a run longer than what is kept
  bool seen_number_ = false;  // a number has begun in this line
  char leading_last_ = 0;     // the last byte of the text in front of it, beyond kLeading
  enum class Lead : unsigned char { leading, counting, stopped };
  Lead lead_ = Lead::leading;  // where the line is in its numbers after the leading text
  int after_text_ = 0;

  // The number being read.
  std::string number_;  // its text, while it is at most kVerbatim long
  bool long_number_ = false;
  std::string digits_;      // significant digits kept
  bool sticky_ = false;     // a non-zero digit beyond them
  long long position_ = 0;  // value = 0.digits * 10^(position + exponent)
  long long exponent_ = 0;
  bool exponent_negative_ = false;
  char pending_mark_ = 0;  // the e or E of an exponent not yet confirmed
  char pending_sign_ = 0;  // and its sign
  // Of a number longer than kVerbatim: where its written part ends, and the
  // exponent beyond it.
  std::size_t cut_digits_ = 0;     // significant digits in the written part
  long long cut_position_ = 0;     // position_ at the cut
  std::string exponent_tail_;      // exponent digits beyond the cut, leading zeros dropped
  bool exponent_nonzero_ = false;  // a non-zero exponent digit so far
  char pending_sign_cut_ = 0;      // the exponent's sign, when it came beyond the cut
};

}  // namespace pktally
