// SPDX-License-Identifier: MIT
// The summary files of a suite: index.json, index.csv and index.html. All
// three give, per spectrum, its status and each group's count, chi-square
// and band verdict, and per group the pooled chi-square of the suite with
// the band of the pooled count. Numbers are the exact values in their
// shortest round-trip form.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "suite/suite_result.h"

namespace pktally {

// The version of the layout of index.json; raised when a field changes
// meaning or goes.
inline constexpr int kSuiteIndexVersion = 1;

void write_index_json(std::FILE* out, const SuiteResult& suite);

// A spectrum's entry of index.json (one line, without its line end) and its
// lines of index.csv. The writers use the entries a SpectrumResult holds
// (made beside its comparison, on its thread) and make those it lacks.
std::string index_json_line(const SpectrumResult& spectrum);
// program_tag: the index of the program column among the tags, when the
// manifest has one (the lines then end in the columns of the programs).
std::string index_csv_lines(const SpectrumResult& spectrum, std::optional<std::size_t> program_tag = std::nullopt);

// One line per group of every spectrum that is ok, one line for a failed
// spectrum, and one line per group for the pooled values (scope "suite"),
// RFC 4180 with CR LF line ends.
void write_index_csv(std::FILE* out, const SuiteResult& suite);

// A self-contained HTML page: a table of the spectra, each label linking to
// its report, and the pooled values; with a program column, the programs
// side by side: their ranked summary and a matrix of the reference peaks.
void write_index_html(std::FILE* out, const SuiteResult& suite);

}  // namespace pktally
