// SPDX-License-Identifier: MIT
// A stream in memory that a printer writes to as to a file, for an output
// held inside another (the text report inside the HTML page).
#pragma once

#include <cstdio>
#include <string>

namespace pktally {

class MemoryStream {
 public:
  MemoryStream();
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  MemoryStream(MemoryStream&&) = delete;
  MemoryStream& operator=(MemoryStream&&) = delete;
  ~MemoryStream();

  // Null when no stream could be made.
  [[nodiscard]] std::FILE* file() const { return file_; }

  // Everything written so far.
  std::string text();

 private:
  std::FILE* file_ = nullptr;
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace pktally
