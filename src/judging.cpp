// SPDX-License-Identifier: MIT
#include "judging.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <vector>

#include "peaks/decimal.h"

namespace pktally {

namespace {

// Joins the parts of a message. (Built by appending: GCC 12 warns falsely
// about a C string added in front of a temporary std::string.)
std::string joined(std::initializer_list<std::string_view> parts) {
  // The parts are views, so whatever they point to must outlive the call; temporaries such as
  // std::to_string(...) in the caller's braces do, since they live until the whole call expression
  // ends.
  std::string text;
  for (const std::string_view part : parts) text.append(part);
  return text;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Why the factor must be above 0, for the messages that refuse one.
constexpr std::string_view kFactorMeaning =
    "the factor is the reference spectrum's counting time divided by the measured one's, and must be above 0";

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// A non-negative decimal number, the whole text.
std::optional<double> non_negative(std::string_view text) {
  text = trimmed(text);
  // The number's prefix must span the whole trimmed text, so "2.5 " gives 2.5, while "2.5x" and
  // blank text give nothing. A value that is not finite is refused too. Zero passes; a caller that
  // needs more than 0 checks that itself.
  const std::size_t n = decimal_prefix(text);
  double value = 0.0;
  if (n == 0 || n != text.size() || !decimal_to_double(text, value) || !std::isfinite(value) || value < 0.0) {
    return std::nullopt;
  }
  return value;
}

// Copies the peaks out in list order, so changes to the result do not reach the list. An empty
// list gives an empty vector, as the loop is entered only once list_first has filled p.
std::vector<PeakRec> peaks_of(PeakList& list) {
  std::vector<PeakRec> peaks;
  PeakRec p;
  if (list_first(list, p)) {
    do peaks.push_back(p);
    while (list_next(list, p));
  }
  return peaks;
}

// The width the list's file gives each of peaks, the list's peaks in its
// order (0 where it gives none). The peaks and the sorted widths both ascend
// in energy, and each width has the energy of its peak exactly.
std::vector<float> widths_of(const PeakList& list, const std::vector<PeakRec>& peaks) {
  std::vector<PeakList::Width> widths = list.widths();
  std::sort(widths.begin(), widths.end(), [](const PeakList::Width& a, const PeakList::Width& b) { return a.E < b.E; });
  std::vector<float> out;
  out.reserve(peaks.size());
  // One forward pass over both sequences: w never moves back, which is why both must ascend in
  // energy. With peaks at 100, 200 and 300 and widths at 100 and 300, the result is the first
  // width, 0, the second width. A match does not advance w, so peaks of equal energy get the same
  // width.
  auto w = widths.cbegin();
  for (const PeakRec& p : peaks) {
    while (w != widths.cend() && w->E < p.E) ++w;
    out.push_back(w != widths.cend() && w->E == p.E ? w->fwhm : 0.0F);
  }
  return out;
}

}  // namespace

// As in the other option parsers here, an empty result means success, and the request is changed
// only then. Messages quote the text as typed, blanks included.
std::optional<std::string> parse_fwhm_option(std::string_view text, JudgingRequest& request) {
  if (trimmed(text) == "measured") {
    request.curve = JudgingRequest::Curve::measured;
    return std::nullopt;
  }
  std::string why;
  const std::optional<Resolution> r = parse_resolution(text, &why);
  if (!r) return joined({"--fwhm '", text, "': ", why, " (or 'measured')"});
  request.curve = JudgingRequest::Curve::given;
  request.given = *r;
  return std::nullopt;
}

std::optional<std::string> parse_fwhm_factor_option(std::string_view text, JudgingRequest& request) {
  const std::optional<double> x = non_negative(text);
  // non_negative lets 0 through, so it is refused here; the floor below accepts 0.
  if (!x || !(*x > 0.0)) return joined({"--fwhm-factor '", text, "' is not a positive decimal number"});
  request.fwhm_factor = *x;
  return std::nullopt;
}

std::optional<std::string> parse_energy_unc_option(std::string_view text, JudgingRequest& request) {
  const std::string_view t = trimmed(text);
  if (t == "file") {
    request.estimate_energy_uncertainties = false;
  } else if (t == "fwhm") {
    request.estimate_energy_uncertainties = true;
  } else {
    return joined({"--energy-unc '", text, "': give 'file' or 'fwhm'"});
  }
  return std::nullopt;
}

std::optional<std::string> parse_energy_unc_floor_option(std::string_view text, JudgingRequest& request) {
  const std::optional<double> x = non_negative(text);
  if (!x) return joined({"--energy-unc-floor '", text, "' is not a non-negative decimal number of keV"});
  request.energy_uncertainty_floor = *x;
  return std::nullopt;
}

std::optional<std::string> parse_pairing_option(std::string_view text, JudgingRequest& request) {
  const std::string_view t = trimmed(text);
  if (t == "assignment") {
    request.pairing = Pairing::assignment;
  } else if (t == "classic") {
    request.pairing = Pairing::classic;
  } else {
    return joined({"--pairing '", text, "': give 'assignment' or 'classic'"});
  }
  return std::nullopt;
}

double estimated_energy_uncertainty(double fwhm, double area) {
  const double w = fwhm;
  const double a = area;
  // Written as a negated "greater than" so that a NaN width or area also gives 0, because every
  // comparison with NaN is false.
  if (!(w > 0.0 && a > 0.0) || !std::isfinite(w) || !std::isfinite(a)) return 0.0;
  // Dividing by 2.3548 turns a Gaussian's FWHM into its standard deviation, and the root of the
  // area scales that to the centroid: a width of 2.3548 keV and an area of 100 give 0.1 keV.
  return w / (2.3548 * std::sqrt(a));
}

std::optional<std::string> prepare_judging(const JudgingRequest& request, PeakList& meas, Judging& out,
                                           std::vector<std::string>& notes, bool skip_energy_unc_note) {
  // Starts from the defaults, so nothing of an earlier judging stays in out. With Curve::fixed the
  // default resolution is kept, apart from its factor.
  out = Judging{};
  out.pairing = request.pairing;
  out.energy_uncertainty_floor = request.energy_uncertainty_floor;
  if (request.curve == JudgingRequest::Curve::given) out.resolution = request.given;
  // Both uses of the widths read the measured peaks as the file gave them.
  const bool reads_widths = request.curve == JudgingRequest::Curve::measured || request.estimate_energy_uncertainties;
  // peaks and widths run parallel: widths[i] belongs to peaks[i]. Both stay empty when neither use
  // asks for them. The list must still have its widths at this point; run_job drops them only
  // afterwards.
  std::vector<PeakRec> peaks = reads_widths ? peaks_of(meas) : std::vector<PeakRec>{};
  const std::vector<float> widths = reads_widths ? widths_of(meas, peaks) : std::vector<float>{};
  if (request.curve == JudgingRequest::Curve::measured) {
    std::vector<WidthPoint> points;
    points.reserve(peaks.size());
    for (std::size_t i = 0; i < peaks.size(); ++i) points.push_back(WidthPoint{peaks[i].E, widths[i]});
    std::string why;
    const std::optional<Resolution> fit = fit_resolution(points, &why);
    if (!fit) return "--fwhm measured: " + why;
    out.resolution = *fit;
    std::array<char, 160> coefficients{};
    std::snprintf(coefficients.data(), coefficients.size(), "A = %.6g keV^2, B = %.6g keV, C = %.6g", fit->a, fit->b,
                  fit->c);
    notes.push_back(joined({"FWHM(E) = sqrt(A + B*E + C*E^2) fitted to ", std::to_string(fit->fitted_points),
                            " measured widths: ", coefficients.data()}));
  }
  // Set after the curve is chosen, because assigning the given or fitted Resolution replaces the
  // whole object, its factor included.
  out.resolution.factor = request.fwhm_factor;
  if (request.estimate_energy_uncertainties) {
    std::size_t estimated = 0;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
      PeakRec& peak = peaks[i];
      // An uncertainty the file gave is kept; only a peak without one is estimated.
      if (peak.dE > 0.0F) continue;
      const double dE = estimated_energy_uncertainty(widths[i], peak.A);
      // The estimate is 0 when the peak has no width or no positive area, and the peak then stays
      // without an uncertainty and is not counted.
      if (!(dE > 0.0)) continue;
      peak.dE = narrow(dE);
      ++estimated;
    }
    // This also refuses a list whose peaks all have uncertainties already. The list itself has not
    // been touched yet, so it is unchanged on this return.
    if (estimated == 0) {
      return "--energy-unc fwhm: the measured list gives no peak without an energy uncertainty that has both a "
             "FWHM and an area";
    }
    // The estimates were written to copies, so the list is emptied and filled again from them;
    // inserting without clearing would add each peak a second time.
    list_clear(meas);
    for (const PeakRec& peak : peaks) list_insert(meas, peak);
    out.energy_uncertainties_estimated = true;
    notes.push_back(joined({"energy uncertainty estimated as FWHM/(2.3548*sqrt(A)) for ", std::to_string(estimated),
                            " measured peak", estimated == 1 ? "" : "s"}));
  }
  PeakRec first;
  // Checked after any estimates have been put into the list. A list without peaks gets no note.
  if (!skip_energy_unc_note && list_first(meas, first) && !has_energy_uncertainties(meas)) {
    notes.emplace_back(
        "the measured list gives no energy uncertainties: the positions of the matches are not judged "
        "(--energy-unc fwhm estimates them from the FWHM column)");
  }
  return std::nullopt;
}

std::optional<std::string> why_nothing_to_compare(PeakList& ref, PeakList& meas) {
  // The reference is looked at first, so when both lists are empty the reason names the reference.
  const std::vector<PeakRec> refs = peaks_of(ref);
  if (refs.empty()) return std::string("the reference list yields no peak");
  PeakRec p;
  if (!list_first(meas, p)) return std::string("the measured list yields no peak");
  for (const PeakRec& r : refs) {
    // One reference peak in use is enough for a comparison.
    if (r.use != 0) return std::nullopt;
  }
  return std::string("no reference peak is in use");
}

std::optional<float> parse_factor_option(std::string_view text, std::string* problem) {
  const auto refuse = [&](const std::string& why) -> std::optional<float> {
    if (problem != nullptr) *problem = "factor '" + std::string(text) + "' " + why;
    return std::nullopt;
  };
  std::string_view number = text;
  while (!number.empty() && is_blank(number.front())) number.remove_prefix(1);
  while (!number.empty() && is_blank(number.back())) number.remove_suffix(1);
  const std::size_t n = decimal_prefix(number);
  if (n == 0 || n != number.size()) return refuse("is not a decimal number (such as 20 or 2.5)");
  // Zero is recognised from the typed digits before the exponent: "0e5" is 0 despite its 5, while
  // "1e-60" is not and is refused further down as rounding to 0. Testing this before the sign
  // makes "-0" be reported as 0 rather than as negative.
  const std::string_view digits = number.substr(0, number.find_first_of("eE"));
  const bool zero = digits.find_first_of("123456789") == std::string_view::npos;
  if (zero) return refuse("is 0: " + std::string(kFactorMeaning));
  if (number.front() == '-') return refuse("is negative: " + std::string(kFactorMeaning));
  double value = 0.0;
  // A failed conversion becomes infinity, so it gets the same refusal as a value too large for
  // single precision.
  const float factor = decimal_to_double(number, value) ? narrow(value) : HUGE_VALF;
  if (!std::isfinite(factor)) return refuse("is beyond the single-precision range (at most 3.40282347e38)");
  // Below the smallest normal single-precision number a factor keeps few
  // digits or none; a counting time 10^38 times another's is no measurement.
  if (factor == 0.0F) return refuse("rounds to 0 in single precision: " + std::string(kFactorMeaning));
  // 1e-40, for example, is still above 0 in single precision but lies below the smallest normal
  // number, so it is refused here.
  if (factor < std::numeric_limits<float>::min()) {
    return refuse("is below the single-precision range (at least 1.17549435e-38)");
  }
  return factor;
}

}  // namespace pktally
