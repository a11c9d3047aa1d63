// SPDX-License-Identifier: MIT
#include "peaks/peakfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>

#include "peaks/decimal.h"

namespace pktally {

namespace {

// The white space that separates fields: blank, tab, line feed, vertical
// tab, form feed and carriage return.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t skip_space(std::string_view text, std::size_t i) {
  while (i < text.size() && is_space(text[i])) ++i;
  return i;
}

// Lines up to this long are read as they lie in the text handed over.
constexpr std::size_t kShortLine = 4096;

bool has_comma(std::string_view text) {
  return text.find(',') != std::string_view::npos || text.find(';') != std::string_view::npos;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kEndOfText = '\x1A';

}  // namespace

InputFile open_input_file(const std::string& path, int& error) {
  errno = 0;
  InputFile f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    error = errno != 0 ? errno : ENOENT;
    // Windows refuses to open a directory with "Permission denied", and a
    // name that holds a character no Windows name may hold (* ? " < > |)
    // with "Invalid argument": say what it is, as other systems do.
    struct stat st {};
    if (error == EACCES && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) error = EISDIR;
#ifdef _WIN32
    if (error == EINVAL) error = ENOENT;
#endif
    return f;
  }
  struct stat st {};
  if (fstat(fileno(f.get()), &st) != 0) {
    error = errno;
    f.reset();
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
    f.reset();
  }
  return f;
}

namespace {

// Whether a heading names an energy column (a title line above a list
// does not).
bool names_energy(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find("kev") != std::string::npos || lower.find("energy") != std::string::npos ||
         lower.find("ctrd") != std::string::npos || lower.find("centroid") != std::string::npos;
}

bool is_comment_mark(char c) { return c == '#' || c == ';' || c == '!' || c == '%'; }

// What may part the numbers of a peak line written behind a label or in
// quotes.
bool is_separator(char c) { return is_space(c) || c == ',' || c == ';' || c == '"' || c == '\''; }

// Text of a line as a message shows it: at most 24 bytes, control bytes as ?.
std::string shown_text(std::string_view text) {
  constexpr std::size_t kShown = 24;
  std::string shown;
  for (const char c : text.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  if (text.size() > kShown) shown += "...";
  return shown;
}

// Kinds of line warnings, as the count at the end of a file names them.
constexpr std::string_view kFewerKind = "fewer than four numbers";
constexpr std::string_view kCommaKind = "fewer than four numbers and commas or semicolons";
constexpr std::string_view kRangeKind = "a number beyond the single-precision range";
constexpr std::string_view kSameKind = "a peak within 0.01 keV of a peak read earlier";
constexpr std::string_view kTextKind = "text in front of the numbers";
constexpr std::string_view kJoinedKind = "numbers written without a blank between them";

}  // namespace

PeakReader::PeakReader(PeakList& list, Side side, std::string_view name, const Diagnostics& sink)
    : list_(list), is_reference_(side == Side::reference), warnings_(sink, name) {}

bool PeakReader::feed(std::string_view bytes) {
  if (ended_) return false;
  const std::size_t stop = bytes.find(kEndOfText);
  if (stop != std::string_view::npos) bytes = bytes.substr(0, stop);
  if (!nul_seen_ && bytes.find('\0') != std::string_view::npos) nul_seen_ = true;
  // The next line feed and carriage return, each looked for again only once
  // passed, so that a line costs the same whichever end it has.
  constexpr std::size_t npos = std::string_view::npos;
  std::size_t lf = bytes.find('\n');
  std::size_t cr = bytes.find('\r');
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // A line feed right after a carriage return completes that line end.
    if (after_cr_) {
      after_cr_ = false;
      if (bytes[pos] == '\n') {
        ++pos;
        continue;
      }
    }
    if (lf != npos && lf < pos) lf = bytes.find('\n', pos);
    if (cr != npos && cr < pos) cr = bytes.find('\r', pos);
    const std::size_t end = std::min(lf, cr);
    if (end == npos) {
      line_.append(bytes.substr(pos));
      break;
    }
    const std::string_view text = bytes.substr(pos, end - pos);
    if (!line_.started() && text.size() <= kShortLine) {
      // A whole short line is read where it lies; its image would read the same.
      read_line(text, has_comma(text), -1);
    } else {
      line_.append(text);
      read_line(line_.finish(), line_.has_comma(), line_.numbers_after_text());
      line_.clear();
    }
    after_cr_ = bytes[end] == '\r';
    pos = end + 1;
  }
  if (stop != std::string_view::npos) {
    finish();
    return false;
  }
  return true;
}

void PeakReader::finish() {
  if (ended_) return;
  ended_ = true;
  if (line_.started()) read_line(line_.finish(), line_.has_comma(), line_.numbers_after_text());
  line_.clear();
  plausibility_.report(warnings_,
                       "a line's first four numbers are read as energy, energy uncertainty, area, area uncertainty");
  warnings_.finish();
  if (peaks_read_ == 0) warnings_.file("no peak read");
  if (nul_seen_) {
    warnings_.file(
        "the file holds NUL bytes: it is most likely UTF-16 text (a spreadsheet's \"Unicode text\"); "
        "save it as plain text (ASCII or UTF-8)");
  }
  if (is_reference_ && peaks_read_ > 0 && peaks_in_use_ == 0) {
    warnings_.file(kNoReferencePeakInUse);
  }
}

bool PeakReader::warn_text_first(std::string_view text, bool commas, int after_text) {
  // The text in front of the first number, then numbers parted by blanks,
  // commas, semicolons or quotes: a peak line behind a label or in quotes.
  int numbers = after_text;
  if (numbers < 0) {
    numbers = 0;
    std::size_t i = 0;
    while (i < text.size() && decimal_prefix(text.substr(i)) == 0) ++i;
    while (i < text.size() && numbers < 4) {
      const std::size_t n = decimal_prefix(text.substr(i));
      if (n == 0) break;
      ++numbers;
      i += n;
      while (i < text.size() && is_separator(text[i])) ++i;
    }
  }
  if (numbers < 4) return false;
  const std::size_t first = skip_space(text, 0);
  std::size_t word_end = first;
  while (word_end < text.size() && !is_space(text[word_end])) ++word_end;
  std::string message = "no peak read: the line begins with '" + shown_text(text.substr(first, word_end - first)) +
                        "', not with the energy";
  if (commas) message += "; fields are separated by blanks, not by commas or semicolons";
  warnings_.line(kTextKind, line_no_, message);
  return true;
}

void PeakReader::check_heading(std::string_view text, int numbers) {
  // The last line before the first peak line that is neither blank nor a
  // comment: where a heading of columns stands, below any title.
  const std::size_t first = skip_space(text, 0);
  if (first < text.size() && !is_comment_mark(text[first])) {
    if (numbers == 0) {
      heading_line_ = text.size() <= kShortLine ? line_no_ : 0;
      if (heading_line_ > 0) heading_ = std::string(text);
    } else {
      const std::string warning = heading_line_ > 0 ? heading_check_(heading_, text) : std::string();
      if (!warning.empty()) warnings_.line("a heading of columns", heading_line_, warning);
      heading_check_ = nullptr;
      heading_.clear();
    }
  }
}

void PeakReader::read_line(std::string_view text, bool commas, int after_text) {
  ++line_no_;
  if (line_no_ == 1 && text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }

  std::array<float, 4> field{};
  int numbers = 0;
  bool out_of_range = false;
  std::string joined;  // the first two numbers written without a blank between them
  std::size_t i = 0;
  std::size_t last = 0;  // where the number before began
  while (numbers < 4) {
    const std::size_t at = skip_space(text, i);
    const std::size_t n = decimal_prefix(text.substr(at));
    if (n == 0) break;
    if (numbers > 0 && at == i && joined.empty()) {
      std::size_t word = last;
      while (word > 0 && !is_space(text[word - 1])) --word;
      std::size_t word_end = at + n;
      while (word_end < text.size() && !is_space(text[word_end])) ++word_end;
      joined.append("'")
          .append(shown_text(text.substr(word, word_end - word)))
          .append("' read as two numbers, ")
          .append(shown_text(text.substr(last, at - last)))
          .append(" and ")
          .append(shown_text(text.substr(at, n)));
    }
    if (!decimal_to_float(text.substr(at, n), field[static_cast<std::size_t>(numbers)])) out_of_range = true;
    last = at;
    i = at + n;
    ++numbers;
  }
  if (heading_check_ != nullptr) check_heading(text, numbers);
  if (numbers == 0) {
    // No peak line: a blank line, a heading, a comment.
    const std::size_t first = skip_space(text, 0);
    if (first < text.size() && !is_comment_mark(text[first])) {
      if (peaks_read_ == 0) note_heading(text.substr(first));
      warn_text_first(text, commas, after_text);
    }
    return;
  }
  if (out_of_range) {
    warnings_.line(kRangeKind, line_no_, "number beyond the single-precision range; no peak read");
    return;
  }
  if (numbers < 4) {
    if (commas) {
      warnings_.line(kCommaKind, line_no_,
                     "fewer than four numbers; no peak read: fields are separated by blanks, not by commas or "
                     "semicolons");
    } else {
      warnings_.line(kFewerKind, line_no_, "fewer than four numbers; no peak read");
    }
    return;
  }
  if (!joined.empty()) warnings_.line(kJoinedKind, line_no_, joined);

  PeakRec rec;
  rec.E = field[0];
  rec.dE = field[1];
  rec.A = field[2];
  rec.dA = field[3];
  rec.use = 0;
  rec.origin = is_reference_ ? Origin::reference : Origin::measured;
  // Line numbers beyond 32 bits (files of more than four billion lines) are
  // held at the largest value rather than wrapped.
  rec.line = line_no_ < 0xFFFFFFFFLL ? static_cast<std::uint32_t>(line_no_) : 0xFFFFFFFFU;
  if (is_reference_) {
    i = skip_space(text, i);
    const bool flagged = i < text.size() && text[i] == '1';
    rec.use = flagged && static_cast<double>(rec.E) > kThresholdEnergy ? 1 : 0;
  }
  if (!list_insert(list_, rec)) {
    warnings_.line(kSameKind, line_no_, kSameEnergyWarning);
    return;
  }
  if (peaks_read_ == 0 && numbered_heading_) plausibility_.claim_peak_numbers();
  plausibility_.see(rec);
  ++peaks_read_;
  if (rec.use != 0) ++peaks_in_use_;
}

void PeakReader::note_heading(std::string_view text) {
  // A heading names four columns at least, the energy among them; a title
  // above the list does not.
  std::size_t words = 0;
  std::string_view first;
  for (std::size_t i = skip_space(text, 0); i < text.size(); i = skip_space(text, i)) {
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (words++ == 0) first = text.substr(start, i - start);
  }
  numbered_heading_ = words >= 4 && names_peak_number(first) && names_energy(text);
}

std::string upper_case(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

FileName file_name_as_typed(std::string_view typed) { return FileName{std::string(typed), upper_case(typed)}; }

InputFile open_peak_file(const FileName& name, int& error) {
  InputFile file = open_input_file(name.typed, error);
  if (file || name.shown == name.typed) return file;
  int shown_error = 0;
  file = open_input_file(name.shown, shown_error);
  if (!file && error == ENOENT) error = shown_error;
  return file;
}

Status read_peaks(const FileName& name, PeakList& list, bool is_reference, const Diagnostics& sink,
                  PeakReader::HeadingCheck heading_check) {
  int open_error = 0;
  InputFile file = open_peak_file(name, open_error);
  if (!file) return Status::failure(Status::Kind::cannot_open, name.typed, open_error);

  PeakReader reader(list, is_reference ? Side::reference : Side::measured, name.typed, sink);
  reader.set_heading_check(heading_check);
  // Not zeroed: read() fills what it returns, and a small file then touches
  // only the stack pages it needs.
  std::array<char, 1 << 16> buffer;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (got > 0 && !reader.feed(std::string_view(buffer.data(), got))) return {};
    if (got < buffer.size()) {
      if (std::ferror(file.get()) != 0) {
        return Status::failure(Status::Kind::cannot_read, name.typed, errno != 0 ? errno : EIO);
      }
      break;
    }
  }
  reader.finish();
  return {};
}

}  // namespace pktally
