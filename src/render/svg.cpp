// SPDX-License-Identifier: MIT
#include "render/svg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <limits>
#include <optional>

#include "constants.h"
#include "render/figure_points.h"
#include "render/markup.h"
#include "render/numbers.h"
#include "render/printers.h"
#include "result/worst_rows.h"

namespace pktally {

namespace {

// Okabe and Ito's palette: its colours stay apart for readers with any of
// the common colour vision deficiencies, and every kind of row has a shape
// of its own besides.
constexpr const char* kBlue = "#0072B2";
constexpr const char* kGreen = "#009E73";
constexpr const char* kVermilion = "#D55E00";
constexpr const char* kPurple = "#CC79A7";
constexpr const char* kGrey = "#9A9A9A";
constexpr const char* kInk = "#222222";
constexpr const char* kGrid = "#E4E4E4";
constexpr const char* kRule = "#6E6E6E";
constexpr const char* kShade = "#F1F1F1";

// The layout, in units of the view box (pixels at natural size).
constexpr double kWidth = 980.0;
constexpr double kHeight = 640.0;
constexpr double kLegendLeft = 760.0;
constexpr int kEnergyTicks = 9;
// How far inside the edge an off-scale point sits, below its arrow.
constexpr double kArrowLength = 11.0;
// Up to this many points off the scale in a panel are labelled with their
// values.
constexpr std::size_t kOffScaleLabels = 12;
// The shading of a long list's points: its colour, and its columns across
// the plot (4 units each).
constexpr const char* kShading = "#3B5B73";
constexpr int kShadeColumns = 163;
// A white edge around text drawn over points, so that it stays legible.
constexpr const char* kHalo = R"( stroke="#FFFFFF" stroke-width="3" stroke-linejoin="round" paint-order="stroke")";

#if defined(__GNUC__)
#ifdef __MINGW32__
// MinGW's printf attribute means the Microsoft runtime's conversions; the
// formatting here is the C99 one of its ANSI stdio.
__attribute__((format(gnu_printf, 2, 3)))
#else
__attribute__((format(printf, 2, 3)))
#endif
#endif
void add(std::string& s, const char* format, ...) {
  std::array<char, 512> buffer{};
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  if (n <= 0) return;
  if (static_cast<std::size_t>(n) < buffer.size()) {
    s.append(buffer.data(), static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  big.pop_back();
  s += big;
}

// How a kind of row is drawn.
struct Style {
  Role role;
  const char* colour;
  bool filled;
  const char* label;
};
constexpr std::array<Style, 4> kStyles = {{
    {Role::match, kBlue, true, "Match"},
    {Role::multiplet, kGreen, true, "Multiplet (merged)"},
    {Role::miss, kVermilion, false, "Miss"},
    {Role::false_hit, kPurple, false, "False hit"},
}};

bool counted(const Row& row) { return row.exclusion == Exclusion::none; }

// The marker of a kind of row centred on (x, y), with a tooltip.
void marker(std::string& s, Role role, double x, double y, const std::string& tip) {
  switch (role) {
    case Role::match:
      add(s, R"(<circle cx="%.1f" cy="%.1f" r="4">)", x, y);
      s += "<title>" + tip + "</title></circle>\n";
      return;
    case Role::multiplet:
      add(s, "<path d=\"M%.1f %.1fl5.4 5.4-5.4 5.4-5.4-5.4z\">", x, y - 5.4);
      break;
    case Role::miss:
      add(s, "<path d=\"M%.1f %.1fh10.4l-5.2 9z\">", x - 5.2, y - 3.0);
      break;
    case Role::false_hit:
      add(s, "<path d=\"M%.1f %.1fh8v8h-8z\">", x - 4.0, y - 4.0);
      break;
  }
  s += "<title>" + tip + "</title></path>\n";
}

// Opens a group of markers drawn in one style.
void open_markers(std::string& s, const Style& style, bool grey) {
  const char* colour = grey ? kGrey : style.colour;
  if (style.filled) {
    add(s, "<g fill=\"%s\" stroke=\"#FFFFFF\" stroke-width=\"0.6\">\n", colour);
  } else {
    // Open shapes take a click (a reader pointing at a miss) inside as well.
    add(s, "<g fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" pointer-events=\"visible\">\n", colour);
  }
}

double clamp_x(double x, double lo, double hi) {
  if (std::isnan(x)) return lo;
  return std::clamp(x, lo, hi);
}

// Maps values of an axis onto a span of the view box.
struct Scale {
  double lo;
  double hi;
  double from;  // where lo lies
  double to;    // where hi lies

  [[nodiscard]] double at(double v) const { return from + (v - lo) / (hi - lo) * (to - from); }
};

// A point of a panel: where a row's z-score lies, or at which edge it is
// drawn when off the scale.
struct Point {
  double x;
  double y;
  int edge;  // 0 on the scale, +1 beyond the top, -1 beyond the bottom
  double z;
};

Point place(double E, double z, const Scale& ex, const Scale& zy) {
  Point p{clamp_x(ex.at(E), kPlotLeft, kPlotRight), 0.0, 0, z};
  if (std::isnan(z) || z > kZAxisLimit) {
    p.edge = 1;
  } else if (z < -kZAxisLimit) {
    p.edge = -1;
  }
  if (p.edge == 0) {
    p.y = zy.at(z);
  } else {
    // On the edge's inner side, below (or above) the arrow that points out.
    p.y = p.edge > 0 ? zy.to + kArrowLength : zy.from - kArrowLength;
  }
  return p;
}

// The points of a long list not drawn one by one, as cells of a grid over
// energy and z-score whose darkness grows with the logarithm of their
// count, so that a cell of one point still shows beside one of thousands.
void shading(std::string& s, const Density& density, const Axis& energy, const Scale& zy) {
  const double width = (kPlotRight - kPlotLeft) / kShadeColumns;
  const std::vector<double> cells = density.columns(energy.lo, energy.hi, kShadeColumns);
  const double most = *std::max_element(cells.begin(), cells.end());
  if (!(most > 0.0)) return;
  add(s, "<g fill=\"%s\" stroke=\"none\">\n", kShading);
  add(s, "<title>%zu points shaded: the darker a cell, the more points in it (at most %.0f)</title>\n", density.count(),
      std::ceil(most));
  const double cell_height = zy.at(0.0) - zy.at(Density::kZStep);
  for (int c = 0; c < kShadeColumns; ++c) {
    for (int k = 0; k < Density::kZCells; ++k) {
      const double v = cells[static_cast<std::size_t>(c) * Density::kZCells + static_cast<std::size_t>(k)];
      if (!(v > 0.0)) continue;
      const double opacity = 0.12 + 0.78 * std::log1p(v) / std::log1p(most);
      const double top = -Density::kZLimit + (k + 1) * Density::kZStep;
      add(s, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill-opacity=\"%.2f\"/>\n",
          kPlotLeft + c * width, zy.at(top), width, cell_height, opacity);
    }
  }
  s += "</g>\n";
}

std::string tick_text(double v, int decimals, double magnitude) {
  if (v == 0.0) return "0";  // never "-0"
  if (magnitude >= 1e7) {
    std::string s;
    add(s, "%g", v);
    return minus_sign(s);
  }
  return minus_sign(fixed_text(v, decimals));
}

// What a panel draws: its place, its axis title, and per row the z-score,
// if the row belongs in the panel at all.
struct Panel {
  double top;
  double bottom;
  const char* title;
  const char* quantity;  // for tooltips
  bool energy_labels;    // tick labels of the energy axis below it; the energy z-score panel
  double energy_floor;   // keV: the floor of the energy z-score, below which no uncertainty is given
};

std::optional<std::pair<double, const char*>> area_value(const Row& row) {
  // The z-score the table shows: rep, or ref where rep is blank (a miss).
  if (row.shows_z_area) return std::pair{row.z_area, "rep"};
  if (row.shows_z_area_ref) return std::pair{row.z_area_ref, "ref"};
  return std::pair{row.z_area, "rep"};
}

std::optional<std::pair<double, const char*>> energy_value(const Row& row) {
  // A multiplet the analysis did not report has no measured position.
  if (!has_position(row)) return std::nullopt;
  return std::pair{row.z_energy, ""};
}

// The positions of a measured list without energy uncertainties are not
// judged, so the energy panel shows none.
std::optional<std::pair<double, const char*>> no_value(const Row& /*row*/) { return std::nullopt; }

std::string tooltip(const Row& row, std::size_t index, const Panel& panel, double z, const char* which,
                    bool substitute) {
  std::string tip;
  add(tip, "row %zu, ", index);
  tip +=
      fixed_text(row.ref.E, 2) + " keV, " + words(name_of(row.role)) + ": " + panel.quantity + " z " + fixed_text(z, 2);
  if (which[0] != '\0') tip += std::string(" (") + which + ")";
  if (substitute) tip += " (not measured: no energy uncertainties)";
  if (!counted(row)) tip += std::string(", not counted (") + name_of(row.exclusion) + ")";
  return tip;
}

void frame_and_grid(std::string& s, const Panel& panel, const PanelPoints& drawn, const Axis& energy, const Scale& ex,
                    const Scale& zy) {
  add(s, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#FFFFFF\"/>\n", kPlotLeft, panel.top,
      kPlotRight - kPlotLeft, panel.bottom - panel.top);
  add(s, "<g stroke=\"%s\" stroke-width=\"1\">\n", kGrid);
  for (const double t : energy.ticks()) {
    const double x = ex.at(t);
    if (x <= kPlotLeft + 0.5 || x >= kPlotRight - 0.5) continue;
    add(s, "<path d=\"M%.1f %.1fV%.1f\"/>\n", x, panel.top, panel.bottom);
  }
  s += "</g>\n";
  // The energies at or below the threshold, where no peak is counted.
  if (kThresholdEnergy > energy.lo) {
    const double x = std::min(ex.at(kThresholdEnergy), kPlotRight);
    add(s, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"/>\n", kPlotLeft, panel.top,
        x - kPlotLeft, panel.bottom - panel.top, kShade);
  }
  if (drawn.shaded()) shading(s, drawn.density(), energy, zy);
  // The lines at 0, ±2 and ±3.
  add(s, "<path d=\"M%.1f %.1fH%.1f\" stroke=\"%s\" stroke-width=\"1.2\"/>\n", kPlotLeft, zy.at(0.0), kPlotRight,
      kRule);
  for (const double z : {2.0, -2.0}) {
    add(s, "<path d=\"M%.1f %.1fH%.1f\" stroke=\"%s\" stroke-width=\"1\" stroke-dasharray=\"6 4\"/>\n", kPlotLeft,
        zy.at(z), kPlotRight, kRule);
  }
  for (const double z : {3.0, -3.0}) {
    add(s, "<path d=\"M%.1f %.1fH%.1f\" stroke=\"%s\" stroke-width=\"1\" stroke-dasharray=\"1.5 3\"/>\n", kPlotLeft,
        zy.at(z), kPlotRight, kRule);
  }
}

void axes(std::string& s, const Panel& panel, const Axis& energy, const Scale& ex, const Scale& zy) {
  add(s,
      "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" stroke=\"%s\" stroke-width=\"1\"/>\n",
      kPlotLeft, panel.top, kPlotRight - kPlotLeft, panel.bottom - panel.top, kInk);
  // Ticks point into the panel, on every side, as in print.
  add(s, "<g stroke=\"%s\" stroke-width=\"1\">\n", kInk);
  for (const double t : energy.ticks()) {
    const double x = ex.at(t);
    add(s, "<path d=\"M%.1f %.1fv-5M%.1f %.1fv5\"/>\n", x, panel.bottom, x, panel.top);
  }
  for (int z = -static_cast<int>(kZAxisLimit); z <= static_cast<int>(kZAxisLimit); ++z) {
    const double y = zy.at(z);
    const double length = z % 2 == 0 ? 5.0 : 3.0;
    add(s, "<path d=\"M%.1f %.1fh%.1fM%.1f %.1fh%.1f\"/>\n", kPlotLeft, y, length, kPlotRight, y, -length);
  }
  s += "</g>\n";
  add(s, "<g font-size=\"12\" fill=\"%s\" text-anchor=\"end\">\n", kInk);
  for (int z = -4; z <= 4; z += 2) {
    add(s, "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", kPlotLeft - 7.0, zy.at(z) + 4.0,
        z < 0 ? ("\xE2\x88\x92" + std::to_string(-z)).c_str() : std::to_string(z).c_str());
  }
  s += "</g>\n";
  const double middle = (panel.top + panel.bottom) / 2.0;
  add(s,
      "<text x=\"%.1f\" y=\"%.1f\" font-size=\"13\" fill=\"%s\" text-anchor=\"middle\" "
      "transform=\"rotate(-90 %.1f %.1f)\">%s</text>\n",
      34.0, middle, kInk, 34.0, middle, panel.title);
  if (panel.energy_labels) {
    const double magnitude = std::max(std::fabs(energy.lo), std::fabs(energy.hi));
    add(s, "<g font-size=\"12\" fill=\"%s\" text-anchor=\"middle\">\n", kInk);
    for (const double t : energy.ticks()) {
      add(s, "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", ex.at(t), panel.bottom + 17.0,
          tick_text(t, energy.decimals(), magnitude).c_str());
    }
    s += "</g>\n";
    add(s, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"13\" fill=\"%s\" text-anchor=\"middle\">Energy (keV)</text>\n",
        (kPlotLeft + kPlotRight) / 2.0, panel.bottom + 40.0, kInk);
  }
}

// The value written beside a point off the scale, and where it goes.
struct Label {
  double x;  // the point's
  double y;
  int edge;
  double z;
  bool substitute;  // an energy z-score that measures nothing
  std::size_t row;
};

// About the width of a label's text at 11 units: DejaVu Sans' digits are
// 0.64 em wide, its other characters at most that on average.
double label_width(const std::string& utf8_text) {
  std::size_t n = 0;
  for (const char ch : utf8_text) {
    if ((static_cast<unsigned char>(ch) & 0xC0U) != 0x80U) ++n;
  }
  return 7.2 * static_cast<double>(n);
}

std::string label_text(const Label& label) {
  if (label.substitute) return double_text(kZWithoutUncertainty) + " (no dE)";
  return minus_sign(fixed_text(label.z, 1));
}

// Writes the labels so that none covers another: each goes beside its point
// in the lane along the edge nearest to it where it overlaps no label
// already placed, the largest values first, so that the worst point keeps
// its label next to it. A label in a further lane has a thin line to its
// point. With at most kOffScaleLabels labels there are at most that many
// lanes, which the panel's height holds.
void write_labels(std::string& s, std::vector<Label> labels) {
  if (labels.empty()) return;
  const auto magnitude = [](const Label& l) {
    return std::isnan(l.z) ? std::numeric_limits<double>::infinity() : std::fabs(l.z);
  };
  std::stable_sort(labels.begin(), labels.end(),
                   [&](const Label& a, const Label& b) { return magnitude(a) > magnitude(b); });
  constexpr double kLane = 13.0;
  constexpr double kGap = 4.0;
  struct Placed {
    int edge;
    int lane;
    double left;
    double right;
  };
  std::vector<Placed> placed;
  std::string leaders;
  std::string texts;
  for (const Label& l : labels) {
    const std::string text = label_text(l);
    const double width = label_width(text);
    // Beside the point, on its left where the panel's right edge is close.
    const bool left_side = l.x + 6.0 + width > kPlotRight - 2.0;
    const double left = left_side ? l.x - 6.0 - width : l.x + 6.0;
    const double right = left + width;
    int lane = 0;
    for (;; ++lane) {
      const bool free = std::none_of(placed.begin(), placed.end(), [&](const Placed& p) {
        return p.edge == l.edge && p.lane == lane && left < p.right + kGap && p.left < right + kGap;
      });
      if (free) break;
    }
    placed.push_back(Placed{l.edge, lane, left, right});
    const double y = l.y + 4.0 + (l.edge > 0 ? 1.0 : -1.0) * kLane * lane;
    if (lane > 0) {
      add(leaders, "<path d=\"M%.1f %.1fL%.1f %.1f\"/>\n", l.x, l.y, left_side ? right : left, y - 4.0);
    }
    if (left_side) {
      add(texts, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", right, y, text.c_str());
    } else {
      add(texts, "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", left, y, text.c_str());
    }
  }
  if (!leaders.empty()) {
    add(s, "<g stroke=\"%s\" stroke-width=\"0.7\" fill=\"none\" pointer-events=\"none\">\n", kRule);
    s += leaders + "</g>\n";
  }
  add(s, "<g font-size=\"11\" fill=\"%s\" pointer-events=\"none\"%s>\n", kInk, kHalo);
  s += texts + "</g>\n";
}

// The rows of one panel: those not counted first, in grey, then the kinds
// in the order of kStyles, so that misses and false hits lie on top.
void points(std::string& s, const PanelPoints& drawn, const Panel& panel, const Scale& ex, const Scale& zy,
            bool label_each) {
  std::string arrows;
  std::vector<Label> labels;
  for (const bool grey : {true, false}) {
    for (const Style& style : kStyles) {
      std::string group;
      std::string group_arrows;
      for (const DrawnPoint& point : drawn.drawn()) {
        const Row& row = point.row;
        const std::size_t index = point.index;
        if (row.role != style.role || counted(row) == grey) continue;
        const bool substitute = panel.energy_labels && energy_z_is_substitute(row, panel.energy_floor);
        const Point p = place(row.ref.E, point.z, ex, zy);
        marker(group, style.role, p.x, p.y,
               escape_markup(tooltip(row, index, panel, point.z, point.which, substitute)));
        if (p.edge != 0) {
          const double edge = p.edge > 0 ? panel.top : panel.bottom;
          const double tip = edge + (p.edge > 0 ? 1.0 : -1.0);
          const double base = p.y - p.edge * 5.0;
          add(group_arrows, "<path d=\"M%.1f %.1fV%.1fM%.1f %.1fL%.1f %.1fL%.1f %.1f\"/>\n", p.x, base, tip, p.x - 3.2,
              tip + p.edge * 4.5, p.x, tip, p.x + 3.2, tip + p.edge * 4.5);
          if (label_each) labels.push_back(Label{p.x, p.y, p.edge, p.z, substitute, index});
        }
      }
      if (group.empty()) continue;
      open_markers(s, style, grey);
      s += group;
      s += "</g>\n";
      const char* colour = grey ? kGrey : style.colour;
      if (!group_arrows.empty()) {
        // The arrows and labels of the points off the scale lie above them,
        // and let a click through to the point.
        add(arrows, "<g fill=\"none\" stroke=\"%s\" stroke-width=\"1.3\" pointer-events=\"none\">\n", colour);
        arrows += group_arrows + "</g>\n";
      }
    }
  }
  s += arrows;
  write_labels(s, std::move(labels));
}

void draw_panel(std::string& s, const PanelPoints& drawn, const Panel& panel, const Axis& energy) {
  const Scale ex{energy.lo, energy.hi, kPlotLeft, kPlotRight};
  const Scale zy{-kZAxisLimit, kZAxisLimit, panel.bottom, panel.top};
  frame_and_grid(s, panel, drawn, energy, ex, zy);
  // Each point off the scale has its value beside it while there are few;
  // beyond that the labels would cover each other, and the panel says how
  // many lie beyond each edge instead.
  const std::size_t above = drawn.above();
  const std::size_t below = drawn.below();
  const bool label_each = above + below <= kOffScaleLabels;
  points(s, drawn, panel, ex, zy, label_each);
  if (!label_each) {
    const std::string limit = double_text(kZAxisLimit);
    add(s, "<g font-size=\"11\" fill=\"%s\" text-anchor=\"end\"%s>\n", kInk, kHalo);
    // Only the edges that have points beyond them.
    if (above > 0) {
      add(s, "<text x=\"%.1f\" y=\"%.1f\">%zu above +%s</text>\n", kPlotRight - 6.0, panel.top + 26.0, above,
          limit.c_str());
    }
    if (below > 0) {
      add(s, "<text x=\"%.1f\" y=\"%.1f\">%zu below \xE2\x88\x92%s</text>\n", kPlotRight - 6.0, panel.bottom - 20.0,
          below, limit.c_str());
    }
    s += "</g>\n";
  }
  axes(s, panel, energy, ex, zy);
}

// A text line that is shrunk to the width when long (a long file name).
void title_line(std::string& s, double y, double size, const char* weight, const std::string& text,
                std::size_t characters) {
  const double room = kWidth - 2.0 * 16.0;
  const double estimate = 0.6 * size * static_cast<double>(characters);
  add(s, R"(<text x="16" y="%.1f" font-size="%.0f" font-weight="%s" fill="%s")", y, size, weight, kInk);
  if (estimate > room) add(s, R"( textLength="%.0f" lengthAdjust="spacingAndGlyphs")", room);
  s += ">" + text + "</text>\n";
}

std::size_t characters(const std::string& utf8) {
  std::size_t n = 0;
  for (const char ch : utf8) {
    if ((static_cast<unsigned char>(ch) & 0xC0U) != 0x80U) ++n;
  }
  return n;
}

// The summary group a kind of row is counted in, when it is counted where
// its kind says.
bool counted_as_its_kind(Role role, Group group) {
  switch (role) {
    case Role::match:
    case Role::multiplet:
      return group == Group::high_peak || group == Group::high_continuum || group == Group::low_continuum;
    case Role::miss:
      return group == Group::miss;
    case Role::false_hit:
      return group == Group::false_hit;
  }
  return false;
}

// What the shading of a long list stands for, from y down, when a panel has
// any: how many of each panel's points it holds, and which points are drawn
// one by one instead.
void shading_legend(std::string& s, const FigurePoints& figure, double y) {
  if (!figure.area().shaded() && !figure.energy().shaded()) return;
  add(s, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" font-weight=\"bold\" fill=\"%s\">Shading</text>\n", kLegendLeft,
      y, kInk);
  y += 20.0;
  add(s, "<g fill=\"%s\">\n", kShading);
  for (const double opacity : {0.12, 0.5, 0.9}) {
    add(s, "<rect x=\"%.1f\" y=\"%.1f\" width=\"6\" height=\"12\" fill-opacity=\"%.2f\"/>\n",
        kLegendLeft + (opacity == 0.12  ? 0.0
                       : opacity == 0.5 ? 7.0
                                        : 14.0),
        y - 10.0, opacity);
  }
  s += "</g>\n";
  add(s, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"%s\">points not drawn one</text>\n", kLegendLeft + 28.0,
      y, kInk);
  y += 15.0;
  add(s, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"%s\">by one; darker: more</text>\n", kLegendLeft + 28.0,
      y, kInk);
  y += 20.0;
  add(s, "<g font-size=\"11\" fill=\"%s\">\n", kInk);
  const auto count = [&](const char* name, const PanelPoints& panel) {
    add(s, "<text x=\"%.1f\" y=\"%.1f\">%s: %zu of %zu shaded</text>\n", kLegendLeft, y, name, panel.density().count(),
        panel.points());
    y += 14.0;
  };
  count("Area", figure.area());
  count("Energy", figure.energy());
  s += "</g>\n";
  y += 4.0;
  add(s, "<g font-size=\"11\" fill=\"%s\">\n", kRule);
  std::string budget;
  add(budget, "at most %zu a panel, the", kDrawnPoints);
  for (const std::string& note :
       {std::string("Drawn one by one: misses, false"), std::string("hits and points beyond |z| = 2,"), budget,
        std::string("farthest from 0 first.")}) {
    add(s, "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", kLegendLeft, y, note.c_str());
    y += 14.0;
  }
  s += "</g>\n";
}

void legend(std::string& s, const FigurePoints& figure) {
  // Each kind counts the rows that the summary counts in that kind's group
  // (matches and multiplets together make its matches), so that the numbers
  // agree; a row counted elsewhere (in the 511 keV window, or a multiplet
  // the analysis missed) is drawn in its kind's shape and named below.
  std::array<std::size_t, kStyles.size()> count{};
  std::array<std::size_t, kStyles.size()> window{};
  std::array<std::size_t, kStyles.size()> elsewhere{};
  std::size_t not_counted = 0;
  for (const RowKind& kind : figure.kinds()) {
    if (kind.exclusion != Exclusion::none || kind.group == Group::none) {
      not_counted += kind.count;
      continue;
    }
    for (std::size_t i = 0; i < kStyles.size(); ++i) {
      if (kStyles[i].role != kind.role) continue;
      if (counted_as_its_kind(kind.role, kind.group)) {
        count[i] += kind.count;
      } else if (kind.group == Group::annihilation) {
        window[i] += kind.count;
      } else {
        elsewhere[i] += kind.count;
      }
    }
  }
  double y = kAreaTop + 10.0;
  const double x = kLegendLeft + 8.0;
  const double text_x = kLegendLeft + 24.0;
  add(s, "<g font-size=\"12\" fill=\"%s\">\n", kInk);
  add(s, "<text x=\"%.1f\" y=\"%.1f\" font-weight=\"bold\">Rows</text>\n", kLegendLeft, y);
  s += "</g>\n";
  y += 20.0;
  for (std::size_t i = 0; i < kStyles.size(); ++i) {
    open_markers(s, kStyles[i], false);
    marker(s, kStyles[i].role, x, y - 4.0, kStyles[i].label);
    s += "</g>\n";
    add(s, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"%s\">%s (%zu)</text>\n", text_x, y, kInk,
        kStyles[i].label, count[i]);
    y += 20.0;
  }
  add(s, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"4\" fill=\"%s\"/>\n", x, y - 4.0, kGrey);
  add(s, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"%s\">Not counted, grey (%zu)</text>\n", text_x, y, kInk,
      not_counted);
  y += 16.0;
  const auto kind_words = [](Role role, std::size_t n) {
    const char* word = role == Role::match       ? "match"
                       : role == Role::multiplet ? "multiplet"
                       : role == Role::miss      ? "miss"
                                                 : "false hit";
    std::string text = word;
    if (n != 1) text += role == Role::match ? "es" : role == Role::miss ? "es" : "s";
    return text;
  };
  for (std::size_t i = 0; i < kStyles.size(); ++i) {
    for (const auto& [n, where] :
         {std::pair{window[i], "in the 511 keV window"},
          std::pair{elsewhere[i], kStyles[i].role == Role::multiplet ? "counted as misses" : "counted elsewhere"}}) {
      if (n == 0) continue;
      std::string note;
      add(note, "+ %zu ", n);
      note += kind_words(kStyles[i].role, n) + " " + where;
      add(s, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\" fill=\"%s\">%s</text>\n", kLegendLeft, y + 2.0, kInk,
          note.c_str());
      y += 14.0;
    }
  }
  y += 14.0;

  add(s, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" font-weight=\"bold\" fill=\"%s\">Guides</text>\n", kLegendLeft,
      y, kInk);
  y += 20.0;
  const auto line = [&](const char* dash, const char* text) {
    add(s, "<path d=\"M%.1f %.1fh20\" stroke=\"%s\" stroke-width=\"1.2\"%s/>\n", kLegendLeft, y - 4.0, kRule, dash);
    add(s, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"%s\">%s</text>\n", kLegendLeft + 28.0, y, kInk, text);
    y += 20.0;
  };
  line("", "z = 0");
  line(" stroke-dasharray=\"6 4\"", "|z| = 2");
  line(" stroke-dasharray=\"1.5 3\"", "|z| = 3");
  add(s, "<rect x=\"%.1f\" y=\"%.1f\" width=\"20\" height=\"12\" fill=\"%s\" stroke=\"%s\" stroke-width=\"0.5\"/>\n",
      kLegendLeft, y - 10.0, kShade, kGrid);
  add(s, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"%s\">at or below %s keV</text>\n", kLegendLeft + 28.0, y,
      kInk, double_text(kThresholdEnergy).c_str());
  y += 20.0;
  add(s, "<path d=\"M%.1f %.1fv-12M%.1f %.1fl3.2-4.5 3.2 4.5\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.3\"/>\n", x,
      y + 1.0, x - 3.2, y - 6.5, kInk);
  add(s, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"%s\">beyond \xC2\xB1%s: at the</text>\n", text_x, y, kInk,
      double_text(kZAxisLimit).c_str());
  y += 15.0;
  add(s, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"%s\">edge, with its value</text>\n", text_x, y, kInk);
  y += 30.0;

  add(s, "<g font-size=\"11\" fill=\"%s\">\n", kRule);
  for (const char* note : {"Area z-score: with the reported", "uncertainties (rep); for a miss,",
                           "with the reference one scaled", "by the factor (ref).", "Energy z-score: matched rows."}) {
    add(s, "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", kLegendLeft, y, note);
    y += 14.0;
  }
  s += "</g>\n";
  shading_legend(s, figure, y + 16.0);
}

}  // namespace

std::vector<double> Axis::ticks() const {
  std::vector<double> t;
  if (!(step > 0.0) || !(hi >= lo)) return t;
  const double n = std::round((hi - lo) / step);
  const auto count = static_cast<int>(std::min(n, 1000.0));
  for (int i = 0; i <= count; ++i) t.push_back(lo + step * i);
  return t;
}

int Axis::decimals() const {
  for (int d = 0; d < 15; ++d) {
    const double scaled = step * std::pow(10.0, d);
    if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * scaled) return d;
  }
  return 15;
}

Axis round_axis(double min, double max, int ticks) {
  if (!std::isfinite(min) || !std::isfinite(max) || !(min <= max) || ticks < 1) return Axis{0.0, 1000.0, 100.0};
  double span = max - min;
  if (!(span > 1e-9 * std::max(std::fabs(min), std::fabs(max)))) {
    const double pad = std::max(std::fabs(max) * 0.05, 1.0);
    min -= pad;
    max += pad;
    span = max - min;
  }
  if (!std::isfinite(span)) span = max / 2.0 - min / 2.0;  // both near the limit of double
  // Of the round steps that give between about half and one and a half
  // times the ticks asked for, the one whose axis wastes least room beyond
  // the range; of equals, the one with fewer ticks.
  const double raw = span / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  Axis best{0.0, 0.0, 0.0};
  double best_waste = std::numeric_limits<double>::infinity();
  for (const double scale : {0.1, 1.0, 10.0}) {
    for (const double m : {1.0, 2.0, 2.5, 5.0}) {
      const double step = m * power * scale;
      const Axis axis{std::floor(min / step) * step, std::ceil(max / step) * step, step};
      const double steps = std::round((axis.hi - axis.lo) / step);
      if (steps < 0.5 * ticks || steps > 1.5 * ticks) continue;
      const double waste = (axis.hi - axis.lo) - span;
      if (waste < best_waste - 1e-9 * span || (std::fabs(waste - best_waste) <= 1e-9 * span && step > best.step)) {
        best = axis;
        best_waste = waste;
      }
    }
  }
  if (!(best.step > 0.0)) best = Axis{std::floor(min / raw) * raw, std::ceil(max / raw) * raw, raw};
  if (!(best.hi > best.lo)) best.hi = best.lo + best.step;
  return best;
}

Axis energy_axis(double min, double max) {
  if (!std::isfinite(min) || !std::isfinite(max) || !(min <= max)) return round_axis(0.0, 1000.0, kEnergyTicks);
  const double room = (max - min) * 0.02;
  double lo = min - room;
  const double hi = max + room;
  if (min >= 0.0 && (lo < 0.0 || min <= 0.25 * (max - min))) lo = 0.0;
  return round_axis(lo, hi, kEnergyTicks);
}

FigurePoints figure_points(const ReportHead& head) {
  return {area_value, head.measured_energy_uncertainties ? energy_value : no_value};
}

FigurePoints figure_points(const Comparison& c) {
  FigurePoints figure = figure_points(static_cast<const ReportHead&>(c));
  for (const Row& row : c.rows) figure.add(row);
  figure.finish();
  return figure;
}

std::string svg_figure(const Comparison& c) { return svg_figure(c, figure_points(c)); }

std::string svg_figure(const ReportHead& head, const FigurePoints& figure) {
  const ReportHead& c = head;
  const double low = figure.low();
  const double high = figure.high();
  const Axis energy = low <= high ? energy_axis(low, high) : energy_axis(0.0, 1000.0);

  std::string s;
  s.reserve(4096 + (figure.area().drawn().size() + figure.energy().drawn().size()) * 240);
  add(s,
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%.0f\" height=\"%.0f\" "
      "viewBox=\"0 0 %.0f %.0f\" style=\"font-family: DejaVu Sans, Liberation Sans, Helvetica, Arial, sans-serif\" "
      "role=\"img\">\n",
      kWidth, kHeight, kWidth, kHeight);
  const std::string meas = escape_markup(c.meas_file);
  const std::string ref = escape_markup(c.ref_file);
  const std::string factor = escape_markup(float_text(c.factor));
  s += "<title>Z-scores of " + meas + " against " + ref + ", factor " + factor + "</title>\n";
  add(s, "<rect width=\"%.0f\" height=\"%.0f\" fill=\"#FFFFFF\"/>\n", kWidth, kHeight);

  const std::string heading = "Z-scores of " + meas + " against " + ref;
  title_line(s, 30.0, 17.0, "bold", heading, characters(c.meas_file) + characters(c.ref_file) + 21);
  std::size_t not_counted = 0;
  for (const RowKind& kind : figure.kinds()) {
    if (kind.exclusion != Exclusion::none) not_counted += kind.count;
  }
  std::string sub =
      "Reference counted " + factor + " times as long as the measured spectrum (factor " + factor + ")  \xC2\xB7  ";
  add(sub, "%zu rows, %zu not counted", figure.rows(), not_counted);
  if (!c.judging.constants_are_default()) {
    sub += "  \xC2\xB7  FWHM " + describe(c.judging.resolution);
    if (c.judging.resolution.factor != kFwhmFactor) add(sub, " \xC3\x97 %g", c.judging.resolution.factor);
  }
  title_line(s, 52.0, 13.0, "normal", sub, characters(sub));

  const double floor = c.judging.energy_uncertainty_floor;
  const Panel area{kAreaTop, kAreaBottom, "Area z-score (\xCF\x83)", "area", false, floor};
  const Panel position{kEnergyTop, kEnergyBottom, "Energy z-score (\xCF\x83)", "energy", true, floor};
  draw_panel(s, figure.area(), area, energy);
  draw_panel(s, figure.energy(), position, energy);
  if (!c.measured_energy_uncertainties) {
    add(s, R"(<text x="%.1f" y="%.1f" font-size="14" fill="%s" text-anchor="middle">)", (kPlotLeft + kPlotRight) / 2.0,
        (kEnergyTop + kEnergyBottom) / 2.0 - 10.0, kRule);
    s += "Positions not available: the measured list gives no energy uncertainties</text>\n";
  }
  if (figure.rows() == 0) {
    add(s, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"14\" fill=\"%s\" text-anchor=\"middle\">No rows</text>\n",
        (kPlotLeft + kPlotRight) / 2.0, (kAreaTop + kAreaBottom) / 2.0 - 10.0, kRule);
  }
  legend(s, figure);
  s += "</svg>\n";
  return s;
}

void write_svg(std::FILE* out, const Comparison& comparison) {
  const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + svg_figure(comparison);
  std::fwrite(text.data(), 1, text.size(), out);
}

namespace {

// The figure keeps of the rows only the points it draws and the counts of
// the rest, so its memory does not grow with the list.
class SvgPrinter : public Printer {
 public:
  explicit SvgPrinter(std::FILE* out) : out_(out) {}

  void begin(const ReportHead& head, const Multiplets& /*merges*/) override {
    head_ = head;
    figure_.emplace(figure_points(head));
  }
  void row(const Row& row) override {
    if (figure_) figure_->add(row);
  }
  void finish(const Summary& /*summary*/) override {
    if (!figure_) return;
    figure_->finish();
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + svg_figure(head_, *figure_);
    std::fwrite(text.data(), 1, text.size(), out_);
  }

 private:
  std::FILE* out_;
  ReportHead head_;
  std::optional<FigurePoints> figure_;
};

}  // namespace

std::unique_ptr<Printer> make_svg_printer(std::FILE* out, std::string_view /*program*/) {
  return std::make_unique<SvgPrinter>(out);
}

}  // namespace pktally
