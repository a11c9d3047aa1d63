// SPDX-License-Identifier: MIT
#include "formats/csvsplit.h"

namespace pktally {

namespace {

// Cuts delimited text into records of fields, and holds the inverse join and the text helpers that
// go with it. next() walks pos_ through text_ and asks more() before it looks at a new byte.
// more() may swap text_ for the next piece, so each run is copied into field before the next such
// call. line_ advances at quoted and unquoted line ends alike, which keeps the line of the next
// record right.
constexpr char kQuote = '"';

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

}  // namespace

CsvSplitter::CsvSplitter(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

// A start past the end is clamped to the size, so next() returns false at once.
CsvSplitter::CsvSplitter(std::string_view text, char delimiter, std::size_t start, long long first_line)
    : text_(text), delimiter_(delimiter), pos_(start < text.size() ? start : text.size()), line_(first_line) {}

CsvSplitter::CsvSplitter(TextPieces& pieces, char delimiter, long long first_line)
    : delimiter_(delimiter), line_(first_line), pieces_(&pieces) {}

bool CsvSplitter::more() {
  if (pos_ < text_.size()) return true;
  if (pieces_ == nullptr) return false;
  text_ = pieces_->take();
  pos_ = 0;
  return !text_.empty();
}

bool CsvSplitter::next(CsvRecord& record) {
  record.fields.clear();
  record.unterminated = false;
  record.line = line_;
  if (!more()) return false;

  std::string field;
  for (;;) {
    // Blanks before an opening quote belong to no field; elsewhere they are
    // kept.
    std::size_t blanks = 0;
    // When the delimiter is itself a blank, blanks are separators and none may be skipped here.
    while (delimiter_ != ' ' && more() && text_[pos_] == ' ') {
      ++blanks;
      ++pos_;
    }
    if (more() && text_[pos_] == kQuote) {
      ++pos_;
      for (;;) {
        if (!more()) {
          record.unterminated = true;
          break;
        }
        const char c = text_[pos_];
        if (c == kQuote) {
          ++pos_;
          // The quote may be the last byte of a piece, so more() must fetch the next one before a
          // doubled quote can be told from a lone one.
          if (more() && text_[pos_] == kQuote) {
            field += kQuote;
            ++pos_;
            continue;
          }
          break;
        }
        if (is_line_end(c)) {
          // A line end inside quotes is text; it still counts as a line.
          field += c;
          ++pos_;
          ++line_;
          if (c == '\r' && more() && text_[pos_] == '\n') {
            field += '\n';
            ++pos_;
          }
          continue;
        }
        std::size_t end = pos_ + 1;
        while (end < text_.size() && text_[end] != kQuote && !is_line_end(text_[end])) ++end;
        field.append(text_.substr(pos_, end - pos_));
        pos_ = end;
      }
    } else {
      field.append(blanks, ' ');
    }
    // The unquoted part, or what follows a closing quote.
    while (more()) {
      std::size_t end = pos_;
      while (end < text_.size() && text_[end] != delimiter_ && !is_line_end(text_[end])) ++end;
      field.append(text_.substr(pos_, end - pos_));
      pos_ = end;
      // A stop inside the piece is a delimiter or a line end; a stop at its end means the field
      // may go on in the next.
      if (pos_ < text_.size()) break;
    }
    record.fields.push_back(std::move(field));
    field.clear();
    // A delimiter promises another field even at the end of the text: "a," gives "a" and an empty
    // field.
    if (more() && text_[pos_] == delimiter_) {
      ++pos_;
      continue;
    }
    if (more() && is_line_end(text_[pos_])) {
      const char c = text_[pos_];
      ++pos_;
      if (c == '\r' && more() && text_[pos_] == '\n') ++pos_;
      ++line_;
    }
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
      // Doubled so that next() reads it back as one: a"b is written "a""b".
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
