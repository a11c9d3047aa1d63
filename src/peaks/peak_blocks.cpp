// SPDX-License-Identifier: MIT
#include "peaks/peak_blocks.h"

#include <algorithm>

namespace pktally {

namespace {

// A block that loses most of its peaks gives back memory: below a quarter of
// its capacity it moves into one of half the size. New blocks in the middle
// of the sequence start small and double as they fill.
constexpr std::uint32_t kSmallest = 16;

}  // namespace

template <class T>
typename SortedBlocks<T>::Block SortedBlocks<T>::new_block(std::uint32_t capacity) {
  Block b;
  b.data = std::make_unique_for_overwrite<T[]>(capacity);  // NOLINT(modernize-avoid-c-arrays): sized at run time
  b.capacity = static_cast<std::uint16_t>(capacity);
  return b;
}

template <class T>
void SortedBlocks<T>::make_room(std::size_t b) {
  Block& block = blocks_[b];
  if (block.size < block.capacity) return;
  const std::uint32_t capacity = std::min<std::uint32_t>(kBlock, 2U * block.capacity);
  auto data = std::make_unique_for_overwrite<T[]>(capacity);  // NOLINT(modernize-avoid-c-arrays): sized at run time
  std::copy(block.items(), block.items() + block.size, &data[0]);
  block.data = std::move(data);
  block.capacity = static_cast<std::uint16_t>(capacity);
  block.head = 0;
}

template <class T>
void SortedBlocks<T>::make_room_at_end(std::size_t b) {
  make_room(b);
  Block& block = blocks_[b];
  if (block.head + block.size < block.capacity) return;
  std::copy(block.items(), block.items() + block.size, &block.data[0]);
  block.head = 0;
}

template <class T>
void SortedBlocks<T>::put(std::size_t b, std::uint32_t i, const T& peak) {
  Block& block = blocks_[b];
  const bool room_behind = block.head + block.size < block.capacity;
  if (block.head > 0 && (!room_behind || 2 * i < block.size)) {
    // The peaks in front of i move down one place.
    --block.head;
    T* const items = block.items();
    std::copy(items + 1, items + 1 + i, items);
  } else {
    T* const items = block.items();
    std::copy_backward(items + i, items + block.size, items + block.size + 1);
  }
  block.items()[i] = peak;
  ++block.size;
}

template <class T>
void SortedBlocks<T>::push_back(const T& peak) {
  if (blocks_.empty() || blocks_.back().size == kBlock) blocks_.push_back(new_block(kBlock));
  make_room_at_end(blocks_.size() - 1);
  Block& b = blocks_.back();
  b.items()[b.size++] = peak;
  b.last = energy_of(peak);
  ++size_;
}

template <class T>
typename SortedBlocks<T>::Position SortedBlocks<T>::insert(Position at, const T& peak) {
  std::size_t b = at.block_;
  std::uint32_t i = at.index_;
  // In front of the end, or of a block's first peak: the end of the block
  // before, when it has room, is the same place.
  if (b > 0 && i == 0 && (b == blocks_.size() || blocks_[b - 1].size < kBlock)) {
    --b;
    i = blocks_[b].size;
  }
  if (b == blocks_.size()) {  // an empty sequence
    blocks_.push_back(new_block(kBlock));
    i = 0;
  }
  ++size_;
  if (blocks_[b].size < kBlock) {
    make_room(b);
    put(b, i, peak);
    refresh(b);
    return {this, b, i};
  }
  // A full block passes its first peak to the block before, or its last to
  // the block after, when that one has room.
  if (b > 0 && i > 0 && blocks_[b - 1].size < kBlock) {
    make_room_at_end(b - 1);
    Block& prev = blocks_[b - 1];
    Block& block = blocks_[b];
    T* const items = block.items();
    prev.items()[prev.size++] = items[0];
    refresh(b - 1);
    std::copy(items + 1, items + i, items);
    items[i - 1] = peak;
    refresh(b);
    return {this, b, i - 1};
  }
  if (b + 1 < blocks_.size() && blocks_[b + 1].size < kBlock) {
    make_room(b + 1);
    Block& block = blocks_[b];
    if (i == kBlock) {
      put(b + 1, 0, peak);
      refresh(b + 1);
      return {this, b + 1, 0};
    }
    put(b + 1, 0, block.items()[kBlock - 1]);
    refresh(b + 1);
    T* const items = block.items();
    std::copy_backward(items + i, items + kBlock - 1, items + kBlock);
    items[i] = peak;
    refresh(b);
    return {this, b, i};
  }
  // Both neighbours full: a new small block next to the full one takes the
  // new peak, when it goes at either end, or else the full block's last
  // peak. Peaks inserted nearby then fill the new block, so that peaks added
  // between those of a full list cost memory for themselves only.
  if (i == 0 || i == kBlock) {
    const std::size_t fresh_at = i == 0 ? b : b + 1;
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(fresh_at), new_block(kSmallest));
    Block& fresh = blocks_[fresh_at];
    fresh.data[0] = peak;
    fresh.size = 1;
    refresh(fresh_at);
    return {this, fresh_at, 0};
  }
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b + 1), new_block(kSmallest));
  Block& block = blocks_[b];
  Block& fresh = blocks_[b + 1];
  T* const items = block.items();
  fresh.data[0] = items[kBlock - 1];
  fresh.size = 1;
  refresh(b + 1);
  std::copy_backward(items + i, items + kBlock - 1, items + kBlock);
  items[i] = peak;
  refresh(b);
  return {this, b, i};
}

template <class T>
typename SortedBlocks<T>::Position SortedBlocks<T>::erase(Position at) {
  const std::size_t b = at.block_;
  const std::uint32_t i = at.index_;
  Block& block = blocks_[b];
  T* const items = block.items();
  if (2 * i < block.size) {
    // The peaks in front of i move up one place.
    std::copy_backward(items, items + i, items + i + 1);
    ++block.head;
  } else {
    std::copy(items + i + 1, items + block.size, items + i);
  }
  --block.size;
  --size_;
  if (block.size == 0) {
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
    return {this, b, 0};
  }
  refresh(b);
  if (block.size < block.capacity / 4U && block.capacity > kSmallest) {
    const std::uint32_t capacity = block.capacity / 2U;
    auto data = std::make_unique_for_overwrite<T[]>(capacity);  // NOLINT(modernize-avoid-c-arrays): sized at run time
    std::copy(block.items(), block.items() + block.size, &data[0]);
    block.data = std::move(data);
    block.capacity = static_cast<std::uint16_t>(capacity);
    block.head = 0;
  }
  if (i == block.size) return {this, b + 1, 0};
  return {this, b, i};
}

template class SortedBlocks<PeakRec>;
template class SortedBlocks<float>;

}  // namespace pktally
