// Runs the real pktally program on hostile input and checks what a user
// sees: the report on standard output with exit status 0, the warnings on
// standard error, or the message and exit status of a run that cannot go on.
//
// Each table below is one group of cases; every case writes its files into a
// fresh directory (big and random inputs are generated here, at test time),
// runs the program there and compares the outcome with the case's
// expectations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#ifndef PKTALLY_EXECUTABLE
#error "PKTALLY_EXECUTABLE must name the pktally program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Where the program's standard output goes.
enum class Output {
  captured,     // a pipe that the test reads
  closed,       // file descriptor 1 closed
  full_device,  // /dev/full: every write fails with ENOSPC
  closed_pipe,  // a pipe whose reading end is closed before the program starts
};

// A failed fork returns this with status -1. No case expects that value, and an exit status lies
// in 0 to 255, so the comparison in the test fails as well.
struct Outcome {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
  // In KiB, the unit in which Linux fills ru_maxrss. The test multiplies its MiB limit by 1024
  // before comparing.
  long max_rss_kib = 0;  // the most memory the program held
};

// No case may run longer than this; a hanging program is killed.
constexpr auto kRunLimit = std::chrono::seconds(120);

// Makes one read of at most 64 KiB. run_program calls it after poll has reported an event on fd,
// so the read returns at once instead of blocking on a quiet pipe. fd is taken by reference
// because the caller's loop ends when both descriptors have become -1.
void drain(int& fd, std::string& into) {
  std::array<char, 1 << 16> buffer{};
  const ssize_t got = read(fd, buffer.data(), buffer.size());
  if (got > 0) {
    // The length is passed on because the output may hold NUL bytes, at which an append of a plain
    // C string would stop.
    into.append(buffer.data(), static_cast<std::size_t>(got));
  } else if (got == 0 || errno != EINTR) {
    // Reached at end of file and on a real read error. An interrupted read (EINTR) skips this
    // branch, leaves fd open and is tried again after the next poll.
    close(fd);
    fd = -1;
  }
}

// Runs the program with args in directory dir, standard input from
// /dev/null.
Outcome run_program(const std::vector<std::string>& args, const fs::path& dir, Output output) {
  // -1 marks an end that does not exist. The closing loops skip it, and poll ignores a negative
  // descriptor, so the same code serves the outputs that have no pipe.
  std::array<int, 2> out_pipe{-1, -1};
  std::array<int, 2> err_pipe{-1, -1};
  if (pipe(err_pipe.data()) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
  if (output == Output::captured || output == Output::closed_pipe) {
    if (pipe(out_pipe.data()) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
  }
  // The reading end is closed before the fork, so the child inherits no copy of it. With no reader
  // left anywhere, the program's first write to the pipe raises SIGPIPE or fails with EPIPE.
  if (output == Output::closed_pipe) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }

  // args holds just the words after the program name. This element supplies argv[0].
  std::vector<std::string> argv_text{"pktally"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers lead into the strings of argv_text, which must not change or grow until execv.
  // The array is built before the fork because allocating memory in the child is not
  // async-signal-safe.
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  // execv finds the end of the argument list by this null pointer.
  argv.push_back(nullptr);

  // The child sets up its directory and descriptors and becomes the program, while the parent
  // reads both pipes to their end and then collects the exit status and memory use.
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    if (chdir(dir.c_str()) != 0) _exit(125);
    // Status 125 means that the set-up in the child failed, and 126 below that the program could
    // not be started. _exit is used instead of exit so that the child neither flushes stdio
    // buffers copied from the test process nor runs its exit handlers.
    const int in = open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0) _exit(125);
    if (output == Output::closed) {
      // The program starts with no descriptor 1 at all, which makes its writes fail with EBADF.
      close(1);
    } else if (output == Output::full_device) {
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0 || dup2(full, 1) < 0) _exit(125);
    } else {
      // Serves both captured and closed_pipe. They differ in whether the parent still holds the
      // reading end.
      if (dup2(out_pipe[1], 1) < 0) _exit(125);
    }
    if (dup2(err_pipe[1], 2) < 0) _exit(125);
    // The test process may ignore SIGPIPE; the program must cope with both.
    signal(SIGPIPE, SIG_DFL);
    // The path is used after chdir, so a relative PKTALLY_EXECUTABLE would be looked up inside the
    // case's directory. execv does not search PATH either, so the macro should hold an absolute
    // path.
    execv(PKTALLY_EXECUTABLE, argv.data());
    _exit(126);
  }
  Outcome outcome;
  // The child never gets here, since its branch ends in execv or _exit. With no child there is
  // nothing to read or wait for.
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return outcome;
  }
  // The parent must give up its copies of the writing ends. A pipe reports end of file when its
  // last writer is gone, so with a copy left open here the loop below would wait for the deadline
  // even after the program had ended.
  for (int& fd : {std::ref(out_pipe[1]), std::ref(err_pipe[1])}) {
    if (fd >= 0) close(fd);
  }

  // Stays -1 unless the output is captured. In the other modes the loop follows standard error
  // alone and outcome.out remains empty.
  int out_fd = out_pipe[0];
  int err_fd = err_pipe[0];
  // A steady clock does not jump when the system time is set, so the limit measures real running
  // time.
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  // Both pipes are served in one loop. Were standard output read to its end first, a program that
  // filled the standard error pipe would block on that write and never finish its output.
  while (out_fd >= 0 || err_fd >= 0) {
    std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
    // The timeout of 1000 ms wakes the loop when the program is silent, so a hanging program is
    // noticed within about a second of the deadline.
    const int ready = poll(fds.data(), fds.size(), 1000);
    // After EINTR the revents fields still hold the zeros set above, so neither pipe is read in
    // this round.
    if (ready < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // SIGKILL cannot be caught or ignored, so the wait4 below is sure to return. The status then
      // becomes 128 + 9 = 137.
      kill(pid, SIGKILL);
      ADD_FAILURE() << "the program ran longer than " << kRunLimit.count() << " s and was killed";
      break;
    }
    // Any event counts, not just POLLIN: when the writer closes its end, poll may report POLLHUP
    // alone, and drain has to run then to see the end of file and close the descriptor.
    if (fds[0].revents != 0) drain(out_fd, outcome.out);
    if (fds[1].revents != 0) drain(err_fd, outcome.err);
  }
  // Needed after a break, when a pipe may still be open. After a normal end of the loop both are
  // -1.
  for (const int fd : {out_fd, err_fd}) {
    if (fd >= 0) close(fd);
  }
  int wstatus = 0;
  rusage usage{};
  // wait4 is used because it returns the resource usage of this one child, where getrusage would
  // combine the children of earlier cases. The loop repeats when a signal interrupts the wait.
  while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
  }
  outcome.max_rss_kib = usage.ru_maxrss;
  // Death by a signal is mapped as shells do it: a segmentation fault (11) gives 139, and an
  // unhandled SIGPIPE (13) gives 141. A crash therefore never passes for one of the statuses 0, 1
  // and 255 that the cases expect.
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return outcome;
}

// ---------------------------------------------------------------------------
// Inputs.

struct File {
  // Relative to the case's directory. It may contain subdirectories, which the case then lists in
  // dirs.
  std::string name;
  // A function instead of a string keeps the tables small: the inputs of many megabytes exist just
  // while they are being written to disk.
  std::function<std::string()> text;  // made when the case runs
};

// Wraps a text that is already at hand. The lambda owns its string and returns a copy, so it can
// be called again and stays valid when gtest copies the Case.
File file(std::string name, std::string text) {
  return File{std::move(name), [t = std::move(text)] { return t; }};
}

// The usual pair of files, ref.txt and meas.txt.
std::vector<File> files(std::string ref, std::string meas) {
  // These names match the default args of Case, so a case that uses this helper needs no args of
  // its own.
  return {file("ref.txt", std::move(ref)), file("meas.txt", std::move(meas))};
}

// Bytes from a fixed seed, so that every run sees the same input; drawn from
// alphabet when it is given, else any byte.
std::string random_bytes(std::size_t n, std::uint32_t seed, std::string_view alphabet = {}) {
  // The standard fixes the output sequence of mt19937 but not that of its distributions. Masking
  // and taking a remainder by hand therefore gives the same bytes with every standard library.
  std::mt19937 gen(seed);  // its outputs are 32 bits wide
  std::string text(n, '\0');
  for (char& c : text) {
    const auto r = static_cast<std::uint32_t>(gen());
    // A character listed twice in alphabet is drawn about twice as often, which is how a caller
    // sets the mix. An empty alphabet takes the first branch, so the remainder is never taken by
    // zero.
    c = alphabet.empty() ? static_cast<char>(r & 0xFFU) : alphabet[r % alphabet.size()];
  }
  return text;
}

// Length in characters of the padding and of the digit runs in the long-line cases.
constexpr std::size_t kLongLine = 10'000'000;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
// Reflects how this test was compiled, while the memory limit chosen with it applies to the
// separate program. Both have to be built with the same sanitizers for the limit to fit.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr int kManyLines = 1'000'000;
constexpr int kPeakEvery = 1'000;

// A million lines: a peak on every thousandth, blank lines and headings in
// between, and on the last line an energy alone.
std::string million_lines(bool reference) {
  std::string text;
  // Four bytes are an estimate of the mean line length: most lines are a lone line feed and about
  // one in seven is a heading of 23 bytes. The string still grows when the estimate is too low.
  text.reserve(static_cast<std::size_t>(kManyLines) * 4);
  // Stops one short of kManyLines, because the last line is added separately after the loop.
  for (int line = 1; line < kManyLines; ++line) {
    if (line % kPeakEvery == 0) {
      text += std::to_string(100 + line / 100) + " 0.1 500 20" + (reference ? " 1\n" : "\n");
    } else if (line % 7 == 0) {
      text += "# energy  dE  area  dA\n";
    } else {
      text += "\n";
    }
  }
  text += "50000 0.1";
  return text;
}

// n peaks 5 keV apart from 200 keV on (farther apart than the resolution
// anywhere), the measured ones 0.1 keV higher: a report of n rows.
std::string many_peaks(int n, bool reference) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    // The measured text starts with \".1\" to complete the energy. For i = 0 the reference line is
    // \"200 0.1 500 20 1\" and the measured one \"200.1 0.1 510 20\", without a use field.
    text += std::to_string(200 + 5 * i) + (reference ? " 0.1 500 20 1\n" : ".1 0.1 510 20\n");
  }
  return text;
}

// ---------------------------------------------------------------------------
// Expectations.

constexpr std::string_view kBanner = "This report was generated by PKTALLY (version ";
// Compared byte for byte with the end of the output. A report cut off anywhere, or followed by
// further text, fails the test.
constexpr std::string_view kReportEnd = "  Criterion for annihilaton peak: |E - 511| < 3.0.\n";
// table_rows compares whole lines with this text, so a change in the width of the program's rule
// would leave no separators to find.
constexpr std::string_view kSeparator = "---------------------------------------------------------------------------";
// Expected when no reference peak counts, whether none was read, none has use field 1 or none lies
// above the threshold. The summary then has no chi-squares to show.
constexpr std::string_view kNothingConsidered =
    "  Number of considered peaks: 0\n"
    "Hits, misses and chisqrs for reference uncertainties omitted\n";

// The tables set members by designated initializers, which must follow the order of declaration,
// so reordering members breaks the cases that name them. The defaults describe a successful run on
// ref.txt and meas.txt with its report captured.
struct Case {
  // Becomes both the directory name and the last part of the gtest name. It must be unique within
  // its table and consist of letters, digits and underscores.
  std::string name{};
  std::vector<File> files{};
  std::vector<std::string> args{"ref.txt", "meas.txt"};
  Output output = Output::captured;
  int status = 0;
  // When false, the heading \"COMPARISON RESULTS\" must be absent. Either way the check is made
  // for captured output alone.
  bool report = true;                    // the whole report on standard output
  int rows = -1;                         // table rows; -1: not checked
  // The search for a text starts where the previous one ended, so two texts cannot share a
  // character. Where rows follow each other directly, the first text has taken the line feed and
  // the second must begin without one.
  std::vector<std::string> out_has{};    // texts on standard output, in this order
  std::vector<std::string> out_lacks{};  // texts not on standard output
  // An empty string is a real expectation: standard error must stay silent.
  std::optional<std::string> err{};      // all of standard error; unset: not checked
  // For random input, whose exact warnings are not written down. The form of each line is checked
  // in place of its content.
  bool err_only_warnings = false;        // standard error holds peak line warnings only
  std::vector<std::string> dirs{};       // directories to make before the files
  long max_memory_mib = 0;               // the most memory the program may hold; 0: not checked
};

// The rows of the comparison table: the lines between the third separator
// and the closing one, less the "No match found" messages.
int table_rows(const std::string& out) {
  std::vector<std::string_view> lines;
  // Splits the output into lines. A final line feed does not produce an extra empty line, and a
  // last line without one is still included.
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t nl = out.find('\n', at);
    const std::size_t end = nl == std::string::npos ? out.size() : nl;
    // Views into out, which outlives them because they stay inside this function.
    lines.emplace_back(out.data() + at, end - at);
    at = end + 1;
  }
  int separators = 0;
  int rows = 0;
  for (const std::string_view line : lines) {
    if (line == kSeparator) {
      // The fourth separator closes the table. Returning here keeps the summary below it out of
      // the count.
      if (++separators == 4) return rows;
    } else if (separators == 3 && !line.starts_with("No match found for mrec ")) {
      // Any other line counts, even a blank one, so a stray line inside the table shows up as a
      // wrong number of rows.
      ++rows;
    }
  }
  // Cases that check rows expect 0 or more, so a table without its closing line can never match.
  return -1;  // no closing line
}

// Copies the message at once, since a later strerror call may overwrite the buffer behind the
// pointer. Using the C library's own text keeps the expectation in step with the platform.
std::string strerror_text(int error) { return std::strerror(error); }

// Expected once per file and without a line number, however many NUL bytes the file holds. It
// follows the line warnings of that file.
std::string nul_bytes(const std::string& name) {
  return "pktally: " + name +
         ": the file holds NUL bytes: it is most likely UTF-16 text (a spreadsheet's \"Unicode text\"); save it as "
         "plain text (ASCII or UTF-8)\n";
}

// Expected when reference peaks were read but none counts. A reference file that yields no peak at
// all gives \"no peak read\" instead.
std::string none_in_use(const std::string& name) {
  return "pktally: " + name +
         ": no reference peak is in use (use field 1 and an energy above 100 keV); the reference file comes first: "
         "are the two files given the wrong way round?\n";
}

// ---------------------------------------------------------------------------
// The cases.

const std::vector<Case>& contents_cases() {
  // Built on the first call and kept until the process ends, so the returned reference stays
  // valid. The lambda fills an ordinary vector, and the finished table is const.
  static const std::vector<Case> cases = [] {
    std::vector<Case> c;
    // Empty input is no error for the program: the exit status is 0 and the report complete, with
    // a notice for each file.
    c.push_back({.name = "EmptyFiles",
                 .files = files("", ""),
                 .rows = 0,
                 .out_has = {std::string(kNothingConsidered)},
                 .err = "pktally: ref.txt: no peak read\npktally: meas.txt: no peak read\n"});
    // Spaces, tabs, carriage returns, form feeds and vertical tabs make a line blank. Blank lines
    // bring no warning of their own, just the notice for the file.
    c.push_back({.name = "OnlyBlankLines",
                 .files = files("\n\n   \n\t\t\n \r\n\n", "\r\n\r\n\f\v\n"),
                 .rows = 0,
                 .out_has = {std::string(kNothingConsidered)},
                 .err = "pktally: ref.txt: no peak read\npktally: meas.txt: no peak read\n"});
    // The last number ends at the end of the file in both lists and must still be taken. The row's
    // 0.4 is (510 - 500) / sqrt(20^2 + 20^2) = 10 / 28.3, rounded.
    c.push_back({.name = "NoFinalLineFeed",
                 .files = files("900 0.1 400 20 1\n1000 0.1 500 20 1", "900 0.1 400 20\n1000 0.1 510 20"),
                 .rows = 2,
                 .out_has = {"\n  1000.0   0.1 |     500    20  | 1000.0   0.1 |     510    20 |  0.4   0.1\n",
                             "  Number of misses: 0\n  Number of false hits: 0\n"},
                 .err = ""});
    // Reading goes on after a NUL byte; a NUL in place of the use field is
    // no 1, so that peak is disregarded.
    c.push_back(
        {.name = "NulBytesInsideLines",
         .files = files("1000 0.1 500 20 1\n1100 0.1\0 600 20 1\n1200 0.1 700 20\0 1\n"s,
                        "1000 0.1 500 20\n1200 0.1 700 20\0\n"s),
         .rows = 2,
         .out_has = {"\n  1000.0   0.1 |     500    20  | 1000.0", "\n* 1200.0   0.1 |     700    20  | 1200.0"},
         .out_lacks = {"1100.0"},
         .err = "pktally: ref.txt:2: fewer than four numbers; no peak read\n" + nul_bytes("ref.txt") +
                nul_bytes("meas.txt")});
    // 64 KiB of arbitrary bytes per file, from different seeds. What they contain is not
    // predicted: the run must end with status 0, a complete report and no message outside the
    // known warnings.
    c.push_back({.name = "RandomBinaryData",
                 .files = {{"ref.txt", [] { return random_bytes(1 << 16, 1); }},
                           {"meas.txt", [] { return random_bytes(1 << 16, 2); }}},
                 .err_only_warnings = true});
    // The alphabets consist mostly of digits, blanks, signs and exponents, so the bytes come much
    // closer to real fields than plain random data. The digits 0 to 5 appear twice, and so does
    // the line feed in the measured alphabet. That alphabet also holds the first two bytes of a
    // UTF-8 byte order mark without the third.
    c.push_back(
        {.name = "RandomNumberSoup",
         .files = {{"ref.txt", [] { return random_bytes(1 << 16, 3, "0123456789012345 \t.-+eE\n\r\x1a"); }},
                   {"meas.txt", [] { return random_bytes(1 << 16, 4, "0123456789012345 \t.-+e\n\n\xef\xbb"); }}},
         .err_only_warnings = true});
    // Lines are not cut at any length: the padding after the use field is
    // ignored and the next line is a line of its own.
    c.push_back(
        {.name = "TenMillionCharacterLine",
         .files = {{"ref.txt",
                    [] { return "1000 0.1 500 20 1" + std::string(kLongLine, ' ') + "1e39\n1100 0.1 600 20 1\n"; }},
                   {"meas.txt", [] { return std::string("1000 0.1 500 20\n1100 0.1 600 20\n"); }}},
         .rows = 2,
         .out_has = {"\n  1000.0   0.1 |     500    20  | 1000.0", "\n  1100.0   0.1 |     600    20  | 1100.0",
                     "  Number of misses: 0\n  Number of false hits: 0\n"},
         .err = ""});
    // Length alone does not make a number invalid. A one with ten million zeros after it is out of
    // range and costs its line, while 1000.00...01 reads as 1000. In the measured file 0.00...01
    // is accepted without a warning, and its peak makes the second row beside the match at 1000
    // keV.
    c.push_back(
        {.name = "TenMillionDigitNumbers",
         .files = {{"ref.txt",
                    [] {
                      return "1" + std::string(kLongLine, '0') + " 0.1 500 20 1\n1000." + std::string(kLongLine, '0') +
                             "1 0.1 500 20 1\n";
                    }},
                   {"meas.txt", [] { return "0." + std::string(kLongLine, '0') + "1 0.1 500 20\n1000 0.1 500 20\n"; }}},
         .rows = 2,
         .out_has = {"\n  1000.0   0.1 |     500    20  | 1000.0   0.1 |     500    20 |  0.0   0.0\n"},
         .err = "pktally: ref.txt:1: number beyond the single-precision range; no peak read\n"});
    // The row count is 1,000,000 / 1000 - 1 = 999. The warnings also pin the line counter, which
    // must have counted blank lines and headings to arrive at 1000000.
    c.push_back(
        {.name = "MillionLines",
         .files = {{"ref.txt", [] { return million_lines(true); }}, {"meas.txt", [] { return million_lines(false); }}},
         .rows = kManyLines / kPeakEvery - 1,
         .out_has = {"  Number of misses: 0\n  Number of false hits: 0\n"},
         .err = "pktally: ref.txt:1000000: fewer than four numbers; no peak read\n"
                "pktally: meas.txt:1000000: fewer than four numbers; no peak read\n"});
    // The last peak has i = 19,999, so its energy is 200 + 5 * 19,999 = 100195 keV. No warning is
    // expected although these energies pass the end of the resolution curve, since every peak has
    // an uncertainty of 0.1 keV to match by.
    c.push_back(
        {.name = "TwentyThousandPeaks",
         .files = {{"ref.txt", [] { return many_peaks(20'000, true); }},
                   {"meas.txt", [] { return many_peaks(20'000, false); }}},
         .rows = 20'000,
         .out_has = {"\n  100195.0   0.1 |     500    20  | 100195.1   0.1 |     510    20 |  0.4   0.1\n",
                     "  Number of misses: 0\n  Number of false hits: 0\n", "  Number of considered peaks: 20000\n"},
         .err = ""});
    // The carriage return must neither spoil the last field nor count as a line end of its own
    // beside the line feed.
    c.push_back({.name = "CarriageReturnLineFeeds",
                 .files = files("1000 0.1 500 20 1\r\n1100 0.1 600 20 1\r\n", "1000 0.1 500 20\r\n1100 0.1 600 20\r\n"),
                 .rows = 2,
                 .out_has = {"\n  1100.0   0.1 |     600    20  | 1100.0   0.1 |     600    20 |  0.0   0.0\n"},
                 .err = ""});
    // A carriage return alone ends a line, as in old Macintosh files.
    c.push_back({.name = "LoneCarriageReturns",
                 .files = files("1000 0.1 500 20 1\r1100 0.1 600 20 1\r", "1000 0.1 500 20\r1100 0.1 600 20\r"),
                 .rows = 2,
                 .out_has = {"\n  1000.0   0.1 |     500    20  | 1000.0   0.1 |     500    20 |  0.0   0.0\n",
                             "  1100.0   0.1 |     600    20  | 1100.0   0.1 |     600    20 |  0.0   0.0\n"},
                 .err = ""});
    // The mark must be skipped, or the first line would seem to begin with text. The literals are
    // split after \\xBF because a hex escape takes in all hex digits that follow, here those of
    // 1000.
    c.push_back({.name = "ByteOrderMark",
                 .files = files("\xEF\xBB\xBF"
                                "1000 0.1 500 20 1\n",
                                "\xEF\xBB\xBF"
                                "1000 0.1 500 20\r\n"),
                 .rows = 1,
                 .out_has = {"\n  1000.0   0.1 |     500    20  | 1000.0   0.1 |     500    20 |  0.0   0.0\n"},
                 .err = ""});
    c.push_back({.name = "CtrlZEndsTheText",
                 .files = files("1000 0.1 500 20 1\n1100 0.1 6\x1a"
                                "00 20 1\n1200 0.1 700 20 1\n",
                                "1000 0.1 500 20\n\x1a"),
                 .rows = 1,
                 .out_lacks = {"1200.0"},
                 .err = "pktally: ref.txt:2: fewer than four numbers; no peak read\n"});
    // Disregarded peaks keep their rows, marked with an asterisk, and the mark takes precedence
    // over the A of the annihilation peak. The rows come out by energy, so 511 keV is first
    // although it stands last in the file.
    c.push_back({.name = "EveryReferenceEntryDisregarded",
                 .files = files("1000 0.1 500 20 0\n1200 0.1 600 20 0\n511 0.1 100 10 0\n",
                                "1000 0.1 480 30\n1200 0.1 610 30\n"),
                 .rows = 3,
                 .out_has = {"\n*  511.0   0.1 |     100    10  |  511.0", "\n* 1000.0   0.1 |     500    20  | 1000.0",
                             std::string(kNothingConsidered)},
                 .out_lacks = {"\n  1000.0", "\nA  511.0"},
                 .err = none_in_use("ref.txt")});
    // The same file can serve as both lists, because the use field is ignored in a measured one.
    // The peak at 511 keV lies within 3 keV of the annihilation energy and gets the mark A.
    c.push_back({.name = "SameFileAsBothLists",
                 .files = {file("peaks.txt", "511.0 0.1 100 10 1\n1000 0.1 500 20 1\n2000 0.1 50 30 1\n")},
                 .args = {"peaks.txt", "peaks.txt"},
                 .rows = 3,
                 .out_has = {"\nA  511.0   0.1 |     100    10  |  511.0   0.1 |     100    10 |  0.0   0.0\n",
                             "\n  2000.0   0.1 |      50    30  | 2000.0   0.1 |      50    30 |  0.0   0.0\n",
                             "  Number of peaks found there: 1\n    related chisqr:                    0.0\n",
                             "  Number of misses: 0\n  Number of false hits: 0\n"},
                 .err = ""});
    return c;
  }();
  return cases;
}

const std::vector<Case>& number_cases() {
  // Two expected figures can be checked by hand. The chi-square of 10000.0 in the subnormal case
  // is the energy z-score of 100 squared. In the case with negative uncertainties, (450 - 500) /
  // sqrt(20^2 + (-20)^2) = -1.77, shown as -1.8: squaring removes the sign.
  static const std::vector<Case> cases = [] {
    std::vector<Case> c;
    // The largest areas print in full; nothing wraps or overflows.
    c.push_back({.name = "AreasOf1e38",
                 .files = files("1000 0.1 1e38 1e37 1\n", "1000 0.1 1e38 1e37\n"),
                 .rows = 1,
                 .out_has = {"| 99999996802856924650656260769173209088 9999999933815812510711506376257961984  |",
                             "    Number of matches for small peaks on high continuum: 1\n"},
                 .err = ""});
    // The long digits are the exact value of the float nearest to 1e38. A number wider than its
    // column must push the row apart, not be cut off, and equal energies must still match at this
    // size.
    c.push_back({.name = "EnergyOf1e38",
                 .files = files("1e38 0.1 500 20 1\n", "1e38 0.1 500 20\n"),
                 .rows = 1,
                 .out_has = {"\n  99999996802856924650656260769173209088.0   0.1 |     500    20  | "
                             "99999996802856924650656260769173209088.0   0.1 |     500    20 |  0.0   0.0\n",
                             "  Number of misses: 0\n  Number of false hits: 0\n"},
                 .err = ""});
    // The largest float is about 3.4e38, so 1e39 does not fit in any field, nor does -1e39. One
    // such number drops the whole line. What remains is 1100 keV in each file, hence one row.
    c.push_back({.name = "NumbersBeyondFloatRange",
                 .files = files("1e39 0.1 500 20 1\n1000 0.1 1e39 20 1\n1100 0.1 500 20 1\n",
                                "1100 0.1 500 20\n1200 0.1 500 -1e39\n"),
                 .rows = 1,
                 .err = "pktally: ref.txt:1: number beyond the single-precision range; no peak read\n"
                        "pktally: ref.txt:2: number beyond the single-precision range; no peak read\n"
                        "pktally: meas.txt:2: number beyond the single-precision range; no peak read\n"});
    // 1e-45 is the smallest subnormal float; no uncertainty counts at that
    // size, so the energy z-score is 100. Areas of -0 make a false hit.
    c.push_back({.name = "SubnormalsAndNegativeZeros",
                 .files = files("1000 1e-45 500 20 1\n1100 -0 -0 -0 1\n", "1000 1e-45 500 20\n1100 -0 -0 -0\n"),
                 .rows = 2,
                 .out_has = {"    and the chisqr for their positions:  10000.0 *\n", "  Number of false hits: 1\n"},
                 .err = ""});
    // Negative energies are below the threshold: their peaks are not in use.
    c.push_back({.name = "NegativeEnergies",
                 .files = files("-500 0.1 500 20 1\n-100 0.1 300 20 1\n", "-500 0.1 500 20\n-100.2 0.1 300 20\n"),
                 .rows = 2,
                 .out_has = {"\n* -500.0   0.1 |     500    20  | -500.0", "\n* -100.0   0.1 |     300    20  | -100.2",
                             std::string(kNothingConsidered)},
                 .err = none_in_use("ref.txt")});
    // A negative area is no area: a false hit whose z-score columns stay
    // empty. A negative uncertainty enters squared.
    c.push_back({.name = "NegativeAreasAndUncertainties",
                 .files = files("1000 -0.5 -600 -20 1\n1200 0.1 500 20 1\n", "1000 -0.5 -600 -20\n1200 -0.1 450 -20\n"),
                 .rows = 2,
                 .out_has = {"\n  1000.0  -0.5 |    -600   -20  | 1000.0  -0.5 |    -600   -20 |      \n",
                             "  1200.0   0.1 |     500    20  | 1200.0  -0.1 |     450   -20 | -1.8  -0.5\n",
                             "  Number of false hits: 1\n"},
                 .err = ""});
    // Above about 17678 keV the resolution curve is zero or negative: peaks
    // match only through their energy uncertainties.
    c.push_back({.name = "EnergiesAbove17700WithUncertainties",
                 .files = files("18000 0.5 500 20 1\n25000 0.5 500 20 1\n", "18000.3 0.5 500 20\n25000.2 0.5 500 20\n"),
                 .rows = 2,
                 .out_has = {"\n  18000.0   0.5 |     500    20  | 18000.3   0.5 |     500    20 |  0.0   0.0\n",
                             "  Number of misses: 0\n  Number of false hits: 0\n"},
                 .out_lacks = {"No match found"},
                 .err = ""});
    // The energies are equal, yet with no uncertainty and no positive resolution there is no
    // window to match in. The message must come twice: the second text is searched for after the
    // first, and has to stand right before the comparison results.
    c.push_back(
        {.name = "EnergiesAbove17700WithoutUncertainties",
         .files = files("18000 0 500 20 1\n", "18000 0 500 20\n"),
         .out_has = {"\nNo match found for mrec 18000.0\n", "\nNo match found for mrec 18000.0\n\nCOMPARISON RESULTS"},
         .err = "pktally: ref.txt:1: reference peak at 18000 keV has no row in the report\n"
                "pktally: ref.txt:1: the resolution curve is zero or negative at 18000 keV and above (it ends near "
                "17678 keV): "
                "peaks there match only by their energy uncertainties; are the energies in eV instead of keV?\n"
                "pktally: meas.txt:1: the resolution curve is zero or negative at 18000 keV and above (it ends near "
                "17678 keV): "
                "peaks there match only by their energy uncertainties; are the energies in eV instead of keV?\n"});
    // A measured peak taken by one reference peak lies within 0.01 keV of
    // the miss placeholder of another: it must still have its row.
    c.push_back({.name = "MeasuredPeakBesideMissAbove17700",
                 .files = files("20000 0 500 20 1\n20000.5 5 600 20 1\n", "20000.005 0 550 20\n"),
                 .out_has = {"| 20000.0   0.0 |     550    20 |"},
                 .err =
                     "pktally: ref.txt:1: reference peak at 20000 keV has no row in the report\n"
                     "pktally: ref.txt:1: the resolution curve is zero or negative at 20000 keV and above (it ends "
                     "near 17678 keV): "
                     "peaks there match only by their energy uncertainties; are the energies in eV instead of keV?\n"
                     "pktally: ref.txt:2: reference peak at 20000.5 keV has no row in the report\n"
                     "pktally: meas.txt:1: the resolution curve is zero or negative at 20000.01 keV and above (it ends "
                     "near 17678 keV): "
                     "peaks there match only by their energy uncertainties; are the energies in eV instead of keV?\n"});
    return c;
  }();
  return cases;
}

// The mistakes users make: each is read as before, and standard error says
// what happened, naming the file as typed.
const std::string kCommaHint = "fields are separated by blanks, not by commas or semicolons";

// where is the file name and line number joined by a colon, and word is the start of the line as
// the program quotes it. commas adds the hint expected when the word contains separators.
std::string text_first(const std::string& where, const std::string& word, bool commas = false) {
  return "pktally: " + where + ": no peak read: the line begins with '" + word + "', not with the energy" +
         (commas ? "; " + kCommaHint : "") + "\n";
}

// UTF-16 (little-endian, with its byte order mark), as spreadsheets save
// "Unicode text".
std::string utf16(std::string_view text) {
  // Puts a zero byte after each character, which is correct for ASCII text because the high byte
  // of such a UTF-16 unit is zero.
  std::string out = "\xFF\xFE";
  for (const char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

// n lines of one peak after another within 0.01 keV of the first.
std::string near_duplicates(int n) {
  // Returns n + 1 lines: the first peak is kept, and the n after it are 0.001 keV away, well
  // within the 0.01 keV limit for duplicates.
  std::string text = "1000 0.1 500 20 1\n";
  for (int i = 0; i < n; ++i) text += "1000.001 0.1 500 20 1\n";
  return text;
}

const std::vector<Case>& mistake_cases() {
  static const std::vector<Case> cases = [] {
    // Two peaks that match pairwise. Cases that damage one file use the intact text for the other,
    // so the row count shows what the mistake cost.
    const std::string ref = "661.657 0.003 9000 24 1\n1173.228 0.003 4000 20 1\n";
    const std::string meas = "661.66 0.012 8900 120\n1173.23 0.015 3950 70\n";
    const std::string no_peak = ": no peak read\n";
    std::vector<Case> c;
    // Both reference lines are lost, so the two measured peaks turn into false hits. The notice is
    // \"no peak read\" and not the one about use fields, because no reference peak exists.
    c.push_back(
        {.name = "NuclideNamesInFront",
         .files = files("Cs-137 661.657 0.003 9000 24 1\nCo-60 1173.228 0.003 4000 20 1\n", meas),
         .rows = 2,
         .out_has = {"  Number of false hits: 2\n"},
         .err = text_first("ref.txt:1", "Cs-137") + text_first("ref.txt:2", "Co-60") + "pktally: ref.txt" + no_peak});
    // The whole line is one word without blanks, and the message shortens it after the third
    // field. With no measured peak left, both reference peaks are misses.
    c.push_back(
        {.name = "QuotedSpreadsheetFields",
         .files = files(ref, "\"661.66\",\"0.012\",\"8900\",\"120\"\n"),
         .rows = 2,
         .out_has = {"  Number of misses: 2\n"},
         .err = text_first("meas.txt:1", "\"661.66\",\"0.012\",\"8900\",...", true) + "pktally: meas.txt" + no_peak});
    // One bad line does not spoil the file: the second peak is still read, so the file gets no
    // \"no peak read\" notice of its own. The rows are one miss and one match.
    c.push_back({.name = "LetterOForZero",
                 .files = files(ref, "O661.66 0.012 8900 120\n1173.23 0.015 3950 70\n"),
                 .rows = 2,
                 .err = text_first("meas.txt:1", "O661.66")});
    // Reading the numbers stops at the separator after the energy, which leaves one number on the
    // line. Commas and semicolons bring the same hint.
    c.push_back({.name = "CommasBetweenFields",
                 .files = files("661.657, 0.003, 9000, 24, 1\n1173.228; 0.003; 4000; 20; 1\n", meas),
                 .rows = 2,
                 .err = "pktally: ref.txt:1: fewer than four numbers; no peak read: " + kCommaHint + "\n" +
                        "pktally: ref.txt:2: fewer than four numbers; no peak read: " + kCommaHint + "\n" +
                        "pktally: ref.txt" + no_peak});
    c.push_back({.name = "NumbersRunTogether",
                 .files = files(ref, "661.66 0.01.6 8900 120\n1173.23 0.015-3950 70\n"),
                 .rows = 2,
                 .out_has = {"\n   661.7   0.0 |    9000    24  |  661.7   0.0 |       1  8900 |"},
                 .err = "pktally: meas.txt:1: '0.01.6' read as two numbers, 0.01 and .6\n"
                        "pktally: meas.txt:2: '0.015-3950' read as two numbers, 0.015 and -3950\n"});
    // Lines that begin with # or ; and headings are passed over without a warning, even when good
    // numbers follow the semicolon. The notice for the file is all that tells the user.
    c.push_back({.name = "OnlyCommentsAndHeadings",
                 .files = files("# reference\nEnergy dE Area dA Use\n; 661.657 0.003 9000 24 1\n", meas),
                 .rows = 2,
                 .err = "pktally: ref.txt" + no_peak});
    // The reason is given once for the file, after \"no peak read\", and no line is reported
    // separately.
    c.push_back({.name = "Utf16File",
                 .files = files(ref, utf16("661.66 0.012 8900 120\r\n1173.23 0.015 3950 70\r\n")),
                 .rows = 2,
                 .err = "pktally: meas.txt" + no_peak +
                        "pktally: meas.txt: the file holds NUL bytes: it is most likely "
                        "UTF-16 text (a spreadsheet's \"Unicode text\"); save it as plain text (ASCII or UTF-8)\n"});
    // The measured file first: no use fields, so no reference peak in use.
    c.push_back({.name = "FilesTheWrongWayRound",
                 .files = files(ref, meas),
                 .args = {"meas.txt", "ref.txt"},
                 .rows = 2,
                 .out_has = {std::string(kNothingConsidered)},
                 .err = none_in_use("meas.txt")});
    // The number is read up to the comma, giving 2. The run goes on and ends with status 0, so the
    // warning and the report's own line show which factor was used.
    c.push_back({.name = "FactorWithDecimalComma",
                 .files = files(ref, meas),
                 .args = {"ref.txt", "meas.txt", "2,5"},
                 .rows = 2,
                 .out_has = {"  Second spectrum was counted 2.0 times shorter than the first.\n"},
                 .err = "pktally: factor '2,5' is not a decimal number; read as 2\n"});
    // No digit comes first, so the factor is 0. The report must still be completed with it.
    c.push_back({.name = "FactorThatIsNoNumber",
                 .files = files(ref, meas),
                 .args = {"ref.txt", "meas.txt", "x20"},
                 .rows = 2,
                 .out_has = {"  Second spectrum was counted 0.0 times shorter than the first.\n"},
                 .err = "pktally: factor 'x20' is not a decimal number; read as 0\n"});
    // A lone argument with dashes is taken for an option. The banner and usage text go to standard
    // output, the reason to standard error, and no input file is needed.
    c.push_back({.name = "UnknownOption",
                 .args = {"--verbose"},
                 .status = 255,
                 .report = false,
                 .out_has = {"\n\nUsage: PKTALLY fname1 fname2 [factor]\n   or: PKTALLY /h\n"},
                 .err = "pktally: unknown option '--verbose'\n"});
    c.push_back({.name = "NamesAsTyped",
                 .files = {file("Data/Ref.txt", ref + "1173.2 0.1\n"), file("meas.txt", meas)},
                 .args = {"Data/Ref.txt", "meas.txt"},
                 .rows = 2,
                 .out_has = {"COMPARISON RESULTS FOR REF.TXT AND MEAS.TXT\n"},
                 .err = "pktally: Data/Ref.txt:3: fewer than four numbers; no peak read\n",
                 .dirs = {"Data"}});
    // Neither the directory Data nor the file exists. Standard output has the upper-cased path,
    // standard error the typed one with the system's reason.
    c.push_back({.name = "MissingFileNamedAsTyped",
                 .files = {file("meas.txt", meas)},
                 .args = {"Data/Ref.txt", "meas.txt"},
                 .status = 1,
                 .report = false,
                 .out_has = {"\n\nCannot open DATA/REF.TXT\n"},
                 .err = "pktally: cannot open 'Data/Ref.txt': No such file or directory\n"});
    // Of each kind, ten lines and then a count, for each file on its own.
    c.push_back({.name = "EightyThousandNearDuplicates",
                 .files = {{"ref.txt", [] { return near_duplicates(80'000); }},
                           {"meas.txt", [] { return std::string("1000 0.1 500 20\n"); }}},
                 .rows = 1,
                 .err = [] {
                   std::string err;
                   for (int line = 2; line <= 11; ++line) {
                     err += "pktally: ref.txt:" + std::to_string(line) +
                            ": peak within 0.01 keV of a peak read earlier; dropped\n";
                   }
                   return err +
                          "pktally: ref.txt: 79990 more lines with a peak within 0.01 keV of a peak read earlier, "
                          "not shown\n";
                 }()});
    c.push_back({.name = "EachKindLimitedInEachFile",
                 .files = {{"ref.txt",
                            [] {
                              std::string text = "1000 0.1 500 20 1\n";
                              for (int i = 0; i < 11; ++i) text += "1 2\n1,2\n";
                              return text + "1 2\n";
                            }},
                           {"meas.txt",
                            [] {
                              std::string text = "1000 0.1 500 20\n";
                              for (int i = 0; i < 11; ++i) text += "1 2\n";
                              return text;
                            }}},
                 .rows = 1,
                 .err = [] {
                   std::string err;
                   const std::string fewer = "fewer than four numbers; no peak read";
                   for (int i = 0; i < 10; ++i) {
                     err += "pktally: ref.txt:" + std::to_string(2 + 2 * i) + ": " + fewer + "\n";
                     err += "pktally: ref.txt:" + std::to_string(3 + 2 * i) + ": " + fewer + ": " + kCommaHint + "\n";
                   }
                   // The counts come after the last warning shown for the file: 12 - 10 = 2 lines,
                   // and 11 - 10 = 1, where the singular \"line\" is expected.
                   err += "pktally: ref.txt: 2 more lines with fewer than four numbers, not shown\n";
                   err +=
                       "pktally: ref.txt: 1 more line with fewer than four numbers and commas or semicolons, not "
                       "shown\n";
                   // The measured file starts again from zero, so its first ten warnings appear
                   // although the reference file had used up its limit for the same kind.
                   for (int i = 0; i < 10; ++i)
                     err += "pktally: meas.txt:" + std::to_string(2 + i) + ": " + fewer + "\n";
                   return err + "pktally: meas.txt: 1 more line with fewer than four numbers, not shown\n";
                 }()});
    // Memory does not grow with the length of a line: 200 MiB of blanks, a
    // number of 64 Mi digits, 16 Mi fields. Sanitizers hold more of their own.
    c.push_back(
        {.name = "LinesOfHundredsOfMebibytes",
         .files = {{"ref.txt",
                    [] {
                      // 2^24 times two characters, 32 MiB. Together with the blanks and digits
                      // below, the file has about 296 MiB, against a limit of 16 MiB without
                      // sanitizers: a program that kept even one of these lines whole would exceed
                      // it.
                      std::string sevens;
                      for (int i = 0; i < (1 << 24); ++i) sevens += " 7";
                      return "1000 0.1 500 20 1" + std::string(std::size_t{200} << 20, ' ') + "\n1100." +
                             std::string(std::size_t{64} << 20, '0') + "1 0.1 600 20 1\n1200 0.1 700 20 1" + sevens +
                             "\n";
                    }},
                   {"meas.txt", [] { return std::string("1000 0.1 500 20\n1100 0.1 600 20\n1200 0.1 700 20\n"); }}},
         .rows = 3,
         .out_has = {"\n  1100.0   0.1 |     600    20  | 1100.0   0.1 |     600    20 |  0.0   0.0\n"},
         .err = "",
         .max_memory_mib = kSanitized ? 160 : 16});
    return c;
  }();
  return cases;
}

// Reports that are right and that small changes of the code would break.
const std::vector<Case>& pinned_cases() {
  // The merged multiplet can be checked by hand: its area is 5000 + 3000 = 8000 with uncertainty
  // sqrt(70^2 + 55^2) = 89, and (400 - 8000) / sqrt(7925 + 400) = -83.3.
  static const std::vector<Case> cases = [] {
    // In the band case the single false hit gives (22372 / 10000)^2 = 5.005. The upper edge for n
    // = 1 is 1 + 4.01 = 5.01, so no asterisk may follow the 5.0. With a constant of 4 the edge
    // would be 5.00 and the mark would appear.
    std::vector<Case> c;
    // A merged multiplet is in use when any of its peaks is, also when only
    // its last peak is disregarded.
    c.push_back({.name = "MultipletInUseWithItsLastPeakDisregarded",
                 .files = files("1000.0 0.05 5000 70 1\n1001.0 0.05 3000 55 0\n", "1000.5 0.05 400 20\n"),
                 .rows = 1,
                 .out_has = {"\n  1000.5   0.1 |    8000    89  | 1000.5   0.1 |     400    20 |-83.3 -18.6\n",
                             "    Number of matches for high peaks: 1\n"}});
    // The band's upper edge is 1 + 4.01/sqrt(n): one false hit with a
    // chi-square between 5.00 and 5.01 is not marked.
    c.push_back({.name = "ChiSquareJustBelowTheUpperEdgeOfTheBand",
                 .files = files("", "1500.0 0.1 22372 10000\n"),
                 .rows = 1,
                 .out_has = {"  Number of false hits: 1\n    related chisqr:                    5.0\n\n"},
                 .err = "pktally: ref.txt: no peak read\n"});
    // A continuum exactly equal to the net area is a low continuum:
    // (7 * 1^2 - 1) / 6 = 1.
    c.push_back({.name = "ContinuumEqualToTheAreaIsLow",
                 .files = files("1000.0 0.1 1 1 1\n", "1000.0 0.1 1 1\n"),
                 .args = {"ref.txt", "meas.txt", "7"},
                 .rows = 1,
                 .out_has = {"    Number of matches for small peaks on high continuum: 0\n"
                             "    Number of matches for small peaks on low continuum: 1\n"},
                 .err = ""});
    // Whether a merge goes on is judged with the resolution at the next
    // reference peak's energy: both peaks merge into one entry.
    c.push_back({.name = "MergeJudgedAtTheNextReferencePeak",
                 .files = files("999.5 0 5000 70 1\n1001.4865 0 3000 55 1\n", "1000.0 0 7900 90\n"),
                 .rows = 1,
                 .out_has = {"\n  1000.0   0.0 |    8000    89  | 1000.0   0.0 |    7900    90 | -0.8  -0.2\n",
                             "  Number of misses: 0\n  Number of false hits: 0\n"},
                 .err = ""});
    return c;
  }();
  return cases;
}

const std::vector<Case>& name_cases() {
  // Three of these directories plus ref.txt make a path of 3 * 121 + 7 = 370 characters, while
  // each single name stays below the usual limit of 255. It must be declared before cases, whose
  // initializer uses it.
  static const std::string long_dir(120, 'd');
  static const std::vector<Case> cases = [] {
    // Serves as both lists, since the fifth field is ignored in a measured file. These cases are
    // about names, so the content is one matching peak.
    const std::string peaks = "1000 0.1 500 20 1\n";
    std::vector<Case> c;
    // A blank inside an argument belongs to the name. The program is started without a shell, so
    // no quoting is involved.
    c.push_back({.name = "NamesWithSpaces",
                 .files = {file("ref file.txt", peaks), file("meas file.txt", peaks)},
                 .args = {"ref file.txt", "meas file.txt"},
                 .rows = 1,
                 .out_has = {"           REF FILE.TXT         |         MEAS FILE.TXT         |\n",
                             "COMPARISON RESULTS FOR REF FILE.TXT AND MEAS FILE.TXT\n"},
                 .err = ""});
    // ASCII letters are upper-cased and other bytes pass through unchanged, even 0xFF, which is
    // not valid UTF-8. The literals are split after \\xA9 because the f that follows is a hex
    // digit and would join the escape.
    c.push_back({.name = "NamesWithBytesAbove127",
                 .files = {file("r\xC3\xA9"
                                "f.txt",
                                peaks),
                           file("m\xFF.txt", peaks)},
                 .args = {"r\xC3\xA9"
                          "f.txt",
                          "m\xFF.txt"},
                 .rows = 1,
                 .out_has = {"COMPARISON RESULTS FOR R\xC3\xA9"
                             "F.TXT AND M\xFF.TXT\n"},
                 .err = ""});
    // With two arguments, words with leading dashes are file names, even one that looks like a
    // help option. UnknownOption covers the lone argument.
    c.push_back({.name = "NamesWithLeadingDash",
                 .files = {file("-ref.txt", peaks), file("--help", peaks)},
                 .args = {"-ref.txt", "--help"},
                 .rows = 1,
                 .out_has = {"COMPARISON RESULTS FOR -REF.TXT AND --HELP\n"},
                 .err = ""});
    // The base name is what follows the last backslash: empty here.
    c.push_back({.name = "NameWithTrailingBackslash",
                 .files = {file("ref\\", peaks), file("c:\\data\\meas.txt", peaks)},
                 .args = {"ref\\", "c:\\data\\meas.txt"},
                 .rows = 1,
                 .out_has = {"\n" + std::string(32, ' ') + "|         MEAS.TXT             |\n",
                             "COMPARISON RESULTS FOR  AND MEAS.TXT\n"},
                 .err = ""});
    // On a file system that distinguishes case, ref.txt does not exist under the typed name, and
    // the program has to find REF.TXT. No warning is expected for this.
    c.push_back({.name = "NameFoundUpperCased",
                 .files = {file("REF.TXT", peaks), file("meas.txt", peaks)},
                 .args = {"ref.txt", "meas.txt"},
                 .rows = 1,
                 .out_has = {"COMPARISON RESULTS FOR REF.TXT AND MEAS.TXT\n"},
                 .err = ""});
    // A fixed buffer of 256 characters would cut this path. The report shows the base name alone,
    // so its heading stays short.
    c.push_back(
        {.name = "PathLongerThan255Characters",
         .files = {file(long_dir + "/" + long_dir + "/" + long_dir + "/ref.txt", peaks), file("meas.txt", peaks)},
         .args = {long_dir + "/" + long_dir + "/" + long_dir + "/ref.txt", "meas.txt"},
         .rows = 1,
         .out_has = {"COMPARISON RESULTS FOR REF.TXT AND MEAS.TXT\n"},
         .err = "",
         .dirs = {long_dir + "/" + long_dir + "/" + long_dir}});
    // Opening a directory for reading can succeed on Linux and fail at the first read, so the
    // program must report this as a file it cannot open, with the matching reason.
    c.push_back({.name = "DirectoryAsReferenceFile",
                 .files = {file("meas.txt", peaks)},
                 .args = {"peaks", "meas.txt"},
                 .status = 1,
                 .report = false,
                 .out_has = {"\n\nCannot open PEAKS\n"},
                 .err = "pktally: cannot open 'peaks': Is a directory\n",
                 .dirs = {"peaks"}});
    // The dot is the directory in which the program runs. The readable reference file must not
    // lead to a partial report.
    c.push_back({.name = "DirectoryAsMeasuredFile",
                 .files = {file("ref.txt", peaks)},
                 .args = {"ref.txt", "."},
                 .status = 1,
                 .report = false,
                 .out_has = {"\n\nCannot open .\n"},
                 .err = "pktally: cannot open '.': Is a directory\n"});
    // A missing second file is as final as a missing first one: status 1 and no report.
    c.push_back({.name = "MissingFile",
                 .files = {file("ref.txt", peaks)},
                 .args = {"ref.txt", "missing.txt"},
                 .status = 1,
                 .report = false,
                 .out_has = {"\n\nCannot open MISSING.TXT\n"},
                 .err = "pktally: cannot open 'missing.txt': No such file or directory\n"});
    // Opens, but reading fails at once.
    c.push_back({.name = "FileThatCannotBeRead",
                 .files = {file("meas.txt", peaks)},
                 .args = {"/proc/self/mem", "meas.txt"},
                 .status = 1,
                 .report = false,
                 .out_lacks = {"Cannot"},
                 .err = "pktally: cannot read '/proc/self/mem': Input/output error\n"});
    return c;
  }();
  return cases;
}

const std::vector<Case>& output_cases() {
  static const std::vector<Case> cases = [] {
    // The cases append the system's reason for the failed write, which tells a closed descriptor,
    // a broken pipe and a full device apart.
    const std::string write_error = "pktally: cannot write standard output: ";
    std::vector<Case> c;
    // Warnings still come out on standard error.
    c.push_back({.name = "StandardOutputClosed",
                 .files = files("1000 0.1 500 20 1\n1100 0.1\n", "1000 0.1 500 20\n"),
                 .output = Output::closed,
                 .status = 1,
                 .report = false,
                 .err = "pktally: ref.txt:2: fewer than four numbers; no peak read\n" + write_error +
                        strerror_text(EBADF) + "\n"});
    // run_program resets SIGPIPE to its default action, which would kill the program with status
    // 141. Status 1 and the EPIPE message are possible only if the program deals with the signal
    // itself.
    c.push_back({.name = "PipeClosedBeforeTheReport",
                 .files = {{"ref.txt", [] { return many_peaks(2000, true); }},
                           {"meas.txt", [] { return many_peaks(2000, false); }}},
                 .output = Output::closed_pipe,
                 .status = 1,
                 .report = false,
                 .err = write_error + strerror_text(EPIPE) + "\n"});
    // A report this short can fit in an output buffer, so the failure may surface at the final
    // flush. The exit status has to reflect that too.
    c.push_back({.name = "FullDevice",
                 .files = files("1000 0.1 500 20 1\n", "1000 0.1 500 20\n"),
                 .output = Output::full_device,
                 .status = 1,
                 .report = false,
                 .err = write_error + strerror_text(ENOSPC) + "\n"});
    // A report far longer than any output buffer: the first failed write
    // already fails the run, and the message comes once.
    c.push_back({.name = "FullDeviceLongReport",
                 .files = {{"ref.txt", [] { return many_peaks(2000, true); }},
                           {"meas.txt", [] { return many_peaks(2000, false); }}},
                 .output = Output::full_device,
                 .status = 1,
                 .report = false,
                 .err = write_error + strerror_text(ENOSPC) + "\n"});
    // The empty args replace the default pair of names, so the program prints its usage text. The
    // failed write then decides the exit status.
    c.push_back({.name = "UsageTextOnFullDevice",
                 .args = {},
                 .output = Output::full_device,
                 .status = 1,
                 .report = false,
                 .err = write_error + strerror_text(ENOSPC) + "\n"});
    // The reason still reaches the terminal.
    c.push_back({.name = "CannotOpenOnFullDevice",
                 .args = {"missing.txt", "missing.txt"},
                 .output = Output::full_device,
                 .status = 1,
                 .report = false,
                 .err = "pktally: cannot open 'missing.txt': No such file or directory\n" + write_error +
                        strerror_text(ENOSPC) + "\n"});
    return c;
  }();
  return cases;
}

// ---------------------------------------------------------------------------
// The test.

class Hostile : public ::testing::TestWithParam<Case> {
 public:
  // gtest runs this for each instantiation below, so every group of cases gets its own root
  // directory and removes it at the end.
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "pktally-hostile-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why it receives the string's
    // writable data and why root_ is set from pattern afterwards. The unique name keeps
    // simultaneous test runs apart.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    root_ = pattern;
  }
  static void TearDownTestSuite() {
    // The overload with an error code does not throw, so leftovers that cannot be deleted do not
    // affect the result of the tests.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 protected:
  // Static because the suite's set-up and tear-down are static, while gtest creates a new fixture
  // object for each case.
  static fs::path root_;
};

fs::path Hostile::root_;

// Mismatches are reported with EXPECT, so one failing case shows its wrong status, output and
// warnings together. ASSERT is kept for places where going on would make no sense or would flood
// the log.
TEST_P(Hostile, OutcomeIsWhatTheUserExpects) {
  const Case& c = GetParam();
  const fs::path dir = root_ / c.name;
  fs::create_directories(dir);
  // Done before the files are written, because opening an output stream does not create missing
  // directories.
  for (const std::string& d : c.dirs) fs::create_directories(dir / d);
  for (const File& f : c.files) {
    // Binary mode writes carriage returns and control bytes as they are. The stream is a
    // temporary, closed at the end of this statement, so the file is complete before it is
    // checked. The generated text is released at the same point, before the program starts.
    std::ofstream(dir / f.name, std::ios::binary) << f.text();
    ASSERT_TRUE(fs::is_regular_file(dir / f.name)) << "cannot write the input " << f.name;
  }

  const Outcome got = run_program(c.args, dir, c.output);
  // Removed before the checks, since everything they need is in got. A failed check therefore
  // leaves no large input behind.
  fs::remove_all(dir);

  // The program's messages are attached because they usually explain a wrong status. A value of
  // 125 or 126 points to run_program's set-up, and 137 to a killed program.
  EXPECT_EQ(got.status, c.status) << "stderr:\n" << got.err.substr(0, 2000);
  if (c.max_memory_mib > 0) {
    EXPECT_LE(got.max_rss_kib, c.max_memory_mib * 1024) << "the program held " << got.max_rss_kib / 1024 << " MiB";
  }
  // Applies to runs without a report as well: the banner comes first even before a usage text or a
  // file that cannot be opened.
  if (c.output == Output::captured) {
    EXPECT_TRUE(got.out.starts_with(kBanner)) << "no banner first:\n" << got.out.substr(0, 300);
    if (c.report) {
      EXPECT_TRUE(got.out.ends_with(kReportEnd))
          << "the report does not end with the constants:\n"
          << got.out.substr(got.out.size() - std::min<std::size_t>(got.out.size(), 600));
    } else {
      EXPECT_EQ(got.out.find("COMPARISON RESULTS"), std::string::npos) << "a report where none belongs";
    }
  }
  if (c.rows >= 0) {
    EXPECT_EQ(table_rows(got.out), c.rows) << got.out.substr(0, 3000);
  }
  // Moves past each text found, which enforces the order of out_has and lets the same text be
  // required twice.
  std::size_t from = 0;
  for (const std::string& text : c.out_has) {
    const std::size_t at = got.out.find(text, from);
    EXPECT_NE(at, std::string::npos) << "missing (or out of order) on stdout:\n"
                                     << text << "\nstdout:\n"
                                     << got.out.substr(0, 4000);
    // When a text is missing, the position stays where it was, so the texts after it are still
    // searched for and reported on their own.
    if (at != std::string::npos) from = at + text.size();
  }
  // Searches the whole output, not just the part after the last expected text.
  for (const std::string& text : c.out_lacks) {
    EXPECT_EQ(got.out.find(text), std::string::npos) << "unexpected on stdout: " << text;
  }
  if (c.err) {
    EXPECT_EQ(got.err, *c.err);
  }
  if (c.err_only_warnings) {
    // Compiled once and shared by the cases that need it. It lists the warnings that may concern a
    // line or a whole input file; a message about opening a file, an option or a failed write does
    // not match. New or reworded warnings in the program have to be added here.
    static const std::regex warning(
        "pktally: (ref|meas)\\.txt:[1-9][0-9]*: (fewer than four numbers; no peak read(: fields are separated by "
        "blanks, not by commas or semicolons)?|"
        "number beyond the single-precision range; no peak read|"
        "peak within 0\\.01 keV of a peak read earlier; dropped|"
        "no peak read: the line begins with '[^']*', not with the energy(; fields are separated by blanks, not by "
        "commas or semicolons)?|"
        "'[^']*' read as two numbers, [^ ]+ and [^ ]+|"
        "(reference|measured) peak at [-+.e0-9]+ keV has no row in the report.*|"
        "the resolution curve is zero or negative at .*|"
        "the merged area or its uncertainty .* is beyond the single-precision range)|"
        "pktally: (ref|meas)\\.txt: ([1-9][0-9]* more lines? with [A-Za-z0-9 .-]+, not shown|no peak read|"
        "the file holds NUL bytes: .*|no reference peak is in use .*)");
    std::size_t at = 0;
    // Empty standard error passes, as random input need not cause a warning.
    while (at < got.err.size()) {
      const std::size_t nl = got.err.find('\n', at);
      // A last line without its line feed would mean that a message was cut off.
      ASSERT_NE(nl, std::string::npos) << "stderr does not end in a line feed";
      const std::string line = got.err.substr(at, nl - at);
      // regex_match must cover the whole line, so extra text before or after a known warning
      // fails. ASSERT stops at the first such line, because random input can produce thousands of
      // them.
      ASSERT_TRUE(std::regex_match(line, warning)) << "not a peak line warning: " << line;
      at = nl + 1;
    }
  }
}

// Gives readable names such as FileContents/Hostile.OutcomeIsWhatTheUserExpects/EmptyFiles in
// place of numbers, so a single case can be chosen with --gtest_filter.
std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// For gtest's messages: a case is known by its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// ValuesIn copies the table's cases, and the first argument becomes the prefix of the test names.
// A new table takes effect once it has a line like these; a new case in an existing table needs
// nothing more.
INSTANTIATE_TEST_SUITE_P(FileContents, Hostile, ::testing::ValuesIn(contents_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Numbers, Hostile, ::testing::ValuesIn(number_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Pinned, Hostile, ::testing::ValuesIn(pinned_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Mistakes, Hostile, ::testing::ValuesIn(mistake_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(FileNames, Hostile, ::testing::ValuesIn(name_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(StandardOutput, Hostile, ::testing::ValuesIn(output_cases()), case_name);

}  // namespace
