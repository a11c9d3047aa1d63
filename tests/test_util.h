// Small helpers shared by the tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "peaks/peaklist.h"
#include "peaks/peakrec.h"
#ifdef _WIN32
#include "windows/temp_file_stream.h"
#endif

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

// Everything a FILE* received, for capturing printed text.
#ifdef _WIN32
using Capture = TempFileStream;
#else
class Capture {
 public:
  Capture() : file_(open_memstream(&data_, &size_)) {}
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(data_);
  }
  [[nodiscard]] std::FILE* file() const { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};
#endif

// Result of running the pktally executable.
struct Outcome {
  int status = -1;
  std::string out;  // as a text-mode reader sees it (on Windows, CR LF read as LF)
  std::string err;
  std::string out_bytes;  // the bytes written, for outputs with line ends of their own
};

// Runs the built executable with the given arguments in directory dir
// (empty: the current one), capturing standard output and standard error.
Outcome run_pktally(const std::vector<std::string>& args, const std::string& dir = "");

// The same for the built pktally-report, and for any program.
Outcome run_pktally_report(const std::vector<std::string>& args, const std::string& dir = "");
Outcome run_program(const std::string& executable, const std::vector<std::string>& args, const std::string& dir = "");

// Writes text to a file, creating or replacing it.
void write_file(const std::string& path, const std::string& text);

// A fresh empty directory under the system's temporary directory.
std::string temp_dir();

// The whole content of a file.
std::string read_file(const std::string& path);

}  // namespace pktally::testing
