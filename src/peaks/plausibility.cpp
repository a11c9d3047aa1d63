// SPDX-License-Identifier: MIT
#include "peaks/plausibility.h"

#include <algorithm>
#include <array>

namespace pktally {

namespace {

// Areas below this many counts are no peaks a spectrum shows: a list whose
// every area is smaller holds something else in the area column.
constexpr double kSmallArea = 10.0;
// An area uncertainty this many times the area: a peak lost in its
// continuum, which an analysis does not report peak after peak.
constexpr double kWideArea = 10.0;
// Fewer peaks than this say nothing by all being small.
constexpr long long kFewestForSmallAreas = 3;

// Only the ASCII letters A to Z change, whatever the locale; other bytes pass through, so
// "Peak_No" gives "peak_no".
std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The total picks the noun: "1 of 1 peak", but "1 of 2 peaks".
std::string of_peaks(long long some, long long all) {
  return std::to_string(some) + " of " + std::to_string(all) + (all == 1 ? " peak" : " peaks");
}

// More than half.
bool most(long long some, long long all) { return some * 2 > all; }

}  // namespace

bool names_peak_number(std::string_view name) {
  // Entries must be in lower case, since only the name is lowered before the comparison. The size
  // must equal their number: a larger one would leave empty entries at the end, which match an
  // empty name.
  static constexpr std::array<std::string_view, 17> kNames = {
      "pn",          "pk",          "peak", "peak#", "peak #", "peak no", "peak no.", "peak_no", "peakno",
      "peak number", "peak_number", "no",   "no.",   "nr",     "nr.",     "#",        "npeak"};
  const std::string key = lower_case(name);
  // The whole name has to match, blanks included: "PEAK #" is found, "peak  #" with two blanks is
  // not.
  return std::ranges::any_of(kNames, [&](std::string_view n) { return key == n; });
}

void PlausibilityCheck::see(const PeakRec& rec) {
  const auto line = static_cast<long long>(rec.line);
  const double E = rec.E;
  const double A = rec.A;
  // The tests here and below for a first peak rely on peaks_ still counting only the earlier ones;
  // it goes up last.
  if (peaks_ == 0) first_line_ = line;
  // A negative energy is no swapped column, whatever its uncertainty.
  if (E > 0.0 && static_cast<double>(rec.dE) >= E) wide_energy_.add(line);
  // With an area of zero, any positive uncertainty counts as wide, while zero with zero does not.
  if (static_cast<double>(rec.dA) > kWideArea * A) wide_area_.add(line);
  if (A < kSmallArea) small_area_.add(line);
  // Each peak is compared with the one just before it, not with the highest so far: 100, 50, 60 is
  // one fall. A drop within the tolerance, such as 100 to 99.995, is none.
  if (peaks_ > 0 && static_cast<double>(last_energy_) - E > kSameEnergy) falling_.add(line);
  last_energy_ = rec.E;
  ++peaks_;
}

std::vector<PlausibilityFinding> PlausibilityCheck::findings() const {
  std::vector<PlausibilityFinding> found;
  // Exactly half is not enough: 2 of 4 stays silent, 3 of 4 is reported. With no peaks seen, 0 > 0
  // is false.
  if (most(wide_energy_.peaks, peaks_)) {
    found.push_back(
        {wide_energy_.first_line, "the energy uncertainty is at least as large as the energy for " +
                                      of_peaks(wide_energy_.peaks, peaks_) +
                                      ", the first on this line: the columns look misread (a peak number or a channel "
                                      "read as the energy?)"});
  }
  if (most(wide_area_.peaks, peaks_)) {
    found.push_back({wide_area_.first_line, "the area uncertainty is more than 10 times the area for " +
                                                of_peaks(wide_area_.peaks, peaks_) +
                                                ", the first on this line: the columns look misread (area and "
                                                "uncertainty swapped?)"});
  }
  if (peaks_ >= kFewestForSmallAreas && small_area_.peaks == peaks_) {
    found.push_back({first_line_, "every area is below 10 counts (" + std::to_string(peaks_) +
                                      " peaks from this line on): the columns look misread (a width, a rate or an "
                                      "uncertainty read as the area?)"});
  }
  const long long steps = peaks_ - 1;
  // More than a tenth of the steps must fall: with 11 peaks, so 10 steps, one fall gives 10 > 10
  // and stays silent, two are reported. Without peaks steps is -1, and the test for a fall keeps
  // that from passing.
  if (numbered_ && falling_.peaks > 0 && falling_.peaks * 10 > steps) {
    found.push_back(
        {falling_.first_line, "the file numbers its peaks, yet the energy read goes down from one peak to the next " +
                                  std::to_string(falling_.peaks) + " of " + std::to_string(steps) +
                                  " times, the first on this line: the columns look misread (another column read as "
                                  "the energy?)"});
  }
  return found;
}

// The findings are worked out afresh and nothing is reset, so a second call passes the same
// warnings on again.
void PlausibilityCheck::report(FileWarnings& warnings, std::string_view hint) const {
  for (const PlausibilityFinding& f : findings()) {
    std::string text = f.text;
    if (!hint.empty()) text.append("; ").append(hint);
    warnings.line("signs of misread columns", f.line, text);
  }
}

std::vector<PlausibilityFinding> check_plausibility(std::span<const PeakRec> peaks, bool numbered) {
  PlausibilityCheck check;
  // The claim is read only when findings are formed, so it could as well follow the peaks.
  if (numbered) check.claim_peak_numbers();
  for (const PeakRec& p : peaks) check.see(p);
  return check.findings();
}

}  // namespace pktally
