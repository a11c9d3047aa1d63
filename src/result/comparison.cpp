// SPDX-License-Identifier: MIT
#include "result/comparison.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "report/zscore.h"

namespace pktally {

namespace {

Role role_of(const PeakRec& r, const PeakRec& m) {
  if (r.origin == Origin::multiplet) return Role::multiplet;
  if (m.origin == Origin::miss) return Role::miss;
  if (r.origin == Origin::false_hit) return Role::false_hit;
  return Role::match;
}

Exclusion exclusion_of(const PeakRec& r) {
  if (r.use != 0) return Exclusion::none;
  if (r.origin == Origin::multiplet) return Exclusion::disregarded;
  if (!(static_cast<double>(r.E) > kThresholdEnergy)) return Exclusion::threshold;
  return Exclusion::use_0;
}

std::optional<ChiSquare> judged(float value, std::int64_t n) {
  if (n == 0) return std::nullopt;
  return judge(value, n);
}

}  // namespace

ChiSquare judge(float value, std::int64_t n) {
  const double root = std::sqrt(static_cast<double>(n));
  ChiSquare chi;
  chi.value = value;
  chi.lower = kBandCentre - kBandLower / root;
  chi.upper = kBandCentre + kBandUpper / root;
  // Written so that a NaN is never inside the band.
  const double c = value;
  chi.in_band = c <= chi.upper && c >= chi.lower;
  return chi;
}

bool Summary::any_out_of_band() const {
  return std::ranges::any_of(groups, [](const GroupResult& g) {
    return g.available && ((g.chi && !g.chi->in_band) || (g.chi_ref && !g.chi_ref->in_band));
  });
}

Row Tally::add(const Pair& pair) {
  const PeakRec& r = pair.ref;
  const PeakRec& m = pair.meas;
  Row row;
  row.role = role_of(r, m);
  row.matched = pair.matched;
  row.ref = r;
  row.meas = m;
  if (r.use == 0) {
    row.marker = '*';
  } else if (in_annihilation_window(r, m)) {
    row.marker = 'A';
  }
  row.z_area = area_z(r, m);
  row.z_area_ref = area_z_ref(r, m, factor_);
  row.z_energy = energy_z(r, m, energy_floor_);
  row.delta_E = static_cast<double>(m.E) - static_cast<double>(r.E);
  row.shows_z_area = static_cast<double>(m.A) > kZShownAbove;
  row.shows_z_area_ref = static_cast<double>(r.A) > kZShownAbove;
  row.group = group_of(r, m, factor_);
  stats_.count(row.group, row.z_area, row.z_area_ref, row.z_energy);
  row.exclusion = exclusion_of(r);
  return row;
}

Summary Tally::finish() const {
  MatchStats means = stats_;
  finish_stats(means);
  return summarize(means);
}

Summary summarize(const MatchStats& means) {
  Summary summary;
  summary.stats = means;
  const auto& c = summary.stats.counts;
  const auto& s = summary.stats.chisqr;
  const auto term = [&](Slot slot) { return static_cast<double>(c[slot]) * static_cast<double>(s[slot]); };

  // The true matches together: their mean squared z-score, weighted by the
  // counts of the three kinds, stored in single precision.
  float combined = 0.0F;
  float combined_ref = 0.0F;
  if (c[kPositions] != 0) {
    const double matches = c[kPositions];
    combined = narrow((term(kHighPeak) + term(kHighContinuum) + term(kLowContinuum)) / matches);
    combined_ref = narrow((static_cast<double>(c[kHighPeak]) * s[kHighPeakRef] +
                           static_cast<double>(c[kHighContinuum]) * s[kHighContinuumRef] +
                           static_cast<double>(c[kLowContinuum]) * s[kLowContinuumRef]) /
                          matches);
  }
  // Counted in 64 bits: the four counts can together exceed 32 bits only in
  // lists far beyond any memory, but the sum must never wrap.
  const std::int64_t considered = static_cast<std::int64_t>(c[kAnnihilation]) + c[kMiss] + c[kFalseHit] + c[kPositions];
  float total = 0.0F;
  if (considered != 0) {
    const double matches_term =
        c[kPositions] != 0 ? static_cast<double>(c[kPositions]) * static_cast<double>(combined) : 0.0;
    total =
        narrow((term(kAnnihilation) + term(kFalseHit) + term(kMiss) + matches_term) / static_cast<double>(considered));
  }

  const auto group = [&](SummaryGroup id, std::int64_t n, float chi, std::optional<float> chi_ref) {
    GroupResult g;
    g.id = id;
    g.count = n;
    g.chi = judged(chi, n);
    if (chi_ref) g.chi_ref = judged(*chi_ref, n);
    summary.groups.push_back(g);
  };
  group(SummaryGroup::high_peaks, c[kHighPeak], s[kHighPeak], s[kHighPeakRef]);
  group(SummaryGroup::high_continuum, c[kHighContinuum], s[kHighContinuum], s[kHighContinuumRef]);
  group(SummaryGroup::low_continuum, c[kLowContinuum], s[kLowContinuum], s[kLowContinuumRef]);
  group(SummaryGroup::matches, c[kPositions], combined, combined_ref);
  group(SummaryGroup::positions, c[kPositions], s[kPositions], std::nullopt);
  group(SummaryGroup::annihilation, c[kAnnihilation], s[kAnnihilation], std::nullopt);
  group(SummaryGroup::misses, c[kMiss], s[kMiss], std::nullopt);
  group(SummaryGroup::false_hits, c[kFalseHit], s[kFalseHit], std::nullopt);
  group(SummaryGroup::total, considered, total, std::nullopt);
  return summary;
}

std::vector<SourcePeak> merged_peaks(const Multiplets& multiplets, std::uint32_t index) {
  std::vector<SourcePeak> peaks;
  for_each_merged_part(multiplets, index, [&](const PeakRec& p) { peaks.push_back(SourcePeak{p.E, p.line}); });
  return peaks;
}

std::vector<SourcePeak> reference_peaks(const Multiplets& multiplets, const Row& row) {
  switch (row.ref.origin) {
    case Origin::multiplet:
      return merged_peaks(multiplets, row.ref.line);
    case Origin::reference:
      return {SourcePeak{row.ref.E, row.ref.line}};
    default:
      return {};
  }
}

std::optional<SourcePeak> Comparison::measured_peak(const Row& row) {
  if (row.meas.origin != Origin::measured) return std::nullopt;
  return SourcePeak{row.meas.E, row.meas.line};
}

const char* name_of(Role role) {
  switch (role) {
    case Role::match:
      return "match";
    case Role::miss:
      return "miss";
    case Role::false_hit:
      return "false_hit";
    case Role::multiplet:
      return "multiplet";
  }
  return "match";
}

const char* name_of(Group group) {
  switch (group) {
    case Group::none:
      return "none";
    case Group::high_peak:
      return "high_peak";
    case Group::high_continuum:
      return "high_continuum";
    case Group::low_continuum:
      return "low_continuum";
    case Group::annihilation:
      return "annihilation";
    case Group::miss:
      return "miss";
    case Group::false_hit:
      return "false_hit";
  }
  return "none";
}

const char* name_of(Exclusion exclusion) {
  switch (exclusion) {
    case Exclusion::none:
      return "none";
    case Exclusion::use_0:
      return "use_0";
    case Exclusion::threshold:
      return "threshold";
    case Exclusion::disregarded:
      return "disregarded";
  }
  return "none";
}

const char* name_of(SummaryGroup group) {
  switch (group) {
    case SummaryGroup::high_peaks:
      return "high_peaks";
    case SummaryGroup::high_continuum:
      return "high_continuum";
    case SummaryGroup::low_continuum:
      return "low_continuum";
    case SummaryGroup::matches:
      return "matches";
    case SummaryGroup::positions:
      return "positions";
    case SummaryGroup::annihilation:
      return "annihilation";
    case SummaryGroup::misses:
      return "misses";
    case SummaryGroup::false_hits:
      return "false_hits";
    case SummaryGroup::total:
      return "total";
  }
  return "total";
}

const char* title_of(SummaryGroup group) {
  switch (group) {
    case SummaryGroup::high_peaks:
      return "matches for high peaks";
    case SummaryGroup::high_continuum:
      return "matches for small peaks on high continuum";
    case SummaryGroup::low_continuum:
      return "matches for small peaks on low continuum";
    case SummaryGroup::matches:
      return "non-511 matches all together";
    case SummaryGroup::positions:
      return "positions of the non-511 matches";
    case SummaryGroup::annihilation:
      return "peaks at 511 keV";
    case SummaryGroup::misses:
      return "misses";
    case SummaryGroup::false_hits:
      return "false hits";
    case SummaryGroup::total:
      return "considered peaks";
  }
  return "considered peaks";
}

template void compare_lists<PeakList>(PeakList& ref, PeakList& meas, float factor, Comparison& out,
                                      const Judging& judging);

}  // namespace pktally
