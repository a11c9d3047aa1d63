// SPDX-License-Identifier: MIT
// Reading peak list files: one peak per line, "energy dE area dA [use]".
//
// Fields are decimal numbers separated by white space; energies and their
// uncertainties in keV, areas and theirs in counts. A reference line's use
// field counts when its first character is the digit 1, and then only for a
// peak above the threshold energy. Lines end in a line feed, a carriage
// return and line feed, or a carriage return alone (as old Macintosh files
// have them); a Ctrl-Z (0x1A) ends the text, and a UTF-8 byte order mark at
// the very start is skipped. A line whose first non-blank text is no number is
// not a peak line and adds nothing (warned about when it holds four numbers
// after its first word, unless it is a comment: #, ;, ! or % first); a line
// that begins with a number but does not hold four of them, or holds a number
// beyond the single-precision range, adds no peak and is warned about, as is
// a peak within 0.01 keV of one read earlier from the same file, which is
// dropped, and two numbers written without a blank between them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "constants.h"
#include "diagnostics.h"
#include "peaks/line_image.h"
#include "peaks/peaklist.h"
#include "peaks/plausibility.h"
#include "status.h"

namespace pktally {

// The warning about a peak within 0.01 keV of one read earlier from the same
// file, which the list refuses. Such rows are most often one fitted peak that
// an analysis gave to two nuclides (60Co and 60Cu at 1332.5 keV): dropping
// one loses part of the peak's area, so the warning says what to do.
inline constexpr std::string_view kSameEnergyWarning =
    "peak within 0.01 keV of a peak read earlier; dropped with its area: rows this close are one peak (one fit "
    "given to two nuclides, say), whose areas the analysis should sum into one row";

// A file name as the user typed it and as the report shows it (upper-cased).
struct FileName {
  std::string typed;
  std::string shown;
};

// Letters a to z become capitals; every other byte stays as it is, whatever
// the locale.
std::string upper_case(std::string_view name);

// The name typed, with its upper-cased form.
FileName file_name_as_typed(std::string_view typed);

// Turns peak list text, handed over in pieces of any size, into peaks added
// to a list. Warnings about its lines, and about the file as a whole when it
// is done, go to the sink as "PROGRAM: NAME:LINE: message" and "PROGRAM:
// NAME: message", each kind of line warning for its first ten lines and then
// counted. Memory does not grow with the length of a line.
class PeakReader {
 public:
  PeakReader(PeakList& list, Side side, std::string_view name, const Diagnostics& sink);

  // Takes the next bytes of the text. Returns false once the text has ended
  // at a Ctrl-Z; later bytes are ignored.
  bool feed(std::string_view bytes);

  // Reads the last line when the text did not end in a line feed, and gives
  // the warnings about the whole file.
  void finish();

  // A check of the line right above the first peak line (blank lines and
  // comments aside), when it holds no number: given both lines, it returns a
  // warning for the heading's line (a heading of columns in another order
  // than the plain format's, say), or nothing.
  using HeadingCheck = std::string (*)(std::string_view heading, std::string_view first_peak_line);
  void set_heading_check(HeadingCheck check) { heading_check_ = check; }

 private:
  // Reads one line. commas tells whether it holds a comma or a semicolon,
  // after_text how many numbers follow the text in front of its first number
  // (-1: to be counted in text).
  void read_line(std::string_view text, bool commas, int after_text);
  bool warn_text_first(std::string_view text, bool commas, int after_text);
  // Holds a line without numbers as the heading, or checks it against the
  // first peak line.
  void check_heading(std::string_view text, int numbers);
  // Notes whether a text line above the first peak is a heading that names
  // a peak number column ("PN  CTRD keV  FWHM keV  Net Area ...").
  void note_heading(std::string_view text);

  PeakList& list_;
  bool is_reference_;
  FileWarnings warnings_;
  LineImage line_;         // the line being read, as far as it matters
  bool after_cr_ = false;  // the last piece ended a line with a carriage return
  bool nul_seen_ = false;  // a NUL byte: most likely UTF-16 text
  long long line_no_ = 0;
  long long peaks_read_ = 0;
  long long peaks_in_use_ = 0;
  PlausibilityCheck plausibility_;
  bool numbered_heading_ = false;  // the last text line above the first peak names peak numbers
  bool ended_ = false;
  HeadingCheck heading_check_ = nullptr;
  std::string heading_;  // the last line without numbers, while no peak line has come
  long long heading_line_ = 0;
};

// An input file, closed when it goes.
struct InputFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using InputFile = std::unique_ptr<std::FILE, InputFileCloser>;

// Opens a file the user named (a peak list, a manifest) for reading as bytes. Empty when it cannot be opened or
// is a directory; error then holds the system's error number, the same on
// every system for the same cause (EISDIR for a directory, ENOENT for a name
// no file can have).
InputFile open_input_file(const std::string& path, int& error);

// Opens a peak list the user named, as both programs do: the name as typed,
// else its upper-cased form (the names the program was first used with were
// written in capitals on systems that did not tell case apart). A directory
// does not count as opened. error as open_input_file gives it: that of the
// name as typed, unless only the upper-cased name exists.
InputFile open_peak_file(const FileName& name, int& error);

// Opens the file (the name as typed, else its upper-cased form; a directory
// does not count as opened) and reads all of its peaks into list, warning
// about it under the name as typed. Returns cannot_open or cannot_read with
// the name as typed and the system's error number; on cannot_read the list
// keeps what was read before the error.
Status read_peaks(const FileName& name, PeakList& list, bool is_reference, const Diagnostics& sink,
                  PeakReader::HeadingCheck heading_check = nullptr);

// The warning about a reference list none of whose peaks takes part.
inline constexpr std::string_view kNoReferencePeakInUse =
    "no reference peak is in use (use field 1 and an energy above 100 keV); the reference file comes "
    "first: are the two files given the wrong way round?";

}  // namespace pktally
