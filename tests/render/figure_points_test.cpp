// SPDX-License-Identifier: MIT
// What the figure of a long list draws one by one and what it shades: the
// choice of points within the budget, the density's counts wherever the
// energies lie, and the figure's own account of both.
#include "render/figure_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "render/html.h"
#include "render/long_page.h"
#include "render/markup.h"
#include "render/render.h"
#include "render/svg.h"
#include "result/comparison.h"
#include "support.h"

namespace pktally {
namespace {

Row row_of(Role role, float E, double z, Exclusion exclusion = Exclusion::none) {
  Row r;
  r.role = role;
  r.ref.E = E;
  r.meas.E = E;
  r.z_area = z;
  r.z_area_ref = z;
  r.shows_z_area = true;
  r.exclusion = exclusion;
  // The entries and the group such a row has in a comparison.
  r.meas.origin = role == Role::miss ? Origin::miss : Origin::measured;
  if (role == Role::false_hit) r.ref.origin = Origin::false_hit;
  r.group = exclusion != Exclusion::none ? Group::none
            : role == Role::miss         ? Group::miss
            : role == Role::false_hit    ? Group::false_hit
                                         : Group::high_peak;
  return r;
}

std::optional<std::pair<double, const char*>> area_z(const Row& row) { return std::pair{row.z_area, "rep"}; }

std::vector<std::size_t> drawn_indices(const PanelPoints& panel) {
  std::vector<std::size_t> out;
  for (const DrawnPoint& p : panel.drawn()) out.push_back(p.index);
  return out;
}

// The comparison with no rows: its head and the summary of every row, of
// which a text report is the banner, the table's heading and closing line,
// and the summary.
Comparison comparison_without_rows(const Comparison& comparison) {
  Comparison head;
  head.ref_file = comparison.ref_file;
  head.meas_file = comparison.meas_file;
  head.ref_name = comparison.ref_name;
  head.meas_name = comparison.meas_name;
  head.factor = comparison.factor;
  head.judging = comparison.judging;
  head.measured_energy_uncertainties = comparison.measured_energy_uncertainties;
  head.summary = comparison.summary;
  return head;
}

TEST(FigurePoints, ALongListDrawsWhatStandsOutWithinTheBudget) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<Row> rows;
    std::size_t budget;
    std::vector<std::size_t> drawn;  // row indices, in table order
  };
  const std::vector<Case> cases = {
      {"as many points as the budget: all drawn",
       {row_of(Role::match, 200, 0.1), row_of(Role::match, 300, -0.2), row_of(Role::match, 400, 0.3)},
       3,
       {1, 2, 3}},
      {"one more: only those beyond |z| = 2",
       {row_of(Role::match, 200, 0.1), row_of(Role::match, 300, -2.5), row_of(Role::match, 400, 0.3),
        row_of(Role::match, 500, 2.0)},
       3,
       {2}},
      {"counted misses and false hits whatever their z; a miss not counted is like any point",
       {row_of(Role::miss, 200, -0.5), row_of(Role::false_hit, 300, 0.5), row_of(Role::match, 400, 0.0),
        row_of(Role::miss, 500, -0.5, Exclusion::use_0), row_of(Role::match, 600, 0.0)},
       4,
       {1, 2}},
      {"too many outliers: off the scale first, then the farthest from 0, then the earlier",
       {row_of(Role::match, 200, 2.5), row_of(Role::match, 300, 9.0), row_of(Role::match, 400, -3.0),
        row_of(Role::match, 500, nan), row_of(Role::match, 600, 3.0), row_of(Role::match, 700, 2.1)},
       4,
       {2, 3, 4, 5}},
      {"faults and outliers share the room, half each",
       {row_of(Role::miss, 200, -1.0), row_of(Role::miss, 300, -2.0), row_of(Role::miss, 400, -3.0),
        row_of(Role::match, 500, 4.0), row_of(Role::match, 600, 3.0), row_of(Role::match, 700, 2.5)},
       4,
       {2, 3, 4, 5}},
      {"what one kind leaves, the other takes",
       {row_of(Role::miss, 200, -1.0), row_of(Role::miss, 300, -2.0), row_of(Role::miss, 400, -3.0),
        row_of(Role::match, 500, 4.0), row_of(Role::match, 600, 0.0), row_of(Role::match, 700, 0.5)},
       4,
       {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    PanelPoints panel(area_z, c.budget);
    std::size_t index = 0;
    for (const Row& row : c.rows) panel.add(row, ++index);
    panel.finish();
    EXPECT_EQ(drawn_indices(panel), c.drawn) << c.what;
    // Every point is drawn or shaded, never both, never neither.
    EXPECT_EQ(panel.drawn().size() + panel.density().count(), c.rows.size()) << c.what;
    EXPECT_EQ(panel.shaded(), c.drawn.size() < c.rows.size()) << c.what;
  }
}

TEST(FigurePoints, OffScaleCountsAndKindsCoverEveryRowDrawnOrShaded) {
  FigurePoints figure(area_z, area_z, 2);
  for (int i = 0; i < 10; ++i) figure.add(row_of(Role::match, 200.0F + static_cast<float>(i), 6.0 + i));
  figure.add(row_of(Role::match, 150.0F, -7.0));
  figure.add(row_of(Role::match, 90.0F, 0.0, Exclusion::threshold));
  figure.finish();
  EXPECT_EQ(figure.area().above(), 10U);
  EXPECT_EQ(figure.area().below(), 1U);
  EXPECT_EQ(figure.area().drawn().size(), 2U);
  EXPECT_EQ(figure.drawn_rows().size(), 2U) << "a row drawn in both panels is one row";
  std::size_t counted = 0;
  std::size_t not_counted = 0;
  for (const RowKind& kind : figure.kinds()) (kind.exclusion == Exclusion::none ? counted : not_counted) += kind.count;
  EXPECT_EQ(counted, 11U);
  EXPECT_EQ(not_counted, 1U);
  EXPECT_DOUBLE_EQ(figure.low(), 90.0);
  EXPECT_DOUBLE_EQ(figure.high(), 209.0);
}

// The shading keeps every point, in the column of its energy, however far
// apart the energies that widened its bins.
TEST(Density, EveryPointLandsInTheColumnAndCellOfItsEnergyAndZ) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Point {
    double E;
    double z;
    int column;  // of 10 columns over [0, 1000] keV
    int cell;    // from the bottom, 0.25 wide from -5
  };
  const std::vector<Point> points = {
      {550.0, 0.1, 5, 20},  {551.0, -0.1, 5, 19}, {5.0, 4.9, 0, 39},   {995.0, -4.9, 9, 0},
      {250.0, 12.0, 2, 39}, {250.0, -9.0, 2, 0},  {350.0, NAN, 3, 39}, {-inf, 0.0, 0, 20},
      {inf, 0.0, 9, 20},    {1e30, 0.0, 9, 20},   {-1e30, 0.0, 0, 20},
  };
  Density density;
  for (const Point& p : points) density.add(p.E, p.z);
  EXPECT_EQ(density.count(), points.size());
  const std::vector<double> cells = density.columns(0.0, 1000.0, 10);
  std::vector<double> expected(cells.size(), 0.0);
  for (const Point& p : points) expected[static_cast<std::size_t>(p.column * Density::kZCells + p.cell)] += 1.0;
  // The bins widened to hold 1e30 keV are far wider than a column: every
  // finite energy between lies in one bin, which the columns share.
  std::vector<double> by_cell(Density::kZCells, 0.0);
  std::vector<double> expected_by_cell(Density::kZCells, 0.0);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    by_cell[i % Density::kZCells] += cells[i];
    expected_by_cell[i % Density::kZCells] += expected[i];
  }
  for (std::size_t k = 0; k < by_cell.size(); ++k) EXPECT_NEAR(by_cell[k], expected_by_cell[k], 1e-9) << "cell " << k;

  // Energies close together keep their columns.
  Density near;
  for (const Point& p : points) {
    if (std::isfinite(p.E) && std::fabs(p.E) < 1e4) near.add(p.E, p.z);
  }
  const std::vector<double> near_cells = near.columns(0.0, 1000.0, 10);
  for (const Point& p : points) {
    if (!std::isfinite(p.E) || std::fabs(p.E) >= 1e4) continue;
    EXPECT_GE(near_cells[static_cast<std::size_t>(p.column * Density::kZCells + p.cell)], 1.0 - 1e-9)
        << p.E << " keV, z " << p.z;
  }
  EXPECT_NEAR(std::accumulate(near_cells.begin(), near_cells.end(), 0.0), 7.0, 1e-9);
}

TEST(Density, ABinAcrossColumnsSharesItsCountByOverlap) {
  Density density;
  // 10^4 points spread evenly over 0 to 1000 keV: with any number of
  // columns, each column holds its share, and none is a multiple of a bin.
  for (int i = 0; i < 10000; ++i) density.add(0.05 + 0.1 * i, 0.0);
  for (const int columns : {7, 100, 163}) {
    const std::vector<double> cells = density.columns(0.0, 1000.0, columns);
    for (int c = 0; c < columns; ++c) {
      const double v = cells[static_cast<std::size_t>(c * Density::kZCells + 20)];
      EXPECT_NEAR(v, 10000.0 / columns, 10000.0 / columns * 0.05 + 1.0) << columns << " columns, column " << c;
    }
  }
}

TEST(Figure, ALongListSaysWhatItShadesAndDrawsNoMoreThanItsBudget) {
  Comparison c;
  c.ref_file = "ref.txt";
  c.meas_file = "meas.txt";
  c.summary = summarize(MatchStats{});
  for (std::size_t i = 0; i < kDrawnPoints + 500; ++i) {
    c.rows.push_back(
        row_of(i % 100 == 7 ? Role::miss : Role::match, 150.0F + static_cast<float>(i), i % 50 == 0 ? 3.5 : 0.5));
  }
  const std::string svg = svg_figure(c);
  std::size_t markers = 0;
  for (std::size_t at = svg.find("<title>row "); at != std::string::npos; at = svg.find("<title>row ", at + 1)) {
    ++markers;
  }
  // 60 rows beyond |z| = 2, 30 misses: all drawn in the area panel; the
  // matches beyond it again in the energy panel; every other shaded.
  const std::size_t drawn_area = (kDrawnPoints + 500) / 50 + (kDrawnPoints + 500) / 100;
  EXPECT_EQ(markers, drawn_area) << "the energy panel's z are all 0";
  const std::string line = "Area: " + std::to_string(kDrawnPoints + 500 - drawn_area) + " of " +
                           std::to_string(kDrawnPoints + 500) + " shaded<";
  EXPECT_NE(svg.find(line), std::string::npos) << line;
  EXPECT_NE(svg.find(">Match (" + std::to_string(kDrawnPoints + 500 - 30) + ")<"), std::string::npos);
  EXPECT_NE(svg.find(">Miss (30)<"), std::string::npos);
  EXPECT_NE(svg.find("points shaded"), std::string::npos);
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A page of up to kPageRows rows holds them all; one more, and it holds the
// rows the figure draws one by one, with their own numbers, says how many it
// leaves out, and its text report keeps the summary but not the table.
TEST(Page, ALongListHoldsTheRowsTheFigureDrawsAndSaysHowManyItLeavesOut) {
  for (const std::size_t rows : {kPageRows, kPageRows + 1}) {
    Comparison c;
    c.ref_file = "ref.txt";
    c.meas_file = "meas.txt";
    c.ref_name = "REF.TXT";
    c.meas_name = "MEAS.TXT";
    c.summary = summarize(MatchStats{});
    for (std::size_t i = 0; i < rows; ++i) {
      c.rows.push_back(row_of(i == 4242 ? Role::miss : Role::match, 150.0F + 0.25F * static_cast<float>(i),
                              i % 1000 == 3 ? -4.0 : 0.5));
    }
    const support::Capture page;
    write_html(page.file(), c, "pktally-report 9.9.9");
    const std::string html = page.text();
    const std::size_t table = html.find("<section id=\"rows\">");
    const std::string section = html.substr(table, html.find("</section>", table) - table);
    const std::size_t pre = html.find("<pre>");
    const std::string report = html.substr(pre + 5, html.find("</pre>") - pre - 5);
    if (rows == kPageRows) {
      EXPECT_EQ(count_of(section, "<tr id=\"row-"), rows);
      EXPECT_EQ(html.find("left out"), std::string::npos);
      EXPECT_EQ(report, escape_markup(render_to_string(text_format(), c)));
      continue;
    }
    // Ten rows beyond |z| = 2 and the miss.
    EXPECT_EQ(count_of(section, "<tr id=\"row-"), 11U);
    EXPECT_NE(section.find("<tr id=\"row-4243\" class=\"miss\""), std::string::npos) << "its own row number";
    EXPECT_NE(section.find("<tr id=\"row-9004\" class=\"match\""), std::string::npos);
    EXPECT_NE(section.find("<b>" + std::to_string(rows - 11) + " of " + std::to_string(rows) + " rows are left out."),
              std::string::npos);
    EXPECT_EQ(report, escape_markup(render_to_string(text_format(), comparison_without_rows(c))));
    EXPECT_NE(report.find("CONSTANTS USED:"), std::string::npos) << report;
    EXPECT_EQ(report.find("  150.0"), std::string::npos) << "no table row";
  }
}

}  // namespace
}  // namespace pktally
