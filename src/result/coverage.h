// What the report leaves out without saying so: peaks read from a file that
// end up in no row of the table, merged areas too large for single precision,
// peaks where the resolution curve has ended. Each becomes a notice for the
// user; the report itself is not changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "match/reconcile.h"
#include "peaks/peaklist.h"
#include "result/comparison.h"

namespace pktally {

// One thing to tell the user about a file: line 0 speaks of the whole file.
struct Notice {
  bool reference = true;  // about the reference file, else the measured one
  std::uint32_t line = 0;
  std::string message;
};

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

  // The notices, reference file first, each file's in line order.
  [[nodiscard]] std::vector<Notice> notices(const Multiplets& multiplets) const;

 private:
  struct Peak {
    SourcePeak source;
    bool seen = false;
  };

  template <PeakListType List>
  static void note_all(List& list, std::vector<Peak>& peaks) {
    PeakRec p;
    if (list_first(list, p)) {
      do {
        peaks.push_back(Peak{SourcePeak{p.E, p.line}, false});
      } while (list_next(list, p));
    }
    sort_by_line(peaks);
  }
  static void sort_by_line(std::vector<Peak>& peaks);
  static void mark(std::vector<Peak>& peaks, std::size_t& hint, std::uint32_t line);

  std::vector<Peak> ref_;
  std::vector<Peak> meas_;
  std::size_t ref_hint_ = 0;  // where the last peak of each file was found
  std::size_t meas_hint_ = 0;
  // The first measured peak beyond the resolution curve that found no
  // reference entry: it has a row, but only against an empty stand-in.
  std::optional<SourcePeak> unmatched_beyond_curve_;
};

}  // namespace pktally
