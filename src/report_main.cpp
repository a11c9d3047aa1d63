// SPDX-License-Identifier: MIT
// pktally-report: the comparison of pktally as text, JSON or CSV, with GNU
// options, for pipelines and spreadsheets.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include "report_cli.h"

int main(int argc, char** argv) {
  // A closed pipe must be a write error that is reported, not a silent death.
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  int status = pktally::kReportOk;
  try {
    status = pktally::run_report_cli(argc, argv, stdout, stderr);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs("pktally-report: out of memory\n", stderr);
    status = pktally::kReportFailure;
  }
  errno = 0;
  const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  if (std::fclose(stdout) != 0 || !written) {
    std::fprintf(stderr, "pktally-report: cannot write standard output: %s\n", std::strerror(errno != 0 ? errno : EIO));
    return pktally::kReportFailure;
  }
  return status;
}
