// SPDX-License-Identifier: MIT
// How pktally-report judges a comparison besides the factor: the detector's
// resolution (given, or fitted to the measured widths), the energy
// uncertainties (as the list gives them, or estimated from its widths), the
// floor of the energy z-score, and the pairing. The options as typed become
// a request; each comparison turns the request into its Judging once its
// lists are read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peaks/peaklist.h"
#include "result/comparison.h"

namespace pktally {

struct JudgingRequest {
  enum class Curve : std::uint8_t { fixed, given, measured };
  Curve curve = Curve::fixed;
  Resolution given;  // for Curve::given
  double fwhm_factor = kFwhmFactor;
  bool estimate_energy_uncertainties = false;
  double energy_uncertainty_floor = kEnergyUncertaintyFloor;
  Pairing pairing = Pairing::assignment;
};

// Each option's text into the request; the reason when it cannot be used.
std::optional<std::string> parse_fwhm_option(std::string_view text, JudgingRequest& request);
std::optional<std::string> parse_fwhm_factor_option(std::string_view text, JudgingRequest& request);
std::optional<std::string> parse_energy_unc_option(std::string_view text, JudgingRequest& request);
std::optional<std::string> parse_energy_unc_floor_option(std::string_view text, JudgingRequest& request);
std::optional<std::string> parse_pairing_option(std::string_view text, JudgingRequest& request);

// FWHM / (2.3548 sqrt(A)), keV: the statistical uncertainty of the centroid
// of a Gaussian peak of that width (keV) and area. 0 without a width or an
// area.
double estimated_energy_uncertainty(double fwhm, double area);

// The judging of one comparison of these lists: fits the curve to the
// measured list's widths when asked, and fills in the measured energy
// uncertainties the list lacks when asked (meas is changed). Lines for
// standard error (the fitted curve, the estimates, a list without energy
// uncertainties, unless skip_energy_unc_note: the reader has said so already,
// or the output is the text report, which judges the positions as pktally
// does) are added to notes. The reason when the request cannot be met for
// these lists.
std::optional<std::string> prepare_judging(const JudgingRequest& request, PeakList& meas, Judging& out,
                                           std::vector<std::string>& notes, bool skip_energy_unc_note = false);

// Why nothing can be compared, or empty: a list that yields no peak, a
// reference list with no peak in use.
std::optional<std::string> why_nothing_to_compare(PeakList& ref, PeakList& meas);

// The counting-time factor as an option or a manifest gives it: one decimal
// number and nothing else (surrounding blanks allowed), converted to double
// and rounded to single precision. It is the reference spectrum's counting
// time divided by the measured one's, so it must be above 0 once rounded and
// within the single-precision range. Empty otherwise, with *problem (when
// problem is not null) saying why as "factor 'TEXT' ...".
std::optional<float> parse_factor_option(std::string_view text, std::string* problem = nullptr);

}  // namespace pktally
