// SPDX-License-Identifier: MIT
// The blocks under the peak list and its pair indexes: after every insertion
// and deletion the sequence, the position handed back and every lookup agree
// with a plain sorted vector, for the orders in which the passes fill and
// empty lists, with peaks and with bare energies as the elements.
#include "peaks/peak_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace pktally {
namespace {

template <class T>
T at(float e) {
  if constexpr (std::is_same_v<T, float>) {
    return e;
  } else {
    T p;
    p.E = e;
    return p;
  }
}

template <class T>
std::vector<float> contents(const SortedBlocks<T>& blocks) {
  std::vector<float> out;
  for (auto it = blocks.begin(); it != blocks.end(); ++it) out.push_back(energy_of(*it));
  return out;
}

template <class T>
typename SortedBlocks<T>::Position nth(const SortedBlocks<T>& blocks, std::size_t n) {
  auto it = blocks.begin();
  for (std::size_t i = 0; i < n; ++i) ++it;
  return it;
}

// Checks the sequence against the vector, walking both ways, and a lookup of
// every element's energy with and without a hint.
template <class T>
void expect_same(const SortedBlocks<T>& blocks, const std::vector<float>& want, const std::string& where) {
  ASSERT_EQ(contents(blocks), want) << where;
  ASSERT_EQ(blocks.size(), want.size()) << where;
  if (want.empty()) return;
  std::vector<float> down;
  auto it = blocks.last();
  for (;; --it) {
    down.push_back(energy_of(*it));
    if (it == blocks.begin()) break;
  }
  std::reverse(down.begin(), down.end());
  ASSERT_EQ(down, want) << where << ": walking down";
  const std::size_t step = std::max<std::size_t>(1, want.size() / 37);
  for (std::size_t i = 0; i < want.size(); i += step) {
    const float e = want[i];
    const auto below = [e](float x) { return x < e; };
    ASSERT_EQ(energy_of(*blocks.partition_point(below)), e) << where << ": lookup of " << e;
    for (const std::size_t h : {std::size_t{0}, i > 3 ? i - 3 : 0, i, i + 1 < want.size() ? i + 1 : i}) {
      ASSERT_EQ(energy_of(*blocks.partition_point(nth(blocks, h), below)), e)
          << where << ": lookup of " << e << " from " << h;
    }
  }
  const float top = want.back() + 1.0F;
  ASSERT_TRUE(blocks.partition_point([top](float x) { return x < top; }) == blocks.end()) << where;
}

struct Pattern {
  const char* name;
  int peaks;
  // Where the k-th insertion goes, given the sequence so far (its index).
  std::size_t (*where)(std::size_t size, std::size_t k, std::mt19937& random);
};

const Pattern kPatterns[] = {
    {"appended", 1500, [](std::size_t size, std::size_t, std::mt19937&) { return size; }},
    {"at the head", 1500, [](std::size_t, std::size_t, std::mt19937&) { return std::size_t{0}; }},
    {"one after the head", 1500,
     [](std::size_t size, std::size_t, std::mt19937&) { return std::min<std::size_t>(1, size); }},
    {"one before the last", 1500,
     [](std::size_t size, std::size_t, std::mt19937&) { return size == 0 ? 0 : size - 1; }},
    {"anywhere", 3000,
     [](std::size_t size, std::size_t, std::mt19937& random) {
       return std::uniform_int_distribution<std::size_t>(0, size)(random);
     }},
    {"between the peaks of a full list, ascending", 3000,
     [](std::size_t size, std::size_t k, std::mt19937&) {
       return k < 1500 ? size : std::min(size, 2 * (k - 1500) + 1);
     }},
};

template <class T>
class SortedBlocksTest : public testing::Test {};
using Elements = testing::Types<PeakRec, float>;
TYPED_TEST_SUITE(SortedBlocksTest, Elements);

TYPED_TEST(SortedBlocksTest, InsertionsAndDeletionsKeepTheOrder) {
  using T = TypeParam;
  for (const Pattern& pattern : kPatterns) {
    std::mt19937 random(7);
    // The insertion indexes first, then each peak's energy its place in the
    // final order, so that every insertion lands where the pattern says.
    const auto n = static_cast<std::size_t>(pattern.peaks);
    std::vector<std::size_t> index(n);
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < n; ++k) {
      index[k] = pattern.where(order.size(), k, random);
      order.insert(order.begin() + static_cast<std::ptrdiff_t>(index[k]), k);
    }
    std::vector<float> energy(n);
    for (std::size_t place = 0; place < n; ++place) energy[order[place]] = static_cast<float>(place + 1);
    SortedBlocks<T> blocks;
    std::vector<float> want;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = index[k];
      const float e = energy[k];
      const auto put = blocks.insert(nth(blocks, i), at<T>(e));
      want.insert(want.begin() + static_cast<std::ptrdiff_t>(i), e);
      ASSERT_EQ(energy_of(*put), e) << pattern.name << ": insertion " << k;
      if (k % 97 == 0) expect_same(blocks, want, std::string(pattern.name) + ", insertion " + std::to_string(k));
    }
    expect_same(blocks, want, pattern.name);
    // Deleted in ascending order, two of three (the reconciliation takes the
    // matched peaks out of the measured list so), then the rest at random.
    std::size_t k = 0;
    for (std::size_t i = 0; i < want.size(); ++k) {
      if (k % 3 == 2) {
        ++i;
        continue;
      }
      const auto next = blocks.erase(nth(blocks, i));
      want.erase(want.begin() + static_cast<std::ptrdiff_t>(i));
      if (i < want.size()) {
        ASSERT_EQ(energy_of(*next), want[i]) << pattern.name;
      } else {
        ASSERT_TRUE(next == blocks.end()) << pattern.name;
      }
    }
    expect_same(blocks, want, std::string(pattern.name) + ", thinned");
    // Peaks put back among the thinned ones, and appended (the reference
    // list takes merged entries and placeholders where peaks have left).
    for (int added = 0; added < 400; ++added) {
      if (added % 5 == 4) {
        const float e = (want.empty() ? 0.0F : want.back()) + 1.0F;
        blocks.push_back(at<T>(e));
        want.push_back(e);
        continue;
      }
      const std::size_t i = std::uniform_int_distribution<std::size_t>(0, want.size())(random);
      const float lo = i == 0 ? 0.0F : want[i - 1];
      const float e = i == want.size() ? lo + 1.0F : lo + (want[i] - lo) / 2.0F;
      if (!(e > lo) || (i < want.size() && !(e < want[i]))) continue;
      const auto put = blocks.insert(nth(blocks, i), at<T>(e));
      want.insert(want.begin() + static_cast<std::ptrdiff_t>(i), e);
      ASSERT_EQ(energy_of(*put), e) << pattern.name << ": put back " << added;
    }
    expect_same(blocks, want, std::string(pattern.name) + ", refilled");
    while (!want.empty()) {
      const std::size_t i = std::uniform_int_distribution<std::size_t>(0, want.size() - 1)(random);
      const auto next = blocks.erase(nth(blocks, i));
      want.erase(want.begin() + static_cast<std::ptrdiff_t>(i));
      ASSERT_TRUE(i < want.size() ? energy_of(*next) == want[i] : next == blocks.end()) << pattern.name;
      if (want.size() % 101 == 0) expect_same(blocks, want, std::string(pattern.name) + ", emptied");
    }
    EXPECT_TRUE(blocks.empty() && blocks.begin() == blocks.end()) << pattern.name;
  }
}

TEST(PeakBlocks, DrainingHandsOutEveryPeakInOrder) {
  PeakBlocks blocks;
  std::vector<float> want;
  for (int k = 0; k < 1000; ++k) {
    want.push_back(static_cast<float>(k));
    blocks.push_back(at<PeakRec>(static_cast<float>(k)));
  }
  std::vector<float> got;
  for (PeakBlocks::Draining d(blocks); !d.done(); d.pop()) got.push_back(d.peek().E);
  EXPECT_EQ(got, want);
  EXPECT_TRUE(blocks.empty());
  EXPECT_EQ(blocks.size(), 0U);
}

}  // namespace
}  // namespace pktally
