// SPDX-License-Identifier: MIT
// pktally: judges a gamma-ray spectrum analysis against known true values.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "cli.h"
#include "diagnostics.h"

int main(int argc, char** argv) {
  // A reader that closes its end of the pipe early (`| head -n 1`) ends the
  // program at once and quietly by SIGPIPE, as it ends cat or seq; SIGPIPE is
  // left as the program was started with it.
  // A report of a million rows is written in large blocks. The buffer lives
  // until standard output is closed below. On a terminal the report stays
  // line by line, so that the messages on standard error come out among its
  // lines where they belong.
  // Left uninitialised: zeroing it would touch all of its 16 pages at
  // start-up, for a report that fills two of them.
  constexpr std::size_t kOutBuffer = std::size_t{1} << 16U;
  const std::unique_ptr<char[]> out_buffer(new char[kOutBuffer]);  // NOLINT(*-avoid-c-arrays)
  if (isatty(fileno(stdout)) == 0) std::setvbuf(stdout, out_buffer.get(), _IOFBF, kOutBuffer);
  int status = pktally::kExitOk;
  try {
    const char* const* first = argv + 1;
    const std::span<const char* const> args(first, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    status = pktally::run_cli(args, stdout, stderr);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs("pktally: out of memory\n", stderr);
    status = pktally::kExitFailure;
  }
  // Output still buffered is written here; a failure is a failed run.
  errno = 0;
  const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  const int why = errno;
  if (std::fclose(stdout) != 0 || !written) {
    const int error = why != 0 ? why : (errno != 0 ? errno : EIO);
    // With SIGPIPE ignored (or on Windows) the closed pipe comes back as
    // EPIPE: the reader's choice, not a fault to report.
    if (error == EPIPE) return pktally::kExitClosedPipe;
    pktally::Diagnostics("pktally", stderr).say(std::string("cannot write standard output: ") + std::strerror(error));
    return pktally::kExitFailure;
  }
  return status;
}
