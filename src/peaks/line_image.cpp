// SPDX-License-Identifier: MIT
#include "peaks/line_image.h"

namespace pktally {

namespace {

constexpr std::size_t kVerbatim = 64;        // numbers up to this long are kept as written
constexpr std::size_t kDigits = 200;         // significant digits kept of a longer one
constexpr std::size_t kTextKept = 63;        // bytes kept of a run of text, besides its last
constexpr std::size_t kLeading = 256;        // bytes kept of the text in front of a line's first number
constexpr int kRuns = 32;                    // runs and numbers kept of a line
constexpr long long kLimit = 1'000'000'000;  // beyond any exponent a float can use

// A line end never reaches the image, so these are the blanks of a line.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return is_space(c) || c == ',' || c == ';' || c == '"' || c == '\''; }

}  // namespace

void LineImage::clear() {
  image_.clear();
  state_ = State::none;
  started_ = false;
  comma_ = false;
  full_ = false;
  runs_ = 0;
  text_open_ = false;
  text_cut_ = false;
  text_length_ = 0;
  text_last_ = 0;
  seen_number_ = false;
  leading_last_ = 0;
  lead_ = Lead::leading;
  after_text_ = 0;
  reset_number();
}

void LineImage::reset_number() {
  number_.clear();
  long_number_ = false;
  digits_.clear();
  sticky_ = false;
  position_ = 0;
  exponent_ = 0;
  exponent_negative_ = false;
  pending_mark_ = 0;
  pending_sign_ = 0;
  cut_digits_ = 0;
  cut_position_ = 0;
  exponent_tail_.clear();
  exponent_nonzero_ = false;
  pending_sign_cut_ = 0;
}

void LineImage::append(std::string_view bytes) {
  if (bytes.empty()) return;
  started_ = true;
  if (!comma_) comma_ = bytes.find(',') != std::string_view::npos || bytes.find(';') != std::string_view::npos;
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Once the image is full, the rest of the line matters only while it
    // may still hold a peak behind the text in front of it.
    if (full_ && lead_ != Lead::counting) break;
    const char c = bytes[i];
    if (state_ == State::blank && is_space(c)) {
      // The rest of a run of white space adds nothing.
      while (++i < n && is_space(bytes[i])) {
      }
    } else if (long_number_ && is_digit(c) && (state_ == State::integer || state_ == State::fraction)) {
      // A number too long to keep as written: only its digits' worth counts.
      const bool in_fraction = state_ == State::fraction;
      for (; i < n && is_digit(bytes[i]); ++i) count_digit(bytes[i], in_fraction);
    } else if (text_cut_ && state_ == State::text && !is_space(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
      // Text beyond what is kept of its run: only its last byte counts.
      for (; i < n; ++i) {
        const char t = bytes[i];
        if (is_space(t) || is_digit(t) || t == '+' || t == '-' || t == '.') break;
        if (lead_ == Lead::counting && !is_separator(t)) lead_ = Lead::stopped;
        text_last_ = t;
      }
    } else {
      put(c);
      ++i;
    }
  }
}

void LineImage::begin_run() {
  // Runs in front of the first number are bounded by kLeading instead.
  if (!seen_number_) return;
  if (runs_ >= kRuns) {
    full_ = true;
  } else {
    ++runs_;
  }
}

void LineImage::emit(std::string_view text) {
  if (!full_) image_ += text;
}

void LineImage::emit_text(char c) {
  // Of the text in front of the first number, beyond kLeading bytes, only
  // its last byte is kept, the one next to the number.
  if (!seen_number_ && image_.size() >= kLeading) {
    leading_last_ = c;
    return;
  }
  emit(std::string_view(&c, 1));
}

void LineImage::text_char(char c) {
  state_ = State::text;
  if (lead_ == Lead::counting && !is_separator(c)) lead_ = Lead::stopped;
  if (!text_open_) {
    begin_run();
    text_open_ = true;
    text_length_ = 0;
  }
  if (text_length_ < kTextKept) {
    emit_text(c);
    ++text_length_;
  } else {
    // Beyond what is kept of a run, its last byte stays: it is the one next
    // to what follows, so no number begins across the cut.
    text_last_ = c;
    text_cut_ = true;
  }
}

void LineImage::end_text() {
  if (text_cut_) emit_text(text_last_);
  text_open_ = false;
  text_cut_ = false;
}

void LineImage::fail_tentative() {
  // A sign or point not followed by a digit is text.
  const std::string pending = number_;
  reset_number();
  state_ = State::none;
  for (const char c : pending) text_char(c);
}

void LineImage::confirm_number() {
  if (text_open_) end_text();
  if (!seen_number_) {
    seen_number_ = true;
    if (leading_last_ != 0) emit(std::string_view(&leading_last_, 1));
  }
  if (lead_ == Lead::leading) {
    lead_ = Lead::counting;
    after_text_ = 1;
  } else if (lead_ == Lead::counting && ++after_text_ >= 4) {
    lead_ = Lead::stopped;
  }
  begin_run();
}

bool LineImage::number_char(char c) {
  if (number_.size() < kVerbatim) {
    number_ += c;
    return true;
  }
  if (!long_number_) {
    // Where the part kept as written ends.
    long_number_ = true;
    cut_digits_ = digits_.size();
    cut_position_ = position_;
  }
  return false;
}

void LineImage::digit(char c, bool in_fraction) {
  number_char(c);
  count_digit(c, in_fraction);
}

void LineImage::count_digit(char c, bool in_fraction) {
  if (digits_.empty() && c == '0') {
    // A leading zero: before the point it counts for nothing, after it it
    // moves the first significant digit down.
    if (in_fraction && position_ > -kLimit) --position_;
    return;
  }
  if (!in_fraction && position_ < kLimit) ++position_;
  if (digits_.size() < kDigits) {
    digits_ += c;
  } else if (c != '0') {
    sticky_ = true;
  }
}

void LineImage::exponent_digit(char c) {
  // Exponent digits beyond the part kept as written: its leading zeros add
  // nothing, and twelve more digits already put it beyond any float.
  if (!number_char(c) && (exponent_nonzero_ || c != '0') && exponent_tail_.size() < 12) exponent_tail_ += c;
  if (c != '0') exponent_nonzero_ = true;
  if (exponent_ < kLimit) exponent_ = exponent_ * 10 + (c - '0');
}

void LineImage::end_number() {
  if (!long_number_) {
    emit(number_);
  } else if (number_.find_first_of("eE") == std::string::npos) {
    // Cut in the mantissa: the significant digits kept beyond the cut, a
    // sticky digit, and an exponent that puts them where they belong. The
    // exponent is written even when it is 0: the whole number may have held
    // a point or an exponent beyond the cut, and then what follows it (a
    // point, or an e and digits) is no part of it; after an exponent's
    // digits nothing can join the number here either.
    std::string canon = number_;
    const std::string_view rest = std::string_view(digits_).substr(cut_digits_);
    canon += rest;
    const bool point = number_.find('.') != std::string::npos;
    const long long written = point ? cut_position_ : cut_position_ + static_cast<long long>(rest.size());
    if (sticky_) canon += point ? "1" : ".1";
    const long long e = digits_.empty() ? 0 : position_ + (exponent_negative_ ? -exponent_ : exponent_) - written;
    canon += 'e' + std::to_string(e);
    emit(canon);
  } else {
    // Cut in the exponent: the mantissa is whole; the exponent goes on with
    // its significant digits.
    std::string canon = number_;
    if (pending_sign_cut_ != 0) canon += pending_sign_cut_;
    if (!exponent_tail_.empty()) {
      canon += exponent_tail_;
    } else if (!is_digit(number_.back()) || pending_sign_cut_ != 0) {
      canon += '0';
    }
    emit(canon);
  }
  reset_number();
  state_ = State::none;
}

void LineImage::start(char c) {
  if (is_space(c)) {
    if (text_open_) end_text();
    begin_run();
    emit_text(' ');
    state_ = State::blank;
  } else if (is_digit(c)) {
    confirm_number();
    digit(c, false);
    state_ = State::integer;
  } else if (c == '+' || c == '-') {
    number_.assign(1, c);
    state_ = State::sign;
  } else if (c == '.') {
    number_.assign(1, c);
    state_ = State::point;
  } else {
    text_char(c);
  }
}

void LineImage::put(char c) {
  switch (state_) {
    case State::none:
      start(c);
      return;
    case State::blank:
      if (is_space(c)) return;
      state_ = State::none;
      start(c);
      return;
    case State::text:
      if (is_space(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
        start(c);
      } else {
        text_char(c);
      }
      return;
    case State::sign:
      if (is_digit(c)) {
        confirm_number();
        digit(c, false);
        state_ = State::integer;
      } else if (c == '.') {
        number_ += c;
        state_ = State::point;
      } else {
        fail_tentative();
        put(c);
      }
      return;
    case State::point:
      if (is_digit(c)) {
        confirm_number();
        digit(c, true);
        state_ = State::fraction;
      } else {
        fail_tentative();
        put(c);
      }
      return;
    case State::integer:
    case State::fraction:
      if (is_digit(c)) {
        digit(c, state_ == State::fraction);
      } else if (c == '.' && state_ == State::integer) {
        number_char(c);
        state_ = State::fraction;
      } else if (c == 'e' || c == 'E') {
        pending_mark_ = c;
        state_ = State::exp_mark;
      } else {
        end_number();
        put(c);
      }
      return;
    case State::exp_mark:
      if (c == '+' || c == '-') {
        pending_sign_ = c;
        state_ = State::exp_sign;
      } else if (is_digit(c)) {
        number_char(pending_mark_);
        exponent_digit(c);
        state_ = State::exponent;
      } else {
        const char mark = pending_mark_;
        end_number();
        put(mark);
        put(c);
      }
      return;
    case State::exp_sign:
      if (is_digit(c)) {
        number_char(pending_mark_);
        if (!number_char(pending_sign_)) pending_sign_cut_ = pending_sign_;
        exponent_negative_ = pending_sign_ == '-';
        exponent_digit(c);
        state_ = State::exponent;
      } else {
        const char mark = pending_mark_;
        const char sign = pending_sign_;
        end_number();
        put(mark);
        put(sign);
        put(c);
      }
      return;
    case State::exponent:
      if (is_digit(c)) {
        exponent_digit(c);
      } else {
        end_number();
        put(c);
      }
      return;
  }
}

std::string_view LineImage::finish() {
  for (;;) {
    if (full_) break;
    const State s = state_;
    if (s == State::sign || s == State::point) {
      fail_tentative();
    } else if (s == State::integer || s == State::fraction || s == State::exponent) {
      end_number();
    } else if (s == State::exp_mark || s == State::exp_sign) {
      const char mark = pending_mark_;
      const char sign = pending_sign_;
      end_number();
      put(mark);
      if (s == State::exp_sign) put(sign);
      continue;
    }
    break;
  }
  if (text_open_) end_text();
  return image_;
}

}  // namespace pktally
