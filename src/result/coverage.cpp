#include "result/coverage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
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

}  // namespace

void Coverage::sort_by_line(std::vector<Peak>& peaks) {
  const auto by_line = [](const Peak& a, const Peak& b) { return a.source.line < b.source.line; };
  // Files are mostly written in ascending energy, and the lists hold them so.
  if (!std::is_sorted(peaks.begin(), peaks.end(), by_line)) std::sort(peaks.begin(), peaks.end(), by_line);
}

void Coverage::mark(std::vector<Peak>& peaks, std::size_t& hint, std::uint32_t line) {
  // The rows come in ascending energy, so the peak is most often the one
  // after the last found.
  for (const std::size_t i : {hint, hint + 1}) {
    if (i < peaks.size() && peaks[i].source.line == line) {
      peaks[i].seen = true;
      hint = i;
      return;
    }
  }
  const auto at = std::lower_bound(peaks.begin(), peaks.end(), line,
                                   [](const Peak& p, std::uint32_t l) { return p.source.line < l; });
  if (at != peaks.end() && at->source.line == line) {
    at->seen = true;
    hint = static_cast<std::size_t>(at - peaks.begin());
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

std::vector<Notice> Coverage::notices(const Multiplets& multiplets) const {
  std::vector<Notice> out;
  const auto refused = refused_by_line(multiplets);
  const auto beyond_curve_notice = [](bool reference, const SourcePeak& p) {
    return Notice{reference, p.line,
                  "the resolution curve is zero or negative at " + energy_text(p.E) +
                      " keV and above (it ends near 17678 keV): peaks there match only by their energy "
                      "uncertainties; are the energies in eV instead of keV?"};
  };
  const auto file_notices = [&](const std::vector<Peak>& peaks, bool reference) {
    const char* kind = reference ? "reference" : "measured";
    bool beyond_curve = false;
    for (const Peak& p : peaks) {
      if (p.seen) continue;
      std::string message = std::string(kind) + " peak at " + energy_text(p.source.E) + " keV has no row in the report";
      if (reference) {
        const auto at = std::lower_bound(refused.begin(), refused.end(), std::make_pair(p.source.line, std::size_t{0}));
        if (at != refused.end() && at->first == p.source.line) {
          const Multiplet& m = multiplets[at->second];
          message += ": the reference peaks on lines " + list_lines(merged_peaks(multiplets, m.merged.line)) +
                     " were merged into one entry at " + energy_text(m.merged.E) +
                     " keV, which a reference entry within 0.01 keV refused";
        }
      }
      out.push_back(Notice{reference, p.source.line, std::move(message)});
      // Where the resolution curve has ended only the uncertainty criterion
      // can match, and a peak without energy uncertainty matches nothing,
      // not even itself; said once per file.
      if (!beyond_curve && FWHM(p.source.E) * kFwhmFactor <= 0.0) {
        beyond_curve = true;
        out.push_back(beyond_curve_notice(reference, p.source));
      }
    }
    if (!reference && !beyond_curve && unmatched_beyond_curve_) {
      out.push_back(beyond_curve_notice(reference, *unmatched_beyond_curve_));
    }
  };
  file_notices(ref_, true);
  for (const Multiplet& m : multiplets) {
    const bool finite_parts = std::all_of(m.parts.begin(), m.parts.end(),
                                          [](const PeakRec& p) { return std::isfinite(p.A) && std::isfinite(p.dA); });
    if (!finite_parts || (std::isfinite(m.merged.A) && std::isfinite(m.merged.dA))) continue;
    const auto merged = merged_peaks(multiplets, m.merged.line);
    if (merged.empty()) continue;
    out.push_back(Notice{true, merged.front().line,
                         "the merged area or its uncertainty of the reference peaks on lines " + list_lines(merged) +
                             " (" + list_energies(merged) + ") is beyond the single-precision range"});
  }
  file_notices(meas_, false);
  const auto in_order = [](const Notice& a, const Notice& b) {
    if (a.reference != b.reference) return a.reference;
    return a.line < b.line;
  };
  if (!std::is_sorted(out.begin(), out.end(), in_order)) std::stable_sort(out.begin(), out.end(), in_order);
  return out;
}

}  // namespace pktally
