// SPDX-License-Identifier: MIT
#include "render/memory_stream.h"

#include <array>
#include <cstdlib>

namespace pktally {

// Backs a FILE* with a temporary file on Windows and a growing heap buffer elsewhere, so text()
// rereads the one and copies the other.
MemoryStream::MemoryStream() {
#if defined(_WIN32)
  file_ = std::tmpfile();
#else
  file_ = open_memstream(&data_, &size_);
#endif
}

MemoryStream::~MemoryStream() {
  if (file_ != nullptr) std::fclose(file_);
  std::free(data_);  // NOLINT(cppcoreguidelines-no-malloc): open_memstream's buffer
}

std::string MemoryStream::text() {
  // open_memstream brings data_ and size_ up to date only on a flush or close, so the copy below
  // depends on this.
  if (file_ == nullptr || std::fflush(file_) != 0) return {};
#if defined(_WIN32)
  std::string text;
  std::rewind(file_);
  std::array<char, 65536> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file_)) > 0) text.append(buffer.data(), n);
  return text;
#else
  return {data_, size_};
#endif
}

}  // namespace pktally
