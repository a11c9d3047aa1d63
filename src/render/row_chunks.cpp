// SPDX-License-Identifier: MIT
#include "render/row_chunks.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

namespace pktally {

unsigned default_row_threads() {
  // Beyond three the comparing thread cannot keep them busy.
  constexpr unsigned kMost = 3;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores - 1, kMost);
}

RowFormatting row_formatting_for(std::size_t peaks, unsigned threads) {
  RowFormatting how;
  if (peaks >= kChunkedRowsFromPeaks) how.threads = threads;
  return how;
}

void RowChunks::set(const RowFormatting& how) {
  how_ = how;
  how_.chunk_rows = std::max<std::size_t>(how_.chunk_rows, 1);
}

void RowChunks::add(const Row& row) {
  if (how_.threads == 0) {
    line_.clear();
    format_(std::span<const Row>(&row, 1), count_, line_);
    write(line_);
    ++count_;
    return;
  }
  if (!current_) {
    if (spare_.empty()) {
      current_ = std::make_unique<Chunk>();
      current_->rows.reserve(how_.chunk_rows);
    } else {
      current_ = std::move(spare_.back());
      spare_.pop_back();
    }
    current_->first = count_;
  }
  current_->rows.push_back(row);
  ++count_;
  if (current_->rows.size() >= how_.chunk_rows) launch();
}

void RowChunks::launch() {
  // Write what is done, then wait for the oldest while as many chunks as
  // threads are in flight: the memory stays at a few chunks.
  while (!in_flight_.empty() &&
         in_flight_.front().done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    write_oldest();
  }
  while (in_flight_.size() >= how_.threads) write_oldest();
  Chunk* chunk = current_.get();
  std::future<void> done;
  try {
    done = std::async(std::launch::async, [this, chunk] {
      chunk->text.clear();
      format_(chunk->rows, chunk->first, chunk->text);
    });
  } catch (const std::system_error&) {
    // No thread to be had (a limit on threads or memory): this chunk and
    // every row after it are formatted here.
    while (!in_flight_.empty()) write_oldest();
    chunk->text.clear();
    format_(chunk->rows, chunk->first, chunk->text);
    write(chunk->text);
    current_.reset();
    how_.threads = 0;
    return;
  }
  in_flight_.push_back(InFlight{std::move(current_), std::move(done)});
}

void RowChunks::write_oldest() {
  InFlight oldest = std::move(in_flight_.front());
  in_flight_.pop_front();
  oldest.done.get();
  write(oldest.chunk->text);
  oldest.chunk->rows.clear();
  oldest.chunk->text.clear();
  spare_.push_back(std::move(oldest.chunk));
}

void RowChunks::finish() {
  // The last, partial chunk is formatted here while the threads finish
  // theirs; a comparison smaller than one chunk starts no thread at all.
  if (current_) {
    current_->text.clear();
    format_(current_->rows, current_->first, current_->text);
  }
  while (!in_flight_.empty()) write_oldest();
  if (current_) write(current_->text);
  current_.reset();
  spare_.clear();
}

void RowChunks::abandon() noexcept {
  for (InFlight& chunk : in_flight_) {
    if (chunk.done.valid()) chunk.done.wait();
  }
  in_flight_.clear();
  current_.reset();
}

}  // namespace pktally
