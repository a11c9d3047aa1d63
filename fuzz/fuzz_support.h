// What the fuzz harnesses share: the entry point that libFuzzer and the
// replay program call, the checks of what every list must satisfy, and a
// stream that collects printed text in memory.
//
// A broken check ends the process through __builtin_trap, which libFuzzer
// reports as a crash and which makes a replay under CTest fail.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "peaks/peaklist.h"
#include "peaks/peakrec.h"
#ifdef _WIN32
#include "../tests/windows/temp_file_stream.h"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace pktally::fuzz {

// Ends the run when a check fails, naming the check.
inline void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "pktally fuzz check failed: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

// Every field the same, to the bit (so -0 differs from 0, and a NaN can be
// compared); PeakRec has padding, so it is not compared as bytes.
inline bool same_peak(const PeakRec& a, const PeakRec& b) {
  return std::bit_cast<std::uint32_t>(a.E) == std::bit_cast<std::uint32_t>(b.E) &&
         std::bit_cast<std::uint32_t>(a.dE) == std::bit_cast<std::uint32_t>(b.dE) &&
         std::bit_cast<std::uint32_t>(a.A) == std::bit_cast<std::uint32_t>(b.A) &&
         std::bit_cast<std::uint32_t>(a.dA) == std::bit_cast<std::uint32_t>(b.dA) && a.use == b.use;
}

inline bool same_peaks(const std::vector<PeakRec>& a, const std::vector<PeakRec>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_peak(a[i], b[i])) return false;
  }
  return true;
}

// The elements of a list in list order, checking on the way what every list
// promises: energies ascending with neighbours more than 0.01 keV apart (for
// cmp_energy in both directions), and count() equal to the number of
// elements. Walking the list leaves its cursor on the end position.
inline std::vector<PeakRec> checked_elements(PeakList& list) {
  std::vector<PeakRec> elements;
  PeakRec p;
  if (list_first(list, p)) {
    do {
      if (!elements.empty()) {
        require(cmp_energy(elements.back(), p) < 0, "list: an element does not sort before the next one");
        require(cmp_energy(p, elements.back()) > 0, "list: an element does not sort after the one before");
      }
      elements.push_back(p);
    } while (list_next(list, p));
  }
  require(!list_get(list, p), "list: the cursor is not on the end position after a walk");
  require(list.count() >= 0 && static_cast<std::size_t>(list.count()) == elements.size(),
          "list: count() differs from the number of elements");
  return elements;
}

// Text printed to a FILE, collected in memory.
#ifdef _WIN32
using MemoryFile = pktally::testing::TempFileStream;  // no open_memstream there
#else
class MemoryFile {
 public:
  MemoryFile() : file_(open_memstream(&data_, &size_)) { require(file_ != nullptr, "open_memstream failed"); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() {
    std::fclose(file_);
    std::free(data_);
  }

  [[nodiscard]] std::FILE* file() const { return file_; }

  // Everything printed so far.
  [[nodiscard]] std::string text() const {
    require(std::fflush(file_) == 0, "memory stream: flush failed");
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};
#endif

// A small deterministic generator, seeded from the input, so that a replay
// takes the same decisions as the fuzzing run that found the input.
class Dice {
 public:
  explicit Dice(std::string_view seed) {
    for (const char c : seed) state_ = (state_ ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  // A number from 0 to n - 1; n > 0.
  std::size_t below(std::size_t n) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state_ >> 33) % n;
  }

 private:
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

}  // namespace pktally::fuzz
