/*
 * Runs the built programs for the tests and handles their files. On POSIX a program is spawned
 * with standard output and error redirected into two files of a fresh temporary directory; once it
 * has ended, both are read back into an Outcome beside the exit status.
 */
#include "test_util.h"

#ifndef _WIN32  // test_util_windows.cpp has the Windows run_program and temp_dir
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pktally::testing {

Outcome run_pktally(const std::vector<std::string>& args, const std::string& dir) {
  return run_program(PKTALLY_EXECUTABLE, args, dir);
}

Outcome run_pktally_report(const std::vector<std::string>& args, const std::string& dir) {
  return run_program(PKTALLY_REPORT_EXECUTABLE, args, dir);
}

#ifndef _WIN32
Outcome run_program(const std::string& executable, const std::vector<std::string>& args, const std::string& dir) {
  const std::string out_path = temp_dir() + "/out";
  // Dropping the three letters of "out" keeps the directory and slash; a second temp_dir() call
  // would make another directory.
  const std::string err_path = out_path.substr(0, out_path.size() - 3) + "err";
  // The child runs through a shell only to change directory; the arguments
  // reach it unchanged as positional parameters.
  std::vector<std::string> argv_text = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.empty() ? "." : dir,
                                        executable};
  // In the shell, $0 is the directory and "$@" begins at executable, so args must follow it.
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  // These pointers lead into argv_text, which must stay unchanged until the spawn.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both files are opened in the child before the shell starts, so a failing cd also reports into
  // err.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  Outcome run;
  if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    throw std::runtime_error("cannot start " + executable);
  }
  posix_spawn_file_actions_destroy(&actions);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // The shell execs the program, so this is the program's own status; death by signal 9 gives 128
  // + 9 = 137.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.out = read_file(out_path);
  run.out_bytes = run.out;
  run.err = read_file(err_path);
  return run;
}
#endif

void write_file(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path);
}

#ifndef _WIN32
std::string temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/pktally-test-XXXXXX";
  // mkdtemp overwrites the X's in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
  return pattern;
}
#endif

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // An empty file sets failbit on text, yet str() still returns an empty string.
  text << file.rdbuf();
  return text.str();
}

}  // namespace pktally::testing
