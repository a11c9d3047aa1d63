// SPDX-License-Identifier: MIT
// One comparison from files to a printer: both peak lists read in their
// dialects, the judging prepared, the lists reconciled and paired with every
// row handed to the printer as it is formed, and the peaks the report leaves
// out told. Both programs and every row of a suite run their comparisons
// through run_job.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "formats/peaktable.h"
#include "judging.h"
#include "render/printer.h"
#include "result/comparison.h"
#include "status.h"

namespace pktally {

// The part of a name after its last backslash or slash: the name of the file
// without its directories. A name ending in a separator has an empty one.
std::string_view base_name(std::string_view name);

// One peak list of a job.
struct JobInput {
  std::string path;  // the file opened, as typed or resolved
  std::string name;  // the file as the report names it (the path as the user or the manifest gave it)
  InputFormat format = InputFormat::automatic;
  ColumnChoice columns;
  std::string columns_option;  // the option that chose the columns; empty when none were chosen
};

struct ComparisonJob {
  JobInput reference;
  JobInput measured;
  float factor = kDefaultFactor;
  // How pktally-report judges; empty for pktally's own judging.
  std::optional<JudgingRequest> judging;
  // Read both lists as pktally always has: plain lists, the name as typed or
  // upper-cased, a heading line over the peaks warned about.
  bool classic_reader = false;
  // Say on standard error how each table was read, and that columns were
  // chosen for a file whose columns are fixed.
  bool tell_reading = false;
  // The output is the text report, which judges the positions as pktally
  // does: no note about a list without energy uncertainties.
  bool text_output = false;
  // A list without peaks fails the job (a suite row is then no comparison).
  bool require_peaks = false;
  // Threads besides the comparing one that may format the rows of a large
  // comparison (kDefaultRowThreads: as many as suit the machine); 0 formats each row as it comes, as
  // a suite's rows, which run side by side already, do.
  unsigned row_threads = 0;
};

struct JobResult {
  // Ok, or why the job failed, for its caller to print once (unless told)
  // and to turn into its exit status:
  // - a list that cannot be opened or read (cannot_open, cannot_read), or a
  //   table whose header does not give the columns needed (invalid), with
  //   the list's file;
  // - a list without peaks where peaks are required, or a judging these
  //   lists cannot meet: invalid without a file, the reason naming what it
  //   is about ("'ref.txt' yields no peak");
  // - cannot_write without a file when open_printer gave no printer: its
  //   caller has the output's own status.
  Status status;
  // The failure has been said already: a table's header by its reader, at
  // the header's line; an output by open_printer's caller.
  bool told = false;
  // Of a list that could not be read or yields no peak: which one.
  std::optional<Side> unread;
  Summary summary;
  // Why nothing could be compared, for --check: a list without peaks, no
  // reference peak in use, no considered peak.
  std::optional<std::string> nothing;
};

// Makes the printer once both lists are read and the head is known; null
// when it cannot (the output cannot be opened: its caller says why).
using OpenPrinter = std::function<Printer*(const ReportHead& head)>;

// Runs the job. Warnings and notes go to err as PROGRAM: ...; a failure is
// returned, not printed (unless told). Rows are never held: the
// printer gets each as it is formed.
JobResult run_job(const ComparisonJob& job, std::string_view program, std::FILE* err, const OpenPrinter& open_printer);

}  // namespace pktally
