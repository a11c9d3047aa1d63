// SPDX-License-Identifier: MIT
#include "output_file.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace pktally {

namespace {

#ifdef _WIN32
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_BINARY;
#else
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL;
#endif

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  namespace fs = std::filesystem;
  const fs::path target(path_);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device entropy;
  std::mt19937_64 draw((static_cast<std::uint64_t>(entropy()) << 32U) ^ entropy());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<char, 24> suffix{};
    std::snprintf(suffix.data(), suffix.size(), ".%012llx.tmp",
                  static_cast<unsigned long long>(draw() & 0xFFFFFFFFFFFFULL));
    std::string name = ".";
    name += target.filename().string();
    name += suffix.data();
    const fs::path candidate = dir / name;
    temp_ = candidate.string();
    const int fd = ::open(temp_.c_str(), kCreateFlags, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error_ = std::strerror(errno);
      temp_.clear();
      return;
    }
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      error_ = std::strerror(errno);
      ::close(fd);
      discard();
    }
    return;
  }
  error_ = "no free temporary file name";
  temp_.clear();
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) std::remove(temp_.c_str());
  temp_.clear();
}

bool OutputFile::commit() {
  if (file_ == nullptr) return false;
  errno = 0;
  const bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  const int saved = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed) {
    error_ = std::strerror(saved != 0 ? saved : (errno != 0 ? errno : EIO));
    discard();
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp_, path_, ec);
  if (ec) {
    error_ = ec.message();
    discard();
    return false;
  }
  temp_.clear();
  return true;
}

}  // namespace pktally
