/*
 * Turns the counts and mean squared z-scores of a MatchStats into the printed closing report.
 * print_summary works through the groups in a fixed order, and where a figure spans several groups
 * it rebuilds their sums from mean times count and divides again. Each chi-square it prints is
 * tested by chisqr_ok by way of print_mark, which adds the star. The means must be final, so
 * finish_stats has to run before print_summary; nothing here changes the statistics.
 */
#include "report/summary.h"

#include <cmath>

#include "match/energy_match.h"
#include "peaks/peakfile.h"
#include "report/fixed.h"
#include "report/table.h"

namespace pktally {

namespace {

constexpr double kBandCentre = 1.0;
constexpr double kBandLower = 1.0;
constexpr double kBandUpper = 4.01;

void print_mark(std::FILE* out, float chi, std::int32_t n) {
  if (!chisqr_ok(chi, n)) std::fputs(" *", out);
}

}  // namespace

bool chisqr_ok(float chi, std::int32_t n) {
  // Leaves before r becomes a zero divisor; an empty group therefore never earns a star.
  if (n == 0) return true;
  const double r = std::sqrt(static_cast<double>(n));
  const double c = chi;
  // Written as a negated <= so that a NaN, which fails every ordered comparison, is rejected here.
  if (!(c <= kBandCentre + kBandUpper / r)) return false;
  return c >= kBandCentre - kBandLower / r;
}

void print_group(std::FILE* out, const char* prefix, const char* name, std::int32_t count, float chi_rep,
                 float chi_ref) {
  std::fprintf(out, "%sNumber of %s: %1d\n", prefix, name, count);
  // An empty group stops at its count line, since it has no pairs for a mean to describe.
  if (count == 0) return;
  std::fprintf(out, "%s  related chisqr for areas and reported uncertainty: %s", prefix,
               fixed_field(chi_rep, 4, 1).c_str());
  print_mark(out, chi_rep, count);
  std::fputs("\n", out);
  std::fprintf(out, "%s  and for reported areas with reference uncertainty: %s", prefix,
               fixed_field(chi_ref, 4, 1).c_str());
  print_mark(out, chi_ref, count);
  std::fputs("\n", out);
}

void print_summary(std::FILE* out, std::string_view ref_name, std::string_view meas_name, float factor,
                   const MatchStats& stats) {
  const auto& c = stats.counts;
  const auto& s = stats.chisqr;
  // Mean times count gives back a slot's sum of squared z-scores, up to single-precision rounding;
  // an empty slot gives 0.
  const auto term = [&](Slot slot) { return static_cast<double>(c[slot]) * static_cast<double>(s[slot]); };

  std::fprintf(out, "\nCOMPARISON RESULTS FOR %.*s AND %.*s\n\n", static_cast<int>(ref_name.size()), ref_name.data(),
               static_cast<int>(meas_name.size()), meas_name.data());
  std::fputs("TRUE MATCHES\n", out);
  float combined = 0.0F;
  if (c[kPositions] != 0) {
    const double matches = c[kPositions];
    // Weighted by group size: two high peaks at 1.5, one high continuum at 3 and one low continuum
    // at 2 give (3 + 3 + 2) / 4 = 2. The divisor fits because a true match adds one to kPositions
    // and one to exactly one of these three slots.
    combined = narrow((term(kHighPeak) + term(kHighContinuum) + term(kLowContinuum)) / matches);
    // The counts of the reported slots serve as weights for the reference means, as collect_pair
    // adds to both slots of a kind together.
    const float combined_ref = narrow((static_cast<double>(c[kHighPeak]) * s[kHighPeakRef] +
                                       static_cast<double>(c[kHighContinuum]) * s[kHighContinuumRef] +
                                       static_cast<double>(c[kLowContinuum]) * s[kLowContinuumRef]) /
                                      matches);
    print_group(out, "    ", "matches for high peaks", c[kHighPeak], s[kHighPeak], s[kHighPeakRef]);
    print_group(out, "    ", "matches for small peaks on high continuum", c[kHighContinuum], s[kHighContinuum],
                s[kHighContinuumRef]);
    print_group(out, "    ", "matches for small peaks on low continuum", c[kLowContinuum], s[kLowContinuum],
                s[kLowContinuumRef]);
    print_group(out, "  ", "non-511 matches all together", c[kPositions], combined, combined_ref);
    std::fprintf(out, "    and the chisqr for their positions:  %s", fixed_field(s[kPositions], 4, 1).c_str());
    print_mark(out, s[kPositions], c[kPositions]);
    std::fputs("\n\n", out);
  }

  std::fputs("FITTING THE 511 keV PEAK\n", out);
  std::fprintf(out, "  Number of peaks found there: %1d\n", c[kAnnihilation]);
  if (c[kAnnihilation] != 0) {
    std::fprintf(out, "    related chisqr:                   %s", fixed_field(s[kAnnihilation], 4, 1).c_str());
    print_mark(out, s[kAnnihilation], c[kAnnihilation]);
    std::fputs("\n\n", out);
  }

  std::fputs("MISSES AND FALSE HITS\n", out);
  std::fprintf(out, "  Number of misses: %1d\n", c[kMiss]);
  if (c[kMiss] != 0) {
    std::fprintf(out, "    related chisqr:                   %s", fixed_field(s[kMiss], 4, 1).c_str());
    print_mark(out, s[kMiss], c[kMiss]);
    std::fputs("\n", out);
  }
  std::fprintf(out, "  Number of false hits: %1d\n", c[kFalseHit]);
  if (c[kFalseHit] != 0) {
    std::fprintf(out, "    related chisqr:                   %s", fixed_field(s[kFalseHit], 4, 1).c_str());
    print_mark(out, s[kFalseHit], c[kFalseHit]);
    std::fputs("\n", out);
  }

  // Counted in 64 bits: the four counts can together exceed 32 bits only in
  // lists far beyond any memory, but the sum must never wrap.
  const std::int64_t considered = static_cast<std::int64_t>(c[kAnnihilation]) + c[kMiss] + c[kFalseHit] + c[kPositions];
  std::fprintf(out, "\n\nTOTALS\n  Number of considered peaks: %1lld\n", static_cast<long long>(considered));
  if (considered != 0) {
    // combined times its count stands for the three kinds of match. The chi-square stored under
    // kPositions comes from energies and must not enter a total for areas.
    const double matches_term =
        c[kPositions] != 0 ? static_cast<double>(c[kPositions]) * static_cast<double>(combined) : 0.0;
    const float total =
        narrow((term(kAnnihilation) + term(kFalseHit) + term(kMiss) + matches_term) / static_cast<double>(considered));
    std::fprintf(out, "    related chisqr for areas:         %s", fixed_field(total, 4, 1).c_str());
    print_mark(out, total, static_cast<std::int32_t>(considered));
    std::fputs("\n", out);
  } else {
    // Reached when no pair was counted: the measured list was empty or the reference entry of
    // every pair had use == 0.
    std::fputs("Hits, misses and chisqrs for reference uncertainties omitted\n", out);
    std::fputs("because comparison was made with added spectra.\n", out);
  }

  std::fputs("\n\nCONSTANTS USED:\n", out);
  std::fprintf(out, "  Second spectrum was counted %3.1f times shorter than the first.\n", static_cast<double>(factor));
  std::fprintf(out, "  Threshold energy: %6.2f keV.\n", kThresholdEnergy);
  std::fputs("  Criteria for energy matching:\n", out);
  std::fputs("     E1 - E2  <  2 * sqrt(sqr(dE1) + sqr(dE2)), or\n", out);
  std::fprintf(out, "     E1 - E2  <  %3.1f * FWHM(E1).\n", kFwhmFactor);
  std::fprintf(out, "  Criterion for high significance: A/ref_err > %2.0f.\n", kSignificance);
  std::fprintf(out, "  Criterion for high continuum: %3.1f * net < gross.\n", kContinuumConstant);
  std::fprintf(out, "  Criterion for annihilaton peak: |E - 511| < %3.1f.\n", kAnnihilationHalfWidth);
}

}  // namespace pktally
