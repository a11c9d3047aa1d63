// SPDX-License-Identifier: MIT
// A diff of two runs written for a terminal (text), for programs (JSON, laid
// out by docs/pktally-report-diff.schema.json) and for a pull-request
// comment (Markdown tables).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "diff/diff.h"

namespace pktally::diff {

enum class DiffFormat { text, json, markdown };

std::optional<DiffFormat> parse_diff_format(std::string_view name);

// The version of the diff's JSON layout; raised when a field changes meaning
// or goes.
inline constexpr int kDiffSchemaVersion = 1;

// The whole output in the format; program is the line --version prints.
std::string diff_text(const DiffResult& diff);
std::string diff_json(const DiffResult& diff, std::string_view program);
std::string diff_markdown(const DiffResult& diff);

}  // namespace pktally::diff
