// SPDX-License-Identifier: MIT
#include "suite/index.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "render/csv.h"
#include "render/json_values.h"
#include "render/markup.h"
#include "render/numbers.h"

namespace pktally {

namespace {

Json spectrum_json(const SpectrumResult& s) {
  Json j;
  j["label"] = s.row.label;
  j["manifest_line"] = s.row.line;
  j["reference"] = s.row.reference;
  j["measured"] = s.row.measured;
  Json tags = Json::object();
  for (const auto& [tag, value] : s.row.tags) tags[tag] = value;
  j["tags"] = std::move(tags);
  j["factor"] = s.factor ? json_number(*s.factor) : Json(nullptr);
  j["status"] = s.ok ? "ok" : "failed";
  j["reason"] = s.ok ? Json(nullptr) : Json(s.reason);
  j["report"] = s.ok ? Json(s.report) : Json(nullptr);
  j["warnings"] = s.warnings;
  if (s.ok) {
    Json groups = Json::array();
    for (const GroupResult& g : s.summary.groups) {
      groups.push_back(Json{{"group", name_of(g.id)},
                            {"count", g.count},
                            {"chisqr", json_chi(g.chi)},
                            {"chisqr_ref", json_chi(g.chi_ref)}});
    }
    j["groups"] = std::move(groups);
    j["any_out_of_band"] = s.summary.any_out_of_band();
  } else {
    j["groups"] = nullptr;
    j["any_out_of_band"] = nullptr;
  }
  return j;
}

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

void put(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

std::string value_text(const ChiSquare& chi) { return float_text(chi.value); }
std::string value_text(const PooledChiSquare& chi) { return double_text(chi.value); }

// CSV fields of a chi-square: value, lower, upper, in_band; empty when none.
template <class Chi>
std::string chi_fields(const std::optional<Chi>& chi) {
  if (!chi) return ",,,";
  return value_text(*chi) + "," + double_text(chi->lower) + "," + double_text(chi->upper) + "," +
         (chi->in_band ? "true" : "false");
}

constexpr const char* kCsvHeader =
    "scope,label,status,reason,report,group,count,chisqr,lower,upper,in_band,chisqr_ref,lower_ref,upper_ref,"
    "in_band_ref";

// A value as a person reads it in the page: four significant digits (the
// exact value is in the data files and in the cell's tooltip).
std::string readable(double x) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.4g", x);
  return text.data();
}

// A chi-square cell of the HTML table: the value with its count, marked when
// outside its band; the tooltip gives the exact value and the band.
template <class Chi>
std::string chi_cell(std::int64_t count, const std::optional<Chi>& chi) {
  if (!chi) return "<td class=\"none\">&ndash; (0)</td>";
  const std::string title = value_text(*chi) + ", band " + readable(chi->lower) + " to " + readable(chi->upper) +
                            " for " + std::to_string(count);
  const std::string shown = readable(chi->value) + " (" + std::to_string(count) + ")";
  if (chi->in_band) return "<td title=\"" + escape_markup(title) + "\">" + escape_markup(shown) + "</td>";
  return R"(<td class="out" title=")" + escape_markup(title) + "\">" + escape_markup(shown) + " *</td>";
}

constexpr const char* kHtmlHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Suite summary</title>
<style>
body { font-family: sans-serif; margin: 1.5em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.5em; text-align: right; white-space: nowrap; }
th { white-space: normal; max-width: 8em; vertical-align: bottom; }
th:first-child, td:first-child, td.reason, td.tag { text-align: left; }
td.out { background: #fdd; font-weight: bold; }
td.none { color: #888; }
tr.failed td { background: #eee; }
tfoot td { font-weight: bold; border-top: 2px solid #444; }
</style>
</head>
<body>
)";

}  // namespace

void write_index_json(std::FILE* out, const SuiteResult& suite) {
  const Json head = {
      {"schema_version", kSuiteIndexVersion},
      {"program", std::string(report_program_line())},
      {"manifest", suite.manifest},
      {"format", std::string(suite.format->name)},
      {"spectra_count", suite.spectra.size()},
      {"failed_count", suite.failed()},
      {"run",
       {{"started", suite.started.empty() ? Json(nullptr) : Json(suite.started)},
        {"manifest_sha256", suite.manifest_sha256.empty() ? Json(nullptr) : Json(suite.manifest_sha256)}}},
  };
  put(out, "{\n");
  for (const auto& [key, value] : head.items()) put(out, "  " + dump(Json(key)) + ": " + dump(value) + ",\n");
  // One spectrum to a line, so that a large suite reads well in a diff.
  put(out, "  \"spectra\": [");
  for (std::size_t i = 0; i < suite.spectra.size(); ++i) {
    put(out, i == 0 ? "\n    " : ",\n    ");
    const SpectrumResult& s = suite.spectra[i];
    put(out, s.index_json.empty() ? index_json_line(s) : s.index_json);
  }
  put(out, suite.spectra.empty() ? "],\n" : "\n  ],\n");
  Json pooled = Json::array();
  for (const PooledGroup& g : suite.pooled) {
    pooled.push_back(Json{{"group", name_of(g.id)},
                          {"title", title_of(g.id)},
                          {"count", g.count},
                          {"chisqr", json_chi(g.chi)},
                          {"chisqr_ref", json_chi(g.chi_ref)}});
  }
  put(out, "  \"pooled\": " +
               dump(Json{{"groups", std::move(pooled)}, {"any_out_of_band", any_out_of_band(suite.pooled)}}) + ",\n");
  put(out, "  \"any_out_of_band\": " + dump(Json(suite.any_out_of_band())) + "\n}\n");
}

std::string index_json_line(const SpectrumResult& spectrum) { return dump(spectrum_json(spectrum)); }

std::string index_csv_lines(const SpectrumResult& s) {
  const std::string head = "spectrum," + csv_field(s.row.label) + ",";
  // The manifest's further columns close every line of the spectrum.
  std::string tags;
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about a
  // literal added to a temporary string once this is inlined.
  for (const auto& [tag, value] : s.row.tags) tags.append(1, ',').append(csv_field(value));
  tags += "\r\n";
  if (!s.ok) return head + "failed," + csv_field(s.reason) + ",,,,,,,,,,," + tags;
  std::string text;
  for (const GroupResult& g : s.summary.groups) {
    text += head + "ok,," + csv_field(s.report) + "," + name_of(g.id) + "," + std::to_string(g.count) + "," +
            chi_fields(g.chi) + "," + chi_fields(g.chi_ref);
    text += tags;
  }
  return text;
}

void write_index_csv(std::FILE* out, const SuiteResult& suite) {
  // A tag's column is "tag:NAME", so that a manifest column called, say,
  // status or group cannot be taken for the summary's own.
  std::string text = kCsvHeader;
  for (const std::string& tag : suite.tag_names) text.append(1, ',').append(csv_field("tag:" + tag));
  text += "\r\n";
  const std::string no_tags(suite.tag_names.size(), ',');
  for (const SpectrumResult& s : suite.spectra) text += s.index_csv.empty() ? index_csv_lines(s) : s.index_csv;
  for (const PooledGroup& g : suite.pooled) {
    text += std::string("suite,,,,,") + name_of(g.id) + "," + std::to_string(g.count) + "," + chi_fields(g.chi) + "," +
            chi_fields(g.chi_ref) + no_tags + "\r\n";
  }
  put(out, text);
}

void write_index_html(std::FILE* out, const SuiteResult& suite) {
  std::string text = kHtmlHead;
  text += "<h1>Suite summary</h1>\n<p>Manifest <code>" + escape_markup(suite.manifest) +
          "</code>: " + std::to_string(suite.spectra.size()) + " spectra, " + std::to_string(suite.failed()) +
          " failed. Each cell gives the reduced chi-square of the group with its count; a value outside its "
          "acceptance band [1 &minus; 1/&radic;n, 1 + 4.01/&radic;n] is marked with *. The last line pools every "
          "squared z-score of the group in the suite.</p>\n";
  text += "<table>\n<thead><tr><th>spectrum</th>";
  for (const std::string& tag : suite.tag_names) text += "<th class=\"tag\">" + escape_markup(tag) + "</th>";
  for (int g = 0; g < kSummaryGroups; ++g) {
    text += "<th>" + escape_markup(title_of(static_cast<SummaryGroup>(g))) + "</th>";
  }
  text += "</tr></thead>\n<tbody>\n";
  for (const SpectrumResult& s : suite.spectra) {
    std::string tags;
    for (const auto& [tag, value] : s.row.tags) tags += "<td class=\"tag\">" + escape_markup(value) + "</td>";
    if (!s.ok) {
      text += "<tr class=\"failed\"><td>" + escape_markup(s.row.label) + "</td>" + tags +
              R"(<td class="reason" colspan=")" + std::to_string(kSummaryGroups) +
              "\">failed: " + escape_markup(s.reason) + "</td></tr>\n";
      continue;
    }
    text += "<tr><td><a href=\"" + escape_markup(s.report) + "\">" + escape_markup(s.row.label) + "</a></td>" + tags;
    for (const GroupResult& g : s.summary.groups) text += chi_cell(g.count, g.chi);
    text += "</tr>\n";
  }
  text += "</tbody>\n<tfoot><tr><td>pooled</td>";
  for (std::size_t t = 0; t < suite.tag_names.size(); ++t) text += "<td class=\"tag\"></td>";
  for (const PooledGroup& g : suite.pooled) text += chi_cell(g.count, g.chi);
  text +=
      "</tr></tfoot>\n</table>\n<p>Written by " + escape_markup(report_program_line()) + ".</p>\n</body>\n</html>\n";
  put(out, text);
}

}  // namespace pktally
