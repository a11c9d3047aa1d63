// SPDX-License-Identifier: MIT
#include "suite/manifest.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>

#include "clean_text.h"
#include "formats/csvsplit.h"
#include "formats/peaktable.h"
#include "peaks/peakfile.h"

namespace pktally {

namespace {

// The columns the suite reads; every other column is a tag.
enum Column : std::size_t { kLabel, kReference, kMeasured, kFactor, kKnownColumns };
constexpr std::array<const char*, kKnownColumns> kColumnNames = {"label", "reference", "measured", "factor"};
constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

// Where each column of the header is: the known ones by position, the rest
// as tags.
struct Header {
  std::array<std::size_t, kKnownColumns> at{kNoColumn, kNoColumn, kNoColumn, kNoColumn};
  std::vector<std::size_t> tag_at;
  std::vector<std::string> tag_names;
  std::size_t fields = 0;
  std::string shown;  // the names joined by commas, for messages
};

// The header's columns, or the reason it cannot be used.
std::optional<std::string> read_header(const CsvRecord& record, Header& header) {
  std::map<std::string, std::size_t> seen;
  header.fields = record.fields.size();
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    const std::string name(trim_field(record.fields[i]));
    header.shown += (i == 0 ? "" : ",") + name;
    if (name.empty()) return "column " + std::to_string(i + 1) + " of the header has no name";
    const std::string key = fold_case(name);
    const auto [it, inserted] = seen.emplace(key, i);
    if (!inserted) {
      return "the column '" + name + "' is named twice (columns " + std::to_string(it->second + 1) + " and " +
             std::to_string(i + 1) + "; names are compared regardless of case)";
    }
    std::size_t known = 0;
    while (known < kKnownColumns && key != kColumnNames[known]) ++known;
    if (known < kKnownColumns) {
      header.at[known] = i;
    } else {
      header.tag_at.push_back(i);
      header.tag_names.push_back(name);
    }
  }
  for (std::size_t c = kLabel; c <= kMeasured; ++c) {
    if (header.at[c] == kNoColumn) {
      return std::string("the header names no '") + kColumnNames[c] +
             "' column (it needs label, reference and measured; factor and further columns are optional)";
    }
  }
  return std::nullopt;
}

// The first line that holds more than blanks: it shows the delimiter.
std::string_view first_filled_line(std::string_view text) {
  while (!text.empty()) {
    std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(0, end);
    if (!trim_field(line).empty()) return line;
    text.remove_prefix(end == text.size() ? end : end + 1);
  }
  return {};
}

bool is_label_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '+' || c == '-';
}

// A character as a message shows it: printable ones quoted, others by code.
std::string shown(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  std::array<char, 16> code{};
  std::snprintf(code.data(), code.size(), "byte 0x%02X", byte);
  return code.data();
}

// A label shown in a message, in quotes; the control characters of an
// unsafe one as \xHH, so that the message stays on its line.
std::string shown_label(std::string_view label) {
  // Appended piece by piece: MinGW's GCC 12 sees a false overlap in the
  // chain of operator+ here (-Wrestrict).
  std::string shown = "'";
  shown += terminal_text(label);
  shown += '\'';
  return shown;
}

bool is_reserved_device(std::string_view label) {
  const std::string stem = fold_case(label.substr(0, label.find('.')));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

bool is_empty_record(const CsvRecord& record) {
  return record.fields.size() == 1 && trim_field(record.fields[0]).empty();
}

Status at(std::string_view name, long long line, std::string message) {
  return Status::failure(Status::Kind::invalid, std::string(name), 0, std::move(message), line);
}

}  // namespace

std::optional<std::string> label_problem(std::string_view label) {
  if (label.empty()) return "the label is empty";
  if (label.size() > kMaxLabelLength) {
    return "the label is longer than " + std::to_string(kMaxLabelLength) + " characters";
  }
  for (const char c : label) {
    if (c == '/' || c == '\\') return "the label holds a path separator " + shown(c);
    if (!is_label_char(c)) return "the label holds " + shown(c) + ", not one of A-Z a-z 0-9 . _ + -";
  }
  if (label.front() == '.') return "the label begins with a dot";
  if (label.front() == '-') return "the label begins with a dash";
  if (fold_case(label) == "index") return "the label 'index' is the name of the suite's summary";
  if (is_reserved_device(label)) return "the label is a device name that Windows reserves";
  return std::nullopt;
}

bool parse_manifest(std::string_view text, std::string_view name, Manifest& manifest, std::vector<Status>& errors) {
  const std::size_t errors_before = errors.size();
  manifest.rows.clear();
  manifest.tag_names.clear();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Spreadsheets set to a decimal comma write semicolons; tab-separated
  // exports are common too. A header of one column has no delimiter.
  const char found = detect_delimiter(first_filled_line(text));
  CsvSplitter splitter(text, found == '\0' ? ',' : found);
  CsvRecord record;

  bool have_header = false;
  Header header;
  while (splitter.next(record)) {
    if (record.unterminated) {
      errors.push_back(at(name, record.line, "a quoted field is not closed before the end of the file"));
      return false;
    }
    if (is_empty_record(record)) continue;
    if (!have_header) {
      have_header = true;
      if (const auto problem = read_header(record, header)) {
        errors.push_back(at(name, record.line, *problem));
        return false;
      }
      manifest.tag_names = header.tag_names;
      continue;
    }
    if (record.fields.size() != header.fields) {
      errors.push_back(at(name, record.line,
                          "expected " + std::to_string(header.fields) + " fields (" + header.shown + "), found " +
                              std::to_string(record.fields.size())));
      continue;
    }
    const auto field = [&](std::size_t column) { return std::string(trim_field(record.fields[column])); };
    ManifestRow row;
    row.line = record.line;
    row.label = field(header.at[kLabel]);
    row.reference = field(header.at[kReference]);
    row.measured = field(header.at[kMeasured]);
    if (header.at[kFactor] != kNoColumn) row.factor = field(header.at[kFactor]);
    for (std::size_t t = 0; t < header.tag_at.size(); ++t) {
      row.tags.emplace_back(header.tag_names[t], field(header.tag_at[t]));
    }
    if (const auto problem = label_problem(row.label)) {
      errors.push_back(at(name, row.line, "unsafe label " + shown_label(row.label) + ": " + *problem));
    }
    if (row.reference.empty()) errors.push_back(at(name, row.line, "the reference file is not named"));
    if (row.measured.empty()) errors.push_back(at(name, row.line, "the measured file is not named"));
    manifest.rows.push_back(std::move(row));
  }
  if (!have_header) {
    errors.push_back(
        at(name, 1, "the manifest is empty; its header must name the columns label, reference and measured"));
    return false;
  }

  // File systems that ignore case (Windows, macOS) would put two labels that
  // differ in case only into one file.
  std::map<std::string, long long> seen;
  for (const ManifestRow& row : manifest.rows) {
    const auto [it, inserted] = seen.emplace(fold_case(row.label), row.line);
    if (!inserted) {
      errors.push_back(at(name, row.line,
                          "the label " + shown_label(row.label) + " is already used on line " +
                              std::to_string(it->second) + " (labels are compared regardless of case)"));
    }
  }
  if (manifest.rows.empty() && errors.size() == errors_before) {
    errors.push_back(at(name, splitter.line(), "the manifest names no spectra"));
  }
  return errors.size() == errors_before;
}

std::vector<Status> read_manifest(const std::string& path, Manifest& manifest) {
  int error = 0;
  const InputFile file = open_input_file(path, error);
  // A manifest that cannot be opened is one that cannot be read.
  if (!file) return {Status::failure(Status::Kind::cannot_read, path, error)};
  std::string text;
  std::array<char, 1 << 14> buffer{};
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    text.append(buffer.data(), got);
    if (got < buffer.size()) break;
  }
  if (std::ferror(file.get()) != 0) return {Status::failure(Status::Kind::cannot_read, path, errno != 0 ? errno : EIO)};
  std::vector<Status> errors;
  parse_manifest(text, path, manifest, errors);
  return errors;
}

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

std::string resolve_manifest_path(const std::string& manifest_path, const std::string& named) {
  namespace fs = std::filesystem;
  const fs::path p(named);
  // On Windows "/data/x" has no drive but is no relative path either: it
  // stays as written, on the current drive.
  if (p.is_absolute() || p.has_root_directory()) return named;
  return join_path(fs::path(manifest_path).parent_path().string(), named);
}

}  // namespace pktally
