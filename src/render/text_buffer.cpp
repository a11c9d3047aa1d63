// SPDX-License-Identifier: MIT
#include "render/text_buffer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace pktally {

namespace {

// The longest shortest round-trip double is 24 characters
// ("-2.2250738585072014e-308"), an integer 20 and a sign.
constexpr std::size_t kNumberRoom = 32;

// NaN is caught here because std::to_chars may write a negative one as "-nan"; the output has a
// single spelling.
template <class T>
void append_shortest(TextBuffer& out, T x) {
  if (std::isnan(x)) {
    out.append("nan");
  } else if (std::isinf(x)) {
    out.append(x > 0 ? std::string_view("inf") : std::string_view("-inf"));
  } else {
    // Room is reserved at the maximum, but only the characters written are committed: 15000000.0
    // becomes "1.5e+07", so size_ rises by 7, not 32.
    char* at = out.room(kNumberRoom);
    out.commit(static_cast<std::size_t>(shortest_chars(at, x) - at));
  }
}

}  // namespace

void TextBuffer::append(std::size_t count, char c) {
  std::memset(room(count), c, count);
  size_ += count;
}

void TextBuffer::integer(unsigned long long n) {
  char* at = room(kNumberRoom);
  // Cannot run out of space: the longest value has 20 digits.
  const auto result = std::to_chars(at, at + kNumberRoom, n);
  size_ += static_cast<std::size_t>(result.ptr - at);
}

void TextBuffer::integer(long long n) {
  char* at = room(kNumberRoom);
  const auto result = std::to_chars(at, at + kNumberRoom, n);
  size_ += static_cast<std::size_t>(result.ptr - at);
}

void TextBuffer::shortest(float x) { append_shortest(*this, x); }

void TextBuffer::shortest(double x) { append_shortest(*this, x); }

void TextBuffer::write_to(std::FILE* out) {
  if (size_ != 0) std::fwrite(data_.data(), 1, size_, out);
  // data_ keeps its length, so the next block reuses the memory.
  size_ = 0;
}

// Makes room for n more bytes and may move the text, invalidating pointers from earlier room()
// calls. With 4096 bytes, 4000 used and n = 10000, the new length is 14000.
void TextBuffer::grow(std::size_t n) {
  // Doubling keeps the appends of a long text linear.
  data_.resize(std::max({data_.size() * 2, size_ + n, std::size_t{4096}}));
}

}  // namespace pktally
