// SPDX-License-Identifier: MIT
#include "render/row_chunks.h"

#include <algorithm>
#include <system_error>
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
  if (peaks >= kChunkedRowsFromPeaks) how.threads = threads == kDefaultRowThreads ? default_row_threads() : threads;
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
  if (current_->rows.size() >= how_.chunk_rows) hand_out();
}

void RowChunks::format(Chunk& chunk) const {
  chunk.text.clear();
  format_(chunk.rows, chunk.first, chunk.text);
}

void RowChunks::hand_out() {
  write_formatted();
  while (order_.size() >= chunks_in_hand(how_.threads)) write_oldest();
  if (threads_.size() < how_.threads) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // No thread to be had (a limit on threads or memory): the threads
      // there are format the rest, or, with none, every row from this chunk
      // on is formatted here.
      how_.threads = static_cast<unsigned>(threads_.size());
      if (how_.threads == 0) {
        while (!order_.empty()) write_oldest();
        format(*current_);
        write(current_->text);
        recycle(std::move(current_));
        return;
      }
    }
  }
  {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(current_.get());
    order_.push_back(std::move(current_));
  }
  queued_.notify_one();
}

void RowChunks::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    // Stopping, the threads still format what is handed out: abandon()
    // waits for every chunk, and finish() writes them all.
    if (waiting_.empty()) return;
    format_next(lock);
  }
}

void RowChunks::format_next(std::unique_lock<std::mutex>& lock) {
  Chunk* chunk = waiting_.front();
  waiting_.pop_front();
  lock.unlock();
  try {
    format(*chunk);
  } catch (...) {
    chunk->failure = std::current_exception();
  }
  lock.lock();
  chunk->done = true;
  formatted_.notify_all();
}

void RowChunks::write_formatted() {
  for (;;) {
    std::unique_ptr<Chunk> oldest;
    {
      const std::lock_guard lock(mutex_);
      if (order_.empty() || !order_.front()->done) return;
      oldest = std::move(order_.front());
      order_.pop_front();
    }
    if (oldest->failure) std::rethrow_exception(oldest->failure);
    write(oldest->text);
    recycle(std::move(oldest));
  }
}

void RowChunks::write_oldest() {
  std::unique_ptr<Chunk> oldest;
  {
    std::unique_lock lock(mutex_);
    // Rather than wait, the comparing thread formats what no thread has
    // taken yet, the oldest first.
    while (!order_.front()->done && !waiting_.empty()) format_next(lock);
    formatted_.wait(lock, [this] { return order_.front()->done; });
    oldest = std::move(order_.front());
    order_.pop_front();
  }
  if (oldest->failure) std::rethrow_exception(oldest->failure);
  write(oldest->text);
  recycle(std::move(oldest));
}

void RowChunks::recycle(std::unique_ptr<Chunk> chunk) {
  chunk->rows.clear();
  chunk->text.clear();
  chunk->done = false;
  chunk->failure = nullptr;
  spare_.push_back(std::move(chunk));
}

void RowChunks::stop() noexcept {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  const std::lock_guard lock(mutex_);
  stopping_ = false;
}

void RowChunks::finish() {
  // The last, partial chunk is formatted here while the threads finish
  // theirs; a comparison smaller than one chunk starts no thread at all.
  if (current_) format(*current_);
  while (!order_.empty()) write_oldest();
  if (current_) write(current_->text);
  current_.reset();
  spare_.clear();
  stop();
}

void RowChunks::abandon() noexcept {
  stop();
  order_.clear();
  waiting_.clear();
  current_.reset();
}

}  // namespace pktally
