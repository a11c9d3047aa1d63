// SPDX-License-Identifier: MIT
// Writing a result to a file the user named without ever leaving a partial
// file behind, and without replacing anything that is not a plain file.
//
// What the name leads to decides how it is written:
//  - nothing yet, or a regular file: the text goes to a new temporary file
//    in the same directory, which replaces the file only once it is complete
//    and on disk; a replaced file keeps its permissions (and its owner and
//    group where the user may set them);
//  - a symbolic link: the same for the file it leads to, the link stays;
//  - anything else (a terminal, /dev/null, a FIFO, /dev/stdout,
//    /proc/self/fd/N): written to directly, as a shell's `>` would, since a
//    device or pipe cannot be replaced and must not become a file;
//  - a directory: an error.
// Every temporary file is registered for removal on a signal (interrupt.h).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "interrupt.h"
#include "status.h"

namespace pktally {

class OutputFile {
 public:
  // Opens the output for path. On failure file() is null and status() says
  // why; no temporary file is left.
  explicit OutputFile(std::string path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&&) = delete;
  OutputFile& operator=(OutputFile&&) = delete;
  // Removes the temporary file unless it was committed.
  ~OutputFile();

  [[nodiscard]] std::FILE* file() const { return file_; }
  // ok, or cannot_write with the path as typed and the reason.
  [[nodiscard]] Status status() const;
  // Whether the output is written in place (a device, a pipe) rather than
  // by replacing a file.
  [[nodiscard]] bool writes_through() const { return through_; }
  // The temporary file's path while there is one (for tests).
  [[nodiscard]] const std::string& temp_path() const { return temp_; }

  // Flushes, syncs and closes the output and renames the temporary file to
  // the path. False (the temporary file removed, status() giving the reason
  // of the first failed write, flush, sync, close or rename) on failure.
  bool commit();

  // The descriptor written to, and the error number of the first write to
  // it that failed (kept here, since errno is long overwritten by the time
  // the stream is flushed).
  struct Sink {
    int fd = -1;
    int error = 0;
  };

 private:
  void open_temp(const std::string& target, const void* old_status);
  void attach(int fd);
  void discard();

  std::string path_;    // as the user typed it
  std::string target_;  // the file replaced: path_ with symbolic links followed
  std::string temp_;
  std::unique_ptr<TempRegistration> registration_;
  std::FILE* file_ = nullptr;
  Sink sink_;
  bool through_ = false;
  std::string error_;
};

// True when a and b both name one existing regular file (symbolic links
// followed, hard links found): writing a to b's name would destroy b.
bool same_regular_file(const std::string& a, const std::string& b);

}  // namespace pktally
