// Reading peak list files: one peak per line, "energy dE area dA [use]".
//
// Fields are decimal numbers separated by white space; energies and their
// uncertainties in keV, areas and theirs in counts. A reference line's use
// field counts when its first character is the digit 1, and then only for a
// peak above the threshold energy. Lines end in a line feed, a carriage
// return and line feed, or a carriage return alone (as old Macintosh files
// have them); a Ctrl-Z (0x1A) ends the text, and a UTF-8 byte order mark at
// the very start is skipped. A line whose first non-blank text is no number is
// not a peak line and adds nothing; a line that begins with a number but does
// not hold four of them, or holds a number beyond the single-precision range,
// adds no peak and is warned about, as is a peak within 0.01 keV of one read
// earlier from the same file, which is dropped.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "constants.h"
#include "peaks/peaklist.h"

namespace pktally {

// A file name as the user typed it and as the report shows it (upper-cased).
struct FileName {
  std::string typed;
  std::string shown;
};

// Turns peak list text, handed over in pieces of any size, into peaks added
// to a list. Warnings go to `warnings` as "PROGRAM: NAME:LINE: message".
class PeakReader {
 public:
  PeakReader(PeakList& list, bool is_reference, std::string_view name, std::FILE* warnings,
             std::string_view program = "pktally");

  // Takes the next bytes of the text. Returns false once the text has ended
  // at a Ctrl-Z; later bytes are ignored.
  bool feed(std::string_view bytes);

  // Reads the last line when the text did not end in a line feed.
  void finish();

 private:
  void read_line(std::string_view text);
  void warn(const char* message) const;

  PeakList& list_;
  bool is_reference_;
  std::string_view name_;
  std::FILE* warnings_;
  std::string_view program_;
  std::string partial_;    // an unfinished line carried between pieces
  bool after_cr_ = false;  // the last piece ended a line with a carriage return
  long long line_no_ = 0;
  bool ended_ = false;
};

enum class ReadStatus { ok, cannot_open, cannot_read };

// Opens the file (the name as typed, else its upper-cased form; a directory
// does not count as opened) and reads all of its peaks into list. On
// cannot_read the list keeps what was read before the error.
ReadStatus read_peaks(const FileName& name, PeakList& list, bool is_reference, std::FILE* warnings);

}  // namespace pktally
