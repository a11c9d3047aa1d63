// SPDX-License-Identifier: MIT
// Messages for the user on standard error, in the GNU form
// "PROGRAM: message", "PROGRAM: FILE: message" and "PROGRAM: FILE:LINE:
// message", with FILE as the user typed it. Control characters, C1 and
// bidirectional controls and bytes that are not UTF-8 in a message are
// written as \xHH (terminal_text in clean_text.h).
//
// A sink holds the program's name and where the messages go; it holds no
// counts, so it is passed around by value. The warnings about the lines of
// one file go through a FileWarnings, which keeps a terminal readable: of
// each kind it prints the first ten lines and then, when the file is done,
// one line that says how many more lines had it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

namespace pktally {

class Diagnostics {
 public:
  // Messages go to err (none when it is null), each written whole at once.
  explicit Diagnostics(std::string_view program, std::FILE* err = nullptr);

  // "PROGRAM: text"
  void say(std::string_view text) const;
  // "PROGRAM: FILE: text"
  void about_file(std::string_view file, std::string_view text) const;
  // "PROGRAM: FILE:LINE: text"
  void about_line(std::string_view file, long long line, std::string_view text) const;
  // A failure, once, where the program decides what it means:
  // "PROGRAM: FILE:LINE: reason" for what an invalid file holds on a line,
  // "PROGRAM: FILE: reason" for one as a whole, "PROGRAM: reason" for what
  // no one file is to blame for, "PROGRAM: cannot open 'FILE': why" and the
  // like for what the system refused.
  void report(const Status& status) const;
  // A line without the program's name ("Try 'PROGRAM --help' ...").
  void plain(std::string_view text) const;
  // A message formed earlier by a sink of the same program (a suite row's,
  // held until the rows before it are done), written as it is.
  void relay(std::string_view line) const;

  [[nodiscard]] const std::string& program() const { return program_; }

 private:
  void write(std::string_view where, std::string_view text) const;

  std::string program_;
  std::FILE* err_;
};

// The warnings about one file's lines, limited per kind.
class FileWarnings {
 public:
  // Lines of one kind printed before the rest of that kind are only counted.
  static constexpr long long kShownPerKind = 10;

  FileWarnings(Diagnostics sink, std::string_view file);

  // Warns about a line. `kind` tells the kinds apart and names them in the
  // closing count ("lines with KIND"); it must outlive this object (a
  // literal).
  void line(std::string_view kind, long long line_no, std::string_view text);
  // The same with the text that make() returns, made only when the line is
  // shown.
  template <class Make>
  void line_with(std::string_view kind, long long line_no, Make&& make) {
    if (count(kind) <= kShownPerKind) sink_.about_line(file_, line_no, make());
  }
  // A message about the whole file.
  void file(std::string_view text) const;
  // Says, for each kind that had more lines than were shown, how many more.
  // Call once, when the file is done.
  void finish();

 private:
  struct Count {
    std::string_view kind;
    long long lines = 0;
  };

  // Counts one more line of the kind; returns how many it has had.
  long long count(std::string_view kind);

  Diagnostics sink_;
  std::string file_;
  std::vector<Count> counts_;  // in the order the kinds first came up
};

}  // namespace pktally
