// SPDX-License-Identifier: MIT
// One comparison run: read both peak lists, reconcile them, print the table,
// collect the statistics and print the summary.
#pragma once

#include <cstdio>
#include <string_view>

#include "job.h"
#include "peaks/peakfile.h"
#include "render/text_report.h"
#include "result/comparison.h"

namespace pktally {

// Runs one comparison of the reference file with the measured file. Returns
// the exit status: 0 after the report; 1 when a file cannot be opened or
// read, after its messages ("Cannot open NAME" on out; "pktally: cannot open
// 'name': reason" or "pktally: cannot read 'name': reason" on err) and no
// report. Warnings about the files go to err.
int compare_files(const FileName& ref_name, const FileName& meas_name, float factor, std::FILE* out, std::FILE* err);

}  // namespace pktally
