// SPDX-License-Identifier: MIT
// What became of an attempt to read or write a file the user named: one
// value that every reader, the manifest, the output files and the saved runs
// of a diff return, and that the program prints once, through its
// Diagnostics, where it decides what the failure means for the run.
#pragma once

#include <cstdint>
#include <string>

namespace pktally {

struct Status {
  enum class Kind : std::uint8_t {
    ok,
    cannot_open,   // the file cannot be opened, or is a directory
    cannot_read,   // a read failed part way
    cannot_write,  // an output could not be made, written or put in place
    invalid,       // the file was read, and what it holds cannot be used (no file: the reason names what)
  };

  Kind kind = Kind::ok;
  std::string file;    // as the user typed it
  long long line = 0;  // the line the reason is about, from 1; 0 for the whole file
  int error = 0;       // the system's error number, when the system refused
  std::string reason;  // why, without program, file or line; the system's text when empty

  // A failure; an ok Status holds no text, so making one costs nothing.
  static Status failure(Kind kind, std::string file, int error, std::string reason = {}, long long line = 0);

  [[nodiscard]] bool ok() const { return kind == Kind::ok; }

  // The message as a user reads it after "PROGRAM: " (and "FILE:LINE: "
  // for an invalid file with a line): "cannot open 'peaks.txt': No such file
  // or directory", "cannot write 'out': Is a directory", or the reason.
  [[nodiscard]] std::string message() const;
};

}  // namespace pktally
