// SPDX-License-Identifier: MIT
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace pktally {

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_BINARY;
constexpr int kThroughFlags = O_WRONLY | O_BINARY;
#else
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
constexpr int kThroughFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
#endif

// Symbolic links followed from one name before giving up, as the kernel does.
constexpr int kMaxLinks = 40;

std::string error_text(int error_number) { return std::strerror(error_number != 0 ? error_number : EIO); }

#ifdef __GLIBC__
// Writes all of data, retrying after a signal and after a partial write.
bool write_all(OutputFile::Sink& sink, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(sink.fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (sink.error == 0) sink.error = n < 0 ? errno : EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A stream over the descriptor whose writes note their error number.
ssize_t sink_write(void* cookie, const char* data, std::size_t size) {
  auto& sink = *static_cast<OutputFile::Sink*>(cookie);
  if (!write_all(sink, data, size)) {
    errno = sink.error;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

int sink_close(void* cookie) {
  auto& sink = *static_cast<OutputFile::Sink*>(cookie);
  const int fd = sink.fd;
  sink.fd = -1;
  if (::close(fd) != 0) {
    if (sink.error == 0) sink.error = errno;
    return -1;
  }
  return 0;
}

std::FILE* open_stream(OutputFile::Sink& sink) {
  const cookie_io_functions_t io{.read = nullptr, .write = sink_write, .seek = nullptr, .close = sink_close};
  std::FILE* file = fopencookie(&sink, "w", io);
  // Reports run to many megabytes: write them in large blocks.
  if (file != nullptr) std::setvbuf(file, nullptr, _IOFBF, std::size_t{1} << 16U);
  return file;
}
#else
std::FILE* open_stream(OutputFile::Sink& sink) { return fdopen(sink.fd, "wb"); }
#endif

void close_descriptor(int fd) {
#ifdef _WIN32
  _close(fd);
#else
  ::close(fd);
#endif
}

#ifndef _WIN32
// The descriptor a name stands for when it names one of this process's own
// open files (/dev/stdout, /proc/self/fd/1): written to as it is, at its
// offset, rather than opened again.
std::optional<int> own_descriptor(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
    if (!path.starts_with(prefix)) continue;
    const std::string_view digits = std::string_view(path).substr(prefix.size());
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    return std::stoi(std::string(digits));
  }
  return std::nullopt;
}
#endif

// The temporary file's name in the target's folder: the target's name
// hidden and marked, or a short one when that would be too long a name.
std::string temp_name(const fs::path& target, bool short_form, std::uint64_t draw) {
  std::array<char, 24> suffix{};
  std::snprintf(suffix.data(), suffix.size(), ".%012llx.tmp",
                static_cast<unsigned long long>(draw & 0xFFFFFFFFFFFFULL));
  const std::string stem = short_form ? std::string("pktally") : target.filename().string();
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  return (dir / ("." + stem + suffix.data())).string();
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  if (path_.empty()) {
    error_ = std::strerror(ENOENT);
    return;
  }
#ifdef _WIN32
  // No symbolic links to follow here: a directory is an error, a device
  // (NUL, CON) is written to, anything else is replaced.
  std::error_code ec;
  const fs::file_status status = fs::status(path_, ec);
  if (fs::is_directory(status)) {
    error_ = std::strerror(EISDIR);
  } else if (fs::exists(status) && !fs::is_regular_file(status)) {
    const int fd = ::_open(path_.c_str(), kThroughFlags);
    if (fd < 0) {
      error_ = error_text(errno);
    } else {
      attach(fd);
    }
  } else {
    open_temp(path_, nullptr);
  }
#else
  std::string p = path_;
  for (int links = 0; links <= kMaxLinks; ++links) {
    if (const std::optional<int> fd = own_descriptor(fs::path(p).lexically_normal().string())) {
      const int copy = ::fcntl(*fd, F_DUPFD_CLOEXEC, 3);
      if (copy < 0) {
        error_ = error_text(errno);
      } else {
        attach(copy);
      }
      return;
    }
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno == ENOENT) {
        open_temp(p, nullptr);
      } else {
        error_ = error_text(errno);
      }
      return;
    }
    if (S_ISLNK(st.st_mode) && !p.starts_with("/proc/")) {
      std::error_code ec;
      const fs::path to = fs::read_symlink(p, ec);
      if (ec) {
        error_ = ec.message();
        return;
      }
      const fs::path from(p);
      p = (to.is_absolute() || !from.has_parent_path() ? to : from.parent_path() / to).string();
      continue;
    }
    if (S_ISREG(st.st_mode)) {
      open_temp(p, &st);
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      error_ = std::strerror(EISDIR);
      return;
    }
    // A device, a FIFO, a socket, or one of another process's files under
    // /proc: written in place. A regular file reached that way is emptied
    // first, as a shell's `>` empties it.
    struct stat to {};
    const bool regular = ::stat(p.c_str(), &to) == 0 && S_ISREG(to.st_mode);
    const int fd = ::open(p.c_str(), kThroughFlags | (regular ? O_TRUNC : 0));
    if (fd < 0) {
      error_ = error_text(errno);
    } else {
      attach(fd);
    }
    return;
  }
  error_ = std::strerror(ELOOP);
#endif
}

void OutputFile::attach(int fd) {
  through_ = true;
  sink_.fd = fd;
  file_ = open_stream(sink_);
  if (file_ == nullptr) {
    error_ = error_text(errno);
    close_descriptor(fd);
    sink_.fd = -1;
  }
}

void OutputFile::open_temp(const std::string& target, const void* old_status) {
  target_ = target;
  std::random_device entropy;
  std::mt19937_64 draw((static_cast<std::uint64_t>(entropy()) << 32U) ^ entropy());
  bool short_form = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = temp_name(fs::path(target), short_form, draw());
    // Registered before it exists, so that no moment passes in which a
    // signal would leave it.
    auto registration = std::make_unique<TempRegistration>(candidate);
#ifdef _WIN32
    const int fd = registration->create(kCreateFlags, _S_IREAD | _S_IWRITE);
#else
    const int fd = registration->create(kCreateFlags, 0666);
#endif
    if (fd < 0) {
      const int why = errno;
      if (why == EEXIST) continue;
      // A name near the longest the file system takes has no room for the
      // temporary name's marks.
      if (why == ENAMETOOLONG && !short_form) {
        short_form = true;
        continue;
      }
      error_ = error_text(why);
      return;
    }
    temp_ = std::move(candidate);
    registration_ = std::move(registration);
#ifndef _WIN32
    if (old_status != nullptr) {
      // The replacement keeps what the user set on the file: its owner and
      // group where this user may give them, then its permissions (after
      // the owner, since a change of owner clears the set-user-ID bit).
      const auto& st = *static_cast<const struct stat*>(old_status);
      if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
      (void)::fchmod(fd, st.st_mode & 07777);
    }
#else
    (void)old_status;
#endif
    sink_.fd = fd;
    file_ = open_stream(sink_);
    if (file_ == nullptr) {
      error_ = error_text(errno);
      close_descriptor(fd);
      sink_.fd = -1;
      discard();
    }
    return;
  }
  error_ = "no free temporary file name";
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) std::remove(temp_.c_str());
  temp_.clear();
  registration_.reset();
}

bool OutputFile::commit() {
  if (file_ == nullptr) return false;
  errno = 0;
  int why = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0) why = sink_.error != 0 ? sink_.error : errno;
  // On disk before it replaces the old file: a file system that allocates
  // late (or over a network) reports a full disk here, not at the write.
  if (why == 0 && !through_) {
#ifdef _WIN32
    if (_commit(sink_.fd) != 0) why = errno;
#else
    if (::fsync(sink_.fd) != 0) why = errno;
#endif
  }
  errno = 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (why == 0 && !closed) why = sink_.error != 0 ? sink_.error : errno;
  if (why == 0 && (!closed || sink_.error != 0)) why = sink_.error != 0 ? sink_.error : EIO;
  if (why != 0) {
    error_ = error_text(why);
    discard();
    return false;
  }
  if (through_) return true;
  std::error_code ec;
  fs::rename(temp_, target_, ec);
  if (ec) {
    error_ = ec.message();
    discard();
    return false;
  }
  temp_.clear();
  registration_.reset();
  return true;
}

Status OutputFile::status() const {
  return error_.empty() ? Status{} : Status::failure(Status::Kind::cannot_write, path_, 0, error_);
}

bool same_regular_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (!fs::is_regular_file(a, ec) || !fs::is_regular_file(b, ec)) return false;
  const bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

}  // namespace pktally
