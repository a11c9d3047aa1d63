// SPDX-License-Identifier: MIT
#include "match/resolution.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>

#include "peaks/decimal.h"

namespace pktally {

// Gives the detector's peak width at an energy, either from a built-in polynomial or as the square
// root of a quadratic. The quadratic's coefficients come from typed text, which is split,
// converted and checked for a positive stretch, or from measured widths by weighted least squares.
// The fit gathers one set of normal equations, solves them for each choice of free coefficients
// and keeps the feasible answer with the smallest residual. Both routes return an empty optional
// on failure and write the reason only if the caller passed a string for it. Nothing is shared
// between calls.
double FWHM(float E) {
  const double x = 2.5 * static_cast<double>(E);  // channel number
  const double w = 1.9794 + 0.00073826 * x - 1.7718e-8 * (x * x);
  return 0.4 * w;
}

// The fixed curve is passed on unclamped, while a quadratic one is cut off at 0 so that sqrt never
// sees a negative square. With a = 1, b = -0.01, c = 0, the square at 200 keV is -1 and the width
// 0.
double Resolution::fwhm(float E) const {
  if (curve == Curve::fixed) return FWHM(E);
  const double e = E;
  const double square = a + b * e + c * (e * e);
  return square > 0.0 ? std::sqrt(square) : 0.0;
}

namespace {

// Joins the parts of a message. (Built by appending: GCC 12 warns falsely
// about a C string added in front of a temporary std::string.)
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  // The views may point into temporaries such as a std::to_string result; these live until the
  // caller's full expression ends, so copying here is in time.
  for (const std::string_view part : parts) text.append(part);
  return text;
}

bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }

// Returns a view into the caller's characters, empty when the text is all blanks.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// A signed decimal number, the whole text.
bool parse_number(std::string_view text, double& value) {
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::size_t n = decimal_prefix(text);
  // The prefix must cover the whole text: "1.5x" has a prefix of 3 out of 4 characters and is
  // refused. A number too large for a double fails in the conversion, whereas one too small
  // becomes zero and passes.
  if (n == 0 || n != text.size() || !decimal_to_double(text, value) || !std::isfinite(value)) return false;
  if (negative) value = -value;
  return true;
}

double square_at(const Resolution& r, double e) { return r.a + r.b * e + r.c * e * e; }

using Matrix = std::array<std::array<double, 3>, 3>;
using Vector = std::array<double, 3>;

// Solves the k x k system m x = v (k <= 3) by Gaussian elimination with
// partial pivoting; false when it is singular.
bool solve(Matrix m, Vector v, std::size_t k, Vector& x) {
  for (std::size_t col = 0; col < k; ++col) {
    std::size_t pivot = col;
    for (std::size_t row = col + 1; row < k; ++row) {
      if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) pivot = row;
    }
    // Written as a negated comparison so that a NaN pivot is refused along with a zero one.
    if (!(std::fabs(m[pivot][col]) > 0.0)) return false;
    std::swap(m[col], m[pivot]);
    std::swap(v[col], v[pivot]);
    for (std::size_t row = col + 1; row < k; ++row) {
      const double f = m[row][col] / m[col][col];
      for (std::size_t j = col; j < k; ++j) m[row][j] -= f * m[col][j];
      v[row] -= f * v[col];
    }
  }
  // Back substitution from the last unknown up. The test decrements after comparing, so the
  // unsigned index visits k-1 down to 0 and stops without wrapping into the body.
  for (std::size_t row = k; row-- > 0;) {
    double s = v[row];
    for (std::size_t j = row + 1; j < k; ++j) s -= m[row][j] * x[j];
    x[row] = s / m[row][row];
  }
  return true;
}

// Both passes of the fit filter with this, so the residual covers exactly the points that built
// the equations, and the division by the squared width is never by a zero width.
bool usable(const WidthPoint& p) { return std::isfinite(p.E) && std::isfinite(p.fwhm) && p.E > 0.0 && p.fwhm > 0.0; }

}  // namespace

std::optional<Resolution> parse_resolution(std::string_view text, std::string* why) {
  std::array<double, 3> value{};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = text.find(',', start);
    const bool last = i == 2;
    // A comma must follow the first two fields and none may follow the third: "1,2" fails at the
    // second field, "1,2,3,4" at the third.
    if (last != (comma == std::string_view::npos)) {
      if (why != nullptr) *why = "give three numbers A,B,C";
      return std::nullopt;
    }
    const std::string_view field = text.substr(start, last ? std::string_view::npos : comma - start);
    if (!parse_number(field, value[static_cast<std::size_t>(i)])) {
      if (why != nullptr) *why = joined({"'", trimmed(field), "' is not a decimal number"});
      return std::nullopt;
    }
    start = comma + 1;
  }
  Resolution r;
  r.curve = Resolution::Curve::quadratic;
  r.source = Resolution::Source::given;
  r.a = value[0];
  r.b = value[1];
  r.c = value[2];
  bool positive = false;
  // Samples the square every 10 keV and stops at the first positive value. Single coefficients may
  // be negative: -100,1,0 gives 0 at 100 keV and is accepted at 110, where it gives 10.
  for (double e = 0.0; e <= 10000.0 && !positive; e += 10.0) positive = square_at(r, e) > 0.0;
  if (!positive) {
    if (why != nullptr) *why = "A + B*E + C*E^2 is not positive anywhere from 0 to 10000 keV";
    return std::nullopt;
  }
  return r;
}

std::optional<Resolution> fit_resolution(const std::vector<WidthPoint>& points, std::string* why) {
  // The normal equations of the weighted fit of y = w^2 against 1, E, E^2.
  Matrix m{};
  Vector v{};
  std::size_t used = 0;
  std::vector<double> energies;
  for (const WidthPoint& p : points) {
    if (!usable(p)) continue;
    const double y = p.fwhm * p.fwhm;
    // Weighting by 1/y^2 turns each squared error into ((model - y) / y)^2, the same relative
    // deviation the residual sums below.
    const double weight = 1.0 / (y * y);
    const Vector basis{1.0, p.E, p.E * p.E};
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) m[i][j] += weight * basis[i] * basis[j];
      v[i] += weight * basis[i] * y;
    }
    ++used;
    // Three distinct energies are all the fit needs to know of: looking
    // each point up among every energy before it made a long list
    // quadratic (10^6 widths took over 8 minutes).
    if (energies.size() < 3) {
      bool seen = false;
      // Energies within one part in a million count as one, which is 0.001 keV at 1000 keV, so
      // repeated lines don't pass for separate support.
      for (double e : energies) seen = seen || std::fabs(e - p.E) <= 1e-6 * p.E;
      if (!seen) energies.push_back(p.E);
    }
  }
  if (energies.size() < 3) {
    if (why != nullptr) {
      *why = joined({"the measured list gives ", std::to_string(used), " usable FWHM value", used == 1 ? "" : "s",
                     " at ", std::to_string(energies.size()), " distinct energies; fitting a curve needs 3"});
    }
    return std::nullopt;
  }
  // Non-negative least squares with three unknowns: the solution is the best
  // of the unconstrained fits over the subsets of free coefficients (the rest
  // held at 0) whose coefficients all come out non-negative.
  double best = std::numeric_limits<double>::infinity();
  std::optional<Resolution> fit;
  // Each bit frees one coefficient: subset 5 (binary 101) gives index {0, 2}, fitting a and c with
  // b held at 0. Subset 0 is left out, as it would be the zero curve.
  for (unsigned subset = 1; subset < 8; ++subset) {
    std::array<std::size_t, 3> index{};
    std::size_t k = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      if ((subset & (1U << i)) != 0) index[k++] = i;
    }
    Matrix ms{};
    Vector vs{};
    for (std::size_t i = 0; i < k; ++i) {
      vs[i] = v[index[i]];
      // Holding a coefficient at 0 just drops its row and column, so the sums over the points
      // needn't be gathered again.
      for (std::size_t j = 0; j < k; ++j) ms[i][j] = m[index[i]][index[j]];
    }
    Vector xs{};
    // A singular subset is passed over, since a smaller or different one may still have a
    // solution.
    if (!solve(ms, vs, k, xs)) continue;
    Vector coef{};
    bool feasible = true;
    for (std::size_t i = 0; i < k; ++i) {
      feasible = feasible && std::isfinite(xs[i]) && xs[i] >= 0.0;
      // Puts each solved value back in its own place; coefficients outside the subset stay 0.
      coef[index[i]] = xs[i];
    }
    if (!feasible) continue;
    Resolution r;
    r.curve = Resolution::Curve::quadratic;
    r.source = Resolution::Source::fitted;
    r.a = coef[0];
    r.b = coef[1];
    r.c = coef[2];
    r.fitted_points = used;
    double residual = 0.0;
    for (const WidthPoint& p : points) {
      if (!usable(p)) continue;
      const double y = p.fwhm * p.fwhm;
      const double d = (square_at(r, p.E) - y) / y;
      residual += d * d;
    }
    // The strict comparison keeps the earlier subset on a tie and turns away a NaN residual. The
    // sign test refuses a solution whose coefficients are all zero, which would give no width at
    // any energy.
    if (residual < best && (r.a > 0.0 || r.b > 0.0 || r.c > 0.0)) {
      best = residual;
      fit = r;
    }
  }
  if (!fit && why != nullptr) *why = "no curve with non-negative coefficients fits the measured widths";
  return fit;
}

std::string describe(const Resolution& resolution) {
  std::string text;
  if (resolution.curve == Resolution::Curve::fixed) {
    text = "the fixed germanium curve";
  } else {
    std::array<char, 160> buffer{};
    // The plus signs are fixed text, so a negative coefficient shows as "0.5 + -0.1*E".
    std::snprintf(buffer.data(), buffer.size(), "sqrt(%.6g + %.6g*E + %.6g*E^2) keV", resolution.a, resolution.b,
                  resolution.c);
    text = buffer.data();
    if (resolution.source == Resolution::Source::fitted) {
      text += joined({", fitted to ", std::to_string(resolution.fitted_points), " measured widths"});
    }
  }
  return text;
}

}  // namespace pktally
