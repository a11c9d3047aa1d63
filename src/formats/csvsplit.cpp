// SPDX-License-Identifier: MIT
#include "formats/csvsplit.h"

namespace pktally {

namespace {

constexpr char kQuote = '"';

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

}  // namespace

CsvSplitter::CsvSplitter(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

CsvSplitter::CsvSplitter(std::string_view text, char delimiter, std::size_t start, long long first_line)
    : text_(text), delimiter_(delimiter), pos_(start < text.size() ? start : text.size()), line_(first_line) {}

bool CsvSplitter::skip_line_end() {
  if (pos_ >= text_.size() || !is_line_end(text_[pos_])) return false;
  if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
  ++pos_;
  ++line_;
  return true;
}

bool CsvSplitter::next(CsvRecord& record) {
  record.fields.clear();
  record.unterminated = false;
  record.line = line_;
  if (pos_ >= text_.size()) return false;

  const std::size_t n = text_.size();
  std::string field;
  for (;;) {
    // Blanks before an opening quote belong to no field; elsewhere they are
    // kept, so look ahead without consuming them.
    std::size_t start = pos_;
    while (start < n && text_[start] == ' ' && delimiter_ != ' ') ++start;
    if (start < n && text_[start] == kQuote) {
      pos_ = start + 1;
      for (;;) {
        if (pos_ >= n) {
          record.unterminated = true;
          break;
        }
        const char c = text_[pos_];
        if (c == kQuote) {
          if (pos_ + 1 < n && text_[pos_ + 1] == kQuote) {
            field += kQuote;
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        if (is_line_end(c)) {
          // A line end inside quotes is text; it still counts as a line.
          if (c == '\r' && pos_ + 1 < n && text_[pos_ + 1] == '\n') {
            field += '\r';
            ++pos_;
          }
          field += text_[pos_];
          ++pos_;
          ++line_;
          continue;
        }
        field += c;
        ++pos_;
      }
    }
    // The unquoted part, or what follows a closing quote.
    while (pos_ < n && text_[pos_] != delimiter_ && !is_line_end(text_[pos_])) field += text_[pos_++];
    record.fields.push_back(std::move(field));
    field.clear();
    if (pos_ < n && text_[pos_] == delimiter_) {
      ++pos_;
      continue;
    }
    skip_line_end();
    return true;
  }
}

std::string csv_join(const std::vector<std::string>& fields, char delimiter) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += delimiter;
    const std::string& f = fields[i];
    const bool quote = f.find_first_of(std::string{delimiter, kQuote, '\n', '\r'}) != std::string::npos ||
                       (!f.empty() && f.front() == ' ');
    if (!quote) {
      line += f;
      continue;
    }
    line += kQuote;
    for (const char c : f) {
      if (c == kQuote) line += kQuote;
      line += c;
    }
    line += kQuote;
  }
  return line;
}

std::string_view trim_field(std::string_view field) {
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!field.empty() && blank(field.front())) field.remove_prefix(1);
  while (!field.empty() && blank(field.back())) field.remove_suffix(1);
  return field;
}

std::string fold_case(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace pktally
