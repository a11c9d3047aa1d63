// SPDX-License-Identifier: MIT
// pktally-report: the comparison of pktally as text, JSON or CSV, with GNU
// options, for pipelines and spreadsheets.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cli.h"
#include "diagnostics.h"
#include "interrupt.h"
#include "report_cli.h"

int main(int argc, char** argv) {
  // Ctrl-C, kill or a closed pipe removes the temporary files of the reports
  // being written, then ends the program as the signal would have. A reader
  // that closes its end of the pipe early (`| head -n 1`) thus ends the
  // program at once and quietly, as it ends cat or seq.
  pktally::install_cleanup_handlers();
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
  const int why = errno;
  if (std::fclose(stdout) != 0 || !written) {
    const int error = why != 0 ? why : (errno != 0 ? errno : EIO);
    // Started with SIGPIPE ignored (or on Windows): the closed pipe is the
    // reader's choice, not a fault to report; the status is the one a shell
    // shows for a program ended by SIGPIPE.
    if (error == EPIPE) return pktally::kExitClosedPipe;
    pktally::Diagnostics("pktally-report", stderr)
        .say(std::string("cannot write standard output: ") + std::strerror(error));
    return pktally::kReportFailure;
  }
  return status;
}
