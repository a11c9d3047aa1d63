// SPDX-License-Identifier: MIT
#include "report/text_report.h"

#include "report/summary.h"
#include "report/table.h"

namespace pktally {

// Prints the text report in steps: construction writes the table heading, row() writes its row at
// once, and finish() closes the table and adds the summary, so the calls must come in that order.
// print_report() drives these steps over a finished comparison.
TextReport::TextReport(std::FILE* out, std::string_view ref_name, std::string_view meas_name, float factor)
    : out_(out), ref_name_(ref_name), meas_name_(meas_name), factor_(factor) {
  print_table_heading(out_, ref_name_, meas_name_);
}

void TextReport::row(const Row& row) {
  if (!row.matched) {
    print_no_match(out_, row.meas);
    // Remembered because finish() prints these lines once more below the table.
    unmatched_.push_back(row.meas);
  }
  print_table_row(out_, row);
}

void TextReport::finish(const Summary& summary, const Judging* judging) {
  print_table_end(out_);
  for (const PeakRec& m : unmatched_) print_no_match(out_, m);
  print_summary(out_, ref_name_, meas_name_, factor_, summary, judging);
}

void print_report(std::FILE* out, const Comparison& comparison) {
  TextReport text(out, comparison.ref_name, comparison.meas_name, comparison.factor);
  for (const Row& row : comparison.rows) text.row(row);
  text.finish(comparison.summary, &comparison.judging);
}

}  // namespace pktally
