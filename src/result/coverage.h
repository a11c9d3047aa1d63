// SPDX-License-Identifier: MIT
// What the report leaves out without saying so: peaks read from a file that
// end up in no row of the table, merged areas too large for single precision,
// peaks where the resolution curve has ended. Each becomes a notice for the
// user; the report itself is not changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "match/reconcile.h"
#include "peaks/peaklist.h"
#include "result/comparison.h"

namespace pktally {

class Coverage {
 public:
  // Takes note of every peak of both lists as read, before reconciliation.
  template <PeakListType List>
  Coverage(List& ref, List& meas) {
    note_all(ref, ref_);
    note_all(meas, meas_);
  }

  // Marks the peaks of the files that a row stands for.
  void see(const Row& row, const Multiplets& multiplets);

  // Tells the user, through the warning limit of each file, about the peaks
  // without a row, merged areas beyond the float range and the end of the
  // resolution curve: the reference file first, each file's in line order.
  void report(const Multiplets& multiplets, const Diagnostics& diagnostics, std::string_view ref_file,
              std::string_view meas_file) const;

 private:
  // The peaks of one file in line order, and which of them a row stands
  // for (kept apart: a flag beside each peak would cost half as much again).
  struct Peaks {
    std::vector<SourcePeak> source;
    std::vector<bool> seen;
  };

  template <PeakListType List>
  static void note_all(List& list, Peaks& peaks) {
    PeakRec p;
    peaks.source.reserve(static_cast<std::size_t>(list.count()));
    if (list_first(list, p)) {
      do {
        peaks.source.push_back(SourcePeak{p.E, p.line});
      } while (list_next(list, p));
    }
    sort_by_line(peaks.source);
    peaks.seen.assign(peaks.source.size(), false);
  }
  static void sort_by_line(std::vector<SourcePeak>& peaks);
  static void mark(Peaks& peaks, std::size_t& hint, std::uint32_t line);

  Peaks ref_;
  Peaks meas_;
  std::size_t ref_hint_ = 0;  // where the last peak of each file was found
  std::size_t meas_hint_ = 0;
  // The first measured peak beyond the resolution curve that found no
  // reference entry: it has a row, but only against an empty stand-in.
  std::optional<SourcePeak> unmatched_beyond_curve_;
};

}  // namespace pktally
