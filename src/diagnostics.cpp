// SPDX-License-Identifier: MIT
#include "diagnostics.h"

#include <algorithm>
#include <utility>

#include "clean_text.h"

namespace pktally {

Diagnostics::Diagnostics(std::string_view program, std::FILE* err) : program_(program), err_(err) {}

void Diagnostics::write(std::string_view where, std::string_view text) const {
  if (err_ == nullptr) return;
  std::string line;
  // Only a first estimate: escaping turns one byte into four, and the string then grows by itself.
  line.reserve(program_.size() + where.size() + text.size() + 4);
  // File names and fields come from outside: nothing in them may drive the
  // terminal.
  line.append(program_).append(": ").append(terminal_text(where)).append(terminal_text(text)).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), err_);
}

void Diagnostics::say(std::string_view text) const { write({}, text); }

// The separator is joined to the name before write() cleans both; being plain ASCII, it passes
// unchanged.
void Diagnostics::about_file(std::string_view file, std::string_view text) const {
  write(std::string(file) + ": ", text);
}

void Diagnostics::about_line(std::string_view file, long long line, std::string_view text) const {
  write(std::string(file) + ":" + std::to_string(line) + ": ", text);
}

void Diagnostics::report(const Status& status) const {
  if (status.ok()) return;
  // Only an invalid status that names a file is given a place in front of its reason. The rest
  // rely on message() for the whole wording.
  if (status.kind != Status::Kind::invalid || status.file.empty()) {
    say(status.message());
  } else if (status.line > 0) {
    about_line(status.file, status.line, status.reason);
  } else {
    about_file(status.file, status.reason);
  }
}

void Diagnostics::plain(std::string_view text) const {
  if (err_ == nullptr) return;
  std::string line = terminal_text(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), err_);
}

// Nothing is escaped here, so the line must already be cleaned, and must come without its line
// end, which is added below.
void Diagnostics::relay(std::string_view line) const {
  if (err_ == nullptr) return;
  std::string whole(line);
  whole.push_back('\n');
  std::fwrite(whole.data(), 1, whole.size(), err_);
}

// The file name is copied, so the view passed in need not outlive the constructor.
FileWarnings::FileWarnings(Diagnostics sink, std::string_view file) : sink_(std::move(sink)), file_(file) {}

long long FileWarnings::count(std::string_view kind) {
  // Kinds are compared by their characters, not by address, so equal literals in different places
  // share one count. A new kind goes to the end, which keeps the order finish() reports in.
  auto it = std::find_if(counts_.begin(), counts_.end(), [&](const Count& c) { return c.kind == kind; });
  if (it == counts_.end()) it = counts_.insert(counts_.end(), Count{kind, 0});
  return ++it->lines;
}

void FileWarnings::line(std::string_view kind, long long line_no, std::string_view text) {
  if (count(kind) <= kShownPerKind) sink_.about_line(file_, line_no, text);
}

void FileWarnings::file(std::string_view text) const { sink_.about_file(file_, text); }

void FileWarnings::finish() {
  for (const Count& c : counts_) {
    if (c.lines <= kShownPerKind) continue;
    // With 13 lines of a kind, 10 were shown and 3 are reported here; with exactly 10 the kind was
    // skipped above.
    const long long more = c.lines - kShownPerKind;
    sink_.about_file(file_, std::to_string(more) + (more == 1 ? " more line with " : " more lines with ") +
                                std::string(c.kind) + ", not shown");
  }
  // With the counts gone, a second call prints nothing, and later warnings would start again from
  // 1.
  counts_.clear();
}

}  // namespace pktally
