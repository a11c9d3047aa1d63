// SPDX-License-Identifier: MIT
// The manifest of a suite: a CSV file (RFC 4180 quoting; comma, semicolon
// or tab separated, as the first line shows) that names the spectra of a
// test suite, one row each, under a header line naming its columns:
//
//   label,reference,measured[,factor][,any other column...]
//
// in any order. Columns other than these four are tags (the analysis
// program, its version, the detector...) that the suite's summary carries
// for each spectrum. The label names the row's report files (LABEL.txt, LABEL.json, ...) and so
// must be a safe file name on every system the reports may be copied to; the
// two paths are relative to the manifest's folder unless absolute; an empty
// factor is the default counting-time ratio, 20. Fields are trimmed of
// surrounding blanks, lines that hold nothing but blanks are skipped, and a
// UTF-8 byte order mark (as spreadsheets write it) is ignored. docs/suites.md
// gives the rules in full.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "status.h"

namespace pktally {

// One spectrum of the suite, as the manifest names it.
struct ManifestRow {
  long long line = 0;  // 1-based line of the manifest the row begins on
  std::string label;
  std::string reference;  // as written in the manifest
  std::string measured;
  std::string factor;  // as written; empty for the default (or when there is no factor column)
  // The further columns: name as the header writes it, and the field.
  std::vector<std::pair<std::string, std::string>> tags;
};

struct Manifest {
  std::vector<ManifestRow> rows;       // in manifest order
  std::vector<std::string> tag_names;  // the further columns, in header order
};

// Reads the manifest's text. name is how diagnostics name the manifest. On
// any error (a header without label, reference or measured, or with a name
// twice or a column without a name; a row with other than the header's
// number of fields, an unsafe or repeated label, an unterminated quoted
// field) returns false with one invalid Status per fault in errors, each
// with its line, and leaves the rows of manifest incomplete. A manifest
// without rows is an error.
bool parse_manifest(std::string_view text, std::string_view name, Manifest& manifest, std::vector<Status>& errors);

// Opens and parses the manifest file at path. Returns nothing when it can be
// used; else one cannot_read Status, or parse_manifest's errors.
std::vector<Status> read_manifest(const std::string& path, Manifest& manifest);

// Why a label cannot name report files, or nothing when it can. A safe label
// is 1 to kMaxLabelLength characters of A-Z, a-z, 0-9 and . _ + -, begins
// with neither a dot nor a dash, is not "index" (the summary's name), and is
// no name that Windows reserves for a device (CON, PRN, AUX, NUL, COM1-COM9,
// LPT1-LPT9, in any case, alone or before a dot).
std::optional<std::string> label_problem(std::string_view label);

// Labels longer than this are refused: a report's temporary file adds about
// twenty characters to the label, and names are limited to 255 bytes.
inline constexpr std::size_t kMaxLabelLength = 128;

// The path of a file the manifest names: itself when absolute, else taken
// relative to the manifest's folder.
std::string resolve_manifest_path(const std::string& manifest_path, const std::string& named);

// A name in a folder, joined with a slash (which Windows takes too), so that
// messages and outputs name files alike on every system.
std::string join_path(const std::string& folder, const std::string& name);

}  // namespace pktally
