// SPDX-License-Identifier: MIT
// The rows of a comparison, kept for an output that writes them only after
// its summary (the Markdown report), in 48 bytes a row instead of a Row's
// hundred or so: of each row only its two entries, without the peak widths
// no such output shows, and whether they matched. Everything else in a row
// follows from these, the factor and the floor of the energy z-score, so a
// row read back is formed again by the same Tally that formed it, and equals
// it but for the widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "result/comparison.h"

namespace pktally {

class HeldRows {
 public:
  // For the rows of a comparison with this head, formed by a Tally of its
  // factor and judging (as every comparison's rows are).
  explicit HeldRows(const ReportHead& head);

  void add(const Row& row);
  [[nodiscard]] std::size_t size() const { return size_; }
  // Row i (from 0, in the order given), its entries' widths 0.
  [[nodiscard]] Row at(std::size_t i) const;

 private:
  // One entry of a row; `matched` is the row's, kept in the reference entry.
  struct Entry {
    float E;
    float dE;
    float A;
    float dA;
    std::uint32_t line;
    std::uint8_t use;
    Origin origin;
    bool matched;
    bool no_area_uncertainty;
  };
  struct Held {
    Entry ref;
    Entry meas;
  };
  // Rows are kept in blocks of a fixed size, so that keeping a million
  // costs their size and never a copy of them all while a vector grows.
  static constexpr std::size_t kBlock = 4096;

  float factor_;
  double energy_floor_;
  std::vector<std::vector<Held>> blocks_;  // each of kBlock, the last filling
  std::size_t size_ = 0;
};

}  // namespace pktally
