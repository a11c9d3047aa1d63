// SPDX-License-Identifier: MIT
// The text of a data output (CSV, JSON) as it is made: pieces of known
// length, integers and the shortest round-trip numbers written straight
// into its memory with std::to_chars, and handed to a stream in large
// blocks rather than a call per row.
#pragma once

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace pktally {

// Writes the shortest text that reads back to x, exactly as std::to_chars
// does, at `at` (room for 32 characters); returns its end. Whole numbers of
// a float's or a double's exact integer range (areas in counts, energies far
// up the single-precision scale) are written from their integer digits,
// which is several times faster: every other whole number there lies at
// least 1 away and more than half a step, so no shorter text reads back to
// x, and the text is the digits without their trailing zeros, in fixed
// notation unless scientific notation is strictly shorter.
template <class Real>
char* shortest_chars(char* at, Real x) {
  constexpr Real kExactWhole = std::is_same_v<Real, float> ? Real{0x1p24} : Real{0x1p53};
  if (x != Real{0} && std::fabs(x) < kExactWhole && x == std::trunc(x)) {
    const auto whole = static_cast<long long>(x);
    char digits[24];  // NOLINT(modernize-avoid-c-arrays): a scratch buffer for to_chars
    char* end = std::to_chars(digits, digits + sizeof digits, whole < 0 ? -whole : whole).ptr;
    const auto count = static_cast<int>(end - digits);
    int significant = count;
    while (digits[significant - 1] == '0') --significant;
    const int scientific = significant + (significant > 1 ? 1 : 0) + 4;  // d[.ddd]e+XX
    if (whole < 0) *at++ = '-';
    if (scientific < count) {
      *at++ = digits[0];
      if (significant > 1) {
        *at++ = '.';
        std::memcpy(at, digits + 1, static_cast<std::size_t>(significant - 1));
        at += significant - 1;
      }
      const int exponent = count - 1;
      *at++ = 'e';
      *at++ = '+';
      *at++ = static_cast<char>('0' + exponent / 10);
      *at++ = static_cast<char>('0' + exponent % 10);
      return at;
    }
    std::memcpy(at, digits, static_cast<std::size_t>(count));
    return at + count;
  }
  return std::to_chars(at, at + 32, x).ptr;
}

class TextBuffer {
 public:
  // What a printer lets a buffer grow to before it writes it out.
  static constexpr std::size_t kBlock = std::size_t{1} << 16U;

  TextBuffer() = default;

  void append(std::string_view text) {
    char* at = room(text.size());
    if (!text.empty()) text.copy(at, text.size());
    size_ += text.size();
  }
  void append(char c) {
    *room(1) = c;
    ++size_;
  }
  void append(std::size_t count, char c);

  // The decimal digits of n, with a minus sign when negative.
  void integer(unsigned long long n);
  void integer(long long n);
  void integer(unsigned n) { integer(static_cast<unsigned long long>(n)); }
  void integer(int n) { integer(static_cast<long long>(n)); }
  void integer(unsigned long n) { integer(static_cast<unsigned long long>(n)); }
  void integer(long n) { integer(static_cast<long long>(n)); }

  // The shortest text that reads back to x (a float's own digits, 0.1F is
  // "0.1"), as std::to_chars writes it; "nan", "inf" or "-inf" when x is not
  // finite.
  void shortest(float x);
  void shortest(double x);

  [[nodiscard]] std::string_view view() const { return {data_.data(), size_}; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] std::string str() const { return std::string(view()); }
  void clear() { size_ = 0; }

  // Writes what the buffer holds to out and empties it.
  void write_to(std::FILE* out);
  // The same once it holds a block or more.
  void spill(std::FILE* out) {
    if (size_ >= kBlock) write_to(out);
  }

  // At least n bytes of room at the end of the text, to be written and then
  // taken in with commit(n).
  char* room(std::size_t n) {
    if (data_.size() - size_ < n) grow(n);
    return data_.data() + size_;
  }
  void commit(std::size_t n) { size_ += n; }

  // Takes text over as the start of this buffer's text (and its memory),
  // so that a printer can write into a string it is handed without a copy;
  // give_back hands the text, and the memory, back.
  void adopt(std::string& text) {
    data_.swap(text);
    size_ = data_.size();
  }
  void give_back(std::string& text) {
    data_.resize(size_);
    data_.swap(text);
    size_ = 0;
  }

 private:
  void grow(std::size_t n);

  std::string data_;  // the text is its first size_ bytes
  std::size_t size_ = 0;
};

// The pieces of one row written straight into room its buffer makes for the
// row's longest text: one look at the room for the row, not one a piece.
// The pieces must fit in the room asked for; numbers take at most kNumber
// bytes each. The text is taken into the buffer when the writer goes.
class RowText {
 public:
  // The room of one number: the longest shortest round-trip double is 24
  // characters, an integer 20 and a sign.
  static constexpr std::size_t kNumber = 32;

  RowText(TextBuffer& buffer, std::size_t most)
      : buffer_(buffer), start_(buffer.room(most)), at_(start_), most_(most) {}
  RowText(const RowText&) = delete;
  RowText& operator=(const RowText&) = delete;
  RowText(RowText&&) = delete;
  RowText& operator=(RowText&&) = delete;
  ~RowText() {
    assert(static_cast<std::size_t>(at_ - start_) <= most_);
    buffer_.commit(static_cast<std::size_t>(at_ - start_));
  }

  void append(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void append(char c) { *at_++ = c; }
  template <class Integer>
  void integer(Integer n) {
    at_ = std::to_chars(at_, at_ + kNumber, n).ptr;
  }
  // The shortest round-trip text of x, as TextBuffer::shortest writes it.
  template <class Real>
  void shortest(Real x) {
    if (std::isnan(x)) {
      append(std::string_view("nan"));
    } else {
      at_ = shortest_chars(at_, x);
    }
  }

  // Where the next piece goes, and the text written since such a place, to
  // be appended again.
  [[nodiscard]] const char* at() const { return at_; }
  [[nodiscard]] std::string_view since(const char* place) const {
    return {place, static_cast<std::size_t>(at_ - place)};
  }

 private:
  TextBuffer& buffer_;
  char* start_;
  char* at_;
  std::size_t most_;
};

}  // namespace pktally
