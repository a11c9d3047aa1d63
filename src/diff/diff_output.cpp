// SPDX-License-Identifier: MIT
#include "diff/diff_output.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "render/json_writer.h"
#include "render/numbers.h"
#include "render/text_buffer.h"

namespace pktally::diff {

namespace {

// Turns a finished DiffResult into one of three outputs: plain text, indented JSON or Markdown.
// The text and Markdown writers walk the same list of sections, the spectra first and then the
// pooled chi-squares, and share the helpers that word a change, a band or a verdict. The JSON
// writer keeps the pooled values under a key of their own and writes fixed tokens instead of
// words. Nothing is compared again here: what is worse or changed comes from the methods of the
// diff types, so the three outputs agree on it.
std::string printed(const char* format, double x) {
  std::array<char, 64> text{};
  // The format must take exactly one double. snprintf keeps at most 63 characters and still ends
  // them with a null, so the array can be returned as a C string.
  std::snprintf(text.data(), text.size(), format, x);
  return text.data();
}

// A z-score or chi-square as a person reads it; the exact value is in the JSON.
std::string z_text(const std::optional<double>& z) { return z ? printed("%.2f", *z) : "none"; }
std::string chi_value(const std::optional<double>& v) { return v ? printed("%.4g", *v) : "not finite"; }

// The tokens of the JSON output. Readers of the JSON match on them, so they stay as they are even
// when the wording of kind_words changes.
const char* kind_name(PeakChange::Kind kind) {
  switch (kind) {
    case PeakChange::Kind::newly_missed:
      return "newly_missed";
    case PeakChange::Kind::newly_found:
      return "newly_found";
    case PeakChange::Kind::role_changed:
      return "role_changed";
    case PeakChange::Kind::group_changed:
      return "group_changed";
    case PeakChange::Kind::z_area_moved:
      return "z_area_moved";
    case PeakChange::Kind::z_energy_moved:
      return "z_energy_moved";
  }
  // Each enumerator returns above. Leaving out a default label lets a compiler that warns of
  // unhandled enumerators point at this switch when a kind is added.
  return "";
}

// The wording for the text and Markdown outputs. The longest, "energy z moved", has 14 characters,
// which with two blanks just fills the 16 columns that diff_text gives it; a longer one would push
// its line out of step.
const char* kind_words(PeakChange::Kind kind) {
  switch (kind) {
    case PeakChange::Kind::newly_missed:
      return "newly missed";
    case PeakChange::Kind::newly_found:
      return "newly found";
    case PeakChange::Kind::role_changed:
      return "role changed";
    case PeakChange::Kind::group_changed:
      return "group changed";
    case PeakChange::Kind::z_area_moved:
      return "area z moved";
    case PeakChange::Kind::z_energy_moved:
      return "energy z moved";
  }
  return "";
}

// The JSON token for the runs that have the spectrum; the other two outputs use status_line
// instead.
const char* presence_name(SpectrumDiff::Presence p) {
  switch (p) {
    case SpectrumDiff::Presence::both:
      return "both";
    case SpectrumDiff::Presence::only_old:
      return "only_old";
    case SpectrumDiff::Presence::only_new:
      return "only_new";
  }
  return "";
}

// The reference peaks of a row: "223.2368 keV" with "line 9", or for a
// multiplet "121.7817 + 122.0607 keV" with "lines 4, 5".
std::string peaks_energy(const std::vector<RefPeak>& peaks) {
  std::string text;
  // The separator depends on whether anything has been written yet, so one peak gets none and a
  // multiplet gets one between neighbours.
  for (const RefPeak& p : peaks) text += (text.empty() ? "" : " + ") + double_text(p.energy);
  return text + " keV";
}

// Names the peaks by their line in the reference file, in the same order as peaks_energy, so that
// the two lists can be read side by side.
std::string peaks_lines(const std::vector<RefPeak>& peaks) {
  std::string text = peaks.size() == 1 ? "line " : "lines ";
  for (std::size_t i = 0; i < peaks.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(peaks[i].line);
  return text;
}

// The group is shown only where it adds something: role "a" in group "a" reads "a", in group "b"
// it reads "a (b)", and with an empty group "a (not counted)".
std::string role_group(const std::string& role, const std::string& group) {
  if (group.empty()) return role + " (not counted)";
  return group == role ? role : role + " (" + group + ")";
}

// What the row was and became, in words.
std::string change_values(const PeakChange& c, bool old_side) {
  if (c.kind == PeakChange::Kind::z_area_moved || c.kind == PeakChange::Kind::z_energy_moved) {
    return z_text(old_side ? c.old_z : c.new_z);
  }
  // compare_pair reports a group change only when the roles are equal, so the group alone tells
  // the two sides apart.
  if (c.kind == PeakChange::Kind::group_changed) return old_side ? c.old_group : c.new_group;
  // The remaining kinds, newly missed, newly found and role changed, can differ in both role and
  // group, so both are given.
  return old_side ? role_group(c.old_role, c.old_group) : role_group(c.new_role, c.new_group);
}

// A value of 2.5 with limits 0.5 and 1.5 reads "2.5 OUT of [0.5, 1.5]". The verdict is the stored
// in_band flag, not a new comparison with the limits, so rounding to four digits cannot change it.
std::string band_text(const std::optional<RunChi>& chi) {
  if (!chi) return "none";
  return chi_value(chi->value) + (chi->in_band ? " in " : " OUT of ") + "[" + printed("%.4g", chi->lower) + ", " +
         printed("%.4g", chi->upper) + "]";
}

// The two cases exclude each other: the first needs a new chi-square outside its band, the second
// one that is inside it or absent. The order of the tests therefore does not matter.
std::string chi_note(const ChiChange& c) {
  if (c.newly_out()) return "newly out of band";
  if (c.newly_in()) return "back in band";
  return "";
}

// The order of the tests matters. A spectrum that only one run has also counts as changed(), and
// so does every worse one, so presence is asked first, then worse(), and changed() last.
std::string status_line(const SpectrumDiff& s) {
  if (s.presence == SpectrumDiff::Presence::only_old) return "only in OLD";
  if (s.presence == SpectrumDiff::Presence::only_new) return "only in NEW";
  if (s.worse()) return "WORSE";
  return s.changed() ? "changed, nothing worse" : "unchanged";
}

// How a section is headed: the spectrum's label (with its program when the
// rows are grouped by one), or the pooled values.
std::string heading(const SpectrumDiff& s) {
  if (s.pooled) return "pooled over the suite";
  return s.program.empty() ? s.label : s.label + " (" + s.program + ")";
}

// The spectra, then the pooled chi-squares of two suites.
std::vector<const SpectrumDiff*> sections(const DiffResult& diff) {
  // The pointers lead into the caller's DiffResult, which must outlive the list and keep its
  // spectra in place.
  std::vector<const SpectrumDiff*> all;
  all.reserve(diff.spectra.size() + 1);
  for (const SpectrumDiff& s : diff.spectra) all.push_back(&s);
  if (diff.pooled) all.push_back(&*diff.pooled);
  return all;
}

std::string factor_text(const std::optional<double>& f) { return f ? double_text(*f) : "none"; }

struct Tally {
  std::size_t worse = 0, changed = 0, unchanged = 0;
};

// Each spectrum lands in exactly one of the three counts, so they add up to the number of spectra.
// One that only one run has counts as changed. The pooled chi-squares are not a spectrum and are
// left out.
Tally tally(const DiffResult& diff) {
  Tally t;
  for (const SpectrumDiff& s : diff.spectra) {
    if (s.worse()) {
      ++t.worse;
    } else if (s.changed()) {
      ++t.changed;
    } else {
      ++t.unchanged;
    }
  }
  return t;
}

// The closing sentence asks the whole result, pooled values included, while the counts cover the
// spectra alone. When only a pooled chi-square left its band, the line reads "0 worse" and still
// ends with "Something got worse."
std::string verdict(const DiffResult& diff) {
  const Tally t = tally(diff);
  return std::to_string(diff.spectra.size()) + (diff.spectra.size() == 1 ? " spectrum: " : " spectra: ") +
         std::to_string(t.worse) + " worse, " + std::to_string(t.changed) + " changed without getting worse, " +
         std::to_string(t.unchanged) + " unchanged. " + (diff.worse() ? "Something got worse." : "Nothing got worse.");
}

// The text in a column of the width, with at least two blanks after it.
std::string padded(std::string text, std::size_t width) {
  // Adding 2 to the size, rather than subtracting it from the width, keeps the unsigned arithmetic
  // from wrapping on long texts. For a width of 16, 11 characters get 5 blanks; 15 characters get
  // the minimum of 2 and end at 17.
  text.append(text.size() + 2 < width ? width - text.size() : 2, ' ');
  return text;
}

// A Markdown table cell: a bar would end the cell, a line end the row.
std::string cell(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '|') {
      out += "\\|";
    } else if (c == '\n' || c == '\r') {
      out += ' ';
    } else if (c == '\\' || c == '*' || c == '_' || c == '`' || c == '<' || c == '[') {
      // These characters could start an escape, emphasis, code, HTML or a link, so "z_area"
      // becomes "z\_area". The backslash is among them because one already in the text would
      // otherwise combine with whatever follows it.
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

// The table of the changes of a spectrum's rows, regressions in bold; empty
// when nothing changed.
std::string markdown_changes(const SpectrumDiff& s) {
  // These five lists supply all the rows below; with all of them empty the table would be a bare
  // header. A chi-square that changed does not count here, as it has its own table.
  if (s.peaks.empty() && s.hits.empty() && s.counts.empty() && s.only_old_refs.empty() && s.only_new_refs.empty()) {
    return {};
  }
  std::string m = "| change | energy (keV) | reference | OLD | NEW |\n|---|---:|---|---|---|\n";
  for (const PeakChange& c : s.peaks) {
    std::string energies;
    for (const RefPeak& p : c.peaks) energies += (energies.empty() ? "" : " + ") + double_text(p.energy);
    // Bold marks a regression, which among the peak changes is a newly missed peak only.
    const std::string kind = c.worse() ? std::string("**") + kind_words(c.kind) + "**" : kind_words(c.kind);
    m.append("| ").append(kind).append(" | ").append(energies).append(" | ").append(peaks_lines(c.peaks));
    m.append(" | ").append(cell(change_values(c, true))).append(" | ").append(cell(change_values(c, false)));
    m.append(" |\n");
  }
  for (const HitChange& h : s.hits) {
    const std::string z = "area z " + z_text(h.z_area);
    // A false hit exists in one run only, so its z-score goes in that run's column and the other
    // stays empty: NEW for a new hit, OLD for one that is gone.
    m += std::string("| ") + (h.is_new ? "**new false hit**" : "gone false hit") + " | " + double_text(h.energy) +
         " | measured | " + (h.is_new ? "" : z) + " | " + (h.is_new ? z : "") + " |\n";
  }
  for (const CountChange& c : s.counts) {
    // Always bold, since compare_groups records a count only when it grew. The energy and
    // reference cells stay empty because a count names no peak.
    m += "| **more " + cell(c.group) + "** | | | " + std::to_string(c.old_count) + " | " + std::to_string(c.new_count) +
         " |\n";
  }
  // One loop serves both lists. The pairs hold pointers, so the vectors themselves are not copied.
  for (const auto& [refs, where] : {std::pair{&s.only_old_refs, "OLD"}, std::pair{&s.only_new_refs, "NEW"}}) {
    for (const RefPeak& p : *refs) {
      m += std::string("| only in ") + where + " | " + double_text(p.energy) + " | line " + std::to_string(p.line) +
           " | | |\n";
    }
  }
  // The blank line ends the table; without it the chi-square table that follows would be read as
  // more rows of this one.
  return m + "\n";
}

// The table of every chi-square of a spectrum, old and new.
std::string markdown_chis(const SpectrumDiff& s) {
  if (s.chis.empty()) return {};
  std::string m = "| chi-square | count | OLD | NEW | |\n|---|---:|---|---|---|\n";
  for (const ChiChange& c : s.chis) {
    const std::string note = chi_note(c);
    // A group can have two rows, one for each kind of uncertainty; "(ref)" tells them apart.
    m += "| " + cell(c.group) + (c.ref ? " (ref)" : "") + " | " + std::to_string(c.old_count) + " → " +
         std::to_string(c.new_count) + " | " + cell(band_text(c.old_chi)) + " | " + cell(band_text(c.new_chi)) + " | " +
         (c.newly_out() ? "**" + note + "**" : note) + " |\n";
  }
  return m;
}

}  // namespace

// The match is exact and case-sensitive, with "md" as a short form of "markdown". Anything else,
// an empty name included, gives nothing, and the caller decides what to do about it.
std::optional<DiffFormat> parse_diff_format(std::string_view name) {
  if (name == "text") return DiffFormat::text;
  if (name == "json") return DiffFormat::json;
  if (name == "markdown" || name == "md") return DiffFormat::markdown;
  return std::nullopt;
}

// Writes the paths and thresholds, then a section for each spectrum and the pooled values, then
// the verdict. A section stops early when there is nothing to compare: after its heading if one
// run lacks the spectrum, after the two statuses if either run failed.
std::string diff_text(const DiffResult& diff) {
  std::string t = "OLD " + diff.old_path + " (" + diff.old_program + ")\nNEW " + diff.new_path + " (" +
                  diff.new_program + ")\nz-scores moved by more than " + double_text(diff.options.z_change) +
                  " are listed; false hits within " + double_text(diff.options.hit_tolerance_keV) +
                  " keV of each other are taken as one.\n";
  for (const SpectrumDiff* section : sections(diff)) {
    const SpectrumDiff& s = *section;
    t += "\n" + heading(s) + ": " + status_line(s) + "\n";
    if (s.presence != SpectrumDiff::Presence::both) continue;
    // True as soon as either run failed. Both statuses are then printed, so that a failure in OLD
    // that is mended in NEW can be told from the reverse.
    if (s.old_ok != s.new_ok || !s.old_ok) {
      t += "  OLD " + (s.old_ok ? std::string("ok") : "failed: " + s.old_reason) + "\n";
      t += "  NEW " + (s.new_ok ? std::string("ok") : "failed: " + s.new_reason) + "\n";
      if (!s.old_ok || !s.new_ok) continue;
    }
    // Two absent factors are equal, and an absent one differs from any number. The numbers are
    // compared exactly, without a tolerance.
    if (s.old_factor != s.new_factor) {
      t += "  factor " + factor_text(s.old_factor) + " -> " + factor_text(s.new_factor) + "\n";
    }
    // The pooled section never has rows, so the notice would mean nothing there.
    if (!s.rows_compared && !s.pooled)
      t += "  rows not compared: the reports are not JSON (run the suites with --format json)\n";
    for (const PeakChange& c : s.peaks) {
      t += "  " + padded(kind_words(c.kind), 16) + peaks_energy(c.peaks) + " (" + peaks_lines(c.peaks) +
           "): " + change_values(c, true) + " -> " + change_values(c, false) + "\n";
    }
    for (const HitChange& h : s.hits) {
      t += "  " + padded(h.is_new ? "new false hit" : "gone false hit", 16) + double_text(h.energy) + " keV (area z " +
           z_text(h.z_area) + ")\n";
    }
    for (const CountChange& c : s.counts) {
      // "more misses" takes 11 characters and is filled up to 16, while "more false_hits" takes 15
      // and pushes its counts one column to the right.
      t += "  " + padded("more " + c.group, 16) + std::to_string(c.old_count) + " -> " + std::to_string(c.new_count) +
           "\n";
    }
    for (const RefPeak& p : s.only_old_refs) {
      t += "  " + padded("only in OLD", 16) + "reference peak " + double_text(p.energy) + " keV (line " +
           std::to_string(p.line) + ")\n";
    }
    for (const RefPeak& p : s.only_new_refs) {
      t += "  " + padded("only in NEW", 16) + "reference peak " + double_text(p.energy) + " keV (line " +
           std::to_string(p.line) + ")\n";
    }
    if (!s.chis.empty()) {
      // The widths 24, 12 and 32 must match those of the rows below for the columns to line up.
      t += "  " + padded("chi-square", 24) + padded("count", 12) + padded("OLD", 32) + "NEW\n";
      for (const ChiChange& c : s.chis) {
        const std::string note = chi_note(c);
        std::string line = "  " + padded(c.group + (c.ref ? " (ref)" : ""), 24) +
                           padded(std::to_string(c.old_count) + " -> " + std::to_string(c.new_count), 12) +
                           padded(band_text(c.old_chi), 32) + band_text(c.new_chi);
        // The last column is not padded, so a line without a note ends at its band, with no blanks
        // after it.
        if (!note.empty()) line += "  " + note;
        t += line + "\n";
      }
    }
  }
  return t + "\n" + verdict(diff) + "\n";
}

namespace {

using namespace std::string_view_literals;

void write_peak_list(JsonWriter& w, const std::vector<RefPeak>& peaks) {
  w.begin_array();
  for (const RefPeak& p : peaks) {
    w.begin_object();
    w.key("line"sv);
    w.integer(p.line);
    w.key("E"sv);
    w.real(p.energy);
    w.end_object();
  }
  w.end_array();
}

// An absent chi-square is written as null rather than left out, so the key that the caller has
// just written always gets a value.
void write_run_chi(JsonWriter& w, const std::optional<RunChi>& chi) {
  if (!chi) {
    w.null();
    return;
  }
  w.begin_object();
  w.key("value"sv);
  w.real(chi->value);
  w.key("lower"sv);
  w.real(chi->lower);
  w.key("upper"sv);
  w.real(chi->upper);
  w.key("in_band"sv);
  w.boolean(chi->in_band);
  w.end_object();
}

// A text, or null when it is empty.
void text_or_null(JsonWriter& w, const std::string& text) {
  if (text.empty()) {
    w.null();
  } else {
    w.string(text);
  }
}

void write_peak_change(JsonWriter& w, const PeakChange& c) {
  w.begin_object();
  w.key("change"sv);
  w.word(kind_name(c.kind));
  w.key("reference_peaks"sv);
  write_peak_list(w, c.peaks);
  w.key("old_role"sv);
  w.string(c.old_role);
  w.key("new_role"sv);
  w.string(c.new_role);
  w.key("old_group"sv);
  text_or_null(w, c.old_group);
  w.key("new_group"sv);
  text_or_null(w, c.new_group);
  // Only the two z kinds carry z-scores. The other kinds still write both keys, with an empty
  // value, so every change object has the same set of keys.
  const bool z = c.kind == PeakChange::Kind::z_area_moved || c.kind == PeakChange::Kind::z_energy_moved;
  w.key("old_z"sv);
  w.real(z ? c.old_z : std::nullopt);
  w.key("new_z"sv);
  w.real(z ? c.new_z : std::nullopt);
  w.key("worse"sv);
  w.boolean(c.worse());
  w.end_object();
}

void write_spectrum(JsonWriter& w, const SpectrumDiff& s) {
  const auto status = [&w](bool ok) { w.word(ok ? "ok"sv : "failed"sv); };
  // The reason follows the status: null for a run that is ok, and a string for a failed one, even
  // if that string is empty.
  const auto reason = [&w](bool ok, const std::string& why) {
    if (ok) {
      w.null();
    } else {
      w.string(why);
    }
  };
  w.begin_object();
  w.key("label"sv);
  w.string(s.label);
  w.key("program"sv);
  text_or_null(w, s.program);
  w.key("presence"sv);
  w.word(presence_name(s.presence));
  w.key("old_status"sv);
  // A spectrum missing from OLD keeps the default old_ok of true, so without this test it would be
  // written as "ok" in a run that does not have it. The same holds for NEW below.
  if (s.presence == SpectrumDiff::Presence::only_new) {
    w.null();
  } else {
    status(s.old_ok);
  }
  w.key("new_status"sv);
  if (s.presence == SpectrumDiff::Presence::only_old) {
    w.null();
  } else {
    status(s.new_ok);
  }
  w.key("old_reason"sv);
  reason(s.old_ok, s.old_reason);
  w.key("new_reason"sv);
  reason(s.new_ok, s.new_reason);
  w.key("old_factor"sv);
  w.real(s.old_factor);
  w.key("new_factor"sv);
  w.real(s.new_factor);
  w.key("rows_compared"sv);
  w.boolean(s.rows_compared);
  w.key("peaks"sv);
  w.begin_array();
  for (const PeakChange& c : s.peaks) write_peak_change(w, c);
  w.end_array();
  w.key("false_hits"sv);
  w.begin_array();
  for (const HitChange& h : s.hits) {
    w.begin_object();
    w.key("change"sv);
    w.word(h.is_new ? "new"sv : "gone"sv);
    w.key("E"sv);
    w.real(h.energy);
    w.key("z_area"sv);
    w.real(h.z_area);
    w.end_object();
  }
  w.end_array();
  w.key("reference_peaks_only_old"sv);
  write_peak_list(w, s.only_old_refs);
  w.key("reference_peaks_only_new"sv);
  write_peak_list(w, s.only_new_refs);
  w.key("counts"sv);
  // Filled only when the rows could not be compared; otherwise new misses and false hits appear
  // one by one in the lists above and this array is empty.
  w.begin_array();
  for (const CountChange& c : s.counts) {
    w.begin_object();
    w.key("group"sv);
    w.string(c.group);
    w.key("old_count"sv);
    w.integer(c.old_count);
    w.key("new_count"sv);
    w.integer(c.new_count);
    w.end_object();
  }
  w.end_array();
  w.key("chisqr"sv);
  w.begin_array();
  for (const ChiChange& c : s.chis) {
    w.begin_object();
    w.key("group"sv);
    w.string(c.group);
    w.key("uncertainties"sv);
    // Up to two entries share a group name, and this key tells which uncertainties each was
    // computed with.
    w.word(c.ref ? "reference"sv : "reported"sv);
    w.key("old_count"sv);
    w.integer(c.old_count);
    w.key("new_count"sv);
    w.integer(c.new_count);
    w.key("old"sv);
    write_run_chi(w, c.old_chi);
    w.key("new"sv);
    write_run_chi(w, c.new_chi);
    w.key("newly_out_of_band"sv);
    w.boolean(c.newly_out());
    w.key("newly_in_band"sv);
    w.boolean(c.newly_in());
    w.end_object();
  }
  w.end_array();
  w.key("changed"sv);
  // Both flags come from the same methods as the headings of the text output, so a reader need not
  // work them out from the lists.
  w.boolean(s.changed());
  w.key("worse"sv);
  w.boolean(s.worse());
  w.end_object();
}

void write_run(JsonWriter& w, const std::string& path, const std::string& program) {
  w.begin_object();
  w.key("path"sv);
  w.string(path);
  w.key("program"sv);
  w.string(program);
  w.end_object();
}

}  // namespace

// The program argument goes at the top level and is separate from the programs of the two runs,
// which write_run puts beside their paths.
std::string diff_json(const DiffResult& diff, std::string_view program) {
  TextBuffer text;
  JsonWriter w(text, JsonWriter::Layout::indented);
  w.begin_object();
  w.key("schema_version"sv);
  w.integer(kDiffSchemaVersion);
  w.key("program"sv);
  w.string(program);
  w.key("kind"sv);
  w.word(diff.suite ? "suite"sv : "comparison"sv);
  w.key("old"sv);
  write_run(w, diff.old_path, diff.old_program);
  w.key("new"sv);
  write_run(w, diff.new_path, diff.new_program);
  w.key("z_change"sv);
  w.real(diff.options.z_change);
  w.key("hit_tolerance_keV"sv);
  w.real(diff.options.hit_tolerance_keV);
  w.key("spectra"sv);
  w.begin_array();
  for (const SpectrumDiff& s : diff.spectra) write_spectrum(w, s);
  w.end_array();
  w.key("pooled"sv);
  // The key is written either way; a diff of two single comparisons has no pooled values and gets
  // null.
  if (diff.pooled) {
    write_spectrum(w, *diff.pooled);
  } else {
    w.null();
  }
  w.key("worse"sv);
  w.boolean(diff.worse());
  w.end_object();
  text.append('\n');
  return text.str();
}

// Follows the same course as diff_text, with the verdict at the top instead of the end. Paths,
// labels and reasons pass through cell() outside the tables too: the same characters would act as
// markup there, and a line break in a label would cut its heading short.
std::string diff_markdown(const DiffResult& diff) {
  std::string m = "## pktally-report diff\n\n";
  m += "OLD " + cell(diff.old_path) + " (" + cell(diff.old_program) + "), NEW " + cell(diff.new_path) + " (" +
       cell(diff.new_program) + "). " + cell(verdict(diff)) + "\n";
  for (const SpectrumDiff* section : sections(diff)) {
    const SpectrumDiff& s = *section;
    m += "\n### " + cell(heading(s)) + ": " + status_line(s) + "\n\n";
    if (s.presence != SpectrumDiff::Presence::both) continue;
    // Either failure ends the section, since compare_spectra returns before comparing rows or
    // chi-squares and both tables would be empty.
    if (!s.old_ok || !s.new_ok) {
      m += "OLD " + (s.old_ok ? std::string("ok") : "failed: " + cell(s.old_reason)) + "; NEW " +
           (s.new_ok ? std::string("ok") : "failed: " + cell(s.new_reason)) + ".\n";
      continue;
    }
    if (s.old_factor != s.new_factor) {
      m += "Factor " + factor_text(s.old_factor) + " in OLD, " + factor_text(s.new_factor) + " in NEW.\n\n";
    }
    if (!s.rows_compared && !s.pooled) m += "Rows not compared: the reports are not JSON.\n\n";
    m += markdown_changes(s);
    m += markdown_chis(s);
  }
  return m;
}

}  // namespace pktally::diff
