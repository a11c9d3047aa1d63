// SPDX-License-Identifier: MIT
// The figure and the HTML page of comparisons made up row by row: every row
// drawn where it belongs (or at the edge, with its value), in the colour of
// its kind, outside text escaped, and the page holding every row and the
// exact text report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "clean_text.h"
#include "render/csv.h"
#include "render/html.h"
#include "render/markup.h"
#include "render/render.h"
#include "render/svg.h"
#include "result/comparison.h"
#include "result/worst_rows.h"
#include "support.h"

namespace pktally {
namespace {

Row make_row(Role role, float E, double z_area, double z_energy, Exclusion exclusion = Exclusion::none) {
  Row r;
  r.role = role;
  r.ref.E = E;
  r.meas.E = E;
  r.ref.A = role == Role::false_hit ? 0.0F : 1000.0F;
  r.meas.A = role == Role::miss ? 0.0F : 1000.0F;
  r.ref.origin = role == Role::multiplet   ? Origin::multiplet
                 : role == Role::false_hit ? Origin::false_hit
                                           : Origin::reference;
  r.meas.origin = role == Role::miss ? Origin::miss : Origin::measured;
  r.ref.use = exclusion == Exclusion::none ? 1 : 0;
  r.marker = exclusion == Exclusion::none ? ' ' : '*';
  r.z_area = z_area;
  r.z_area_ref = z_area;
  r.shows_z_area = role != Role::miss;
  r.shows_z_area_ref = role != Role::false_hit;
  r.z_energy = z_energy;
  r.exclusion = exclusion;
  r.group = exclusion != Exclusion::none ? Group::none
            : role == Role::miss         ? Group::miss
            : role == Role::false_hit    ? Group::false_hit
                                         : Group::high_peak;
  return r;
}

Comparison make_comparison(std::vector<Row> rows) {
  Comparison c;
  c.ref_file = "lab/ref.txt";
  c.meas_file = "lab/meas.txt";
  c.ref_name = "REF.TXT";
  c.meas_name = "MEAS.TXT";
  c.factor = 20.0F;
  c.rows = std::move(rows);
  c.summary = summarize(MatchStats{});
  return c;
}

// A marker of the figure: the row its tooltip names, where it is drawn and
// in which colour (the fill of a filled marker's group, else its stroke).
struct Marker {
  int row = 0;
  bool energy_panel = false;
  double x = 0.0;
  double y = 0.0;
  std::string colour;
  std::string tip;
};

// Reads the markers of the rows from the figure's text: every marker is one
// line in a <g> line that sets its colour, its tooltip starts "row N,".
std::vector<Marker> markers(const std::string& svg) {
  std::vector<Marker> out;
  const std::regex group(R"re(^<g fill="([^"]*)" stroke="([^"]*)")re");
  const std::regex circle(R"re(^<circle cx="([-0-9.]+)" cy="([-0-9.]+)" r="[0-9.]+"><title>(row ([0-9]+),[^<]*)<)re");
  const std::regex path(R"re(^<path d="M([-0-9.]+) ([-0-9.]+)([^"]*)"><title>(row ([0-9]+),[^<]*)<)re");
  std::string colour;
  std::size_t start = 0;
  while (start < svg.size()) {
    std::size_t end = svg.find('\n', start);
    if (end == std::string::npos) end = svg.size();
    const std::string line = svg.substr(start, end - start);
    start = end + 1;
    std::smatch m;
    if (std::regex_search(line, m, group)) {
      colour = m[1] == "none" ? m[2].str() : m[1].str();
    } else if (std::regex_search(line, m, circle)) {
      out.push_back(Marker{std::stoi(m[4]), false, std::stod(m[1]), std::stod(m[2]), colour, m[3]});
    } else if (std::regex_search(line, m, path)) {
      // The path starts at a corner; the shapes are at most 11 units across.
      out.push_back(Marker{std::stoi(m[5]), false, std::stod(m[1]) + 4.0, std::stod(m[2]) + 4.0, colour, m[4]});
    }
  }
  for (Marker& marker : out) marker.energy_panel = marker.tip.find(": energy z ") != std::string::npos;
  return out;
}

// Text from outside as each reader gets it: a document (the page, the
// figure), a terminal (messages), a spreadsheet (CSV fields).
TEST(OutsideText, CleanForDocumentsTerminalsAndSpreadsheets) {
  struct Case {
    std::string in;
    std::string markup;
    std::string terminal;
    std::string csv;
  };
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  const std::vector<Case> cases = {
      {"plain.ref", "plain.ref", "plain.ref", "plain.ref"},
      {"a<b&c\"d'e>f", "a&lt;b&amp;c&quot;d&#39;e&gt;f", "a<b&c\"d'e>f", "\"a<b&c\"\"d'e>f\""},
      {"&amp;", "&amp;amp;", "&amp;", "&amp;"},
      {"a,b", "a,b", "a,b", "\"a,b\""},
      {"tab\tline\ncr\r", "tab\tline\ncr\r", "tab\\x09line\\x0Acr\\x0D", "tab\tline" + R + "cr" + R},
      {std::string("nul\0x", 5), "nul" + R + "x", "nul\\x00x", "nul" + R + "x"},
      {"bell\x07 esc\x1B[2J del\x7F", "bell" + R + " esc" + R + "[2J del" + R, "bell\\x07 esc\\x1B[2J del\\x7F",
       "bell" + R + " esc" + R + "[2J del" + R},
      // Well-formed UTF-8 is kept: é € 𝄞, a no-break space, a narrow one, and
      // the neighbours of the bidirectional controls.
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E \xC2\xA0\xE2\x80\xAF\xE2\x80\xA9\xE2\x81\xA5\xE2\x81\xAA",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E \xC2\xA0\xE2\x80\xAF\xE2\x80\xA9\xE2\x81\xA5\xE2\x81\xAA",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E \xC2\xA0\xE2\x80\xAF\xE2\x80\xA9\xE2\x81\xA5\xE2\x81\xAA",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E \xC2\xA0\xE2\x80\xAF\xE2\x80\xA9\xE2\x81\xA5\xE2\x81\xAA"},
      {"latin1 caf\xE9.ref", "latin1 caf" + R + ".ref", "latin1 caf\\xE9.ref", "latin1 caf" + R + ".ref"},
      {"\xFF\xFE", R + R, "\\xFF\\xFE", R + R},
      {"overlong \xC0\xBC", "overlong " + R + R, "overlong \\xC0\\xBC", "overlong " + R + R},  // '<' in two bytes
      {"overlong \xE0\x80\xBC", "overlong " + R + R + R, "overlong \\xE0\\x80\\xBC", "overlong " + R + R + R},
      {"surrogate \xED\xA0\x80", "surrogate " + R + R + R, "surrogate \\xED\\xA0\\x80", "surrogate " + R + R + R},
      {"beyond \xF4\x90\x80\x80", "beyond " + R + R + R + R, "beyond \\xF4\\x90\\x80\\x80", "beyond " + R + R + R + R},
      {"cut \xE2\x82", "cut " + R + R, "cut \\xE2\\x82", "cut " + R + R},
      {"cut<\xE2<", "cut&lt;" + R + "&lt;", "cut<\\xE2<", "cut<" + R + "<"},
      // C1 controls, U+0080 to U+009F: U+0085 ends a line for some readers,
      // U+009B begins a terminal's control sequence.
      {"\xC2\x80 nel\xC2\x85 csi\xC2\x9B \xC2\x9F", R + " nel" + R + " csi" + R + " " + R,
       "\\xC2\\x80 nel\\xC2\\x85 csi\\xC2\\x9B \\xC2\\x9F", R + " nel" + R + " csi" + R + " " + R},
      // Bidirectional controls: the override U+202E shows "fer.exe" as
      // "exe.ref"; embeddings U+202A-U+202D, isolates U+2066-U+2069, the marks
      // U+200E, U+200F and U+061C.
      {"fer.\xE2\x80\xAE"
       "exe",
       "fer." + R + "exe",
       "fer.\\xE2\\x80\\xAE"
       "exe",
       "fer." + R + "exe"},
      {"\xE2\x80\xAA\xE2\x80\xAD|\xE2\x81\xA6\xE2\x81\xA9|\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C",
       R + R + "|" + R + R + "|" + R + R + R,
       "\\xE2\\x80\\xAA\\xE2\\x80\\xAD|\\xE2\\x81\\xA6\\xE2\\x81\\xA9|\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xD8\\x9C",
       R + R + "|" + R + R + "|" + R + R + R},
      // A backslash stands for itself, as in a Windows path.
      {"c:\\data\\x1B.ref", "c:\\data\\x1B.ref", "c:\\data\\x1B.ref", "c:\\data\\x1B.ref"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_markup(c.in), c.markup) << c.in;
    EXPECT_EQ(terminal_text(c.in), c.terminal) << c.in;
    EXPECT_EQ(csv_field(c.in), c.csv) << c.in;
  }
}

TEST(MarkupNumbers, MinusSignAndFixedDecimals) {
  EXPECT_EQ(minus_sign("-2.5"), "\u22122.5");
  EXPECT_EQ(minus_sign("2.5"), "2.5");
  EXPECT_EQ(minus_sign(""), "");
  EXPECT_EQ(fixed_text(-2.6979, 3), "-2.698");
  EXPECT_EQ(fixed_text(std::numeric_limits<double>::quiet_NaN(), 3), "nan");
  EXPECT_EQ(fixed_text(-std::numeric_limits<double>::infinity(), 1), "-inf");
  EXPECT_EQ(fixed_text(1e300, 1).size(), 303U);
}

TEST(Axes, RoundNumbersCoverTheRange) {
  struct Case {
    double min;
    double max;
    double lo;
    double hi;
    double step;
  };
  const std::vector<Case> cases = {
      {59.5409, 1836.052, 0.0, 2000.0, 250.0},  // the shipped example: 0 included, nearly at hand
      {1000.0, 1010.0, 999.0, 1011.0, 1.0},     // far from 0: the range itself
      {100.0, 100.0, 95.0, 105.0, 1.0},         // one energy: widened around it
      {0.0, 0.0, -1.0, 1.0, 0.25},              // ... also at 0
      {0.001, 0.004, 0.0005, 0.0045, 0.0005},   // small energies
      {-50.0, 50.0, -60.0, 60.0, 20.0},         // energies below 0 keep their sign
      {20.0, 3000.0, 0.0, 3250.0, 250.0},       // a 10^4-peak list of genpeaks
      {1e30, 3e30, 8e29, 3.2e30, 2e29},         // huge
  };
  for (const Case& c : cases) {
    const Axis axis = energy_axis(c.min, c.max);
    EXPECT_DOUBLE_EQ(axis.lo, c.lo) << c.min << " " << c.max;
    EXPECT_DOUBLE_EQ(axis.hi, c.hi) << c.min << " " << c.max;
    EXPECT_DOUBLE_EQ(axis.step, c.step) << c.min << " " << c.max;
    EXPECT_LE(axis.lo, c.min);
    EXPECT_GE(axis.hi, c.max);
    const std::vector<double> ticks = axis.ticks();
    ASSERT_GE(ticks.size(), 3U);
    EXPECT_LE(ticks.size(), 16U);
    EXPECT_DOUBLE_EQ(ticks.front(), axis.lo);
    EXPECT_DOUBLE_EQ(ticks.back(), axis.hi);
  }
  EXPECT_EQ(energy_axis(59.5409, 1836.052).decimals(), 0);
  EXPECT_EQ(energy_axis(0.0, 0.0).decimals(), 2);
  EXPECT_EQ(energy_axis(0.001, 0.004).decimals(), 4);
  // Nothing finite to go by: a plain axis rather than none.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [min, max] : std::vector<std::pair<double, double>>{{nan, 1.0}, {0.0, inf}, {5.0, 1.0}}) {
    const Axis axis = energy_axis(min, max);
    EXPECT_DOUBLE_EQ(axis.lo, 0.0);
    EXPECT_DOUBLE_EQ(axis.hi, 1000.0);
  }
}

TEST(Figure, EveryRowIsDrawnInsideItsPanelAndOffScaleOnesAtTheEdge) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Comparison c = make_comparison({
      make_row(Role::match, 150.0F, 1.0, -0.5),
      make_row(Role::match, 300.0F, 12.0, 0.2),   // area beyond the top
      make_row(Role::match, 450.0F, -7.0, -9.5),  // both beyond the bottom
      make_row(Role::match, 600.0F, inf, nan),    // not finite
      make_row(Role::match, 750.0F, 5.0, -5.0),   // on the edges, still on the scale
      make_row(Role::miss, 900.0F, -2.7, 0.0),    // not in the energy panel
      make_row(Role::false_hit, 1000.0F, 146.0, 0.0),
      make_row(Role::match, 80.0F, 0.0, 0.0, Exclusion::threshold),
  });
  const std::string svg = svg_figure(c);
  const std::vector<Marker> found = markers(svg);
  // Eight rows in the area panel, the six matches in the energy panel.
  ASSERT_EQ(found.size(), 14U) << svg;
  std::map<int, std::vector<Marker>> by_row;
  for (const Marker& m : found) by_row[m.row].push_back(m);
  for (const Marker& m : found) {
    const double top = m.energy_panel ? kEnergyTop : kAreaTop;
    const double bottom = m.energy_panel ? kEnergyBottom : kAreaBottom;
    EXPECT_GE(m.y, top) << m.tip;
    EXPECT_LE(m.y, bottom) << m.tip;
    EXPECT_GE(m.x, kPlotLeft - 1.0) << m.tip;
    EXPECT_LE(m.x, kPlotRight + 1.0) << m.tip;
  }
  // The scale: +5 at the top, -5 at the bottom, 0 in the middle.
  const auto area_y = [&](int row) {
    for (const Marker& m : by_row[row]) {
      if (!m.energy_panel) return m.y;
    }
    return -1.0;
  };
  EXPECT_NEAR(area_y(1), (kAreaTop + kAreaBottom) / 2.0 - (kAreaBottom - kAreaTop) / 10.0, 0.11);
  EXPECT_NEAR(area_y(5), kAreaTop, 0.11);
  // Off the scale: just inside the edge, the value written beside it, and an
  // arrow (four arrows in the area panel, three in the energy panel).
  EXPECT_NEAR(area_y(2), kAreaTop + 11.0, 0.11);
  EXPECT_NEAR(area_y(3), kAreaBottom - 11.0, 0.11);
  EXPECT_NEAR(area_y(4), kAreaTop + 11.0, 0.11);
  EXPECT_NEAR(area_y(7), kAreaTop + 11.0, 0.11);
  for (const char* label : {">12.0<", ">\u22127.0<", ">inf<", ">146.0<", ">\u22129.5<", ">nan<"}) {
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
  // Energy increases to the right.
  EXPECT_LT(by_row[8][0].x, by_row[1][0].x);
  EXPECT_LT(by_row[1][0].x, by_row[7][0].x);
}

TEST(Figure, KindsHaveTheirColoursAndRowsNotCountedAreGrey) {
  Comparison c = make_comparison({
      make_row(Role::match, 150.0F, 1.0, 0.5),
      make_row(Role::multiplet, 200.0F, -2.7, 0.0),
      make_row(Role::miss, 250.0F, -2.7, 0.0),
      make_row(Role::false_hit, 300.0F, 3.0, 0.0),
      make_row(Role::match, 350.0F, 0.0, 0.0, Exclusion::use_0),
      make_row(Role::multiplet, 400.0F, 0.0, 0.0, Exclusion::disregarded),
  });
  Multiplet doublet;
  doublet.parts = {PeakRec{199.9F, 0.1F, 500.0F, 10.0F, 1, Origin::reference, false, 4},
                   PeakRec{200.1F, 0.1F, 500.0F, 10.0F, 1, Origin::reference, false, 5}};
  c.multiplets = {doublet, doublet};
  c.rows[1].ref.line = 0;
  c.rows[5].ref.line = 1;
  const std::map<int, std::string> colour = {{1, "#0072B2"}, {2, "#009E73"}, {3, "#D55E00"},
                                             {4, "#CC79A7"}, {5, "#9A9A9A"}, {6, "#9A9A9A"}};
  for (const Marker& m : markers(svg_figure(c))) EXPECT_EQ(m.colour, colour.at(m.row)) << m.tip;
  // The legend counts them.
  const std::string svg = svg_figure(c);
  for (const char* entry :
       {">Match (1)<", ">Multiplet (merged) (1)<", ">Miss (1)<", ">False hit (1)<", ">Not counted, grey (2)<"}) {
    EXPECT_NE(svg.find(entry), std::string::npos) << entry;
  }
}

TEST(Figure, ManyOffScalePointsAreCountedInsteadOfLabelled) {
  std::vector<Row> rows;
  for (int i = 0; i < 20; ++i)
    rows.push_back(make_row(Role::match, 200.0F + 10.0F * static_cast<float>(i), 8.0 + i, 0.0));
  rows.push_back(make_row(Role::match, 500.0F, -6.0, 0.0));
  const std::string svg = svg_figure(make_comparison(rows));
  EXPECT_EQ(markers(svg).size(), 42U);
  EXPECT_NE(svg.find(">20 above +5<"), std::string::npos);
  EXPECT_NE(svg.find(">1 below \xE2\x88\x92"
                     "5<"),
            std::string::npos);
  EXPECT_EQ(svg.find(">8.0<"), std::string::npos);
  EXPECT_EQ(svg.find(">\u22126.0<"), std::string::npos);
  // Twelve are still labelled one by one.
  rows.resize(12);
  const std::string few = svg_figure(make_comparison(rows));
  EXPECT_NE(few.find(">8.0<"), std::string::npos);
  EXPECT_NE(few.find(">19.0<"), std::string::npos);
  EXPECT_EQ(few.find(" above +5<"), std::string::npos);
}

TEST(Figure, NoRowsStillMakesAFigure) {
  const std::string svg = svg_figure(make_comparison({}));
  EXPECT_NE(svg.find(">No rows<"), std::string::npos);
  EXPECT_NE(svg.find(">Energy (keV)<"), std::string::npos);
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

// The file names hold markup characters, a control character and a byte
// that is not UTF-8; the upper-case names of the text report as well.
Comparison hostile_names() {
  Comparison c = make_comparison({make_row(Role::match, 150.0F, 1.0, 0.5)});
  c.ref_file = "a<b&c\"d'.ref";
  // A right-to-left override (U+202E) would show "skp.exe" as "exe.pks";
  // U+0085 is a C1 control, a line end to some readers.
  c.meas_file =
      "x>y\x01z\xFF\xE2\x80\xAE"
      "exe.skp\xC2\x85.pks";
  c.ref_name = "A<B&C\"D'.REF";
  c.meas_name =
      "X>Y\x01Z\xFF\xE2\x80\xAE"
      "EXE.SKP\xC2\x85.PKS";
  return c;
}

TEST(Escaping, FileNamesInTheFigure) {
  const std::string svg = svg_figure(hostile_names());
  EXPECT_EQ(svg.find("a<b"), std::string::npos);
  EXPECT_EQ(svg.find("c\"d"), std::string::npos);
  EXPECT_EQ(svg.find('\x01'), std::string::npos);
  EXPECT_EQ(svg.find('\xFF'), std::string::npos);
  EXPECT_EQ(svg.find("\xE2\x80\xAE"), std::string::npos);
  EXPECT_EQ(svg.find("\xC2\x85"), std::string::npos);
  EXPECT_NE(svg.find("a&lt;b&amp;c&quot;d&#39;.ref"), std::string::npos);
  EXPECT_NE(svg.find("x&gt;y\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD"
                     "exe.skp\xEF\xBF\xBD.pks"),
            std::string::npos);
}

std::string html_of(const Comparison& c) {
  const pktally::support::Capture page;
  write_html(page.file(), c, "pktally-report 9.9.9");
  return page.text();
}

TEST(Escaping, FileNamesAndTheTextReportInThePage) {
  const Comparison c = hostile_names();
  const std::string html = html_of(c);
  EXPECT_EQ(html.find("a<b"), std::string::npos);
  EXPECT_EQ(html.find("A<B"), std::string::npos);
  EXPECT_EQ(html.find('\x01'), std::string::npos);
  EXPECT_EQ(html.find('\xFF'), std::string::npos);
  EXPECT_EQ(html.find("\xE2\x80\xAE"), std::string::npos);
  EXPECT_EQ(html.find("\xC2\x85"), std::string::npos);
  EXPECT_NE(html.find("<title>x&gt;y\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD"
                      "exe.skp\xEF\xBF\xBD.pks against a&lt;b&amp;c&quot;d&#39;.ref"),
            std::string::npos);
  EXPECT_NE(html.find("X&gt;Y\xEF\xBF\xBDZ\xEF\xBF\xBD\xEF\xBF\xBD"
                      "EXE.SKP\xEF\xBF\xBD.PKS"),
            std::string::npos);
  EXPECT_NE(html.find("<dd><code>a&lt;b&amp;c&quot;d&#39;.ref</code></dd>"), std::string::npos);
  EXPECT_NE(html.find("A&lt;B&amp;C&quot;D&#39;.REF"), std::string::npos);
}

TEST(Page, HoldsEveryRowTheSummaryAndTheExactTextReport) {
  Comparison c = make_comparison({
      make_row(Role::match, 150.0F, 1.0, 0.5),
      make_row(Role::multiplet, 200.0F, -2.7, 0.0),
      make_row(Role::miss, 250.0F, -2.7, 0.0),
      make_row(Role::false_hit, 300.0F, 3.0, 0.0),
  });
  Multiplet doublet;
  doublet.parts = {PeakRec{199.9F, 0.1F, 500.0F, 10.0F, 1, Origin::reference, false, 4},
                   PeakRec{200.1F, 0.1F, 500.0F, 10.0F, 1, Origin::reference, false, 5}};
  c.multiplets = {doublet};
  c.rows[0].ref.dE = 0.0001F;
  MatchStats stats;
  stats.count(Group::high_peak, 1.0, 0.0, 0.5);
  stats.count(Group::high_peak, 1.5, 0.0, 0.5);
  c.summary = summarize(stats);
  const std::string html = html_of(c);

  const std::size_t rows_from = html.find("<section id=\"rows\">");
  const std::size_t rows_to = html.find("</section>", rows_from);
  ASSERT_NE(rows_from, std::string::npos);
  const std::string rows = html.substr(rows_from, rows_to - rows_from);
  std::size_t count = 0;
  for (std::size_t at = rows.find("<tr id=\"row-"); at != std::string::npos; at = rows.find("<tr id=\"row-", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, c.rows.size());
  // A multiplet lists the reference peaks it merged, with their lines.
  EXPECT_NE(rows.find("<td>4: 199.9<br>5: 200.1</td>"), std::string::npos);
  EXPECT_NE(rows.find("<td>0.0001</td>"), std::string::npos) << "a value as read, without an exponent";
  // The summary: the high peaks' count and chi-square ((1 + 2.25) / 2),
  // inside the band of 2; the positions' 0.25, outside it.
  EXPECT_NE(html.find("<td>matches for high peaks</td><td class=\"num\">2</td><td class=\"num\">1.625</td>"
                      "<td class=\"in\">"),
            std::string::npos);
  EXPECT_NE(html.find("<tr class=\"positions out-of-band\"><td>positions of the non-511 matches</td><td "
                      "class=\"num\">2</td><td class=\"num\">0.25</td><td class=\"out\">"),
            std::string::npos);
  // The text report, escaped, is the whole of the <pre>.
  const std::size_t pre = html.find("<pre>");
  const std::size_t pre_end = html.find("</pre>");
  ASSERT_NE(pre, std::string::npos);
  EXPECT_EQ(html.substr(pre + 5, pre_end - pre - 5), escape_markup(render_to_string(text_format(), c)));
  // One script, in the page; links only within it.
  EXPECT_EQ(html.find("<script>"), html.rfind("<script"));
  EXPECT_EQ(html.find(" src="), std::string::npos);
  for (std::size_t at = html.find(" href="); at != std::string::npos; at = html.find(" href=", at + 1)) {
    EXPECT_EQ(html.compare(at, 12, " href=\"#row-"), 0) << html.substr(at, 40);
  }
}

Row with_group(Row row, Group group) {
  row.group = row.exclusion == Exclusion::none ? group : Group::none;
  return row;
}

TEST(WorstRows, BeyondThreeSigmaMissesAndFalseHitsByEnergy) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Row row;
    std::uint8_t reasons;  // 0: not among the worst
    const char* what;
  };
  Row substitute = with_group(make_row(Role::match, 700.0F, 0.1, 100.0), Group::high_peak);  // no dE at all
  Row measured = with_group(make_row(Role::match, 650.0F, 0.1, -4.0), Group::high_peak);
  measured.meas.dE = 0.05F;
  Row missed_multiplet = with_group(make_row(Role::multiplet, 600.0F, -2.0, 100.0), Group::miss);
  missed_multiplet.meas.origin = Origin::miss;
  missed_multiplet.meas.A = 0.0F;
  missed_multiplet.shows_z_area = false;
  Row miss_ref_z = with_group(make_row(Role::miss, 550.0F, 0.0, 0.0), Group::miss);
  miss_ref_z.z_area_ref = -7.0;  // the ref z-score is the one the table shows for a miss
  const std::vector<Case> cases = {
      {with_group(make_row(Role::match, 900.0F, 3.5, 0.0), Group::high_peak), worst_area_z, "area z above 3"},
      {with_group(make_row(Role::match, 300.0F, -3.0, 0.0), Group::high_peak), 0, "exactly 3 is not beyond"},
      {with_group(make_row(Role::match, 310.0F, nan, 0.0), Group::low_continuum), worst_area_z, "not a number"},
      {measured, worst_energy_z, "energy z from uncertainties"},
      {substitute, worst_energy_substitute, "energy z substituted"},
      {missed_multiplet, worst_miss, "a multiplet not reported: a miss, no position"},
      {miss_ref_z, worst_miss | worst_area_z, "a miss with its ref z-score"},
      {with_group(make_row(Role::false_hit, 511.5F, 1.0, 0.0), Group::annihilation), worst_false_hit,
       "a false hit in the 511 keV window"},
      {with_group(make_row(Role::false_hit, 1000.0F, 12.0, 0.0), Group::false_hit), worst_false_hit | worst_area_z,
       "a false hit"},
      {with_group(make_row(Role::match, 90.0F, 50.0, 50.0, Exclusion::threshold), Group::none), 0, "not counted"},
      {with_group(make_row(Role::miss, 400.0F, -9.0, 0.0, Exclusion::use_0), Group::none), 0, "not counted"},
  };
  std::vector<Row> rows;
  for (const Case& c : cases) rows.push_back(c.row);
  Comparison c = make_comparison(rows);
  const std::vector<WorstRow> worst = worst_rows(c);
  std::map<std::size_t, std::uint8_t> found;
  for (const WorstRow& w : worst) found[w.index] = w.reasons;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto at = found.find(i);
    EXPECT_EQ(at == found.end() ? 0 : int{at->second}, int{cases[i].reasons}) << cases[i].what;
  }
  for (std::size_t i = 1; i < worst.size(); ++i) {
    EXPECT_LE(c.rows[worst[i - 1].index].ref.E, c.rows[worst[i].index].ref.E) << "by energy";
  }
  // Without energy uncertainties in the measured list the positions are not
  // judged, and no energy z-score makes a row one of the worst.
  c.measured_energy_uncertainties = false;
  for (const WorstRow& w : worst_rows(c)) {
    EXPECT_EQ(w.reasons & (worst_energy_z | worst_energy_substitute), 0) << w.index;
  }
}

// The worst rows come out by energy whatever order the table has them in:
// nearly in order (rows moved into place), backwards and shuffled (beyond
// the moves allowed, sorted), with equal energies in table order and
// energies that are not numbers last.
TEST(WorstRows, ByEnergyFromAnyTableOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 random(3);
  const auto energies_in = [&](int order) {
    std::vector<float> e;
    for (int i = 0; i < 3000; ++i) e.push_back(100.0F + static_cast<float>(i / 3));  // equal energies in threes
    if (order == 0) {
      for (std::size_t i = 0; i + 7 < e.size(); i += 5) std::swap(e[i], e[i + 2 + i % 5]);
    } else if (order == 1) {
      std::reverse(e.begin(), e.end());
    } else {
      std::shuffle(e.begin(), e.end(), random);
    }
    e[17] = nan;
    e[1500] = nan;
    return e;
  };
  for (int order = 0; order < 3; ++order) {
    std::vector<Row> rows;
    for (const float e : energies_in(order)) rows.push_back(with_group(make_row(Role::miss, e, 0.0, 0.0), Group::miss));
    const std::vector<WorstRow> worst = worst_rows(make_comparison(rows));
    std::vector<std::size_t> expected(rows.size());
    std::iota(expected.begin(), expected.end(), std::size_t{0});
    std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
      const float ea = rows[a].ref.E;
      const float eb = rows[b].ref.E;
      return std::isnan(eb) ? !std::isnan(ea) : ea < eb;
    });
    ASSERT_EQ(worst.size(), expected.size()) << order;
    for (std::size_t i = 0; i < worst.size(); ++i) ASSERT_EQ(worst[i].index, expected[i]) << order << " at " << i;
  }
}

// The labels of the points off the scale: their text and the box each
// covers, with DejaVu Sans' widths at 11 units (digits 0.64 em, the minus
// sign 0.84 em, the point 0.32 em).
struct LabelBox {
  std::string text;
  double left;
  double right;
  double top;
  double bottom;
};

std::vector<LabelBox> off_scale_labels(const std::string& svg) {
  std::vector<LabelBox> out;
  const std::regex label(R"re(<text x="([-0-9.]+)" y="([-0-9.]+)"( text-anchor="end")?>([^<]*)</text>)re");
  const std::size_t from = svg.find("<g font-size=\"11\" fill=\"#222222\" pointer-events=\"none\"");
  std::size_t at = from;
  while (at != std::string::npos) {
    const std::size_t end = svg.find("</g>", at);
    const std::string group = svg.substr(at, end - at);
    for (auto it = std::sregex_iterator(group.begin(), group.end(), label); it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      const std::string text = m[4];
      double width = 0.0;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "\u2212") == 0) {
          width += 9.2;
          i += 2;
        } else {
          width += text[i] == '.' ? 3.5 : text[i] == ' ' ? 3.5 : 7.0;
        }
      }
      const double x = std::stod(m[1]);
      const double y = std::stod(m[2]);
      const bool end_anchor = m[3].matched;
      out.push_back(LabelBox{text, end_anchor ? x - width : x, end_anchor ? x : x + width, y - 8.5, y + 2.5});
    }
    at = svg.find("<g font-size=\"11\" fill=\"#222222\" pointer-events=\"none\"", end);
  }
  return out;
}

void expect_apart(const std::vector<LabelBox>& labels, const char* what) {
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_GE(labels[i].left, kPlotLeft) << what << " " << labels[i].text;
    EXPECT_LE(labels[i].right, kPlotRight) << what << " " << labels[i].text;
    for (std::size_t j = i + 1; j < labels.size(); ++j) {
      const LabelBox& a = labels[i];
      const LabelBox& b = labels[j];
      const bool overlap = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      EXPECT_FALSE(overlap) << what << ": '" << a.text << "' at " << a.left << "," << a.top << " and '" << b.text
                            << "' at " << b.left << "," << b.top;
    }
  }
}

TEST(Figure, OffScaleLabelsNeverCoverEachOther) {
  // Twelve points at one energy: every value readable, the largest too.
  std::vector<Row> same;
  for (int i = 0; i < 12; ++i) same.push_back(make_row(Role::match, 500.0F, 90.0 - 10.0 * i, 0.0));
  const std::string svg = svg_figure(make_comparison(same));
  const std::vector<LabelBox> labels = off_scale_labels(svg);
  EXPECT_EQ(labels.size(), 11U) << svg;  // 90 down to -10: eleven beyond the top, one on the scale (-10 is below)
  for (const char* value : {">90.0<", ">80.0<", ">10.0<", ">\u221210.0<"}) {
    EXPECT_NE(svg.find(value), std::string::npos) << value;
  }
  expect_apart(labels, "one energy");

  // A 2,000-row figure with -5.1 and -5.6 a few units apart, beside the
  // right edge, where the labels go to the left of their points.
  std::vector<Row> many;
  for (int i = 0; i < 2000; ++i) many.push_back(make_row(Role::match, 100.0F + 1.5F * static_cast<float>(i), 0.5, 0.0));
  many[1000].z_area = -5.1;
  many[1004].z_area = -5.6;
  many[1999].z_area = 7.25;
  many[1998].z_area = 6.0;
  many[1997].z_energy = -8.0;
  const std::string big = svg_figure(make_comparison(many));
  const std::vector<LabelBox> big_labels = off_scale_labels(big);
  EXPECT_EQ(big_labels.size(), 5U);
  expect_apart(big_labels, "2,000 rows");

  // Energy z-scores put in for want of energy uncertainties, side by side:
  // said to be such, not shown as measured values.
  std::vector<Row> substitutes;
  for (int i = 0; i < 4; ++i)
    substitutes.push_back(make_row(Role::match, 1010.0F + 3.0F * static_cast<float>(i), 0.5, 100.0));
  Comparison c = make_comparison(substitutes);
  c.rows.push_back(make_row(Role::match, 1100.0F, 0.5, 0.0));
  c.rows.back().meas.dE = 0.1F;
  const std::string svg_sub = svg_figure(c);
  const std::vector<LabelBox> sub_labels = off_scale_labels(svg_sub);
  EXPECT_EQ(sub_labels.size(), 4U);
  for (const LabelBox& l : sub_labels) EXPECT_EQ(l.text, "100 (no dE)");
  expect_apart(sub_labels, "substitutes");
}

TEST(Figure, EnergyPanelShowsOnlyRowsWithAMeasuredPosition) {
  Row missed = make_row(Role::multiplet, 300.0F, -2.0, 100.0);
  missed.meas.origin = Origin::miss;
  missed.meas.A = 0.0F;
  Multiplet doublet;
  doublet.parts = {PeakRec{299.9F, 0.1F, 500.0F, 10.0F, 1, Origin::reference, false, 4},
                   PeakRec{300.1F, 0.1F, 500.0F, 10.0F, 1, Origin::reference, false, 5}};
  Comparison c =
      make_comparison({make_row(Role::match, 200.0F, 1.0, 0.5), missed, make_row(Role::multiplet, 400.0F, 1.0, 0.5)});
  c.multiplets = {doublet, doublet};
  c.rows[2].ref.line = 1;
  std::vector<int> energy_rows;
  for (const Marker& m : markers(svg_figure(c))) {
    if (m.energy_panel) energy_rows.push_back(m.row);
  }
  EXPECT_EQ(energy_rows, (std::vector<int>{1, 3}));
}

TEST(Figure, CountsBeyondTheScaleOnlyForEdgesThatHaveThem) {
  std::vector<Row> rows;
  for (int i = 0; i < 13; ++i) rows.push_back(make_row(Role::match, 200.0F + 10.0F * static_cast<float>(i), -9.0, 0.0));
  const std::string below = svg_figure(make_comparison(rows));
  EXPECT_NE(below.find(">13 below \u22125<"), std::string::npos);
  EXPECT_EQ(below.find(" above +5<"), std::string::npos);
  for (Row& r : rows) r.z_area = 9.0;
  const std::string above = svg_figure(make_comparison(rows));
  EXPECT_NE(above.find(">13 above +5<"), std::string::npos);
  EXPECT_EQ(above.find(" below \u22125<"), std::string::npos);
}

TEST(Figure, LegendCountsAgreeWithTheSummaryAndSayWhereTheyDiffer) {
  Row missed = with_group(make_row(Role::multiplet, 300.0F, -2.0, 0.0), Group::miss);
  missed.meas.origin = Origin::miss;
  Comparison c = make_comparison({
      with_group(make_row(Role::match, 200.0F, 1.0, 0.5), Group::high_peak),
      with_group(make_row(Role::match, 510.0F, 1.0, 0.5), Group::annihilation),
      with_group(make_row(Role::false_hit, 512.0F, 30.0, 0.0), Group::annihilation),
      with_group(make_row(Role::false_hit, 900.0F, 30.0, 0.0), Group::false_hit),
      with_group(make_row(Role::false_hit, 950.0F, 30.0, 0.0), Group::false_hit),
      missed,
      with_group(make_row(Role::miss, 700.0F, -3.0, 0.0), Group::miss),
      with_group(make_row(Role::match, 80.0F, 0.0, 0.0, Exclusion::threshold), Group::none),
  });
  Multiplet doublet;
  doublet.parts = {PeakRec{299.9F, 0.1F, 500.0F, 10.0F, 1, Origin::reference, false, 4}};
  c.multiplets = {doublet};
  const std::string svg = svg_figure(c);
  for (const char* entry : {">Match (1)<", ">Multiplet (merged) (0)<", ">Miss (1)<", ">False hit (2)<",
                            ">Not counted, grey (1)<", ">+ 1 match in the 511 keV window<",
                            ">+ 1 false hit in the 511 keV window<", ">+ 1 multiplet counted as misses<"}) {
    EXPECT_NE(svg.find(entry), std::string::npos) << entry;
  }
}

// Every format of the table: found by its name, with its extension, and
// its printer writes the document's start.
TEST(Formats, TheTableNamesEveryFormatAndItsPrinterWritesIt) {
  struct Case {
    const char* name;
    const char* extension;
    const char* start;
  };
  const std::vector<Case> cases = {
      {"text", "txt", "This report was generated by PKTALLY (version "},
      {"json", "json", "{\n  \"schema_version\": 1,\n"},
      {"csv", "csv", "row,role,marker,"},
      {"svg", "svg", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "},
      {"html", "html", "<!DOCTYPE html>\n"},
      {"markdown", "md", "# Peak list comparison\n"},
  };
  ASSERT_EQ(output_formats().size(), cases.size());
  const Comparison c = make_comparison({make_row(Role::match, 150.0F, 1.0, 0.5)});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const OutputFormat* f = find_output_format(cases[i].name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f, &output_formats()[i]);
    EXPECT_EQ(f->extension, cases[i].extension);
    EXPECT_FALSE(f->description.empty());
    EXPECT_EQ(render_to_string(*f, c).rfind(cases[i].start, 0), 0U);
  }
  EXPECT_EQ(&text_format(), find_output_format("text"));
  EXPECT_EQ(find_output_format("xml"), nullptr);
  EXPECT_EQ(find_output_format("Text"), nullptr);
}

}  // namespace
}  // namespace pktally
