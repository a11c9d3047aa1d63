// SPDX-License-Identifier: MIT
#include "result/coverage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "match/energy_match.h"

namespace pktally {

namespace {

std::string energy_text(float E) {
  std::array<char, 48> text{};
  std::snprintf(text.data(), text.size(), "%.7g", static_cast<double>(E));
  return text.data();
}

std::string list_lines(const std::vector<SourcePeak>& peaks) {
  std::string text;
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    if (i != 0) text += i + 1 == peaks.size() ? " and " : ", ";
    text += std::to_string(peaks[i].line);
  }
  return text;
}

// "the reference peak on line 3" or "the reference peaks on lines 2 and 3":
// a merge that found no neighbour to join stands for one peak.
std::string reference_peaks_on(const std::vector<SourcePeak>& peaks) {
  return (peaks.size() == 1 ? "the reference peak on line " : "the reference peaks on lines ") + list_lines(peaks);
}

std::string list_energies(const std::vector<SourcePeak>& peaks) {
  std::string text;
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    if (i != 0) text += i + 1 == peaks.size() ? " and " : ", ";
    text += energy_text(peaks[i].E);
  }
  return text + " keV";
}

// The refused multiplets by the lines of their reference peaks.
std::vector<std::pair<std::uint32_t, std::size_t>> refused_by_line(const Multiplets& multiplets) {
  std::vector<std::pair<std::uint32_t, std::size_t>> index;
  for (std::size_t i = 0; i < multiplets.size(); ++i) {
    if (multiplets[i].placed) continue;
    for (const SourcePeak& p : merged_peaks(multiplets, static_cast<std::uint32_t>(i))) index.emplace_back(p.line, i);
  }
  std::sort(index.begin(), index.end());
  return index;
}

// The kinds of notices, as the warning limit names them.
constexpr const char* kNoRow = "a peak without a row in the report";
constexpr const char* kBeyondCurve = "a peak beyond the resolution curve";
constexpr const char* kMergedBeyondRange = "a merged area beyond single precision";

}  // namespace

void Coverage::sort_by_line(std::vector<SourcePeak>& peaks) {
  const auto by_line = [](const SourcePeak& a, const SourcePeak& b) { return a.line < b.line; };
  // Files are mostly written in ascending energy, and the lists hold them so.
  if (!std::is_sorted(peaks.begin(), peaks.end(), by_line)) std::sort(peaks.begin(), peaks.end(), by_line);
}

void Coverage::mark(Peaks& peaks, std::size_t& hint, std::uint32_t line) {
  // The rows come in ascending energy, so the peak is most often the one
  // after the last found.
  const std::vector<SourcePeak>& source = peaks.source;
  for (const std::size_t i : {hint, hint + 1}) {
    if (i < source.size() && source[i].line == line) {
      peaks.seen[i] = true;
      hint = i;
      return;
    }
  }
  const auto at = std::lower_bound(source.begin(), source.end(), line,
                                   [](const SourcePeak& p, std::uint32_t l) { return p.line < l; });
  if (at != source.end() && at->line == line) {
    hint = static_cast<std::size_t>(at - source.begin());
    peaks.seen[hint] = true;
  }
}

void Coverage::see(const Row& row, const Multiplets& multiplets) {
  switch (row.ref.origin) {
    case Origin::reference:
      mark(ref_, ref_hint_, row.ref.line);
      break;
    case Origin::multiplet:
      for (const SourcePeak& p : merged_peaks(multiplets, row.ref.line)) mark(ref_, ref_hint_, p.line);
      break;
    default:
      break;
  }
  switch (row.meas.origin) {
    case Origin::measured:
      mark(meas_, meas_hint_, row.meas.line);
      if (!row.matched && !unmatched_beyond_curve_ && FWHM(row.meas.E) * kFwhmFactor <= 0.0) {
        unmatched_beyond_curve_ = SourcePeak{row.meas.E, row.meas.line};
      }
      break;
    case Origin::miss:
      // A miss row stands for its reference peak even when the reference
      // entry found for it is another one.
      mark(ref_, ref_hint_, row.meas.line);
      break;
    default:
      break;
  }
}

void Coverage::report(const Multiplets& multiplets, const Diagnostics& diagnostics, std::string_view ref_file,
                      std::string_view meas_file) const {
  const auto refused = refused_by_line(multiplets);
  // Merged areas beyond the float range are rare: their messages are made
  // up front and put in line order among the peaks without a row.
  std::vector<std::pair<std::uint32_t, std::string>> beyond_range;
  for (const Multiplet& m : multiplets) {
    const bool finite_parts = std::all_of(m.parts.begin(), m.parts.end(),
                                          [](const PeakRec& p) { return std::isfinite(p.A) && std::isfinite(p.dA); });
    if (!finite_parts || (std::isfinite(m.merged.A) && std::isfinite(m.merged.dA))) continue;
    const auto merged = merged_peaks(multiplets, m.merged.line);
    if (merged.empty()) continue;
    beyond_range.emplace_back(merged.front().line, "the merged area or its uncertainty of " +
                                                       reference_peaks_on(merged) + " (" + list_energies(merged) +
                                                       ") is beyond the single-precision range");
  }
  std::stable_sort(beyond_range.begin(), beyond_range.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  const auto beyond_curve_text = [](const SourcePeak& p) {
    return "the resolution curve is zero or negative at " + energy_text(p.E) +
           " keV and above (it ends near 17678 keV): peaks there match only by their energy uncertainties; are the "
           "energies in eV instead of keV?";
  };
  const auto file = [&](const Peaks& peaks, bool reference, std::string_view name) {
    FileWarnings warnings(diagnostics, name);
    const char* kind = reference ? "reference" : "measured";
    bool beyond_curve = false;
    std::size_t next_range = 0;
    const auto range_notices_before = [&](std::uint64_t line) {
      for (; reference && next_range < beyond_range.size() && beyond_range[next_range].first < line; ++next_range) {
        warnings.line(kMergedBeyondRange, beyond_range[next_range].first, beyond_range[next_range].second);
      }
    };
    for (std::size_t i = 0; i < peaks.source.size(); ++i) {
      if (peaks.seen[i]) continue;
      const SourcePeak& p = peaks.source[i];
      range_notices_before(p.line);
      // Most lists that leave peaks out leave many: the text of a warning
      // is made only when it is shown.
      warnings.line_with(kNoRow, p.line, [&] {
        std::string message = std::string(kind) + " peak at " + energy_text(p.E) + " keV has no row in the report";
        const auto at = std::lower_bound(refused.begin(), refused.end(), std::make_pair(p.line, std::size_t{0}));
        if (reference && at != refused.end() && at->first == p.line) {
          const Multiplet& m = multiplets[at->second];
          const auto merged = merged_peaks(multiplets, m.merged.line);
          message += ": " + reference_peaks_on(merged) + (merged.size() == 1 ? " was" : " were") +
                     " merged into one entry at " + energy_text(m.merged.E) +
                     " keV, which a reference entry within 0.01 keV refused";
        }
        return message;
      });
      // Where the resolution curve has ended only the uncertainty criterion
      // can match, and a peak without energy uncertainty matches nothing,
      // not even itself; said once per file.
      if (!beyond_curve && FWHM(p.E) * kFwhmFactor <= 0.0) {
        beyond_curve = true;
        warnings.line(kBeyondCurve, p.line, beyond_curve_text(p));
      }
    }
    range_notices_before(std::numeric_limits<std::uint64_t>::max());
    if (!reference && !beyond_curve && unmatched_beyond_curve_) {
      warnings.line(kBeyondCurve, unmatched_beyond_curve_->line, beyond_curve_text(*unmatched_beyond_curve_));
    }
    warnings.finish();
  };
  file(ref_, true, ref_file);
  file(meas_, false, meas_file);
}

}  // namespace pktally
