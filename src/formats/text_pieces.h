// SPDX-License-Identifier: MIT
// The text of a table file as it comes: the head already read, then the
// rest of the file in pieces, so that a table costs a piece of memory
// beyond the peaks it holds, whatever its length. The text is what the
// tables are read from: without a byte order mark at the start, up to the
// first Ctrl-Z (0x1A).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace pktally {

// Pieces a file is read in after its head.
inline constexpr std::size_t kPieceBytes = std::size_t{1} << 16;

class TextPieces {
 public:
  // head: the bytes of the file read so far (it must outlive this object);
  // rest: the file, at the byte after them, or null when head is all of it.
  TextPieces(std::string_view head, std::FILE* rest, std::size_t piece_bytes = kPieceBytes);
  TextPieces(const TextPieces&) = delete;
  TextPieces& operator=(const TextPieces&) = delete;
  TextPieces(TextPieces&&) = delete;
  TextPieces& operator=(TextPieces&&) = delete;
  ~TextPieces() = default;

  // The text held and not yet taken.
  [[nodiscard]] std::string_view held() const { return held_; }
  // Whether held() runs to the end of the text.
  [[nodiscard]] bool whole() const { return ended_; }
  // Reads more of the text onto held(), as much again as it holds (at least
  // a piece), so that looking again from the start costs little in all.
  // False when nothing more came.
  bool grow();
  // Drops the first n bytes of held().
  void skip(std::size_t n);
  // The text held, or when none is, the next piece; empty at the end. What
  // it gives stays valid until the next call of take or grow.
  std::string_view take();

  // Reads the rest of the file, dropping it, and tells whether the text
  // held a NUL byte (most likely UTF-16 text) and whether a Ctrl-Z inside a
  // line, with more than blanks after it, ended the text early.
  struct End {
    bool nul_bytes = false;
    bool ended_early = false;
  };
  End end();

  // The system's error number of a read that failed; 0 when none did. The
  // text then ends where the failure was.
  [[nodiscard]] int error() const { return error_; }

 private:
  // Reads up to n bytes of the file onto buffer_; false when no text came.
  bool read_onto(std::size_t n);
  // Notes the NUL bytes and a Ctrl-Z of bytes just come from the file;
  // gives how many of them are text (those before the Ctrl-Z).
  std::size_t admit(std::string_view fresh);

  std::FILE* rest_;
  std::size_t piece_bytes_;
  std::string buffer_;         // the text read from the file, when held_ is not the head
  std::string_view held_;      // the text held: of the head, or of buffer_
  bool ended_ = false;         // no more text comes (the end of the file, a Ctrl-Z or a failure)
  bool nul_bytes_ = false;     // a NUL byte in the text
  bool stopped_ = false;       // the text ended at a Ctrl-Z
  bool stop_in_line_ = false;  // that Ctrl-Z stood inside a line
  bool after_stop_ = false;    // more than blanks after it
  int previous_ = -1;          // the last byte of the file before the bytes admitted, -1 for none
  int error_ = 0;
};

// The lines of a text that comes in pieces, each line end (LF, CR LF or a
// lone CR) counting once; a text that ends in a line end has no empty line
// after it.
class PieceLines {
 public:
  explicit PieceLines(TextPieces& pieces) : pieces_(pieces) {}
  // The next line, without its line end, valid until the next call; false
  // at the end of the text.
  bool next(std::string_view& line);

 private:
  TextPieces& pieces_;
  std::string_view piece_;
  std::size_t pos_ = 0;
  std::string carry_;  // a line that runs on from one piece into the next
  bool skip_lf_ = false;
};

}  // namespace pktally
