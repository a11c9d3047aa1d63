// SPDX-License-Identifier: MIT
// The text report of a comparison: the table, the lines for measured
// entries without a reference entry, and the summary, exactly as the
// comparison has always been printed.
#pragma once

#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/printer.h"
#include "render/row_chunks.h"
#include "result/comparison.h"

namespace pktally {

// Writes the report as the rows come, holding only the energies of the rows
// without a match: the heading when constructed, each row as it is given,
// and the rest from the summary.
class TextReport {
 public:
  TextReport(std::FILE* out, std::string_view ref_name, std::string_view meas_name, float factor);

  // How the rows are formatted (each as it comes unless told), before the
  // first row.
  void set_row_formatting(const RowFormatting& how) { rows_.set(how); }

  // One row of the table, after its "No match found" line when it has one.
  void row(const Row& row);

  // The closing line, the "No match found" line of each such row again (the
  // statistics' count of them), and the summary; with judging, its constants
  // name the curve and floors used where they are not pktally's.
  void finish(const Summary& summary, const Judging* judging = nullptr);

 private:
  std::FILE* out_;
  std::string_view ref_name_;
  std::string_view meas_name_;
  float factor_;
  // The measured energies of the rows without a match, for their lines
  // again after the table. Where the resolution curve has ended most rows
  // have one, so only the energy is kept, in a deque that grows without
  // ever copying what it holds.
  std::deque<float> unmatched_;
  RowChunks rows_;
};

// The text report as a printer. With the banner, the report opens with the
// line that names the program and its build, as pktally-report's text
// output does; without, it is pktally's report to the byte.
class TextPrinter : public Printer {
 public:
  TextPrinter(std::FILE* out, bool banner) : out_(out), banner_(banner) {}

  void begin(const ReportHead& head, const Multiplets& merges) override;
  void row(const Row& row) override { report_->row(row); }
  void finish(const Summary& summary) override { report_->finish(summary, &judging_); }
  void set_row_formatting(const RowFormatting& how) override { how_ = how; }
  void abandon() noexcept override { report_.reset(); }

 private:
  std::FILE* out_;
  bool banner_;
  std::string ref_name_;  // the report's names point into these
  std::string meas_name_;
  Judging judging_;
  RowFormatting how_;
  std::optional<TextReport> report_;
};

// The whole text report of a comparison.
void print_report(std::FILE* out, const Comparison& comparison);

}  // namespace pktally
