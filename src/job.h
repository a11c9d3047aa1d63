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
  // comparison (default_row_threads()); 0 formats each row as it comes, as
  // a suite's rows, which run side by side already, do.
  unsigned row_threads = 0;
};

enum class JobOutcome {
  ok,           // the printer has been fed the whole comparison
  cannot_open,  // a list cannot be opened
  cannot_read,  // a read error part way through a list
  bad_table,    // a table whose header does not give the columns needed
  no_peaks,     // require_peaks and a list without peaks
  bad_judging,  // the judging asked for cannot be met for these lists
  no_printer,   // open_printer gave none (its caller has said why)
};

struct JobResult {
  JobOutcome outcome = JobOutcome::ok;
  // Why the job failed, as one message without the program's name
  // ("cannot open 'ref.txt': No such file or directory").
  std::string reason;
  // The reason has been printed already, with its file and line (the table
  // reader prints why it refuses a header).
  bool told = false;
  // Of a failed read: the list it was (for pktally's "Cannot open" line).
  Side side = Side::reference;
  Summary summary;
  // Why nothing could be compared, for --check: a list without peaks, no
  // reference peak in use, no considered peak.
  std::optional<std::string> nothing;
};

// Makes the printer once both lists are read and the head is known; null
// when it cannot (the output cannot be opened: its caller says why).
using OpenPrinter = std::function<Printer*(const ReportHead& head)>;

// Runs the job. Warnings and notes go to err as PROGRAM: ...; the reason of a
// failure is returned, not printed (unless told). Rows are never held: the
// printer gets each as it is formed.
JobResult run_job(const ComparisonJob& job, std::string_view program, std::FILE* err, const OpenPrinter& open_printer);

}  // namespace pktally
