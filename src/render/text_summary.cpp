// SPDX-License-Identifier: MIT
#include "render/text_summary.h"

#include <array>
#include <cmath>

#include "constants.h"
#include "render/fixed.h"
#include "result/comparison.h"

namespace pktally {

namespace {

// "%4.1f", then " *" when outside the band.
void print_chi(std::FILE* out, const ChiSquare& chi) {
  // The star follows the in_band verdict stored in the ChiSquare; no band test is made here, so
  // whoever fills the Summary decides it.
  std::fputs(fixed_field(chi.value, 4, 1).c_str(), out);
  if (!chi.in_band) std::fputs(" *", out);
}

// The kinds of true matches, each with both of its chi-squares.
struct MatchLine {
  const char* prefix;
  SummaryGroup id;
};
// Array order is print order. The last entry's prefix is two spaces instead of four, so its lines
// stand out to the left of the three before it. The wording comes from title_of, so only the
// indentation is kept here.
constexpr std::array kMatchLines = {
    MatchLine{"    ", SummaryGroup::high_peaks},
    MatchLine{"    ", SummaryGroup::high_continuum},
    MatchLine{"    ", SummaryGroup::low_continuum},
    MatchLine{"  ", SummaryGroup::matches},
};

// The groups with one chi-square each: the text before the block, the count
// line, the chi-square line and what ends it.
struct SingleLine {
  const char* before;
  const char* count;
  SummaryGroup id;
  const char* chi;
  const char* after;
};
// Array order is print order, and a section heading travels in the before text of the first group
// under it: false_hits has an empty one because it shares the heading printed with misses. The
// after text is written only behind a chi-square, so an annihilation group without one also goes
// without the blank line.
constexpr std::array<SingleLine, 4> kSingleLines = {{
    {"FITTING THE 511 keV PEAK\n", "  Number of peaks found there: ", SummaryGroup::annihilation,
     "    related chisqr:                   ", "\n\n"},
    {"MISSES AND FALSE HITS\n", "  Number of misses: ", SummaryGroup::misses,
     "    related chisqr:                   ", "\n"},
    {"", "  Number of false hits: ", SummaryGroup::false_hits, "    related chisqr:                   ", "\n"},
    {"\n\nTOTALS\n", "  Number of considered peaks: ", SummaryGroup::total,
     "    related chisqr for areas:         ", "\n"},
}};

void print_constants(std::FILE* out, float factor, const Judging* judging) {
  // A null judging and one with default constants both keep the fixed wording. The null test must
  // come first, as it guards the call.
  const bool own = judging != nullptr && !judging->constants_are_default();
  std::fputs("\n\nCONSTANTS USED:\n", out);
  std::fprintf(out, "  Second spectrum was counted %3.1f times shorter than the first.\n", static_cast<double>(factor));
  std::fprintf(out, "  Threshold energy: %6.2f keV.\n", kThresholdEnergy);
  std::fputs("  Criteria for energy matching:\n", out);
  std::fputs("     E1 - E2  <  2 * sqrt(sqr(dE1) + sqr(dE2)), or\n", out);
  if (!own) {
    std::fprintf(out, "     E1 - E2  <  %3.1f * FWHM(E1).\n", kFwhmFactor);
  } else {
    const Resolution& r = judging->resolution;
    // %g drops trailing zeros, so a factor of 2.0 prints as 2 here, while the fixed wording shows
    // one decimal.
    std::fprintf(out, "     E1 - E2  <  %g * FWHM(E1),\n", r.factor);
    std::fprintf(out, "     FWHM(E) = %s.\n", describe(r).c_str());
    if (judging->energy_uncertainties_estimated) {
      std::fputs("  Measured energy uncertainties the list lacks: FWHM/(2.3548*sqrt(A)).\n", out);
    }
    std::fprintf(out, "  Energy uncertainties count above %g keV.\n", judging->energy_uncertainty_floor);
  }
  std::fprintf(out, "  Criterion for high significance: A/ref_err > %2.0f.\n", kSignificance);
  std::fprintf(out, "  Criterion for high continuum: %3.1f * net < gross.\n", kContinuumConstant);
  std::fprintf(out, "  Criterion for annihilaton peak: |E - 511| < %3.1f.\n", kAnnihilationHalfWidth);
}

}  // namespace

void print_summary(std::FILE* out, std::string_view ref_name, std::string_view meas_name, float factor,
                   const Summary& summary, const Judging* judging) {
  // The names are views with no promised terminating zero, so each is printed with an explicit
  // length, which printf takes as an int.
  std::fprintf(out, "\nCOMPARISON RESULTS FOR %.*s AND %.*s\n\n", static_cast<int>(ref_name.size()), ref_name.data(),
               static_cast<int>(meas_name.size()), meas_name.data());
  std::fputs("TRUE MATCHES\n", out);
  const GroupResult& positions = summary.group(SummaryGroup::positions);
  // With a zero count the heading stands alone: the four count lines are skipped too, not printed
  // as zeros.
  if (positions.count != 0) {
    for (const MatchLine& line : kMatchLines) {
      const GroupResult& g = summary.group(line.id);
      std::fprintf(out, "%sNumber of %s: %1lld\n", line.prefix, title_of(line.id), static_cast<long long>(g.count));
      // A group lacking either chi-square shows just its count, and the loop goes on to the next
      // group.
      if (!g.chi || !g.chi_ref) continue;
      std::fprintf(out, "%s  related chisqr for areas and reported uncertainty: ", line.prefix);
      print_chi(out, *g.chi);
      std::fprintf(out, "\n%s  and for reported areas with reference uncertainty: ", line.prefix);
      print_chi(out, *g.chi_ref);
      std::fputs("\n", out);
    }
    std::fputs("    and the chisqr for their positions:  ", out);
    // Dereferenced without a test, so a Summary with a nonzero positions count must also carry
    // that group's chi-square.
    print_chi(out, *positions.chi);
    std::fputs("\n\n", out);
  }

  for (const SingleLine& line : kSingleLines) {
    const GroupResult& g = summary.group(line.id);
    std::fprintf(out, "%s%s%1lld\n", line.before, line.count, static_cast<long long>(g.count));
    if (!g.chi) continue;
    std::fputs(line.chi, out);
    print_chi(out, *g.chi);
    std::fputs(line.after, out);
  }
  if (summary.group(SummaryGroup::total).count == 0) {
    std::fputs("Hits, misses and chisqrs for reference uncertainties omitted\n", out);
    std::fputs("because comparison was made with added spectra.\n", out);
  }

  print_constants(out, factor, judging);
}

}  // namespace pktally
