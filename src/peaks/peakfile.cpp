#include "peaks/peakfile.h"

#include <sys/stat.h>

#include <array>
#include <memory>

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

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kEndOfText = '\x1A';

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_regular(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return f;
  struct stat st {};
  if (fstat(fileno(f.get()), &st) != 0 || S_ISDIR(st.st_mode)) f.reset();
  return f;
}

}  // namespace

PeakReader::PeakReader(PeakList& list, bool is_reference, std::string_view name, std::FILE* warnings,
                       std::string_view program)
    : list_(list), is_reference_(is_reference), name_(name), warnings_(warnings), program_(program) {}

bool PeakReader::feed(std::string_view bytes) {
  if (ended_) return false;
  const std::size_t stop = bytes.find(kEndOfText);
  if (stop != std::string_view::npos) bytes = bytes.substr(0, stop);
  while (!bytes.empty()) {
    // A line feed right after a carriage return completes that line end.
    if (after_cr_) {
      after_cr_ = false;
      if (bytes.front() == '\n') {
        bytes.remove_prefix(1);
        continue;
      }
    }
    const std::size_t nl = bytes.find('\n');
    const std::size_t cr = bytes.substr(0, nl).find('\r');
    const std::size_t end = cr != std::string_view::npos ? cr : nl;
    if (end == std::string_view::npos) {
      partial_.append(bytes);
      break;
    }
    std::string_view line = bytes.substr(0, end);
    if (!partial_.empty()) {
      partial_.append(line);
      line = partial_;
    }
    read_line(line);
    partial_.clear();
    after_cr_ = bytes[end] == '\r';
    bytes.remove_prefix(end + 1);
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
  if (!partial_.empty()) read_line(partial_);
  partial_.clear();
}

void PeakReader::warn(const char* message) const {
  if (warnings_ == nullptr) return;
  std::fprintf(warnings_, "%.*s: %.*s:%lld: %s\n", static_cast<int>(program_.size()), program_.data(),
               static_cast<int>(name_.size()), name_.data(), line_no_, message);
}

void PeakReader::read_line(std::string_view text) {
  ++line_no_;
  if (line_no_ == 1 && text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }

  std::array<float, 4> field{};
  int numbers = 0;
  bool out_of_range = false;
  std::size_t i = 0;
  while (numbers < 4) {
    i = skip_space(text, i);
    const std::size_t n = decimal_prefix(text.substr(i));
    if (n == 0) break;
    if (!decimal_to_float(text.substr(i, n), field[static_cast<std::size_t>(numbers)])) out_of_range = true;
    i += n;
    ++numbers;
  }
  if (numbers == 0) return;  // no peak line: a blank line, a heading, a comment
  if (out_of_range) {
    warn("number beyond the single-precision range; no peak read");
    return;
  }
  if (numbers < 4) {
    warn("fewer than four numbers; no peak read");
    return;
  }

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
    warn("peak within 0.01 keV of a peak read earlier; dropped");
  }
}

ReadStatus read_peaks(const FileName& name, PeakList& list, bool is_reference, std::FILE* warnings) {
  File file = open_regular(name.typed);
  if (!file && name.shown != name.typed) file = open_regular(name.shown);
  if (!file) return ReadStatus::cannot_open;

  PeakReader reader(list, is_reference, name.shown, warnings);
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (got > 0 && !reader.feed(std::string_view(buffer.data(), got))) return ReadStatus::ok;
    if (got < buffer.size()) {
      if (std::ferror(file.get()) != 0) return ReadStatus::cannot_read;
      break;
    }
  }
  reader.finish();
  return ReadStatus::ok;
}

}  // namespace pktally
