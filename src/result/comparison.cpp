// SPDX-License-Identifier: MIT
#include "result/comparison.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "result/zscore.h"

namespace pktally {

namespace {

// Turns pairs of reference and measured records into report rows and chi-square verdicts.
// Tally::add() classifies a pair, computes its z-scores and counts it in running sums; finish()
// passes the sums to summarize(), which forms mean squared z-scores per group and has judge() hold
// them against a band that depends on the count. The remaining functions trace rows back to their
// source peaks and give enumerators their output names.
Role role_of(const PeakRec& r, const PeakRec& m) {
  // The order decides: a multiplet with no measured partner stays a multiplet and is not reported
  // as a miss.
  if (r.origin == Origin::multiplet) return Role::multiplet;
  if (m.origin == Origin::miss) return Role::miss;
  if (r.origin == Origin::false_hit) return Role::false_hit;
  return Role::match;
}

// The groups whose chi-squares are made of the pair's area z-scores.
bool judges_area(Group g) {
  return g == Group::high_peak || g == Group::low_continuum || g == Group::high_continuum || g == Group::annihilation;
}

// Looks at the reference record alone. Any nonzero use keeps the pair in; otherwise a multiplet is
// named as disregarded whatever its energy.
Exclusion exclusion_of(const PeakRec& r) {
  if (r.use != 0) return Exclusion::none;
  if (r.origin == Origin::multiplet) return Exclusion::disregarded;
  // Negated so that a NaN energy ends up here too, as does one exactly at the threshold.
  if (!(static_cast<double>(r.E) > kThresholdEnergy)) return Exclusion::threshold;
  return Exclusion::use_0;
}

// An empty group gets no verdict, which also keeps judge() from dividing by the square root of
// zero.
std::optional<ChiSquare> judged(float value, std::int64_t n) {
  if (n == 0) return std::nullopt;
  return judge(value, n);
}

}  // namespace

ChiSquare judge(float value, std::int64_t n) {
  const double root = std::sqrt(static_cast<double>(n));
  ChiSquare chi;
  chi.value = value;
  // The band narrows as the count grows: n = 4 halves both offsets from the centre, n = 100 leaves
  // a tenth of them.
  chi.lower = kBandCentre - kBandLower / root;
  chi.upper = kBandCentre + kBandUpper / root;
  // Written so that a NaN is never inside the band.
  const double c = value;
  chi.in_band = c <= chi.upper && c >= chi.lower;
  return chi;
}

bool Summary::any_out_of_band() const {
  return std::ranges::any_of(groups, [](const GroupResult& g) { return g.out_of_band(); });
}

Row Tally::add(const Pair& pair) {
  const PeakRec& r = pair.ref;
  const PeakRec& m = pair.meas;
  Row row;
  row.role = role_of(r, m);
  row.matched = pair.matched;
  row.ref = r;
  row.meas = m;
  // The asterisk takes precedence: a pair with use 0 gets no 'A' even inside the annihilation
  // window.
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
  row.exclusion = exclusion_of(r);
  if (m.no_area_uncertainty && row.exclusion == Exclusion::none && judges_area(row.group)) {
    // Without the measured area's uncertainty the z-score against the
    // reported uncertainties would divide by the reference's alone and come
    // out too large; a verdict built on it would look sound and be wrong.
    row.group = Group::none;
    row.exclusion = Exclusion::no_area_uncertainty;
    row.marker = '*';
  }
  // Must come after the group may have been reset to none, so that such a pair stays out of the
  // area groups. The row still carries its z-scores.
  stats_.count(row.group, row.z_area, row.z_area_ref, row.z_energy);
  return row;
}

Summary Tally::finish() const { return summarize(stats_); }

Summary summarize(const MatchStats& stats) {
  Summary summary;
  summary.stats = stats;
  // The mean squared z-scores, each stored in single precision.
  std::array<float, kSummaryGroups> mean{};
  std::array<float, kSummaryGroups> mean_ref{};
  for (const SummaryGroupInfo& info : kSummaryGroupTable) {
    const std::size_t i = index_of(info.id);
    const GroupSums<float>& g = stats.groups[i];
    if (info.n_parts != 0) {
      // A gathering group: its parts' means weighted by their counts, their
      // parts being earlier in the table.
      if (g.count == 0) continue;
      double sum = 0.0;
      double sum_ref = 0.0;
      for (std::size_t k = 0; k < info.n_parts; ++k) {
        const std::size_t p = index_of(info.parts[k]);
        // Parts with 2 and 6 pairs and means 1.0 and 2.0 give a sum of 14, and 14 / 8 = 1.75 for
        // the gathering group. The means used are the already narrowed ones, so their rounding
        // carries over.
        sum += static_cast<double>(stats.groups[p].count) * static_cast<double>(mean[p]);
        sum_ref += static_cast<double>(stats.groups[p].count) * static_cast<double>(mean_ref[p]);
      }
      mean[i] = narrow(sum / static_cast<double>(g.count));
      if (info.has_ref) mean_ref[i] = narrow(sum_ref / static_cast<double>(g.count));
    } else if (g.count != 0) {
      mean[i] = narrow(static_cast<double>(g.sum) / static_cast<double>(g.count));
      mean_ref[i] = narrow(static_cast<double>(g.sum_ref) / static_cast<double>(g.count));
    }
  }
  // Each table entry yields a result, in table order; an empty group appears with count 0 and no
  // chi-square.
  for (const SummaryGroupInfo& info : kSummaryGroupTable) {
    const std::size_t i = index_of(info.id);
    GroupResult g;
    g.id = info.id;
    g.count = stats.groups[i].count;
    g.chi = judged(mean[i], g.count);
    if (info.has_ref) g.chi_ref = judged(mean_ref[i], g.count);
    summary.groups.push_back(g);
  }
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
      // For a multiplet, ref.line serves as the index into multiplets.
      return merged_peaks(multiplets, row.ref.line);
    case Origin::reference:
      return {SourcePeak{row.ref.E, row.ref.line}};
    default:
      return {};
  }
}

std::optional<SourcePeak> Comparison::measured_peak(const Row& row) {
  // A miss has no measured peak to name, so the result is empty.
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
  // Reached only by a value outside the enumeration. Leaving out a default label lets compilers
  // warn about an enumerator without a name.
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
    case Exclusion::no_area_uncertainty:
      return "no_area_uncertainty";
  }
  return "none";
}

const char* name_of(SummaryGroup group) { return info_of(group).name; }

const char* title_of(SummaryGroup group) { return info_of(group).title; }

// Explicit instantiation: the code of compare_lists for PeakList is generated in this translation
// unit.
template void compare_lists<PeakList>(PeakList& ref, PeakList& meas, float factor, Comparison& out,
                                      const Judging& judging);

}  // namespace pktally
