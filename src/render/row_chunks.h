// SPDX-License-Identifier: MIT
// The rows of a printer that writes them in table order as bytes (the text
// report, CSV, JSON). Formatting a row is a pure function of the row and its
// place in the table; everything that depends on the rows before it (the
// JSON comma, row numbers, the worst rows, the rows without a match, the
// summary's sums) stays with the printer and the comparison, on the
// comparing thread. So the rows of a large comparison can be gathered in
// chunks, each chunk formatted into a buffer of its own on another thread,
// and the buffers written in table order by the comparing thread, one write
// each: the same bytes as one row at a time, in a fraction of the time. A
// few chunks are in hand at any time, never the whole output.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "render/printer.h"
#include "result/comparison.h"

namespace pktally {

// Comparisons of fewer peaks than this (both lists together) format their
// rows as they come: their formatting takes milliseconds.
inline constexpr std::size_t kChunkedRowsFromPeaks = 32768;

// The threads that may format rows beside the comparing thread: a few, for
// the comparing thread forms rows at about the rate two threads format them.
unsigned default_row_threads();

// As many threads as default_row_threads() gives, asked for only when a
// comparison is large enough to use them: the question costs a file read,
// a noticeable part of a run of two small lists.
inline constexpr unsigned kDefaultRowThreads = ~0U;

// The formatting for a comparison of `peaks` peaks (both lists together):
// chunks on up to `threads` threads (or kDefaultRowThreads) from
// kChunkedRowsFromPeaks on, each row as it comes below.
RowFormatting row_formatting_for(std::size_t peaks, unsigned threads);

// Appends the bytes of rows [first, first + rows.size()) of the table to
// out. It may run on another thread, several at once: it reads the rows, the
// index and what its printer set before the first row, and changes nothing
// else.
using FormatRows = std::function<void(std::span<const Row> rows, std::size_t first, std::string& out)>;

// Takes the rows of a printer in table order and writes their bytes to out
// in that order, formatted as the RowFormatting says. A printer declares it
// after every member its FormatRows reads, so that it is destroyed first:
// its destructor waits for the chunks in flight.
//
// Its formatting threads live as long as the rows come: started as the first
// chunks are handed out, they take the chunks in table order from a short
// queue, and they are joined when the rows are finished or abandoned. The
// comparing thread writes the formatted chunks in order; when it must wait
// for the oldest, it formats a chunk of the queue itself rather than idle.
class RowChunks {
 public:
  RowChunks(std::FILE* out, FormatRows format) : out_(out), format_(std::move(format)) {}
  RowChunks(const RowChunks&) = delete;
  RowChunks& operator=(const RowChunks&) = delete;
  RowChunks(RowChunks&&) = delete;
  RowChunks& operator=(RowChunks&&) = delete;
  ~RowChunks() { abandon(); }

  // Before the first row.
  void set(const RowFormatting& how);

  // The next row of the table. Rethrows what a formatting thread threw.
  void add(const Row& row);

  // Writes every row added that is not written yet, in order; no thread is
  // left formatting.
  void finish();

  // Waits for the chunks handed out and drops every row not written yet.
  void abandon() noexcept;

  // The rows added so far.
  [[nodiscard]] std::size_t count() const { return count_; }

  // The most chunks handed out and not yet written with `threads`
  // formatting threads: one waiting beside a chunk on each thread. Twice as
  // many were no faster and held 2-4 MB more for two 10^6-peak lists.
  static constexpr std::size_t chunks_in_hand(unsigned threads) { return std::size_t{threads} + 1; }

 private:
  struct Chunk {
    std::vector<Row> rows;
    std::size_t first = 0;  // the index of its first row in the table
    std::string text;
    bool done = false;           // formatted; guarded by mutex_
    std::exception_ptr failure;  // what formatting it threw
  };

  void hand_out();
  void write_oldest();
  void write_formatted();
  void format(Chunk& chunk) const;
  // Takes the oldest chunk no thread has taken yet and formats it, with the
  // lock (held on entry and on return) released meanwhile; a fault is kept
  // in the chunk for the comparing thread.
  void format_next(std::unique_lock<std::mutex>& lock);
  void work();
  void stop() noexcept;
  void write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), out_); }
  void recycle(std::unique_ptr<Chunk> chunk);

  std::FILE* out_;
  FormatRows format_;
  RowFormatting how_;
  std::size_t count_ = 0;
  std::string line_;                           // one row's bytes, when each row is written as it comes
  std::unique_ptr<Chunk> current_;             // the rows gathered for the next chunk
  std::vector<std::unique_ptr<Chunk>> spare_;  // written chunks, their buffers kept for the next ones

  // Shared with the formatting threads, under mutex_.
  std::mutex mutex_;
  std::condition_variable queued_;            // a chunk waits to be formatted, or the threads are to stop
  std::condition_variable formatted_;         // a chunk is formatted
  std::deque<std::unique_ptr<Chunk>> order_;  // handed out and not written, oldest first
  std::deque<Chunk*> waiting_;                // handed out and not taken by a thread, oldest first
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // only the comparing thread starts and joins them
};

}  // namespace pktally
