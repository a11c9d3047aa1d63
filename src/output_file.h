// SPDX-License-Identifier: MIT
// Writing a result to a file the user named without ever leaving a partial
// file behind: the text goes to a new temporary file in the same directory,
// which replaces the named file only once it is complete.
#pragma once

#include <cstdio>
#include <string>

namespace pktally {

class OutputFile {
 public:
  // Creates the temporary file beside path. On failure file() is null and
  // error() says why.
  explicit OutputFile(std::string path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&&) = delete;
  OutputFile& operator=(OutputFile&&) = delete;
  // Removes the temporary file unless it was committed.
  ~OutputFile();

  [[nodiscard]] std::FILE* file() const { return file_; }
  [[nodiscard]] const std::string& error() const { return error_; }

  // Flushes and closes the temporary file and renames it to the path. False
  // (the temporary file removed, error() set) when any write failed.
  bool commit();

 private:
  void discard();

  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
  std::string error_;
};

}  // namespace pktally
