// SPDX-License-Identifier: MIT
// Temporary files removed when the program is stopped by a signal.
//
// A report is written under a temporary name and renamed when complete; a
// program interrupted (Ctrl-C, kill, a closed pipe) would otherwise leave
// those half-written files behind. Every temporary name is registered here
// while its file may exist; the handlers remove every registered file and
// then let the signal end the program as it would have without them, so
// that the caller sees the signal's exit status.
//
// The registry is the one piece of process-wide mutable state of the
// program, because a signal handler can reach nothing else: a fixed table of
// slots, each claimed and released with lock-free atomics, so that any
// thread may register a name while a handler runs on another.
#pragma once

#include <cstddef>
#include <string>

namespace pktally {

// Names registered at once at most: one per suite thread and a few more.
inline constexpr std::size_t kTempSlots = 1040;
// The longest path (bytes, without the terminating NUL) that can be kept.
inline constexpr std::size_t kTempPathMax = 4095;

// Installs the handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE, leaving a
// signal alone that the program was started with ignored (nohup, a job
// started in the background). Call once, before any thread is started.
void install_cleanup_handlers();

// The registration of one temporary file's name, for the file's lifetime.
class TempRegistration {
 public:
  // Registers path; registered() is false when every slot is taken or the
  // path is too long, and the file then is not removed on a signal.
  explicit TempRegistration(const std::string& path);
  TempRegistration(const TempRegistration&) = delete;
  TempRegistration& operator=(const TempRegistration&) = delete;
  TempRegistration(TempRegistration&&) = delete;
  TempRegistration& operator=(TempRegistration&&) = delete;
  // Forgets the name (the file has been renamed or removed by then).
  ~TempRegistration();

  [[nodiscard]] bool registered() const { return slot_ != kNone; }

  // Creates the file: open(path, flags, mode), returning its descriptor.
  // Once the program is being stopped no file is made any more (-1, errno
  // EINTR): other threads go on running while a handler removes the files,
  // and one made after the handler looked would be left. A handler that
  // runs while the file is being made waits for it and removes it.
  int create(int flags, int mode);

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::string path_;
  std::size_t slot_ = kNone;
};

// How many names are registered now (for tests).
std::size_t registered_temp_files();

}  // namespace pktally
