// SPDX-License-Identifier: MIT
// The comparison as Markdown, for a pull request's comment or a wiki page:
// the files and the factor, the verdict, the summary's groups with their
// acceptance bands, and every row, each as a table (GitHub's and
// CommonMark's table extension).
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clean_text.h"
#include "render/held_rows.h"
#include "render/markup.h"
#include "render/numbers.h"
#include "render/printers.h"
#include "result/worst_rows.h"

namespace pktally {

namespace {

// Text from outside (a file name) as the content of a table cell: the
// characters Markdown would read as markup, a cell's end (|) among them,
// escaped with a backslash, and those that not every Markdown takes so
// (& < > ~ $) as character references; control characters, line ends and
// bytes that are not UTF-8 replaced (spreadsheet_text), so that the cell
// stays one cell on one line.
std::string cell_text(std::string_view text) {
  const std::string clean = spreadsheet_text(text);
  std::string out;
  out.reserve(clean.size());
  for (const char ch : clean) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '~':
        out += "&#126;";
        break;
      case '$':
        out += "&#36;";
        break;
      case '\\':
      case '`':
      case '*':
      case '_':
      case '[':
      case ']':
      case '!':
      case '|':
      case '#':
        out += '\\';
        out += ch;
        break;
      default:
        out += ch;
    }
  }
  return out;
}

// A file's name in the table of facts.
std::string file_cell(const std::string& file) { return file.empty() ? std::string() : cell_text(file); }

void chi_cells(std::string& s, const std::optional<ChiSquare>& chi) {
  if (!chi) {
    s += " \xE2\x80\x94 | |";
    return;
  }
  s += ' ';
  s += float_text(chi->value);
  s += " | ";
  s += chi->in_band ? "in band" : "**out of band**";
  s += " |";
}

void summary_table(std::string& s, const Summary& summary) {
  s += "| Group | Pairs | Reduced \xCF\x87\xC2\xB2, reported uncertainties | Mark | Reduced \xCF\x87\xC2\xB2, "
       "reference uncertainty | Mark | Acceptance band |\n";
  s += "|---|--:|--:|---|--:|---|---|\n";
  for (const GroupResult& g : summary.groups) {
    s += "| ";
    s += title_of(g.id);
    s += " | ";
    s += std::to_string(g.count);
    s += " |";
    if (!g.available) {
      s += " not available | | | | the measured list gives no energy uncertainties |\n";
      continue;
    }
    chi_cells(s, g.chi);
    if (info_of(g.id).has_ref) {
      chi_cells(s, g.chi_ref);
    } else {
      s += " | |";
    }
    if (g.chi) {
      s += ' ';
      s += fixed_text(g.chi->lower, 3);
      s += " to ";
      s += fixed_text(g.chi->upper, 3);
      s += " |\n";
    } else {
      s += " no pairs |\n";
    }
  }
}

// A z-score to three decimals, in parentheses when the text report leaves
// it blank.
std::string z_text(double z, bool shown) {
  const std::string text = fixed_text(z, 3);
  return shown ? text : "(" + text + ")";
}

constexpr const char* kRowsHead =
    "| Row | Role | Mark | Matched | Ref E (keV) | Ref dE | Ref A | Ref dA | Use | Ref peaks (line: keV) | "
    "Meas E (keV) | Meas dE | Meas A | Meas dA | Meas line | z area, rep | z area, ref | z energy | \xCE\x94"
    "E (keV) | Group | Not counted |\n"
    "|--:|---|---|---|--:|--:|--:|--:|--:|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|---|---|\n";

void row_line(std::string& s, const Multiplets& merges, const Row& row, std::size_t index) {
  s += "| " + std::to_string(index) + " | " + words(name_of(row.role)) + " | ";
  if (row.marker != ' ') s += row.marker == '*' ? "\\*" : std::string(1, row.marker);
  s += std::string(" | ") + (row.matched ? "yes" : "no") + " | ";
  s += float_text(row.ref.E) + " | " + float_text(row.ref.dE) + " | " + float_text(row.ref.A) + " | " +
       float_text(row.ref.dA) + " | " + std::to_string(row.ref.use) + " | ";
  const std::vector<SourcePeak> peaks = reference_peaks(merges, row);
  if (peaks.empty()) s += "placeholder";
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    if (i != 0) s += ", ";
    s += std::to_string(peaks[i].line) + ": " + float_text(peaks[i].E);
  }
  s += " | " + float_text(row.meas.E) + " | " + float_text(row.meas.dE) + " | " + float_text(row.meas.A) + " | " +
       float_text(row.meas.dA) + " | ";
  const auto measured = Comparison::measured_peak(row);
  s += measured ? std::to_string(measured->line) : std::string("placeholder");
  s += " | " + z_text(row.z_area, row.shows_z_area) + " | " + z_text(row.z_area_ref, row.shows_z_area_ref) + " | " +
       fixed_text(row.z_energy, 3) + " | " + fixed_text(row.delta_E, 4) + " | ";
  s += row.group == Group::none ? std::string() : words(name_of(row.group));
  s += std::string(" | ") + exclusion_words(row.exclusion) + " |\n";
}

// The rows a reader looks at first, each with its row number in the table
// below and why it is there. What s holds is written to out before the
// table's rows, each as it is formed: a long list has hundreds of thousands.
void worst_section(std::FILE* out, std::string& s, const HeldRows& rows, const std::deque<WorstRow>& worst) {
  s += "## Worst rows\n\n";
  if (worst.empty()) {
    s += "No counted row has a z-score beyond \xC2\xB1"
         "3, and there are no misses and no false hits.\n\n";
    return;
  }
  s += "The rows counted in the summary that are misses or false hits or have a z-score beyond \xC2\xB1"
       "3, by "
       "energy: " +
       std::to_string(worst.size()) + " of " + std::to_string(rows.size()) +
       ". An energy z-score *not measured* is the value put in because neither peak gives an energy uncertainty.\n\n";
  s += "| Row | E (keV) | Role | z area | z energy | Why |\n|--:|--:|---|--:|--:|---|\n";
  for (const WorstRow& w : worst) {
    std::fwrite(s.data(), 1, s.size(), out);
    s.clear();
    const Row row = rows.at(w.index);
    s += "| " + std::to_string(w.index + 1) + " | " + float_text(row.ref.E) + " | " + words(name_of(row.role)) + " | " +
         fixed_text(shown_area_z(row), 3) + " | ";
    if ((w.reasons & worst_energy_substitute) != 0) {
      s += "not measured";
    } else if (has_position(row)) {
      s += fixed_text(row.z_energy, 3);
    }
    s += " | " + reason_words(w.reasons) + " |\n";
  }
  s += "\n";
}

// The verdict and the summary come first, where a reader of a pull request
// looks: the rows are held, compactly, until the summary is known.
class MarkdownPrinter : public Printer {
 public:
  MarkdownPrinter(std::FILE* out, std::string_view program) : out_(out), program_(program) {}

  void begin(const ReportHead& head, const Multiplets& merges) override {
    head_ = head;
    merges_ = &merges;
    rows_.emplace(head);
    worst_.emplace(head);
  }
  void row(const Row& row) override {
    if (!rows_) return;
    worst_->add(row, rows_->size());
    rows_->add(row);
  }
  void finish(const Summary& summary) override {
    if (rows_) write(summary);
  }

 private:
  void write(const Summary& summary) {
    const ReportHead& c = head_;
    std::string s = "# Peak list comparison\n\n| | |\n|---|---|\n";
    s += "| Reference | " + file_cell(c.ref_file) + " |\n";
    s += "| Measured | " + file_cell(c.meas_file) + " |\n";
    s += "| Factor | " + float_text(c.factor) + " |\n";
    s += "| Resolution | FWHM(E) = " + cell_text(describe(c.judging.resolution)) + " |\n";
    s += std::string("| Pairing | ") + (c.judging.pairing == Pairing::classic ? "classic" : "by assignment") + " |\n";
    s += "| Program | " + cell_text(program_) + " |\n\n## Summary\n\n";
    std::size_t outside = 0;
    for (const GroupResult& g : summary.groups) {
      if (!g.available) continue;
      if (g.chi && !g.chi->in_band) ++outside;
      if (g.chi_ref && !g.chi_ref->in_band) ++outside;
    }
    if (outside == 0) {
      s += "**Every reduced chi-square lies inside its acceptance band.**\n\n";
    } else {
      s += "**" + std::to_string(outside) + (outside == 1 ? " reduced chi-square lies" : " reduced chi-squares lie") +
           " outside the acceptance band.**\n\n";
    }
    summary_table(s, summary);
    s += "\nThe band of n pairs runs from 1 - 1/\xE2\x88\x9An to 1 + 4.01/\xE2\x88\x9An, both ends included.\n\n";
    worst_section(out_, s, *rows_, worst_->take_sorted());
    s += "## Rows\n\n";
    put(s);
    if (rows_->size() == 0) {
      put("No rows.\n");
      return;
    }
    put(kRowsHead);
    for (std::size_t i = 0; i < rows_->size(); ++i) {
      s.clear();
      row_line(s, *merges_, rows_->at(i), i + 1);
      put(s);
    }
  }

  void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }

  std::FILE* out_;
  std::string program_;
  ReportHead head_;
  const Multiplets* merges_ = nullptr;
  std::optional<HeldRows> rows_;
  std::optional<WorstRows> worst_;
};

}  // namespace

std::unique_ptr<Printer> make_markdown_printer(std::FILE* out, std::string_view program) {
  return std::make_unique<MarkdownPrinter>(out, program);
}

}  // namespace pktally
