// SPDX-License-Identifier: MIT
// The parts of the test helpers that start processes and make directories,
// for the Windows build (see test_util.cpp for the POSIX ones).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <random>
#include <stdexcept>

#include "test_util.h"

namespace pktally::testing {

namespace {

// A handle closed when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  [[nodiscard]] HANDLE get() const { return h_; }
  [[nodiscard]] bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

// One argument as the C runtime's command line parser reads it back: quoted
// when it holds blanks or quotes or is empty; backslashes are literal except
// before a quote.
std::string quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string q = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    q.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    q.push_back(c);
  }
  q.append(2 * backslashes, '\\');
  q.push_back('"');
  return q;
}

Handle inheritable(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  return Handle(h);
}

// Standard output and error are in text mode, as every Windows program's:
// lines end in CR LF. The tests compare the text as a text-mode reader sees
// it; the CI compares the bytes with the Linux build's.
std::string as_text(std::string bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(bytes[i]);
  }
  return text;
}

}  // namespace

Outcome run_program(const std::string& executable, const std::vector<std::string>& args, const std::string& dir) {
  const std::string base = temp_dir();
  const std::string out_path = base + "\\out";
  const std::string err_path = base + "\\err";
  std::string command = quoted(executable);
  for (const std::string& a : args) {
    command.push_back(' ');
    command.append(quoted(a));
  }

  Outcome run;
  {
    const Handle in = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    const Handle out = inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    const Handle err = inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.get();
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(executable.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       dir.empty() ? nullptr : dir.c_str(), &startup, &process) == 0)
      throw std::runtime_error("cannot start pktally: " + command);
    const Handle child(process.hProcess);
    const Handle thread(process.hThread);
    WaitForSingleObject(child.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.get(), &code);
    run.status = static_cast<int>(code);
  }
  run.out_bytes = read_file(out_path);
  run.out = as_text(run.out_bytes);
  run.err = as_text(read_file(err_path));
  return run;
}

std::string temp_dir() {
  char base[MAX_PATH + 1] = {};
  if (GetTempPathA(sizeof base, base) == 0) throw std::runtime_error("no temporary directory");
  std::random_device seed;
  std::mt19937 pick(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = std::string(base) + "pktally-test-" + std::to_string(pick());
    if (CreateDirectoryA(path.c_str(), nullptr) != 0) return path;
  }
  throw std::runtime_error("cannot make a temporary directory");
}

}  // namespace pktally::testing
