// SPDX-License-Identifier: MIT
// The POSIX side of the test support: the capture stream in memory, and
// programs run through fork and exec with pipes, polled until both close.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support.h"

namespace pktally::support {

Capture::Capture() : file_(open_memstream(&data_, &size_)) {
  if (file_ == nullptr) throw std::runtime_error(std::string("open_memstream: ") + std::strerror(errno));
}

Capture::~Capture() {
  std::fclose(file_);
  std::free(data_);
}

std::string Capture::text() const {
  if (std::fflush(file_) != 0) throw std::runtime_error("capture stream: flush failed");
  return {data_, size_};
}

namespace {

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  [[nodiscard]] int get() const { return fd_; }
  int* put() { return &fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
  void open() {
    std::array<int, 2> ends{-1, -1};
    if (pipe(ends.data()) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    *read.put() = ends[0];
    *write.put() = ends[1];
  }
};

// Reads what is there; closes fd at the end of the stream or on an error.
void drain(Fd& fd, std::string& into) {
  std::array<char, 1 << 16> buffer{};
  const ssize_t got = read(fd.get(), buffer.data(), buffer.size());
  if (got > 0) {
    into.append(buffer.data(), static_cast<std::size_t>(got));
  } else if (got == 0 || errno != EINTR) {
    fd.reset();
  }
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace

Outcome run_program(const std::string& executable, const std::vector<std::string>& args, const Run& how) {
  // Standard input comes from a file, so that the program may read it at its
  // own pace, or not at all, without the test writing into a closed pipe.
  const std::string input_dir = how.input.empty() ? std::string() : temp_dir();
  const std::string input_path = how.input.empty() ? std::string("/dev/null") : input_dir + "/in";
  if (!how.input.empty()) write_text(input_path, how.input);
  Fd in;
  *in.put() = open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.get() < 0) throw std::runtime_error("cannot open " + input_path + ": " + std::strerror(errno));
  Pipe out;
  Pipe err;
  err.open();
  if (how.output == Output::captured || how.output == Output::closed_pipe) out.open();
  if (how.output == Output::closed_pipe) out.read.reset();

  std::vector<std::string> argv_text{executable};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* dir = how.dir.empty() ? nullptr : how.dir.c_str();

  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    if (dir != nullptr && chdir(dir) != 0) _exit(125);
    if (dup2(in.get(), 0) < 0) _exit(125);
    if (how.output == Output::closed) {
      close(1);
    } else if (how.output == Output::full_device) {
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0 || dup2(full, 1) < 0) _exit(125);
    } else if (dup2(out.write.get(), 1) < 0) {
      _exit(125);
    }
    if (dup2(err.write.get(), 2) < 0) _exit(125);
    for (const int fd : {in.get(), out.read.get(), out.write.get(), err.read.get(), err.write.get()}) {
      if (fd > 2) close(fd);
    }
    // The test process may ignore SIGPIPE; the program must cope with both.
    signal(SIGPIPE, SIG_DFL);
    execv(executable.c_str(), argv.data());
    _exit(126);
  }
  if (pid < 0) throw std::runtime_error("cannot start " + executable + ": " + std::strerror(errno));
  in.reset();
  out.write.reset();
  err.write.reset();

  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + how.limit;
  while (out.read.get() >= 0 || err.read.get() >= 0) {
    std::array<pollfd, 2> fds{pollfd{out.read.get(), POLLIN, 0}, pollfd{err.read.get(), POLLIN, 0}};
    const int ready = poll(fds.data(), fds.size(), 1000);
    if (ready < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      outcome.killed = true;
      break;
    }
    if (fds[0].revents != 0) drain(out.read, outcome.out);
    if (fds[1].revents != 0) drain(err.read, outcome.err);
  }
  out.read.reset();
  err.read.reset();
  int wstatus = 0;
  rusage usage{};
  while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
  }
  outcome.max_rss_kib = usage.ru_maxrss;
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  outcome.out_bytes = outcome.out;
  if (!input_dir.empty()) std::filesystem::remove_all(input_dir);
  return outcome;
}

std::string temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/pktally-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
  return pattern;
}

}  // namespace pktally::support
