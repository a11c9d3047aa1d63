// SPDX-License-Identifier: MIT
// The Windows side of the test support: the capture stream in a temporary
// file (the Microsoft C runtime has no open_memstream), and programs run
// through CreateProcess with their standard output and error in files.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <psapi.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support.h"

namespace pktally::support {

Capture::Capture() {
  // A new file in the directory TMP names, deleted when the stream is closed.
  // Names are drawn at random and the file is created only if it is new,
  // since tests run in parallel.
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

Capture::~Capture() { std::fclose(file_); }

std::string Capture::text() const {
  if (std::fflush(file_) != 0) throw std::runtime_error("capture stream: flush failed");
  const long size = std::ftell(file_);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0U, '\0');
  std::rewind(file_);
  const std::size_t got = std::fread(text.data(), 1, text.size(), file_);
  text.resize(got);
  std::fseek(file_, 0, SEEK_END);
  return text;
}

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
std::string as_text(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(bytes[i]);
  }
  return text;
}

std::string read_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

Outcome run_program(const std::string& executable, const std::vector<std::string>& args, const Run& how) {
  if (how.output != Output::captured) throw std::runtime_error("only a captured standard output on Windows");
  const std::string base = temp_dir();
  const std::string in_path = how.input.empty() ? std::string("NUL") : base + "\\in";
  const std::string out_path = base + "\\out";
  const std::string err_path = base + "\\err";
  if (!how.input.empty()) {
    std::ofstream(in_path, std::ios::binary) << how.input;
  }
  std::string command = quoted(executable);
  for (const std::string& a : args) {
    command.push_back(' ');
    command.append(quoted(a));
  }

  Outcome run;
  {
    const Handle in = inheritable(in_path, GENERIC_READ, OPEN_EXISTING);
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
                       how.dir.empty() ? nullptr : how.dir.c_str(), &startup, &process) == 0)
      throw std::runtime_error("cannot start " + command);
    const Handle child(process.hProcess);
    const Handle thread(process.hThread);
    const auto limit_ms = std::chrono::duration_cast<std::chrono::milliseconds>(how.limit).count();
    if (WaitForSingleObject(child.get(), static_cast<DWORD>(limit_ms)) == WAIT_TIMEOUT) {
      TerminateProcess(child.get(), 137);
      WaitForSingleObject(child.get(), INFINITE);
      run.killed = true;
    }
    DWORD code = 0;
    GetExitCodeProcess(child.get(), &code);
    run.status = static_cast<int>(code);
    PROCESS_MEMORY_COUNTERS memory = {};
    if (K32GetProcessMemoryInfo(child.get(), &memory, sizeof memory) != 0)
      run.max_rss_kib = static_cast<long>(memory.PeakWorkingSetSize / 1024);
  }
  run.out_bytes = read_bytes(out_path);
  run.out = as_text(run.out_bytes);
  run.err = as_text(read_bytes(err_path));
  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);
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

}  // namespace pktally::support
