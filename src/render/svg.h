// SPDX-License-Identifier: MIT
// The comparison as a figure: the area z-score of every row against its
// energy, and below it, on the same energy axis, the energy z-score of every
// matched row. Written as SVG by the program's own text generation, for a
// file of its own or inline in the HTML report; the same comparison gives the
// same bytes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "render/figure_points.h"
#include "result/comparison.h"

namespace pktally {

// Both panels' z-score axes run from -kZAxisLimit to +kZAxisLimit, so that
// figures of different runs compare at a glance. A z-score beyond that (or
// not finite) is drawn at the panel's edge as an arrow with its value.
inline constexpr double kZAxisLimit = 5.0;

// Where the panels lie, in units of the view box (pixels at natural size):
// the plots run from kPlotLeft to kPlotRight, the area panel from kAreaTop
// down to kAreaBottom, the energy panel from kEnergyTop to kEnergyBottom.
inline constexpr double kPlotLeft = 84.0;
inline constexpr double kPlotRight = 736.0;
inline constexpr double kAreaTop = 80.0;
inline constexpr double kAreaBottom = 380.0;
inline constexpr double kEnergyTop = 404.0;
inline constexpr double kEnergyBottom = 584.0;

// An axis from lo to hi with a tick every step; lo and hi are multiples of
// step, and step is 1, 2, 2.5 or 5 times a power of ten.
struct Axis {
  double lo = 0.0;
  double hi = 1.0;
  double step = 0.1;

  // lo, lo + step, ..., hi.
  [[nodiscard]] std::vector<double> ticks() const;
  // The digits after the decimal point that tell the ticks apart.
  [[nodiscard]] int decimals() const;
};

// An axis with about `ticks` steps that covers [min, max]. A range of one
// value is widened around it; a range that is empty or not finite gives the
// axis of 0 to 1000.
Axis round_axis(double min, double max, int ticks);

// The energy axis of a figure whose rows lie from min to max keV: a little
// room on each side, and 0 as its start when the lowest energy is close to it.
Axis energy_axis(double min, double max);

// What the figure of a comparison draws, from its rows.
FigurePoints figure_points(const Comparison& comparison);
// The same, empty, to be fed the rows of a comparison with this head as they
// are formed.
FigurePoints figure_points(const ReportHead& head);

// The figure as one <svg> element.
std::string svg_figure(const Comparison& comparison);
// The same from what it draws and the head (names, factor, judging).
std::string svg_figure(const ReportHead& head, const FigurePoints& figure);

// The figure as an SVG document: the XML declaration and the element.
void write_svg(std::FILE* out, const Comparison& comparison);

}  // namespace pktally
