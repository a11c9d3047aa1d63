// SPDX-License-Identifier: MIT
// What every test program shares, whatever its framework: the tests under
// tests/ (GoogleTest), the step-by-step model in tests/model/, and the fuzz
// harnesses with their replay programs (no GoogleTest). Nothing here asserts;
// a helper that cannot do its work throws std::runtime_error, which a test
// reports as a failure and a fuzz run as a crash.
//
//  - Capture: a FILE* whose printed text can be read back.
//  - run_program: runs a program and collects its exit status, standard
//    output and error, and the most memory it held.
//  - same_bits, same_peak, same_peaks: equality to the bit.
//  - walk_find_match: the closest-match search as the literal walk from the
//    head, for any list with the list operations.
//  - report_comparison: pktally's text report of two lists, for any list.
#pragma once

#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "match/energy_match.h"
#include "peaks/peakrec.h"
#include "render/text_report.h"
#include "result/comparison.h"

namespace pktally::support {

// Everything a FILE* received. On POSIX the text is kept in memory
// (open_memstream); the Microsoft C runtime has none, so there it goes to a
// temporary file of its own, opened in binary so that the text comes back
// with the line ends it was given, and deleted when the stream is closed.
class Capture {
 public:
  Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  Capture(Capture&&) = delete;
  Capture& operator=(Capture&&) = delete;
  ~Capture();

  [[nodiscard]] std::FILE* file() const { return file_; }

  // Everything printed so far; printing may go on after it.
  [[nodiscard]] std::string text() const;

 private:
  std::FILE* file_ = nullptr;
  char* data_ = nullptr;  // open_memstream's buffer (POSIX only)
  std::size_t size_ = 0;
};

// Where a program's standard output goes.
enum class Output {
  captured,     // collected into Outcome::out
  closed,       // file descriptor 1 closed (POSIX only)
  full_device,  // /dev/full: every write fails with ENOSPC (POSIX only)
  closed_pipe,  // a pipe whose reading end is closed before the program starts (POSIX only)
};

struct Run {
  std::string dir{};    // working directory; empty: the current one
  std::string input{};  // standard input (empty: an empty one, as from the null device)
  Output output = Output::captured;
  std::chrono::seconds limit{300};  // a program still running after this is killed
};

// What a run of a program left.
struct Outcome {
  int status = -1;        // exit status, or 128 + signal number on POSIX
  std::string out;        // as a text-mode reader sees it (on Windows, CR LF read as LF)
  std::string err;        // likewise
  std::string out_bytes;  // the bytes written, for outputs with line ends of their own
  long max_rss_kib = 0;   // the most memory the program held
  bool killed = false;    // it ran past the limit and was killed
};

// Runs executable with args (argv[0] is the executable's path), collecting
// what Outcome holds. Throws when the program cannot be started.
Outcome run_program(const std::string& executable, const std::vector<std::string>& args, const Run& how = {});

// A fresh empty directory under the system's temporary directory.
std::string temp_dir();

// The same float, to the bit: -0 differs from 0, and a NaN equals itself.
inline bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Every field the same, to the bit; PeakRec has padding, so it is not
// compared as bytes.
inline bool same_peak(const PeakRec& a, const PeakRec& b) {
  return same_bits(a.E, b.E) && same_bits(a.dE, b.dE) && same_bits(a.A, b.A) && same_bits(a.dA, b.dA) && a.use == b.use;
}

inline bool same_peaks(const std::vector<PeakRec>& a, const std::vector<PeakRec>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_peak(a[i], b[i])) return false;
  }
  return true;
}

// The closest-match search as the literal walk up the list from its head,
// the yardstick for the fast search in match/energy_match.h. Nothing here is
// clever, so that it can be checked by reading.
template <class List>
bool walk_find_match(const PeakRec& rec, List& list, PeakRec& out, const Resolution& resolution = Resolution{}) {
  // 1. Rewind and read the first element; an empty list has no match.
  PeakRec elem;
  if (!list_first(list, elem)) return false;
  // 2. The best distance starts at +infinity, in single precision.
  float best = std::numeric_limits<float>::infinity();
  bool found = false;
  PeakRec candidate;
  for (;;) {
    // 3. An element not strictly closer than the best so far ends the walk.
    const double d = std::fabs(static_cast<double>(elem.E) - static_cast<double>(rec.E));
    if (!(d < static_cast<double>(best))) break;
    // 4. Its distance becomes the best, stored in single precision, whether
    //    it passes or not.
    best = narrow(d);
    // 5. A passing element replaces the candidate.
    if (energies_match(rec, elem, resolution)) {
      candidate = elem;
      found = true;
    }
    // 6. On to the next element, if any.
    if (!list_next(list, elem)) break;
  }
  // 7. Out is written only for a match.
  if (found) out = candidate;
  return found;
}

// Reconciles the two lists and prints the text report to out, row by row,
// as pktally does.
template <PeakListType List>
void report_comparison(List& ref, List& meas, std::string_view ref_name, std::string_view meas_name, float factor,
                       std::FILE* out) {
  TextReport text(out, ref_name, meas_name, factor);
  const Summary summary = stream_comparison(ref, meas, factor, nullptr, [&](const Row& row) { text.row(row); });
  text.finish(summary);
}

}  // namespace pktally::support
