// SPDX-License-Identifier: MIT
// The reading of a comparison's two lists, side by side when both are large.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "peaks/peakrec.h"

namespace pktally {

// Where one read prints: its report lines (pktally's "Cannot open ...") and
// its diagnostics.
struct ReadStreams {
  std::FILE* out;
  std::FILE* err;
};

// How far the two reads went.
enum class PairRead {
  both,              // both lists were read
  reference_failed,  // the reference read returned false; the measured one counts for nothing
  measured_failed,   // the measured read returned false
};

// Files of at least this many bytes each are read side by side.
inline constexpr unsigned long long kSideBySideBytes = 4ULL << 20;

// Reads the reference list, then the measured one, with read(side, streams)
// returning whether the run goes on. When both files are regular files of
// kSideBySideBytes or more, the reference list is read on a thread of its own
// while the calling thread reads the measured one (the list that the
// reconciliation empties, whose memory is then best freed where it was
// taken), the measured read's output held back and printed after the
// reference read's, so that what is printed is byte for byte what one
// read after the other prints; when the reference read fails, what the
// measured read printed is dropped, as if it had never run. The reads must
// share nothing but the streams they are given.
PairRead read_pair(const std::string& reference, const std::string& measured, ReadStreams streams,
                   const std::function<bool(Side, ReadStreams)>& read);

// Whether read_pair reads these two files side by side.
bool reads_side_by_side(const std::string& reference, const std::string& measured);

}  // namespace pktally
