// SPDX-License-Identifier: MIT
#include "formats/text_pieces.h"

#include <algorithm>
#include <cerrno>

namespace pktally {

namespace {

// Joins the head of a file and the bytes after it into one stream of text, then cuts that stream
// into lines. Text read from the file lands in buffer_, while held_ is only a view of the head or
// of buffer_, so changing buffer_ invalidates views given out earlier. Callers may look ahead with
// grow and skip before they take pieces; end comes last, because it drops what is held and lets go
// of the file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kEndOfText = '\x1A';

// The range from tab to CR includes LF, so line ends after a Ctrl-Z count as blank; a NUL does
// not.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool all_blank(std::string_view text) { return std::all_of(text.begin(), text.end(), is_blank); }

}  // namespace

TextPieces::TextPieces(std::string_view head, std::FILE* rest, std::size_t piece_bytes)
    : rest_(rest), piece_bytes_(std::max<std::size_t>(piece_bytes, 1)), ended_(rest == nullptr) {
  held_ = head.substr(0, admit(head));
  // A byte order mark counts only as the first bytes of the file.
  while (!ended_ && held_.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(held_) && grow()) {
  }
  if (held_.starts_with(kByteOrderMark)) held_.remove_prefix(kByteOrderMark.size());
}

std::size_t TextPieces::admit(std::string_view fresh) {
  const std::size_t stop = fresh.find(kEndOfText);
  const std::string_view text = fresh.substr(0, stop);
  if (!nul_bytes_ && text.find('\0') != std::string_view::npos) nul_bytes_ = true;
  if (stop == std::string_view::npos) {
    // Kept for a Ctrl-Z that comes first in the next read: after a piece ending in "12" it stands
    // inside a line. The unsigned cast keeps byte 0xFF (255) apart from -1, which means no byte
    // yet.
    if (!fresh.empty()) previous_ = static_cast<unsigned char>(fresh.back());
    return fresh.size();
  }
  // A Ctrl-Z at the start of a line is an old end-of-file mark; one inside a
  // line, with more text after it, cuts a row in two.
  const int before = stop > 0 ? static_cast<unsigned char>(fresh[stop - 1]) : previous_;
  stopped_ = true;
  ended_ = true;
  stop_in_line_ = before != -1 && before != '\n' && before != '\r';
  after_stop_ = !all_blank(fresh.substr(stop + 1));
  return stop;
}

bool TextPieces::read_onto(std::size_t n) {
  const std::size_t at = buffer_.size();
  buffer_.resize(at + n);
  errno = 0;
  const std::size_t got = std::fread(buffer_.data() + at, 1, n, rest_);
  buffer_.resize(at + got);
  if (got < n) {
    if (std::ferror(rest_) != 0) error_ = errno != 0 ? errno : EIO;
    ended_ = true;
  }
  const std::size_t kept = admit(std::string_view(buffer_).substr(at));
  buffer_.resize(at + kept);
  return kept > 0;
}

bool TextPieces::grow() {
  if (ended_) return false;
  // After a skip, or while held_ still views the head, buffer_ differs from held_. The copy is
  // made apart because held_ may point into buffer_ itself.
  if (held_.data() != buffer_.data() || held_.size() != buffer_.size()) {
    std::string copy(held_);
    buffer_.swap(copy);
  }
  // Doubles the text: 65536 bytes held become 131072, then 262144.
  const bool more = read_onto(std::max(piece_bytes_, buffer_.size()));
  held_ = buffer_;
  return more;
}

void TextPieces::skip(std::size_t n) { held_.remove_prefix(std::min(n, held_.size())); }

std::string_view TextPieces::take() {
  if (!held_.empty()) {
    const std::string_view text = held_;
    held_ = {};
    return text;
  }
  if (ended_) return {};
  buffer_.clear();
  read_onto(piece_bytes_);
  return buffer_;
}

TextPieces::End TextPieces::end() {
  held_ = {};
  while (!ended_) {
    buffer_.clear();
    read_onto(piece_bytes_);
  }
  // Whether the Ctrl-Z ended the text early depends on what follows it, to
  // the end of the file.
  if (stopped_ && stop_in_line_ && !after_stop_ && rest_ != nullptr && error_ == 0) {
    for (;;) {
      buffer_.resize(piece_bytes_);
      errno = 0;
      const std::size_t got = std::fread(buffer_.data(), 1, buffer_.size(), rest_);
      if (!all_blank(std::string_view(buffer_.data(), got))) {
        after_stop_ = true;
        break;
      }
      if (got < buffer_.size()) {
        if (std::ferror(rest_) != 0) error_ = errno != 0 ? errno : EIO;
        break;
      }
    }
  }
  buffer_.clear();
  buffer_.shrink_to_fit();
  rest_ = nullptr;
  return End{nul_bytes_, stopped_ && stop_in_line_ && after_stop_};
}

bool PieceLines::next(std::string_view& line) {
  carry_.clear();
  bool started = false;
  for (;;) {
    if (pos_ >= piece_.size()) {
      piece_ = pieces_.take();
      pos_ = 0;
      if (piece_.empty()) {
        if (!started) return false;
        line = carry_;
        return true;
      }
    }
    if (skip_lf_) {
      // The line feed of a CR LF that a piece ended between.
      skip_lf_ = false;
      if (piece_[pos_] == '\n') {
        ++pos_;
        continue;
      }
    }
    const std::size_t end = piece_.find_first_of("\r\n", pos_);
    if (end == std::string_view::npos) {
      // Copied before the next take, which may overwrite the piece. With pieces "ab\r" and "\ncd",
      // the first call gives "ab" and sets skip_lf_; the second drops the LF, carries "cd" and
      // returns it when take comes back empty.
      carry_.append(piece_.substr(pos_));
      pos_ = piece_.size();
      started = true;
      continue;
    }
    const std::string_view part = piece_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (piece_[end] == '\r') {
      if (pos_ < piece_.size()) {
        if (piece_[pos_] == '\n') ++pos_;
      } else {
        skip_lf_ = true;
      }
    }
    if (!started) {
      line = part;
      return true;
    }
    carry_.append(part);
    line = carry_;
    return true;
  }
}

}  // namespace pktally
