// SPDX-License-Identifier: MIT
// The detector's resolution as the energy criterion uses it: a curve of the
// full width at half maximum over energy, and the factor it is multiplied by.
// The fixed curve is a good germanium detector's; a scintillator, a CZT or an
// older germanium detector is judged by its own curve, given as the three
// coefficients analysis programs fit, or fitted to the widths a measured
// list reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "constants.h"

namespace pktally {

// Full width at half maximum (keV) of the detector's fixed resolution curve
// at energy E (keV). The curve is a downward parabola in channel number
// (0.4 keV a channel) and is used without clamping: it is zero at about
// 17678 keV and negative above.
double FWHM(float E);

struct Resolution {
  enum class Curve : std::uint8_t {
    fixed,      // FWHM above
    quadratic,  // FWHM(E) = sqrt(a + b E + c E^2)
  };
  // Where the coefficients of a quadratic curve came from.
  enum class Source : std::uint8_t {
    built_in,  // the fixed curve
    given,     // typed on the command line
    fitted,    // fitted to the measured list's widths
  };
  Curve curve = Curve::fixed;
  Source source = Source::built_in;
  double a = 0.0;  // keV^2
  double b = 0.0;  // keV
  double c = 0.0;  // dimensionless
  double factor = kFwhmFactor;
  std::size_t fitted_points = 0;  // widths the fit used

  // The curve's width at E, keV. A quadratic curve whose square is negative
  // there has width 0: only the uncertainty test can match.
  [[nodiscard]] double fwhm(float E) const;
  // The resolution bound of the energy criterion at E: fwhm(E) * factor.
  [[nodiscard]] double bound(float E) const { return fwhm(E) * factor; }
  // True for the fixed curve with the fixed factor, the comparison pktally
  // makes.
  [[nodiscard]] bool is_default() const { return curve == Curve::fixed && factor == kFwhmFactor; }
};

// The coefficients of --fwhm A,B,C: three finite decimal numbers separated by
// commas, blanks around each allowed, with a + b E + c E^2 positive somewhere
// in 0-10000 keV. Empty, with a reason in why, otherwise.
std::optional<Resolution> parse_resolution(std::string_view text, std::string* why);

// A width a measured list reports, at its energy.
struct WidthPoint {
  double E = 0.0;     // keV
  double fwhm = 0.0;  // keV
};

// Fits FWHM(E)^2 = a + b E + c E^2 to the points with a, b, c >= 0 (a least-
// squares fit of the squared widths, each weighted by its reciprocal square,
// so that every point counts by its relative deviation and the widest peaks
// do not rule the fit). Points with an energy or width that is not positive
// and finite are left out. Empty, with a reason in why, when fewer than three
// usable points at three distinct energies remain or no curve fits.
std::optional<Resolution> fit_resolution(const std::vector<WidthPoint>& points, std::string* why);

// The curve as a person reads it (the factor apart): "the fixed germanium
// curve" or "sqrt(0.5 + 0.06*E + 1.2e-06*E^2) keV, fitted to 26 measured
// widths".
std::string describe(const Resolution& resolution);

}  // namespace pktally
