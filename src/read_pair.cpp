// SPDX-License-Identifier: MIT
#include "read_pair.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "peaks/peakfile.h"

namespace pktally {

namespace {

// The size of a regular file, opened as the readers open it (the name as
// typed, else upper-cased); 0 for anything else.
unsigned long long regular_size(const std::string& typed) {
  for (const std::string& name : {typed, upper_case(typed)}) {
    std::error_code ec;
    const std::filesystem::path path(name);
    if (std::filesystem::is_regular_file(path, ec)) {
      const std::uintmax_t size = std::filesystem::file_size(path, ec);
      return ec ? 0 : static_cast<unsigned long long>(size);
    }
  }
  return 0;
}

// A stream whose bytes are kept, to be passed on later.
class HeldStream {
 public:
  HeldStream() {
#ifdef _WIN32
    file_ = std::tmpfile();
#else
    file_ = open_memstream(&bytes_, &size_);
#endif
  }
  HeldStream(const HeldStream&) = delete;
  HeldStream& operator=(const HeldStream&) = delete;
  HeldStream(HeldStream&&) = delete;
  HeldStream& operator=(HeldStream&&) = delete;
  ~HeldStream() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(bytes_);  // NOLINT(cppcoreguidelines-no-malloc): open_memstream's buffer
  }

  [[nodiscard]] std::FILE* file() const { return file_; }

  // Writes what was held to to.
  void pass_on(std::FILE* to) {
    if (file_ == nullptr || to == nullptr) return;
    std::fflush(file_);
#ifdef _WIN32
    std::rewind(file_);
    std::vector<char> piece(std::size_t{1} << 16);
    for (std::size_t got = 0; (got = std::fread(piece.data(), 1, piece.size(), file_)) > 0;) {
      std::fwrite(piece.data(), 1, got, to);
    }
#else
    if (size_ > 0) std::fwrite(bytes_, 1, size_, to);
#endif
  }

 private:
  std::FILE* file_ = nullptr;
  char* bytes_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

bool reads_side_by_side(const std::string& reference, const std::string& measured) {
  return regular_size(reference) >= kSideBySideBytes && regular_size(measured) >= kSideBySideBytes;
}

PairRead read_pair(const std::string& reference, const std::string& measured, ReadStreams streams,
                   const std::function<bool(Side, ReadStreams)>& read) {
  if (reads_side_by_side(reference, measured)) {
    HeldStream out;
    HeldStream err;
    if (out.file() != nullptr && err.file() != nullptr) {
      // The reference list is read on the second thread and the measured one
      // here: the reconciliation moves the measured peaks into lists of its
      // own and frees their blocks as it goes, and memory freed on this
      // thread serves this thread's later allocations, where blocks freed by
      // another thread's allocator (glibc keeps one arena per thread) would
      // be lost to the rest of the run. The reference list lives to the end.
      bool reference_ok = false;
      std::exception_ptr failure;
      bool measured_ok = false;
      {
        const std::jthread second([&] {
          try {
            reference_ok = read(Side::reference, streams);
          } catch (...) {
            failure = std::current_exception();
          }
        });
        measured_ok = read(Side::measured, ReadStreams{streams.out == nullptr ? nullptr : out.file(),
                                                       streams.err == nullptr ? nullptr : err.file()});
      }
      if (failure) std::rethrow_exception(failure);
      if (!reference_ok) return PairRead::reference_failed;
      out.pass_on(streams.out);
      err.pass_on(streams.err);
      return measured_ok ? PairRead::both : PairRead::measured_failed;
    }
  }
  if (!read(Side::reference, streams)) return PairRead::reference_failed;
  return read(Side::measured, streams) ? PairRead::both : PairRead::measured_failed;
}

}  // namespace pktally
