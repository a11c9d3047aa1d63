// SPDX-License-Identifier: MIT
#include "suite/manifest.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "clean_text.h"
#include "formats/csvsplit.h"
#include "peaks/peakfile.h"

namespace pktally {

namespace {

constexpr std::array<const char*, 4> kColumns = {"label", "reference", "measured", "factor"};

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

std::string at(std::string_view name, long long line, const std::string& message) {
  return std::string(name) + ":" + std::to_string(line) + ": " + message;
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

bool parse_manifest(std::string_view text, std::string_view name, Manifest& manifest,
                    std::vector<std::string>& errors) {
  const std::size_t errors_before = errors.size();
  manifest.rows.clear();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  CsvSplitter splitter(text, ',');
  CsvRecord record;

  bool have_header = false;
  while (splitter.next(record)) {
    if (record.unterminated) {
      errors.push_back(at(name, record.line, "a quoted field is not closed before the end of the file"));
      return false;
    }
    if (is_empty_record(record)) continue;
    if (!have_header) {
      have_header = true;
      bool matches = record.fields.size() == kColumns.size();
      for (std::size_t i = 0; matches && i < kColumns.size(); ++i) {
        matches = fold_case(trim_field(record.fields[i])) == kColumns[i];
      }
      if (!matches) {
        errors.push_back(at(name, record.line, "the header must be 'label,reference,measured,factor'"));
        return false;
      }
      continue;
    }
    if (record.fields.size() != kColumns.size()) {
      errors.push_back(
          at(name, record.line,
             "expected 4 fields (label,reference,measured,factor), found " + std::to_string(record.fields.size())));
      continue;
    }
    ManifestRow row;
    row.line = record.line;
    row.label = std::string(trim_field(record.fields[0]));
    row.reference = std::string(trim_field(record.fields[1]));
    row.measured = std::string(trim_field(record.fields[2]));
    row.factor = std::string(trim_field(record.fields[3]));
    if (const auto problem = label_problem(row.label)) {
      errors.push_back(at(name, row.line, "unsafe label " + shown_label(row.label) + ": " + *problem));
    }
    if (row.reference.empty()) errors.push_back(at(name, row.line, "the reference file is not named"));
    if (row.measured.empty()) errors.push_back(at(name, row.line, "the measured file is not named"));
    manifest.rows.push_back(std::move(row));
  }
  if (!have_header) {
    errors.push_back(at(name, 1, "the manifest is empty; its header must be 'label,reference,measured,factor'"));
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

ManifestStatus read_manifest(const std::string& path, Manifest& manifest, std::vector<std::string>& errors) {
  int error = 0;
  const InputFile file = open_input_file(path, error);
  if (!file) {
    errors.push_back("cannot read '" + path + "': " + std::strerror(error));
    return ManifestStatus::cannot_read;
  }
  std::string text;
  std::array<char, 1 << 14> buffer{};
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    text.append(buffer.data(), got);
    if (got < buffer.size()) break;
  }
  if (std::ferror(file.get()) != 0) {
    errors.push_back("cannot read '" + path + "': " + std::strerror(errno != 0 ? errno : EIO));
    return ManifestStatus::cannot_read;
  }
  return parse_manifest(text, path, manifest, errors) ? ManifestStatus::ok : ManifestStatus::invalid;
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
