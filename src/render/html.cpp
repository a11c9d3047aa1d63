// SPDX-License-Identifier: MIT
#include "render/html.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "constants.h"
#include "render/long_page.h"
#include "render/markup.h"
#include "render/memory_stream.h"
#include "render/numbers.h"
#include "render/printers.h"
#include "render/svg.h"
#include "render/text_report.h"
#include "result/worst_rows.h"

namespace pktally {

namespace {

// The page's only style sheet, in the page. In print, the table of rows has
// A4 landscape pages of its own, the rest is on A4 portrait.
constexpr const char* kStyle = R"(body {
  font: 15px/1.45 "DejaVu Sans", "Liberation Sans", Helvetica, Arial, sans-serif;
  color: #222; background: #fff; margin: 0; padding: 20px 24px;
}
p, figcaption { max-width: 62em; }
h1 { font-size: 1.45em; margin: 0 0 .5em; }
h2 { font-size: 1.15em; margin: 1.6em 0 .5em; padding-bottom: .15em; border-bottom: 1px solid #bbb; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: .1em 1.2em; margin: 0; }
dl.facts dt { font-weight: bold; }
dl.facts dd { margin: 0; overflow-wrap: anywhere; }
code { font-family: "DejaVu Sans Mono", "Liberation Mono", monospace; font-size: .95em; }
p.verdict { font-weight: bold; }
table { border-collapse: collapse; font-variant-numeric: tabular-nums; }
th, td { padding: .2em .55em; border-bottom: 1px solid #e3e3e3; text-align: left; vertical-align: top; }
thead th { background: #f0f0f0; border-bottom: 1px solid #888; }
td.num, th.num { text-align: right; white-space: nowrap; }
.in { color: #00664a; }
.out { color: #b04500; font-weight: bold; }
tr.out-of-band td { background: #fff0e5; }
figure { margin: 0; }
figure svg { display: block; width: 100%; max-width: 980px; height: auto; }
figcaption { font-size: .9em; color: #555; }
div.wide { overflow-x: auto; }
#rows table { font-size: 11.5px; }
#rows th, #rows td { padding: .12em .32em; }
#rows td { text-align: right; white-space: nowrap; }
#rows td:nth-child(2), #rows td:nth-child(10), #rows td:nth-child(20), #rows td:nth-child(21) { text-align: left; }
#rows thead th { text-align: center; }
#rows tr.excluded td { color: #808080; }
#rows tr.miss td, #rows tr.false_hit td { background: #fbf1ea; }
#rows tr.multiplet td { background: #eaf6f1; }
.unshown { color: #9a9a9a; }
#rows tr.hl td { background: #ffe27a; }
#rows tr { scroll-margin-top: 4em; }
#rows th button { font: inherit; font-weight: bold; background: none; border: 0; padding: 0; cursor: pointer; color: inherit; }
#rows th[aria-sort="ascending"] button::after { content: " \25B2"; }
#rows th[aria-sort="descending"] button::after { content: " \25BC"; }
#controls { margin: .4em 0 .6em; }
#controls label { font-weight: bold; margin-right: .4em; }
#figure svg circle[data-hl], #figure svg path[data-hl] { stroke: #000; stroke-width: 2.6px; }
#figure svg circle, #figure svg path { cursor: default; }
#worst td.why { white-space: normal; }
.substitute { color: #9a9a9a; font-style: italic; }
pre { font: 12.5px/1.3 "DejaVu Sans Mono", "Liberation Mono", monospace; background: #f7f7f7;
  border: 1px solid #ddd; padding: .8em 1em; overflow-x: auto; }
@page { size: A4 portrait; margin: 14mm 12mm; }
@page rows { size: A4 landscape; margin: 12mm 10mm; }
@media print {
  body { font-size: 9.5pt; max-width: none; padding: 0; }
  h2 { break-after: avoid; page-break-after: avoid; }
  #summary table { font-size: 8pt; }
  #summary td.in, #summary td.out { white-space: nowrap; }
  #summary, figure { break-inside: avoid; page-break-inside: avoid; }
  figure svg { max-width: 100%; }
  div.wide { overflow: visible; }
  #rows { page: rows; }
  #controls { display: none; }
  #rows table { font-size: 6.6pt; }
  #rows th, #rows td { padding: .05em .22em; }
  thead { display: table-header-group; }
  tr { break-inside: avoid; page-break-inside: avoid; }
  #text-report { break-before: page; page-break-before: always; }
  pre { font-size: 7.5pt; background: none; border: none; padding: 0; overflow: visible; }
}
)";

// A number of a file as read: the shortest decimal that reads back to the
// same float, without an exponent (0.0001, not 1e-04).
std::string exact(float x) {
  // to_chars would write infinities and NaN in its own spelling, so these go through float_text
  // like the page's other floats.
  if (!std::isfinite(x)) return float_text(x);
  std::array<char, 64> buffer{};
  // Without a precision argument, to_chars picks the shortest digits that read back to the same
  // float: 0.1f gives "0.1". The buffer holds any float in this form, as the largest has 39 digits
  // before the point and the smallest, near 1e-45, needs fewer than 50 characters; that is why the
  // error code is not looked at.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::fixed);
  return {buffer.data(), result.ptr};
}

void put(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

// One chi-square with its mark, or a dash for a group without pairs.
void chi_cells(std::string& s, const std::optional<ChiSquare>& chi) {
  // Both branches write two cells, a value and a mark, so that the columns of summary_table stay
  // aligned for a group without pairs.
  if (!chi) {
    s += "<td class=\"num\">\xE2\x80\x94</td><td></td>";
    return;
  }
  s += "<td class=\"num\">" + escape_markup(float_text(chi->value)) + "</td>";
  s += chi->in_band ? "<td class=\"in\">\xE2\x9C\x93 in band</td>" : "<td class=\"out\">\xE2\x9C\x97 out of band</td>";
}

// Builds the table with seven cells to a row, whichever way a group goes. A change to the header
// has to be carried into the unavailable, the no-reference and the no-pairs branches, which fill
// their missing cells with blanks or a remark.
void summary_table(std::string& s, const Summary& summary) {
  s += "<table>\n<thead><tr><th>Group</th><th class=\"num\">Pairs</th>"
       "<th class=\"num\">Reduced \xCF\x87\xC2\xB2,<br>reported uncertainties</th><th>Mark</th>"
       "<th class=\"num\">Reduced \xCF\x87\xC2\xB2,<br>reference uncertainty</th><th>Mark</th>"
       "<th class=\"num\">Acceptance band</th></tr></thead>\n<tbody>\n";
  for (const GroupResult& g : summary.groups) {
    s += std::string("<tr class=\"") + name_of(g.id) + (g.out_of_band() ? " out-of-band" : "") + "\">";
    s += "<td>" + escape_markup(title_of(g.id)) + "</td>";
    s += "<td class=\"num\">" + std::to_string(g.count) + "</td>";
    if (!g.available) {
      // The group and its count are already written; these five cells complete the seven, and
      // continue skips the chi-square columns.
      s += "<td class=\"num\">not available</td><td></td><td></td><td></td>"
           "<td class=\"num\">the measured list gives no energy uncertainties</td></tr>\n";
      continue;
    }
    chi_cells(s, g.chi);
    // A group for which the second chi-square is not defined gets two blank cells, unlike one that
    // merely has no pairs, where chi_cells writes a dash.
    if (info_of(g.id).has_ref) {
      chi_cells(s, g.chi_ref);
    } else {
      s += "<td></td><td></td>";
    }
    // The band comes from the first chi-square. The cell shows three decimals, and the tooltip
    // holds the limits as double_text writes them, for a value that falls close to one.
    if (g.chi) {
      s += R"(<td class="num" title=")" + escape_markup(double_text(g.chi->lower)) + " to " +
           escape_markup(double_text(g.chi->upper)) + "\">" + fixed_text(g.chi->lower, 3) + " to " +
           fixed_text(g.chi->upper, 3) + "</td>";
    } else {
      s += "<td class=\"num\">no pairs</td>";
    }
    s += "</tr>\n";
  }
  s += "</tbody>\n</table>\n";
}

// Parentheses mark a value the text report leaves blank. The page script's number() strips them,
// so that such a value still sorts as a number.
std::string z_cell(double z, bool shown) {
  const std::string text = minus_sign(fixed_text(z, 3));
  if (shown) return "<td>" + text + "</td>";
  return "<td class=\"unshown\">(" + text + ")</td>";
}

// Writes one table row of 21 cells in the order of the data-col numbers 0 to 20 in kRowsHead. The
// script reads cells by that position, and the style sheet aligns columns 2, 10, 20 and 21,
// counted from 1, to the left; a cell added or moved here has to be followed in both. `index`
// counts from 1, and `worst` holds the row's reason bits, 0 for none.
void row_line(std::string& s, const ReportHead& head, const Multiplets& merges, const Row& row, std::size_t index,
              std::uint8_t worst) {
  // The attributes are what the rest of the page holds on to: the id is the target of the links in
  // the worst rows and of clicks in the figure, the class picks the colour, and data-group is
  // compared with the filter's value.
  s += std::string("<tr id=\"row-") + std::to_string(index) + "\" class=\"" + name_of(row.role) +
       (row.exclusion != Exclusion::none ? " excluded" : "") + "\" data-group=\"" + name_of(row.group) + "\"";
  // The reasons are written as names parted by single blanks, since the script looks for whole
  // words such as " miss " after padding the text with a blank at either end. A row without
  // reasons gets no attribute, which the filter takes as not among the worst.
  if (worst != 0) {
    s += " data-worst=\"";
    bool first_reason = true;
    for (const std::uint8_t bit : kWorstReasons) {
      if ((worst & bit) == 0) continue;
      if (!first_reason) s += ' ';
      first_reason = false;
      s += name_of(static_cast<WorstReason>(bit));
    }
    s += "\"";
  }
  s += ">";
  s += "<td>" + std::to_string(index) + "</td>";
  s += std::string("<td>") + (row.role == Role::false_hit ? "false hit" : name_of(row.role)) + "</td>";
  s += std::string("<td>") + (row.marker == ' ' ? "" : std::string(1, row.marker)) + "</td>";
  s += std::string("<td>") + (row.matched ? "yes" : "no") + "</td>";  // "no": "No match found" in the report
  s += "<td>" + exact(row.ref.E) + "</td><td>" + exact(row.ref.dE) + "</td><td>" + exact(row.ref.A) + "</td><td>" +
       exact(row.ref.dA) + "</td><td>" + std::to_string(row.ref.use) + "</td>";
  // The reference peaks of the file: one for a match or a miss, every peak
  // merged into a multiplet, each with its line.
  s += "<td>";
  // No peaks means the reference entry stands for none in the file, and the cell says so. A
  // multiplet lists its peaks one below the other.
  const std::vector<SourcePeak> peaks = reference_peaks(merges, row);
  if (peaks.empty()) s += "placeholder";
  bool first = true;
  for (const SourcePeak& p : peaks) {
    if (!first) s += "<br>";
    first = false;
    // Sorting by this column goes by the line number of the first peak, because the script reads
    // the leading number of the text: "12: 661.7" sorts as 12.
    s += std::to_string(p.line) + ": " + exact(p.E);
  }
  s += "</td>";
  s += "<td>" + exact(row.meas.E) + "</td><td>" + exact(row.meas.dE) + "</td><td>" + exact(row.meas.A) + "</td><td>" +
       exact(row.meas.dA) + "</td>";
  // A row whose measured entry is not a peak of the file has no line to show, so the word takes
  // its place. In a sort the script puts such text after all the numbers, in either direction.
  const auto measured = Comparison::measured_peak(row);
  s += "<td>" + (measured ? std::to_string(measured->line) : std::string("placeholder")) + "</td>";
  s += z_cell(row.z_area, row.shows_z_area) + z_cell(row.z_area_ref, row.shows_z_area_ref);
  // The substitute value stays visible but is greyed and labelled, so that it is not taken for a
  // measured deviation. It still begins with its number, so the column sorts it by that.
  if (energy_z_is_substitute(row, head.judging.energy_uncertainty_floor)) {
    // The value put in for want of energy uncertainties: no measurement.
    s += R"(<td class="substitute" title="not measured: neither peak gives an energy uncertainty">)" +
         minus_sign(fixed_text(row.z_energy, 3)) + " (no dE)</td>";
  } else {
    s += "<td>" + minus_sign(fixed_text(row.z_energy, 3)) + "</td>";
  }
  s += "<td>" + minus_sign(fixed_text(row.delta_E, 4)) + "</td>";
  // An uncounted row leaves the cell blank, yet its data-group attribute still carries the name of
  // Group::none, which the filter's "not counted" option needs.
  s += "<td>" + (row.group == Group::none ? std::string() : words(name_of(row.group))) + "</td>";
  s += std::string("<td>") + exclusion_words(row.exclusion) + "</td>";
  s += "</tr>\n";
}

// Each column's header names the column of cells it heads (data-col), so
// that the page's script can sort by it; z-scores sort by size (data-abs).
constexpr const char* kRowsHead =
    "<thead>\n"
    "<tr><th rowspan=\"2\" data-col=\"0\">Row</th><th rowspan=\"2\" data-col=\"1\">Role</th>"
    "<th rowspan=\"2\" data-col=\"2\">Mark</th>"
    "<th rowspan=\"2\" data-col=\"3\">Matched</th><th colspan=\"6\">Reference</th><th colspan=\"5\">Measured</th>"
    "<th colspan=\"3\">Z-scores</th><th rowspan=\"2\" data-col=\"18\">\xCE\x94"
    "E (keV)</th><th rowspan=\"2\" data-col=\"19\">Group</th>"
    "<th rowspan=\"2\" data-col=\"20\">Not counted:<br>why</th></tr>\n"
    "<tr><th data-col=\"4\">E (keV)</th><th data-col=\"5\">dE</th><th data-col=\"6\">A</th><th data-col=\"7\">dA</th>"
    "<th data-col=\"8\">Use</th><th data-col=\"9\">Peaks (line: keV)</th>"
    "<th data-col=\"10\">E (keV)</th><th data-col=\"11\">dE</th><th data-col=\"12\">A</th><th data-col=\"13\">dA</th>"
    "<th data-col=\"14\">Line</th>"
    "<th data-col=\"15\" data-abs=\"1\">Area, rep</th><th data-col=\"16\" data-abs=\"1\">Area, ref</th>"
    "<th data-col=\"17\" data-abs=\"1\">Energy</th></tr>\n"
    "</thead>\n";

// What the page does when a script may run: the rows sort by a column, a
// filter shows some of them, and a point of the figure and its row point to
// each other. Without it the page reads as it is: every row in table order,
// and the worst rows link to theirs.
constexpr const char* kScript = R"(<script>
(function () {
  'use strict';
  var table = document.querySelector('#rows table');
  var body = table && table.tBodies[0];
  var controls = document.getElementById('controls');
  var filter = document.getElementById('row-filter');
  var shown = document.getElementById('row-count');
  var svg = document.querySelector('#figure svg');
  if (!body || !controls || !filter || !svg) return;
  var rows = Array.prototype.slice.call(body.rows);
  controls.hidden = false;

  function number(text) {
    var t = text.replace(/\u2212/g, '-').replace(/[()]/g, '').trim();
    var x = parseFloat(t);
    return /^-?[0-9.]+(e[-+]?[0-9]+)?/.test(t) ? x : (/^-?inf/.test(t) ? (t[0] === '-' ? -Infinity : Infinity) : NaN);
  }
  function key(tr, col, abs) {
    var text = tr.cells[col] ? tr.cells[col].textContent : '';
    var x = number(text);
    if (isNaN(x)) return { n: false, s: text };
    return { n: true, v: abs ? Math.abs(x) : x };
  }
  var sorted = null;
  Array.prototype.forEach.call(table.tHead.querySelectorAll('th[data-col]'), function (th) {
    var button = document.createElement('button');
    button.type = 'button';
    while (th.firstChild) button.appendChild(th.firstChild);
    th.appendChild(button);
    button.addEventListener('click', function () {
      var col = Number(th.getAttribute('data-col'));
      var abs = th.hasAttribute('data-abs');
      var down = sorted === th ? th.getAttribute('aria-sort') !== 'descending' : abs;
      if (sorted && sorted !== th) sorted.removeAttribute('aria-sort');
      sorted = th;
      th.setAttribute('aria-sort', down ? 'descending' : 'ascending');
      var keyed = rows.map(function (tr, i) { return { tr: tr, k: key(tr, col, abs), i: i }; });
      keyed.sort(function (a, b) {
        var c;
        if (a.k.n !== b.k.n) c = a.k.n ? -1 : 1;
        else if (a.k.n) c = a.k.v < b.k.v ? -1 : a.k.v > b.k.v ? 1 : 0;
        else c = a.k.s < b.k.s ? -1 : a.k.s > b.k.s ? 1 : 0;
        if (down && a.k.n === b.k.n) c = -c;
        return c !== 0 ? c : a.i - b.i;
      });
      var fragment = document.createDocumentFragment();
      keyed.forEach(function (e) { fragment.appendChild(e.tr); });
      body.appendChild(fragment);
    });
  });

  function keep(tr, what) {
    var worst = ' ' + (tr.getAttribute('data-worst') || '') + ' ';
    if (what === 'all') return true;
    if (what === 'worst') return worst.trim() !== '';
    if (what === 'z') return /area_z|energy_z/.test(worst);
    if (what === 'miss') return worst.indexOf(' miss ') >= 0;
    if (what === 'false_hit') return worst.indexOf(' false_hit ') >= 0;
    return tr.getAttribute('data-group') === what.replace(/^group:/, '');
  }
  function apply() {
    var n = 0;
    rows.forEach(function (tr) {
      var on = keep(tr, filter.value);
      tr.hidden = !on;
      if (on) n++;
    });
    shown.textContent = n + ' of ' + rows.length + ' rows shown';
  }
  filter.addEventListener('change', apply);
  apply();

  // The markers name their row in their tooltip: "row N, ...".
  function rowOf(el) {
    var title = el && el.querySelector && el.querySelector('title');
    var m = title && /^row ([0-9]+),/.exec(title.textContent);
    return m ? m[1] : null;
  }
  var markers = {};
  Array.prototype.forEach.call(svg.querySelectorAll('circle, path'), function (el) {
    var n = rowOf(el);
    if (n) (markers[n] = markers[n] || []).push(el);
  });
  function highlight(n) {
    Array.prototype.forEach.call(svg.querySelectorAll('[data-hl]'), function (el) { el.removeAttribute('data-hl'); });
    rows.forEach(function (tr) { tr.classList.remove('hl'); });
    (markers[n] || []).forEach(function (el) { el.setAttribute('data-hl', ''); });
    var tr = document.getElementById('row-' + n);
    if (tr) tr.classList.add('hl');
    return tr;
  }
  svg.addEventListener('click', function (event) {
    var el = event.target.closest('circle, path');
    var n = rowOf(el);
    if (!n) return;
    var tr = highlight(n);
    if (!tr) return;
    if (tr.hidden) { filter.value = 'all'; apply(); }
    tr.scrollIntoView({ block: 'center' });
  });
  body.addEventListener('click', function (event) {
    var tr = event.target.closest('tr');
    if (tr && tr.id) highlight(tr.id.replace(/^row-/, ''));
  });
})();
</script>
)";

// The rows to look at first, each linked to its row of the table. A long
// list (a list of false hits, say) is cut after kWorstShown; JSON has all.
constexpr std::size_t kWorstShown = 1000;

// A worst row with the row itself, for the worst rows the page shows.
struct ShownWorst {
  // The index in here counts from 0, while row numbers on the page count from 1.
  WorstRow worst;
  // A copy, since the printer drops its list of rows once the page can't hold them all.
  Row row;
};

// The worst rows the page shows (the first kWorstShown, in order) of
// `count` worst rows in all among `rows` rows.
std::string worst_section(const std::vector<ShownWorst>& worst, std::size_t count, std::size_t rows) {
  // `count` is the number of worst rows found and may exceed worst.size(), which stops at
  // kWorstShown. The text states the full count, and the note at the end appears when the two
  // differ.
  std::string s = "<section id=\"worst\">\n<h2>Worst rows</h2>\n";
  if (count == 0) {
    s += "<p>No counted row has a z-score beyond \xC2\xB1"
         "3, and there are no misses and no false hits.</p>\n";
    // The early return closes the section itself, as the table's end is not reached.
    return s + "</section>\n";
  }
  s += "<p>";
  // The literal is split after \xB1 because a hexadecimal escape takes in all hex digits that
  // follow: joined up, \xB13 would be read as one character out of range.
  s += "The rows counted in the summary that are misses or false hits or have a z-score beyond \xC2\xB1"
       "3, by energy: " +
       std::to_string(count) + " of " + std::to_string(rows) +
       ". An energy z-score marked "
       "<i>not measured</i> is the value " +
       double_text(kZWithoutUncertainty) +
       " put in because neither peak gives an energy uncertainty: it says nothing about the position, though it "
       "counts in the positions' chi-square.</p>\n";
  s += "<div class=\"wide\">\n<table>\n<thead><tr><th class=\"num\">Row</th><th class=\"num\">E (keV)</th>"
       "<th>Role</th><th class=\"num\">Area z</th><th class=\"num\">Energy z</th><th>Why</th></tr></thead>\n"
       "<tbody>\n";
  for (const auto& [w, row] : worst) {
    // Index 0 becomes row 1, and the link "#row-1" then meets the id that row_line gives that row.
    const std::string number = std::to_string(w.index + 1);
    s += "<tr class=\"";
    s += name_of(row.role);
    s += R"("><td class="num"><a href="#row-)";
    s += number;
    s += "\">";
    s += number;
    s += "</a></td>";
    s += "<td class=\"num\">" + exact(row.ref.E) + "</td><td>" + words(name_of(row.role)) + "</td>";
    s += "<td class=\"num\">" + minus_sign(fixed_text(shown_area_z(row), 3)) + "</td>";
    // Three cases: a row without a position leaves the cell blank, one whose z-score was put in
    // for want of uncertainties says so in words, and the others show the number. The reason bit
    // decides the second case here, where row_line asks energy_z_is_substitute.
    if (!has_position(row)) {
      s += "<td class=\"num\"></td>";
    } else if ((w.reasons & worst_energy_substitute) != 0) {
      s += "<td class=\"num substitute\">not measured</td>";
    } else {
      s += "<td class=\"num\">" + minus_sign(fixed_text(row.z_energy, 3)) + "</td>";
    }
    s += "<td class=\"why\">" + reason_words(w.reasons) + "</td></tr>\n";
  }
  s += "</tbody>\n</table>\n</div>\n";
  // Past the limit the reader is told how many rows are missing from the table and where to find
  // them: with 1500 worst rows, the first 1000 are shown.
  if (count > worst.size()) {
    s += "<p>The first " + std::to_string(worst.size()) + " are shown; the JSON output lists all " +
         std::to_string(count) + ".</p>\n";
  }
  return s + "</section>\n";
}

// The filter of the table of rows: shown by the page's script, since
// without one it could do nothing.
// `groups` has bit 1 << g set for each group g that has rows.
std::string rows_controls(unsigned groups) {
  // The block starts out hidden and the script unhides it. The option values are a contract with
  // the script's keep(): "all", "worst", "z", "miss" and "false_hit" are matched by name, and
  // anything else is taken as a group.
  std::string s =
      "<div id=\"controls\" hidden>\n<label for=\"row-filter\">Show</label>"
      "<select id=\"row-filter\">\n<option value=\"all\">every row</option>\n"
      "<option value=\"worst\">the worst rows</option>\n"
      "<option value=\"z\">|z| &gt; 3</option>\n<option value=\"miss\">misses</option>\n"
      "<option value=\"false_hit\">false hits</option>\n";
  // One option per group that has rows, in the order of the summary.
  for (const Group g : {Group::high_peak, Group::high_continuum, Group::low_continuum, Group::annihilation, Group::miss,
                        Group::false_hit, Group::none}) {
    // Groups without rows are left out, so that no such option would empty the table. A group with
    // the value 2 is tested with bit 4, as HtmlPrinter::row sets it.
    if ((groups & (1U << static_cast<unsigned>(g))) == 0) continue;
    // The script cuts off the "group:" prefix and compares the rest with data-group. The prefix
    // keeps the group named miss apart from the plain "miss" option, which goes by the worst
    // reasons instead.
    s += std::string("<option value=\"group:") + name_of(g) +
         "\">group: " + (g == Group::none ? std::string("not counted") : words(name_of(g))) + "</option>\n";
  }
  s += "</select>\n<span id=\"row-count\"></span>\n</div>\n";
  return s;
}

// The page puts the summary, the worst rows and the figure above the rows,
// so it writes at the end; until then it keeps only what it will show: the
// figure's points, the first worst rows, and the rows themselves while
// there are few enough for the page to hold them all.
class HtmlPrinter : public Printer {
 public:
  // The program name is copied, so the view need not outlive the constructor. The stream is
  // borrowed: it has to stay open until finish has written the page, and is not closed here.
  HtmlPrinter(std::FILE* out, std::string_view program) : out_(out), program_(program) {}

  // Sets all the state anew, so a printer can start on another comparison. The head is copied, but
  // of the multiplets just the address is kept: they have to live until finish returns.
  void begin(const ReportHead& head, const Multiplets& merges) override {
    head_ = head;
    merges_ = &merges;
    figure_.emplace(figure_points(head));
    worst_.emplace(head);
    rows_.clear();
    count_ = 0;
    groups_ = 0;
    worst_count_ = 0;
    worst_shown_.clear();
  }

  void row(const Row& row) override {
    // An empty figure_ means begin has not run. Rows given before it are ignored, and finish then
    // writes nothing.
    if (!figure_) return;
    // Counting comes first, as the steps below depend on it: offer_worst takes count_ - 1 as the
    // row's index from 0, and the test for keeping the rows includes this one.
    ++count_;
    figure_->add(row);
    groups_ |= 1U << static_cast<unsigned>(row.group);
    offer_worst(row);
    if (page_holds_every_row(count_)) {
      rows_.push_back(row);
    } else if (!rows_.empty()) {
      // The page shows only what the figure draws: the rows go.
      std::vector<Row>().swap(rows_);
    }
  }

  void finish(const Summary& summary) override {
    if (!figure_) return;
    // The figure has to be settled before write asks it for its drawn points, and the heap sorted
    // before worst_section lists it. sort_heap turns the heap into ascending order under
    // worst_before, the first of the worst rows in front.
    figure_->finish();
    std::sort_heap(worst_shown_.begin(), worst_shown_.end(), later_worst);
    write(summary);
  }

 private:
  // A max-heap under worst_before keeps the kWorstShown first worst rows,
  // the last of them on top.
  static bool later_worst(const ShownWorst& a, const ShownWorst& b) { return worst_before(a.worst, b.worst); }

  // Keeps the first kWorstShown of the worst rows without holding the others. Reasons of 0 mean
  // the row is not one of them.
  void offer_worst(const Row& row) {
    const std::uint8_t reasons = worst_->reasons(row);
    if (reasons == 0) return;
    // Counted before the choice below, so that rows which find no place are still in the total.
    ++worst_count_;
    ShownWorst candidate{WorstRow{count_ - 1, reasons, row.ref.E}, row};
    if (worst_shown_.size() < kWorstShown) {
      worst_shown_.push_back(candidate);
      std::push_heap(worst_shown_.begin(), worst_shown_.end(), later_worst);
    } else if (later_worst(candidate, worst_shown_.front())) {
      std::pop_heap(worst_shown_.begin(), worst_shown_.end(), later_worst);
      // pop_heap has moved the last of the kept rows to the back, where the candidate overwrites
      // it; push_heap then restores the heap for the next call.
      worst_shown_.back() = candidate;
      std::push_heap(worst_shown_.begin(), worst_shown_.end(), later_worst);
    }
  }

  void write(const Summary& summary);
  [[nodiscard]] std::string text_report(const Summary& summary) const;

  std::FILE* out_;
  std::string program_;
  ReportHead head_;
  // Not owned; null until begin.
  const Multiplets* merges_ = nullptr;
  // Also serves as the sign that begin has run.
  std::optional<FigurePoints> figure_;
  std::optional<WorstRows> worst_;
  std::vector<Row> rows_;  // every row while the page holds them all
  std::size_t count_ = 0;  // rows given
  unsigned groups_ = 0;    // bit 1 << g for each group g with rows
  // All worst rows met, those not kept included.
  std::size_t worst_count_ = 0;
  // A heap while rows come in, in order once finish has sorted it; at most kWorstShown long.
  std::vector<ShownWorst> worst_shown_;
};

// Writes the page from top to bottom, a section at a time: `s` is filled, put out and used again,
// so the whole page is not built up in memory. It depends on finish having settled the figure and
// sorted the worst rows.
void HtmlPrinter::write(const Summary& summary) {
  const ReportHead& c = head_;
  const Multiplets& merges = *merges_;
  // File names come from outside and can hold characters that mean something in HTML, so they are
  // escaped once here and used in that form below.
  const std::string ref = escape_markup(c.ref_file);
  const std::string meas = escape_markup(c.meas_file);
  const std::string factor = escape_markup(float_text(c.factor));
  const std::string version = escape_markup(program_);

  std::string s;
  s += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  s += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  s += R"(<meta name="generator" content=")" + version + "\">\n";
  s += "<title>" + meas + " against " + ref + " \xE2\x80\x94 peak list comparison</title>\n";
  s += std::string("<style>\n") + kStyle + "</style>\n</head>\n<body>\n";

  s += "<header>\n<h1>Peak list comparison</h1>\n<dl class=\"facts\">\n";
  s += "<dt>Reference</dt><dd><code>" + ref + "</code></dd>\n";
  s += "<dt>Measured</dt><dd><code>" + meas + "</code></dd>\n";
  s += "<dt>Factor</dt><dd>" + factor + " (the reference spectrum counted " + factor +
       " times as long as the measured one)</dd>\n";
  const Judging& j = c.judging;
  s += "<dt>Resolution</dt><dd>FWHM(E) = " + escape_markup(describe(j.resolution));
  // The factor is mentioned just when it differs from the default, so a usual page shows the plain
  // formula.
  if (j.resolution.factor != kFwhmFactor) s += " \xC3\x97 " + escape_markup(double_text(j.resolution.factor));
  s += "; energies match closer than that at the first peak's energy, or closer than twice their combined "
       "uncertainty</dd>\n";
  s += "<dt>Energy uncertainties</dt><dd>";
  // The root sign and the A after it are in separate literals, because \x9A followed directly by A
  // would be read as one longer escape.
  s += j.energy_uncertainties_estimated ? "as the lists give them; measured ones the list lacks estimated as "
                                          "FWHM/(2.3548\xE2\x88\x9A"
                                          "A)"
                                        : "as the lists give them";
  s += "; in the energy z-score above " + escape_markup(double_text(j.energy_uncertainty_floor)) + " keV</dd>\n";
  s += std::string("<dt>Pairing</dt><dd>") +
       (j.pairing == Pairing::classic ? "classic (each measured entry with the closest matching reference entry, as "
                                        "pktally pairs)"
                                      : "by assignment (every peak in exactly one row)") +
       "</dd>\n";
  s += "<dt>Program</dt><dd>" + version + "</dd>\n</dl>\n</header>\n";
  put(out_, s);

  s = "<section id=\"summary\">\n<h2>Summary</h2>\n";
  // Counts chi-squares, not groups: one group can add two. Values that are absent, for want of
  // pairs or of energy uncertainties, add nothing.
  std::size_t outside = 0;
  for (const GroupResult& g : summary.groups) {
    if (!g.available) continue;
    if (g.chi && !g.chi->in_band) ++outside;
    if (g.chi_ref && !g.chi_ref->in_band) ++outside;
  }
  if (outside == 0) {
    s += "<p class=\"verdict in\">Every reduced chi-square lies inside its acceptance band.</p>\n";
  } else {
    s += "<p class=\"verdict out\">" + std::to_string(outside) +
         (outside == 1 ? " reduced chi-square lies" : " reduced chi-squares lie") +
         " outside the acceptance band.</p>\n";
  }
  summary_table(s, summary);
  // For 100 pairs this gives 1 - 0.1 = 0.9 to 1 + 0.401 = 1.401.
  s += "<p>The band of n pairs runs from 1 \xE2\x88\x92 1/\xE2\x88\x9An to 1 + 4.01/\xE2\x88\x9An, "
       "both ends included.</p>\n</section>\n";
  put(out_, s);

  s = worst_section(worst_shown_, worst_count_, count_);
  put(out_, s);

  const FigurePoints& figure = *figure_;
  // The same test as in row(), now on the final count, so it tells whether rows_ still holds the
  // full list.
  const bool every_row = page_holds_every_row(count_);
  s = "<section id=\"figure\">\n<h2>Z-scores against energy</h2>\n<figure>\n";
  s += svg_figure(c, figure);
  s += "<figcaption>Top: the area z-score of every row, with the reported uncertainties (rep), or for a miss with "
       "the reference uncertainty scaled by the factor (ref). Bottom: the energy z-score of every matched row. Rows "
       "not counted in the summary are grey; a z-score beyond \xC2\xB1" +
       double_text(kZAxisLimit) + " is drawn at the edge as an arrow with its value.</figcaption>\n";
  s += "</figure>\n</section>\n";
  put(out_, s);

  s = "<section id=\"rows\">\n<h2>Rows</h2>\n";
  s += "<p>One row per row of the text report, in its order, with the values as read (energies in keV, areas in "
       "counts) and the z-scores to three decimals. A z-score in parentheses is one the text report leaves blank; "
       "a placeholder stands for no peak of the file. JSON output has every value to the last digit. Not counted in "
       "the summary: <i>threshold</i>, the reference peak lies at or below " +
       double_text(kThresholdEnergy) +
       " keV; <i>use 0</i>, its use field is 0; <i>disregarded</i>, a multiplet none of whose peaks is in use.</p>\n";
  s += rows_controls(groups_);
  // One of the two sources is empty: either rows_ has the whole table, or it was dropped and the
  // rows drawn in the figure stand in for it. The pointers lead into figure_, which is not changed
  // any more.
  const std::vector<const DrawnPoint*> shown = every_row ? std::vector<const DrawnPoint*>{} : figure.drawn_rows();
  if (!every_row) s += rows_left_out_note(shown.size(), count_);
  s += "<div class=\"wide\">\n<table>\n";
  s += kRowsHead;
  s += "<tbody>\n";
  put(out_, s);
  std::size_t index = 0;
  for (const Row& row : rows_) {
    s.clear();
    // Incrementing first numbers the rows from 1, which agrees with DrawnPoint::index in the loop
    // below and with the numbers in the figure's tooltips. The reasons are worked out again from
    // the row, since they are not stored with it.
    row_line(s, c, merges, row, ++index, worst_->reasons(row));
    put(out_, s);
  }
  for (const DrawnPoint* point : shown) {
    s.clear();
    // The row keeps its number from the full table, so the numbers have gaps where rows were left
    // out.
    row_line(s, c, merges, point->row, point->index, worst_->reasons(point->row));
    put(out_, s);
  }
  s = "</tbody>\n</table>\n</div>\n</section>\n";

  s += "<section id=\"text-report\">\n<h2>Text report</h2>\n";
  if (!every_row) s += "<p>The report of <code>--format text</code> with its table's rows left out.</p>\n";
  s += "<pre>";
  // The report is plain text and quotes file names, so it is escaped as a whole before it goes
  // into the page.
  s += escape_markup(text_report(summary));
  s += "</pre>\n</section>\n";
  // The script runs as soon as the browser reaches it and looks up the table, the filter and the
  // figure at once, so it has to come after all three. If one is missing it stops before changing
  // anything.
  s += kScript;
  s += "</body>\n</html>\n";
  put(out_, s);
}

// The page's own text report, banner included: of every row when the page
// holds them all, else the summary without the table.
std::string HtmlPrinter::text_report(const Summary& summary) const {
  MemoryStream stream;
  // Without a stream the section stays, with an empty report; the rest of the page does not depend
  // on it.
  if (stream.file() == nullptr) return {};
  TextPrinter text(stream.file(), true);
  text.begin(head_, *merges_);
  // After the rows were dropped this loop does nothing, and the printer goes from begin straight
  // to finish, which leaves the summary without a table.
  for (const Row& row : rows_) text.row(row);
  text.finish(summary);
  return stream.text();
}

}  // namespace

// For a caller that feeds the rows itself: begin, then row for each, then finish, which is when
// the page is written.
std::unique_ptr<Printer> make_html_printer(std::FILE* out, std::string_view program) {
  return std::make_unique<HtmlPrinter>(out, program);
}

// For a comparison already in memory. It goes through the same printer as a streamed one, so the
// limits on rows shown apply here too.
void write_html(std::FILE* out, const Comparison& comparison, std::string_view program) {
  HtmlPrinter page(out, program);
  print_comparison(page, comparison);
}

}  // namespace pktally
