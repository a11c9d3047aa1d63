// SPDX-License-Identifier: MIT
#include "compare.h"

#include <string>

#include "diagnostics.h"
#include "job.h"
#include "render/row_chunks.h"

namespace pktally {

int compare_files(const FileName& ref_name, const FileName& meas_name, float factor, std::FILE* out, std::FILE* err) {
  ComparisonJob job;
  job.reference.path = job.reference.name = ref_name.typed;
  job.measured.path = job.measured.name = meas_name.typed;
  job.factor = factor;
  job.classic_reader = true;
  job.text_output = true;
  job.row_threads = kDefaultRowThreads;
  TextPrinter text(out, false);
  const JobResult result = run_job(job, "pktally", err, [&](const ReportHead&) { return &text; });
  if (result.status.ok()) return 0;
  if (result.status.kind == Status::Kind::cannot_open) {
    // The report's line on out, and on standard error the name as typed
    // with the system's reason, which a user who sends the report to a
    // file still sees.
    std::fprintf(out, "Cannot open %s\n", (result.unread == Side::reference ? ref_name : meas_name).shown.c_str());
  }
  Diagnostics("pktally", err).report(result.status);
  return 1;
}

}  // namespace pktally
