// SPDX-License-Identifier: MIT
// Small helpers shared by the tests: peaks, list dumps, files, and the
// built programs run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "peaks/peaklist.h"
#include "peaks/peakrec.h"
#include "support.h"

namespace pktally::testing {

inline PeakRec peak(float E, float dE = 0.05F, float A = 100.0F, float dA = 10.0F, std::uint8_t use = 1) {
  PeakRec p;
  p.E = E;
  p.dE = dE;
  p.A = A;
  p.dA = dA;
  p.use = use;
  return p;
}

// The elements in list order (moves the cursor to the end position).
template <class List>
std::vector<PeakRec> records(List& list) {
  std::vector<PeakRec> out;
  PeakRec p;
  if (list_first(list, p)) {
    do {
      out.push_back(p);
    } while (list_next(list, p));
  }
  return out;
}

// One element per line, "E dE A dA use" with enough digits to tell floats
// apart; the cursor does not move.
template <class List>
std::string dump(List& list) {
  std::string text;
  // Walking moves the cursor; remember where it was by its element.
  PeakRec here;
  const bool on_element = list_get(list, here);
  PeakRec p;
  if (list_first(list, p)) {
    do {
      char line[160];
      std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %d\n", static_cast<double>(p.E), static_cast<double>(p.dE),
                    static_cast<double>(p.A), static_cast<double>(p.dA), p.use);
      text += line;
    } while (list_next(list, p));
  }
  if (on_element) {
    list_locate(list, here);
  }
  return text;
}

inline std::string dump(std::initializer_list<PeakRec> peaks) {
  PeakList list;
  for (const PeakRec& p : peaks) list_insert(list, p);
  return dump(list);
}

// Standard error without the signs of misread columns, for the tests of how
// lines are read, whose small made-up peaks would show them; the signs have
// tests of their own (plausibility_test.cpp).
inline std::string without_misread_signs(const std::string& err) {
  std::string rest;
  std::size_t pos = 0;
  while (pos < err.size()) {
    std::size_t end = err.find('\n', pos);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string_view line = std::string_view(err).substr(pos, end - pos);
    if (line.find("the columns look misread") == std::string_view::npos) rest += line;
    pos = end;
  }
  return rest;
}

// The capture stream, the process runner and the temporary directory come
// from the test support library, shared with the model and the fuzzers.
using support::Capture;
using support::Outcome;
using support::temp_dir;

// Runs the built executable with the given arguments in directory dir
// (empty: the current one), capturing standard output and standard error.
Outcome run_pktally(const std::vector<std::string>& args, const std::string& dir = "");

// The same for the built pktally-report.
Outcome run_pktally_report(const std::vector<std::string>& args, const std::string& dir = "");

// Writes text to a file, creating or replacing it.
void write_file(const std::string& path, const std::string& text);

// The whole content of a file.
std::string read_file(const std::string& path);

}  // namespace pktally::testing
