// SPDX-License-Identifier: MIT
#include "suite/index.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "render/csv.h"
#include "render/json_values.h"
#include "render/json_writer.h"
#include "render/markup.h"
#include "render/numbers.h"
#include "render/text_buffer.h"

namespace pktally {

namespace {

using namespace std::string_view_literals;

// Writes one spectrum as a single JSON object. A failed spectrum has the same keys as a good one,
// with null where there is nothing to tell, so a reader of the data need not test for missing
// keys.
void write_spectrum(JsonWriter& w, const SpectrumResult& s) {
  w.begin_object();
  w.key("label"sv);
  w.string(s.row.label);
  w.key("manifest_line"sv);
  w.integer(s.row.line);
  w.key("reference"sv);
  w.string(s.row.reference);
  w.key("measured"sv);
  w.string(s.row.measured);
  w.key("tags"sv);
  w.begin_object();
  for (const auto& [tag, value] : s.row.tags) {
    w.key_text(tag);
    w.string(value);
  }
  w.end_object();
  w.key("factor"sv);
  w.real(s.factor);
  w.key("status"sv);
  w.word(s.ok ? "ok"sv : "failed"sv);
  w.key("reason"sv);
  if (s.ok) {
    w.null();
  } else {
    w.string(s.reason);
  }
  w.key("report"sv);
  if (s.ok) {
    w.string(s.report);
  } else {
    w.null();
  }
  w.key("warnings"sv);
  w.begin_array();
  for (const std::string& warning : s.warnings) w.string(warning);
  w.end_array();
  w.key("groups"sv);
  if (s.ok) {
    w.begin_array();
    // Titles are left out here and given with the pooled groups, so they are not repeated for each
    // spectrum.
    for (const GroupResult& g : s.summary.groups) write_group(w, g, {.title = false, .available = false});
    w.end_array();
    w.key("any_out_of_band"sv);
    w.boolean(s.summary.any_out_of_band());
  } else {
    // null rather than an empty list or false: a failed spectrum has not been judged, which
    // differs from being inside its bands.
    w.null();
    w.key("any_out_of_band"sv);
    w.null();
  }
  w.end_object();
}

void put(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

void write_pooled(JsonWriter& w, const std::vector<PooledGroup>& groups) {
  w.begin_array();
  for (const PooledGroup& g : groups) write_group(w, g, {.title = true, .available = false});
  w.end_array();
}

// A reference peak found or missed: counted when its row is.
bool is_miss(const std::optional<PeakOutcome>& o) { return o && o->role == Role::miss; }

void write_program(JsonWriter& w, const SuiteResult& suite, const ProgramComparison& c, std::size_t index) {
  const ProgramSummary& p = c.programs[index];
  w.begin_object();
  w.key("program"sv);
  w.string(p.name);
  w.key("rank"sv);
  if (p.rank) {
    w.integer(*p.rank);
  } else {
    w.null();
  }
  w.key("spectra_count"sv);
  w.integer(p.rows.size());
  w.key("failed_count"sv);
  w.integer(p.failed);
  w.key("matches"sv);
  w.integer(p.matches);
  w.key("misses"sv);
  w.integer(p.misses);
  w.key("false_hits"sv);
  w.integer(p.false_hits);
  w.key("out_of_band_count"sv);
  w.integer(p.out_of_band);
  w.key("groups"sv);
  write_pooled(w, p.pooled);
  w.key("any_out_of_band"sv);
  w.boolean(any_out_of_band(p.pooled));
  w.key("missed"sv);
  w.begin_array();
  for (const ProgramPeak& peak : c.peaks) {
    for (const ProgramPeak::Entry& e : peak.by_program[index]) {
      // is_miss is false for an empty outcome, so the first test also guards the dereference in
      // the second. Misses in rows that are not counted stay out of the list.
      if (!is_miss(e.outcome) || !e.outcome->counted) continue;
      w.begin_object();
      w.key("label"sv);
      // Two different indices into suite.spectra: e.row is the program's own row, while
      // peak.spectrum is the one that supplies the name of the reference file.
      w.string(suite.spectra[e.row].row.label);
      w.key("reference"sv);
      w.string(suite.spectra[peak.spectrum].row.reference);
      w.key("line"sv);
      w.integer(peak.line);
      w.key("energy"sv);
      w.real(peak.energy);
      w.key("group"sv);
      w.word(name_of(e.outcome->group));
      w.end_object();
    }
  }
  w.end_array();
  w.end_object();
}

// Writes how one row of one program fared on one reference peak. The peak supplies the reference,
// line and energy, the entry supplies the label and the outcome.
void write_peak(JsonWriter& w, const SuiteResult& suite, const ProgramComparison& c, const ProgramPeak& peak,
                std::size_t program, const ProgramPeak::Entry& e) {
  w.begin_object();
  w.key("reference"sv);
  w.string(suite.spectra[peak.spectrum].row.reference);
  w.key("line"sv);
  w.integer(peak.line);
  w.key("energy"sv);
  w.real(peak.energy);
  w.key("program"sv);
  w.string(c.programs[program].name);
  w.key("label"sv);
  w.string(suite.spectra[e.row].row.label);
  w.key("role"sv);
  if (e.outcome) {
    w.word(name_of(e.outcome->role));
    w.key("group"sv);
    w.word(name_of(e.outcome->group));
    w.key("counted"sv);
    w.boolean(e.outcome->counted);
    w.key("z_area"sv);
    w.real(e.outcome->z_area);
    w.key("z_energy"sv);
    w.real(e.outcome->z_energy);
  } else {
    // Without an outcome each key is still written. counted becomes false rather than null, so it
    // can be used as a filter without a third case.
    w.null();
    w.key("group"sv);
    w.null();
    w.key("counted"sv);
    w.boolean(false);
    w.key("z_area"sv);
    w.null();
    w.key("z_energy"sv);
    w.null();
  }
  w.end_object();
}

// The programs of index.json: the ranking, each program's summary, and one
// line per reference peak and row of a program on its spectrum.
void write_programs(JsonWriter& w, std::FILE* out, const SuiteResult& suite, const ProgramComparison& c) {
  // The layout is appended by hand to the same buffer the writer puts its values in, so commas and
  // line breaks at this level are up to this function, and the calls must stay in the order of the
  // output.
  TextBuffer& text = w.buffer();
  text.append("  \"programs\": {\n    \"column\": "sv);
  w.string(c.column);
  text.append(",\n    \"ranked\": "sv);
  w.boolean(c.ranked);
  text.append(",\n    \"unranked_reason\": "sv);
  if (c.ranked) {
    w.null();
  } else {
    w.string(c.unranked_reason);
  }
  text.append(",\n    \"ranking_rule\": "sv);
  w.string(kRankingRule);
  text.append(",\n    \"programs\": ["sv);
  // k is the place in the ranking and ranked_order[k] the program's index, so the array comes out
  // in ranked order while the lookups still use the index.
  for (std::size_t k = 0; k < c.ranked_order.size(); ++k) {
    text.append(k == 0 ? "\n      "sv : ",\n      "sv);
    write_program(w, suite, c, c.ranked_order[k]);
    text.spill(out);
  }
  text.append("\n    ],\n    \"peaks\": ["sv);
  // One flag spans all three loops, since the list of a given peak and program may be empty and no
  // single loop counter tells whether a comma is due.
  bool first = true;
  for (const ProgramPeak& peak : c.peaks) {
    for (const std::size_t program : c.ranked_order) {
      for (const ProgramPeak::Entry& e : peak.by_program[program]) {
        text.append(first ? "\n      "sv : ",\n      "sv);
        write_peak(w, suite, c, peak, program, e);
        text.spill(out);
        first = false;
      }
    }
  }
  // With no entry written the bracket closes on the line that opened it. The comma after the
  // object is fixed, so the caller must write another member after this one.
  text.append(first ? "]\n  },\n"sv : "\n    ]\n  },\n"sv);
}

// The two overloads let chi_fields and chi_cell take either type of chi-square: one spectrum's
// value is formatted with float_text, a pooled one with double_text.
std::string value_text(const ChiSquare& chi) { return float_text(chi.value); }
std::string value_text(const PooledChiSquare& chi) { return double_text(chi.value); }

// CSV fields of a chi-square: value, lower, upper, in_band; empty when none.
template <class Chi>
std::string chi_fields(const std::optional<Chi>& chi) {
  // Three commas separate four empty fields, the same number as the full form below, so the
  // columns that follow stay in place.
  if (!chi) return ",,,";
  return value_text(*chi) + "," + double_text(chi->lower) + "," + double_text(chi->upper) + "," +
         (chi->in_band ? "true" : "false");
}

// The columns that follow the tags when the rows are grouped by program,
// and how many fields they are.
constexpr const char* kProgramColumns = ",program,rank,reference,line,energy,role,z_area,z_energy";
// Must equal the number of names in kProgramColumns, since lines without program data are padded
// with this many commas.
constexpr std::size_t kProgramEmpty = 8;

// Fifteen columns, seven up to count and four for each chi-square. The functions that write lines
// spell out their commas by hand, so a column added or moved here must be changed in each kind of
// line: spectrum, suite, program and peak.
constexpr const char* kCsvHeader =
    "scope,label,status,reason,report,group,count,chisqr,lower,upper,in_band,chisqr_ref,lower_ref,upper_ref,"
    "in_band_ref";

// The lines of the programs: scope "program", one per pooled group of each
// program, best first; then scope "peak", one per reference peak and row of
// a program on its spectrum.
std::string program_csv_lines(const SuiteResult& suite, const ProgramComparison& c) {
  // One comma per tag makes an empty field for each, because every tag field brings its comma in
  // front of it.
  const std::string no_tags(suite.tag_names.size(), ',');
  std::string text;
  for (const std::size_t i : c.ranked_order) {
    const ProgramSummary& p = c.programs[i];
    // Without a rank the field is left empty; its comma is still written below.
    const std::string rank = p.rank ? std::to_string(*p.rank) : std::string();
    for (const PooledGroup& g : p.pooled) {
      // The five commas after the scope leave label, status, reason and report empty and put the
      // group in its column.
      text += std::string("program,,,,,") + name_of(g.id) + "," + std::to_string(g.count) + "," + chi_fields(g.chi) +
              "," + chi_fields(g.chi_ref);
      // After the tags come the program's name and rank, then six commas for the empty fields from
      // reference to z_energy.
      text.append(no_tags).append(1, ',').append(csv_field(p.name)).append(1, ',').append(rank).append(",,,,,,\r\n");
    }
  }
  for (const ProgramPeak& peak : c.peaks) {
    // The reference, line and energy are the same for every program, so they are formatted once
    // per peak. The closing comma leads straight to the role.
    const std::string where = csv_field(suite.spectra[peak.spectrum].row.reference) + "," + std::to_string(peak.line) +
                              "," + float_text(peak.energy) + ",";
    for (const std::size_t i : c.ranked_order) {
      for (const ProgramPeak::Entry& e : peak.by_program[i]) {
        const SpectrumResult& s = suite.spectra[e.row];
        std::string tags;
        for (const auto& [tag, value] : s.row.tags) tags.append(1, ',').append(csv_field(value));
        text += "peak," + csv_field(s.row.label) + ",ok,," + csv_field(s.report) + ",";
        if (e.outcome) text += name_of(e.outcome->group);
        // Nine empty fields follow the group: the count and four for each of the two chi-squares.
        // After the program's name, the rank is left empty on peak lines.
        text.append(",,,,,,,,,").append(tags).append(1, ',').append(csv_field(c.programs[i].name)).append(",,");
        text += where;
        if (e.outcome) {
          text += name_of(e.outcome->role);
          text += ",";
          if (e.outcome->z_area) text += double_text(*e.outcome->z_area);
          text += ",";
          if (e.outcome->z_energy) text += double_text(*e.outcome->z_energy);
        } else {
          // Two commas for three empty fields: role, z_area and z_energy. The branch above also
          // writes two, whether or not its z-scores are present.
          text += ",,";
        }
        text += "\r\n";
      }
    }
  }
  return text;
}

// A value as a person reads it in the page: four significant digits (the
// exact value is in the data files and in the cell's tooltip).
std::string readable(double x) {
  std::array<char, 32> text{};
  // The longest results, such as -1.235e-308, fit well within 32 characters. 1.23456 becomes
  // 1.235, and 123456 becomes 1.235e+05.
  std::snprintf(text.data(), text.size(), "%.4g", x);
  return text.data();
}

// A chi-square cell of the HTML table: the value with its count, marked when
// outside its band; the tooltip gives the exact value and the band.
template <class Chi>
std::string chi_cell(std::int64_t count, const std::optional<Chi>& chi) {
  if (!chi) return "<td class=\"none\">&ndash; (0)</td>";
  // The value keeps its full text here, while the limits of the band are shortened to four digits
  // like the cell itself.
  const std::string title = value_text(*chi) + ", band " + readable(chi->lower) + " to " + readable(chi->upper) +
                            " for " + std::to_string(count);
  const std::string shown = readable(chi->value) + " (" + std::to_string(count) + ")";
  if (chi->in_band) return "<td title=\"" + escape_markup(title) + "\">" + escape_markup(shown) + "</td>";
  // The asterisk repeats what the colour says, so the mark survives where the style does not. With
  // 100 peaks and a band from 0.9 to 1.401, a value of 2.5 shows as "2.5 (100) *".
  return R"(<td class="out" title=")" + escape_markup(title) + "\">" + escape_markup(shown) + " *</td>";
}

// The class names are shared with chi_cell, peak_span and the table code below, and must be
// renamed together with them. The body and html elements are left open here; write_index_html
// closes them at the end.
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
h2 { margin-top: 1.5em; }
table.programs th, table.matrix th { text-align: left; max-width: none; white-space: nowrap; }
table.programs thead th { text-align: center; }
td.list { white-space: normal; text-align: left; max-width: 18em; font-size: 90%; }
td.peak span { display: block; }
.z1 { background: #c8e6c9; }
.z2 { background: #f0f4c3; }
.z3 { background: #ffe0b2; }
.z4 { background: #ef9a9a; font-weight: bold; }
.miss { background: #455a64; color: #fff; font-weight: bold; }
.uncounted { opacity: 0.5; font-style: italic; }
</style>
</head>
<body>
)";

// An entry of the peak matrix: the z-score coloured by its size, or the miss.
std::string peak_span(const SuiteResult& suite, const ProgramPeak::Entry& e) {
  const std::string label = suite.spectra[e.row].row.label;
  // A row with no outcome for the peak gets a question mark, to tell it from a miss and from the
  // dash of a program that has no entry at all.
  if (!e.outcome) {
    return R"(<span class="none" title=")" + escape_markup(label + ": the report names no row for this peak") +
           "\">?</span>";
  }
  const PeakOutcome& o = *e.outcome;
  std::string title = label + ": " + name_of(o.role) + ", " + (o.counted ? name_of(o.group) : "not counted");
  std::string cls;
  std::string shown;
  if (o.role == Role::miss) {
    cls = "miss";
    shown = "miss";
  } else if (o.z_area) {
    const double z = std::fabs(*o.z_area);
    // Each limit belongs to the lower shade: a z-score of -2.0 gives z2 and 3.01 gives z4. A value
    // that is not a number fails all three comparisons and so lands in z4. The limits are repeated
    // in the legend of programs_html.
    cls = z <= 1.0 ? "z1" : z <= 2.0 ? "z2" : z <= 3.0 ? "z3" : "z4";
    shown = minus_sign(fixed_text(*o.z_area, 2));
    title += ", area z " + double_text(*o.z_area);
  } else {
    // A peak that was found but has no area z-score takes the mildest shade, with a word in place
    // of the number.
    cls = "z1";
    shown = "found";
  }
  // Added after the z-score is in place, so a merged peak keeps its number and shade and reads,
  // for instance, "1.25 m".
  if (o.role == Role::multiplet) {
    shown += " m";
    title += " (merged with neighbours into one measured peak)";
  }
  // A second class beside the first, so that a row that is not counted is faded but keeps its
  // shade, or the look of a miss.
  if (!o.counted) cls += " uncounted";
  return "<span class=\"" + cls + "\" title=\"" + escape_markup(title) + "\">" + escape_markup(shown) + "</span>";
}

// The programs side by side: a summary column per program, best first, and
// the reference peaks as rows with a column per program.
std::string programs_html(const SuiteResult& suite, const ProgramComparison& c) {
  // An empty name would leave a blank column heading. The substitute is for the page alone; the
  // JSON and CSV writers put out the name as it is.
  const auto name = [](const ProgramSummary& p) { return p.name.empty() ? std::string("(none)") : p.name; };
  std::string text = "<h2 id=\"programs\">Programs side by side</h2>\n<p>";
  text += c.ranked ? "Ranked: " + escape_markup(kRankingRule) + "."
                   : "Not ranked: " + escape_markup(c.unranked_reason) + ".";
  text += " Each program's chi-squares pool the squared z-scores of its own spectra.</p>\n";
  text += "<table class=\"programs\">\n<thead><tr><th>" + escape_markup(c.column) + "</th>";
  for (const std::size_t i : c.ranked_order) text += "<th>" + escape_markup(name(c.programs[i])) + "</th>";
  text += "</tr></thead>\n<tbody>\n";
  // Adds one table row with a cell per program, in the order of the heading above. The head goes
  // in as markup, so the caller must escape it where needed, and the cell function must return a
  // whole td element.
  const auto line = [&](const std::string& head, const auto& cell) {
    text += "<tr><th>" + head + "</th>";
    for (const std::size_t i : c.ranked_order) text += cell(c.programs[i], i);
    text += "</tr>\n";
  };
  const auto number = [](std::int64_t n) { return "<td>" + std::to_string(n) + "</td>"; };
  line("rank", [](const ProgramSummary& p, std::size_t) {
    return "<td>" + (p.rank ? std::to_string(*p.rank) : std::string("&ndash;")) + "</td>";
  });
  line("spectra (failed)", [](const ProgramSummary& p, std::size_t) {
    return "<td>" + std::to_string(p.rows.size()) + " (" + std::to_string(p.failed) + ")</td>";
  });
  line("chi-squares out of band", [&](const ProgramSummary& p, std::size_t) { return number(p.out_of_band); });
  line("matches", [&](const ProgramSummary& p, std::size_t) { return number(p.matches); });
  line("misses", [&](const ProgramSummary& p, std::size_t) { return number(p.misses); });
  line("false hits", [&](const ProgramSummary& p, std::size_t) { return number(p.false_hits); });
  for (std::size_t g = 0; g < kSummaryGroups; ++g) {
    line(escape_markup(title_of(static_cast<SummaryGroup>(g))), [&](const ProgramSummary& p, std::size_t) {
      // pooled is indexed by the group's number, so it must hold an entry for every summary group,
      // in the order of the enumeration.
      const PooledGroup& pg = p.pooled[g];
      return chi_cell(pg.count, pg.chi);
    });
  }
  line("reference peaks missed", [&](const ProgramSummary&, std::size_t i) {
    std::string list;
    for (const ProgramPeak& peak : c.peaks) {
      for (const ProgramPeak::Entry& e : peak.by_program[i]) {
        // The same condition as in write_program, so the page and the JSON data name the same
        // missed peaks.
        if (!e.outcome || e.outcome->role != Role::miss || !e.outcome->counted) continue;
        // The label is that of the program's own row, so a program with several rows on a spectrum
        // shows which of them missed the peak.
        list += (list.empty() ? "" : "<br>") +
                escape_markup(float_text(peak.energy) + " keV (" + suite.spectra[e.row].row.label + ")");
      }
    }
    return "<td class=\"list\">" + (list.empty() ? std::string("none") : list) + "</td>";
  });
  text += "</tbody>\n</table>\n";

  // The legend states the shade limits and the marks in words, so a change in peak_span has to be
  // made here too.
  text +=
      "<h2 id=\"peaks\">Reference peaks</h2>\n<p>Each cell gives the area z-score of the row that stands for the "
      "peak, shaded by its size: <span class=\"z1\">|z| &le; 1</span>, <span class=\"z2\">&le; 2</span>, "
      "<span class=\"z3\">&le; 3</span>, <span class=\"z4\">&gt; 3</span>; <span class=\"miss\">miss</span> "
      "where the program did not find it, <em>m</em> where it reported the peak merged with neighbours, "
      "<span class=\"uncounted\">faint</span> where the row is not counted (not in use, at or below the "
      "threshold), &ndash; where no row of the program on that spectrum ran.</p>\n";
  text += "<table class=\"matrix\">\n<thead><tr><th>reference</th><th>line</th><th>energy (keV)</th>";
  for (const std::size_t i : c.ranked_order) text += "<th>" + escape_markup(name(c.programs[i])) + "</th>";
  text += "</tr></thead>\n<tbody>\n";
  for (const ProgramPeak& peak : c.peaks) {
    text += "<tr><td>" + escape_markup(suite.spectra[peak.spectrum].row.reference) + "</td><td>" +
            std::to_string(peak.line) + "</td><td>" + escape_markup(float_text(peak.energy)) + "</td>";
    for (const std::size_t i : c.ranked_order) {
      const std::vector<ProgramPeak::Entry>& entries = peak.by_program[i];
      // No entries means that no row of this program stands against the peak's spectrum. That is a
      // dash, not the question mark peak_span gives an entry without an outcome.
      if (entries.empty()) {
        text += "<td class=\"none\">&ndash;</td>";
        continue;
      }
      text += "<td class=\"peak\">";
      // A program may have several rows on one spectrum. Each gets its own span, and the style
      // sheet stacks them as blocks within the cell.
      for (const ProgramPeak::Entry& e : entries) text += peak_span(suite, e);
      text += "</td>";
    }
    text += "</tr>\n";
  }
  text += "</tbody>\n</table>\n";
  return text;
}

}  // namespace

// Writes index.json in its fixed order: the head, the spectra, the pooled groups, the programs if
// there are any, and the overall verdict. The outer layout is appended by hand and the values go
// through the writer, both into one buffer. suite.format is dereferenced, so it must be set.
void write_index_json(std::FILE* out, const SuiteResult& suite) {
  TextBuffer text;
  JsonWriter w(text);
  text.append("{\n  \"schema_version\": "sv);
  text.integer(kSuiteIndexVersion);
  text.append(",\n  \"program\": "sv);
  w.string(report_program_line());
  text.append(",\n  \"manifest\": "sv);
  w.string(suite.manifest);
  text.append(",\n  \"format\": "sv);
  w.string(suite.format->name);
  text.append(",\n  \"spectra_count\": "sv);
  w.integer(suite.spectra.size());
  text.append(",\n  \"failed_count\": "sv);
  w.integer(suite.failed());
  text.append(",\n  \"run\": "sv);
  w.begin_object();
  w.key("started"sv);
  // An empty start time or manifest hash means there is none to give, and is written as null so
  // that it cannot pass for a value.
  if (suite.started.empty()) {
    w.null();
  } else {
    w.string(suite.started);
  }
  w.key("manifest_sha256"sv);
  if (suite.manifest_sha256.empty()) {
    w.null();
  } else {
    w.string(suite.manifest_sha256);
  }
  w.end_object();
  // One spectrum to a line, so that a large suite reads well in a diff.
  text.append(",\n  \"spectra\": ["sv);
  for (std::size_t i = 0; i < suite.spectra.size(); ++i) {
    text.append(i == 0 ? "\n    "sv : ",\n    "sv);
    const SpectrumResult& s = suite.spectra[i];
    // A spectrum may bring its object already rendered. It is put in as it stands, so it must be
    // one complete object without a comma or line break of its own, the form index_json_line
    // returns.
    if (s.index_json.empty()) {
      write_spectrum(w, s);
    } else {
      text.append(s.index_json);
    }
    // Called between entries, so that the buffer can be passed on to the file as the list grows
    // instead of gathering the whole suite.
    text.spill(out);
  }
  text.append(suite.spectra.empty() ? "],\n"sv : "\n  ],\n"sv);
  text.append(R"(  "pooled": )"sv);
  w.begin_object();
  w.key("groups"sv);
  write_pooled(w, suite.pooled);
  w.key("any_out_of_band"sv);
  w.boolean(any_out_of_band(suite.pooled));
  w.end_object();
  text.append(",\n"sv);
  // write_programs ends with its own comma and line break, so the member after it is joined
  // correctly whether or not the suite has programs.
  if (suite.programs) write_programs(w, out, suite, *suite.programs);
  text.append(R"(  "any_out_of_band": )"sv);
  w.boolean(suite.any_out_of_band());
  text.append("\n}\n"sv);
  // Puts out what is still in the buffer; without it the end of the document would be lost.
  text.write_to(out);
}

// Uses the same write_spectrum as the full index, in a buffer of its own, so an object rendered
// ahead matches one written in place.
std::string index_json_line(const SpectrumResult& spectrum) {
  TextBuffer text;
  JsonWriter w(text);
  write_spectrum(w, spectrum);
  return text.str();
}

// Returns the CSV lines of one spectrum: one per summary group, or a single line when it failed.
// program_tag is a position in the row's tags and must lie within them; when it is given, the
// lines also carry the program columns.
std::string index_csv_lines(const SpectrumResult& s, std::optional<std::size_t> program_tag) {
  const std::string head = "spectrum," + csv_field(s.row.label) + ",";
  // The manifest's further columns close every line of the spectrum.
  std::string tags;
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about a
  // literal added to a temporary string once this is inlined.
  for (const auto& [tag, value] : s.row.tags) tags.append(1, ',').append(csv_field(value));
  // The program column repeats the value of its tag. The seven commas after it are the empty
  // fields from rank to z_energy, which belong to the program and peak lines.
  if (program_tag)
    tags.append(1, ',').append(csv_field(s.row.tags[*program_tag].second)).append(kProgramEmpty - 1, ',');
  tags += "\r\n";
  // After the reason, the eleven fields from report to in_band_ref stay empty, so the tags land in
  // the same columns as on a good line.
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
  const ProgramComparison* programs = suite.programs ? &*suite.programs : nullptr;
  if (programs != nullptr) text += kProgramColumns;
  text += "\r\n";
  // Unlike its namesake in program_csv_lines, this padding also covers the program columns when
  // the header has them, since suite lines fill neither.
  const std::string no_tags(suite.tag_names.size() + (programs != nullptr ? kProgramEmpty : 0), ',');
  const std::optional<std::size_t> tag = program_tag(suite.tag_names);
  // Lines rendered ahead are used as they are. They must have been made with the same program tag
  // as here, or their number of fields would not match the header.
  for (const SpectrumResult& s : suite.spectra) text += s.index_csv.empty() ? index_csv_lines(s, tag) : s.index_csv;
  for (const PooledGroup& g : suite.pooled) {
    text += std::string("suite,,,,,") + name_of(g.id) + "," + std::to_string(g.count) + "," + chi_fields(g.chi) + "," +
            chi_fields(g.chi_ref) + no_tags + "\r\n";
  }
  if (programs != nullptr) text += program_csv_lines(suite, *programs);
  // The whole table is built in memory and written in one go, unlike the JSON index, which is
  // spilled as it grows.
  put(out, text);
}

// Builds the page as one string: a table with a row per spectrum and the pooled values at its
// foot, then the comparison of the programs if the suite has one.
void write_index_html(std::FILE* out, const SuiteResult& suite) {
  std::string text = kHtmlHead;
  text += "<h1>Suite summary</h1>\n<p>Manifest <code>" + escape_markup(suite.manifest) +
          "</code>: " + std::to_string(suite.spectra.size()) + " spectra, " + std::to_string(suite.failed()) +
          " failed. Each cell gives the reduced chi-square of the group with its count; a value outside its "
          "acceptance band [1 &minus; 1/&radic;n, 1 + 4.01/&radic;n] is marked with *. The last line pools every "
          "squared z-score of the group in the suite.</p>\n";
  text += "<table>\n<thead><tr><th>spectrum</th>";
  for (const std::string& tag : suite.tag_names) text += "<th class=\"tag\">" + escape_markup(tag) + "</th>";
  // The headings come from this table, the cells from each summary's groups and from suite.pooled.
  // All three must have the same order and length for the columns to agree.
  for (const SummaryGroupInfo& g : kSummaryGroupTable) {
    text += "<th>" + escape_markup(g.title) + "</th>";
  }
  text += "</tr></thead>\n<tbody>\n";
  for (const SpectrumResult& s : suite.spectra) {
    std::string tags;
    for (const auto& [tag, value] : s.row.tags) tags += "<td class=\"tag\">" + escape_markup(value) + "</td>";
    // A failed spectrum has no values to show, so one cell with the reason spans all the group
    // columns, and the label is not a link.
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
  // An empty cell under each tag keeps the pooled values below their own groups.
  for (std::size_t t = 0; t < suite.tag_names.size(); ++t) text += "<td class=\"tag\"></td>";
  for (const PooledGroup& g : suite.pooled) text += chi_cell(g.count, g.chi);
  text += "</tr></tfoot>\n</table>\n";
  if (suite.programs) text += programs_html(suite, *suite.programs);
  text += "<p>Written by " + escape_markup(report_program_line()) + ".</p>\n</body>\n</html>\n";
  put(out, text);
}

}  // namespace pktally
