// SPDX-License-Identifier: MIT
// For the Windows build of the tests: the Microsoft C runtime has no
// open_memstream(3), so text printed to a FILE is collected in a temporary
// file instead, deleted when the stream is closed, and read back on request.
#pragma once

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

namespace pktally::testing {

class TempFileStream {
 public:
  TempFileStream() {
    // A new file in the directory TMP names, opened in binary, so that the
    // text comes back with the line ends it was given, and deleted when the
    // stream is closed. Names are drawn at random and the file is created
    // only if it is new, since tests run in parallel.
    const char* dir = std::getenv("TMP");
    const std::string base = dir != nullptr ? dir : ".";
    std::random_device seed;
    std::mt19937_64 pick(seed());
    for (int attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
      const std::string path = base + "\\pktally-" + std::to_string(pick()) + ".tmp";
      const int fd = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
      if (fd >= 0) file_ = _fdopen(fd, "w+b");
    }
    if (file_ == nullptr) throw std::runtime_error("cannot make a temporary file in " + base);
  }
  TempFileStream(const TempFileStream&) = delete;
  TempFileStream& operator=(const TempFileStream&) = delete;
  ~TempFileStream() { std::fclose(file_); }

  [[nodiscard]] std::FILE* file() const { return file_; }

  // Everything printed so far; printing goes on at the end.
  [[nodiscard]] std::string text() const {
    std::fflush(file_);
    const long size = std::ftell(file_);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0U, '\0');
    std::rewind(file_);
    const std::size_t got = std::fread(text.data(), 1, text.size(), file_);
    text.resize(got);
    std::fseek(file_, 0, SEEK_END);
    return text;
  }

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace pktally::testing

#endif  // _WIN32
