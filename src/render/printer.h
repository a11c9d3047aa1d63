// SPDX-License-Identifier: MIT
// A printer is fed a comparison as it is made: the head once the lists are
// read, every row as it is formed, the summary at the end. A printer that
// writes as it is fed (text, CSV, JSON) holds no row; one that writes its
// rows after the summary (a figure, a page, the Markdown report) keeps only
// what it will write until the summary comes.
#pragma once

#include <cstddef>

#include "result/comparison.h"

namespace pktally {

// How a printer that writes its rows in table order as bytes (the text
// report, CSV, JSON) formats them: each on the comparing thread as it comes
// (no threads), or gathered in chunks of chunk_rows rows, each chunk
// formatted by one of up to `threads` other threads and written in order.
// The bytes are the same either way.
struct RowFormatting {
  unsigned threads = 0;
  std::size_t chunk_rows = 1024;
};

class Printer {
 public:
  Printer() = default;
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;
  Printer(Printer&&) = delete;
  Printer& operator=(Printer&&) = delete;
  virtual ~Printer() = default;

  // Before the first row. merges is the reconciliation's record of merged
  // entries: complete by the time the first row comes, alive until finish
  // returns (a multiplet row's ref.line indexes it).
  virtual void begin(const ReportHead& head, const Multiplets& merges) = 0;
  // One row, in table order.
  virtual void row(const Row& row) = 0;
  // The summary, after the last row.
  virtual void finish(const Summary& summary) = 0;

  // How to format the rows, before begin. A printer that holds its rows, or
  // writes them otherwise, ignores it.
  virtual void set_row_formatting(const RowFormatting& /*how*/) {}
  // The comparison stops before its summary (an exception on its way out):
  // rows being formatted on other threads are waited for and dropped, so that
  // nothing reads the head or the merges once they are gone.
  virtual void abandon() noexcept {}
};

// Feeds a comparison already held through a printer.
inline void print_comparison(Printer& printer, const Comparison& comparison) {
  printer.begin(comparison, comparison.multiplets);
  for (const Row& row : comparison.rows) printer.row(row);
  printer.finish(comparison.summary);
}

}  // namespace pktally
