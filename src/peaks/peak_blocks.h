// SPDX-License-Identifier: MIT
// SortedBlocks: an ascending sequence kept in blocks of contiguous memory,
// the storage of PeakList (its peaks, PeakBlocks) and of its indexes of pairs
// of neighbours (their lower energies).
//
// The elements lie in fixed-size arrays (blocks) held in order by one
// vector, each block with its last energy beside it, so that a lookup is a
// binary search over the blocks' last energies followed by one within a
// block, and a walk along the sequence reads memory in order. An insertion or
// a deletion moves at most one block's elements; a full block first passes an
// element to a neighbour with room, and splits only when both neighbours are
// full, so that elements added in ascending order anywhere fill their blocks.
// Elements appended at either end fill whole blocks. Positions are plain
// (block, index) pairs, valid until the next insertion or deletion.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "peaks/peakrec.h"

namespace pktally {

// The energy an element is ordered by.
inline float energy_of(const PeakRec& peak) { return peak.E; }
inline float energy_of(float energy) { return energy; }

template <class T>
class SortedBlocks {
  // A block's peaks are data[head] to data[head + size - 1]: a peak taken
  // out of the lower half moves the peaks below it up, not those above it
  // down, so that deleting peaks in ascending order (the reconciliation takes
  // the measured peaks out one by one as it pairs them) moves few peaks.
  struct Block {
    std::unique_ptr<T[]> data;  // NOLINT(modernize-avoid-c-arrays): sized at run time
    std::uint16_t size = 0;
    std::uint16_t capacity = 0;  // of data; grows up to kBlock as peaks come in
    std::uint16_t head = 0;      // where the first peak lies in data
    float last = 0.0F;           // the energy of its last peak
    [[nodiscard]] T* items() const { return data.get() + head; }
  };

 public:
  // Elements per block: a block of peaks is 6 KB, so that moving half of one costs about
  // as much as a few cache misses, and the vector of blocks of a list of
  // several million peaks stays within the second-level cache.
  static constexpr std::uint32_t kBlock = 256;
  static_assert(kBlock <= 0xFFFF);

  class Position {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    Position() = default;
    const T& operator*() const { return owner_->blocks_[block_].items()[index_]; }
    const T* operator->() const { return &**this; }
    Position& operator++() {
      if (++index_ == owner_->blocks_[block_].size) {
        ++block_;
        index_ = 0;
      }
      return *this;
    }
    Position operator++(int) {
      Position old = *this;
      ++*this;
      return old;
    }
    Position& operator--() {
      if (index_ == 0) {
        --block_;
        index_ = owner_->blocks_[block_].size - 1;
      } else {
        --index_;
      }
      return *this;
    }
    Position operator--(int) {
      Position old = *this;
      --*this;
      return old;
    }
    friend bool operator==(const Position& a, const Position& b) {
      return a.block_ == b.block_ && a.index_ == b.index_;
    }

   private:
    friend class SortedBlocks;
    // 16 bytes, so that a position is passed and returned in registers (no
    // list comes near 2^32 blocks).
    Position(const SortedBlocks* owner, std::size_t block, std::uint32_t index)
        : owner_(owner), block_(static_cast<std::uint32_t>(block)), index_(index) {}
    const SortedBlocks* owner_ = nullptr;
    std::uint32_t block_ = 0;
    std::uint32_t index_ = 0;
  };

  // Takes the peaks out in ascending order, leaving the sequence empty; each
  // block is released as soon as its last peak has been taken, so that a
  // sequence moved into another is never held twice.
  class Draining {
   public:
    explicit Draining(SortedBlocks& from) : blocks_(std::move(from.blocks_)) {
      from.blocks_.clear();
      from.size_ = 0;
    }
    [[nodiscard]] bool done() const { return block_ == blocks_.size(); }
    // REQUIRES: not done.
    [[nodiscard]] const T& peek() const { return blocks_[block_].items()[index_]; }
    void pop() {
      if (++index_ == blocks_[block_].size) {
        blocks_[block_].data.reset();
        ++block_;
        index_ = 0;
      }
    }

   private:
    std::vector<Block> blocks_;
    std::size_t block_ = 0;
    std::uint32_t index_ = 0;
  };

  SortedBlocks() = default;
  SortedBlocks(const SortedBlocks&) = delete;
  SortedBlocks& operator=(const SortedBlocks&) = delete;
  SortedBlocks(SortedBlocks&&) noexcept = default;
  SortedBlocks& operator=(SortedBlocks&&) noexcept = default;
  ~SortedBlocks() = default;

  [[nodiscard]] Position begin() const { return {this, 0, 0}; }
  [[nodiscard]] Position end() const { return {this, blocks_.size(), 0}; }
  [[nodiscard]] bool empty() const { return blocks_.empty(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  // The last peak. REQUIRES: not empty.
  [[nodiscard]] Position last() const { return {this, blocks_.size() - 1, blocks_.back().size - 1U}; }

  void clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
  }

  // The first peak for which before(E) is false, E its energy, or the end;
  // before must hold for a leading run of the peaks and for no peak after it.
  template <class Before>
  [[nodiscard]] Position partition_point(Before before) const {
    std::size_t lo = 0;
    std::size_t hi = blocks_.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (before(blocks_[mid].last)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo == blocks_.size()) return end();
    const Block& b = blocks_[lo];
    std::uint32_t first = 0;
    std::uint32_t count = b.size - 1U;  // the last peak is not before
    while (count > 0) {
      const std::uint32_t half = count / 2;
      if (before(energy_of(b.items()[first + half]))) {
        first += half + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    return {this, lo, first};
  }

  // The same, starting from hint: when the answer lies at or a few peaks
  // after it, as for a run of ascending searches, this costs no more than
  // those steps.
  template <class Before>
  [[nodiscard]] Position partition_point(Position hint, Before before) const {
    // A hint kept across insertions and deletions may point past its
    // block's peaks; it is then no help.
    if (hint.block_ < blocks_.size() && hint.index_ < blocks_[hint.block_].size) {
      const Block& b = blocks_[hint.block_];
      if (hint.index_ > 0 ? !before(energy_of(b.items()[hint.index_ - 1]))
                          : hint.block_ > 0 && !before(blocks_[hint.block_ - 1].last)) {
        return partition_point(before);  // the answer lies lower
      }
      const std::uint32_t stop = std::min<std::uint32_t>(b.size, hint.index_ + 8U);
      for (std::uint32_t i = hint.index_; i < stop; ++i) {
        if (!before(energy_of(b.items()[i]))) return {this, hint.block_, i};
      }
    }
    return partition_point(before);
  }

  // Inserts peak in front of at; returns its position.
  Position insert(Position at, const T& peak);

  // Appends a peak above every peak held.
  void push_back(const T& peak);

  // Deletes the peak at; returns the position of the peak that followed.
  Position erase(Position at);

 private:
  static Block new_block(std::uint32_t capacity);
  // Room for one more peak in block b. REQUIRES: it holds fewer than kBlock.
  void make_room(std::size_t b);
  // make_room, and that room behind its last peak.
  void make_room_at_end(std::size_t b);
  // Puts peak at index i of block b, which has room, moving the fewer peaks.
  void put(std::size_t b, std::uint32_t i, const T& peak);
  void refresh(std::size_t b) { blocks_[b].last = energy_of(blocks_[b].items()[blocks_[b].size - 1]); }

  std::vector<Block> blocks_;  // none is empty
  std::size_t size_ = 0;
};

// The sequences in use, built in peak_blocks.cpp.
extern template class SortedBlocks<PeakRec>;
extern template class SortedBlocks<float>;
using PeakBlocks = SortedBlocks<PeakRec>;

}  // namespace pktally
