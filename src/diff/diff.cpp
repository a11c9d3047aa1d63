// SPDX-License-Identifier: MIT
#include "diff/diff.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <span>
#include <utility>

namespace pktally::diff {

namespace {

// Each reference peak of a run's rows (false hits have none) with the row
// that stands for it, ordered by peak; of a peak that two rows name, the
// first row. A sorted list rather than a tree: a run of 10^6 rows holds one
// entry of 24 bytes a peak.
struct PeakRow {
  RefPeak peak;
  std::size_t row;
};

std::vector<PeakRow> rows_by_peak(const RunSpectrum& s) {
  std::vector<PeakRow> index;
  index.reserve(s.peaks.size());
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    if (s.false_hit(s.rows[i])) continue;
    for (const RefPeak& p : s.peaks_of(s.rows[i])) index.push_back(PeakRow{p, i});
  }
  std::stable_sort(index.begin(), index.end(), [](const PeakRow& a, const PeakRow& b) { return a.peak < b.peak; });
  index.erase(std::unique(index.begin(), index.end(),
                          [](const PeakRow& a, const PeakRow& b) { return !(a.peak < b.peak) && !(b.peak < a.peak); }),
              index.end());
  return index;
}

const PeakRow* find_peak(const std::vector<PeakRow>& index, const RefPeak& p) {
  const auto it = std::lower_bound(index.begin(), index.end(), p,
                                   [](const PeakRow& a, const RefPeak& key) { return a.peak < key; });
  return it != index.end() && !(p < it->peak) ? &*it : nullptr;
}

bool moved(const std::optional<double>& a, const std::optional<double>& b, double threshold) {
  if (!a || !b) return a.has_value() != b.has_value();
  return std::fabs(*b - *a) > threshold;
}

void compare_pair(const RunSpectrum& os, const RunRow& o, const RunSpectrum& ns, const RunRow& n,
                  const DiffOptions& options, std::vector<PeakChange>& out) {
  PeakChange base;
  const std::span<const RefPeak> peaks = ns.peaks_of(n);
  base.peaks.assign(peaks.begin(), peaks.end());
  base.old_role = os.role(o);
  base.new_role = ns.role(n);
  base.old_group = os.group(o);
  base.new_group = ns.group(n);
  const auto add = [&](PeakChange::Kind kind) {
    PeakChange c = base;
    c.kind = kind;
    out.push_back(std::move(c));
    return &out.back();
  };
  if (o.found && !n.found) {
    add(PeakChange::Kind::newly_missed);
    return;
  }
  if (!o.found && n.found) {
    add(PeakChange::Kind::newly_found);
    return;
  }
  if (base.old_role != base.new_role) {
    add(PeakChange::Kind::role_changed);
  } else if (base.old_group != base.new_group) {
    add(PeakChange::Kind::group_changed);
  }
  if (!o.found) return;  // a miss's z-scores are those of an area of zero
  if (moved(o.z_area_value(), n.z_area_value(), options.z_change)) {
    PeakChange* c = add(PeakChange::Kind::z_area_moved);
    c->old_z = o.z_area_value();
    c->new_z = n.z_area_value();
  }
  if (moved(o.z_energy_value(), n.z_energy_value(), options.z_change)) {
    PeakChange* c = add(PeakChange::Kind::z_energy_moved);
    c->old_z = o.z_energy_value();
    c->new_z = n.z_energy_value();
  }
}

// False hits have no reference peak: those of the two runs whose measured
// energies lie within the tolerance are taken as one, closest first.
void compare_false_hits(const RunSpectrum& os, const RunSpectrum& ns, const DiffOptions& options,
                        std::vector<HitChange>& out) {
  std::vector<const RunRow*> olds;
  std::vector<const RunRow*> news;
  for (const RunRow& r : os.rows) {
    if (os.false_hit(r) && r.has_measured_energy) olds.push_back(&r);
  }
  for (const RunRow& r : ns.rows) {
    if (ns.false_hit(r) && r.has_measured_energy) news.push_back(&r);
  }
  struct Candidate {
    double distance;
    std::size_t o, n;
  };
  // Each old hit meets only the new hits in a window of energies around it
  // (a run of 10^5 false hits against another took half a minute when each met
  // all). The window is a little wider than the tolerance, for the rounding
  // of the differences, and each candidate is tested as before; within a
  // window the candidates go in the order of the new hits, so that the
  // stable sort below settles ties as a loop over every pair would.
  const double tolerance = options.hit_tolerance_keV;
  std::vector<std::size_t> by_energy(news.size());
  std::iota(by_energy.begin(), by_energy.end(), std::size_t{0});
  const auto energy = [&](std::size_t j) { return news[j]->measured_energy; };
  std::sort(by_energy.begin(), by_energy.end(), [&](std::size_t a, std::size_t b) { return energy(a) < energy(b); });
  std::vector<Candidate> candidates;
  std::vector<std::size_t> window;
  for (std::size_t i = 0; i < olds.size(); ++i) {
    const double e = olds[i]->measured_energy;
    const double reach = tolerance + (std::fabs(e) + tolerance) * 1e-12;
    auto at = std::lower_bound(by_energy.begin(), by_energy.end(), e - reach,
                               [&](std::size_t j, double value) { return energy(j) < value; });
    window.clear();
    for (; at != by_energy.end() && energy(*at) <= e + reach; ++at) window.push_back(*at);
    std::sort(window.begin(), window.end());
    for (const std::size_t j : window) {
      const double d = std::fabs(energy(j) - e);
      if (d <= tolerance) candidates.push_back({d, i, j});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
  std::vector<char> old_paired(olds.size(), 0);
  std::vector<char> new_paired(news.size(), 0);
  for (const Candidate& c : candidates) {
    if (old_paired[c.o] != 0 || new_paired[c.n] != 0) continue;
    old_paired[c.o] = 1;
    new_paired[c.n] = 1;
  }
  for (std::size_t j = 0; j < news.size(); ++j) {
    if (new_paired[j] == 0) out.push_back(HitChange{true, news[j]->measured_energy, news[j]->z_area_value()});
  }
  for (std::size_t i = 0; i < olds.size(); ++i) {
    if (old_paired[i] == 0) out.push_back(HitChange{false, olds[i]->measured_energy, olds[i]->z_area_value()});
  }
  std::stable_sort(out.begin(), out.end(), [](const HitChange& a, const HitChange& b) { return a.energy < b.energy; });
}

void compare_rows(const RunSpectrum& o, const RunSpectrum& n, const DiffOptions& options, SpectrumDiff& d) {
  const std::vector<PeakRow> old_index = rows_by_peak(o);
  std::vector<char> in_new(old_index.size(), 0);  // the old run's peaks that NEW has too
  std::vector<std::size_t> seen;                  // the old rows already compared with this new row
  for (std::size_t j = 0; j < n.rows.size(); ++j) {
    const RunRow& row = n.rows[j];
    if (n.false_hit(row)) continue;
    seen.clear();
    for (const RefPeak& p : n.peaks_of(row)) {
      const PeakRow* at = find_peak(old_index, p);
      if (at == nullptr) {
        d.only_new_refs.push_back(p);
        continue;
      }
      in_new[static_cast<std::size_t>(at - old_index.data())] = 1;
      if (std::find(seen.begin(), seen.end(), at->row) != seen.end()) continue;
      seen.push_back(at->row);
      compare_pair(o, o.rows[at->row], n, row, options, d.peaks);
    }
  }
  for (std::size_t k = 0; k < old_index.size(); ++k) {
    if (in_new[k] == 0) d.only_old_refs.push_back(old_index[k].peak);
  }
  compare_false_hits(o, n, options, d.hits);
}

const RunGroup* find_group(const std::vector<RunGroup>& groups, const std::string& name) {
  for (const RunGroup& g : groups) {
    if (g.group == name) return &g;
  }
  return nullptr;
}

void compare_groups(const RunSpectrum& o, const RunSpectrum& n, bool counts, SpectrumDiff& d) {
  std::vector<std::string> names;
  for (const RunGroup& g : n.groups) names.push_back(g.group);
  for (const RunGroup& g : o.groups) {
    if (std::find(names.begin(), names.end(), g.group) == names.end()) names.push_back(g.group);
  }
  for (const std::string& name : names) {
    const RunGroup* og = find_group(o.groups, name);
    const RunGroup* ng = find_group(n.groups, name);
    for (const bool ref : {false, true}) {
      ChiChange c;
      c.group = name;
      c.ref = ref;
      c.old_count = og != nullptr ? og->count : 0;
      c.new_count = ng != nullptr ? ng->count : 0;
      if (og != nullptr) c.old_chi = ref ? og->chisqr_ref : og->chisqr;
      if (ng != nullptr) c.new_chi = ref ? ng->chisqr_ref : ng->chisqr;
      if (c.old_chi || c.new_chi) d.chis.push_back(std::move(c));
    }
    // Without rows, a new miss or false hit shows only in the counts.
    if (counts && !d.rows_compared && og != nullptr && ng != nullptr && (name == "misses" || name == "false_hits") &&
        ng->count > og->count) {
      d.counts.push_back(CountChange{name, og->count, ng->count});
    }
  }
}

SpectrumDiff compare_spectra(const RunSpectrum& o, const RunSpectrum& n, const DiffOptions& options) {
  SpectrumDiff d;
  d.label = n.label;
  d.program = n.program;
  d.old_ok = o.ok;
  d.new_ok = n.ok;
  d.old_reason = o.reason;
  d.new_reason = n.reason;
  d.old_factor = o.factor;
  d.new_factor = n.factor;
  if (!o.ok || !n.ok) return d;
  d.rows_compared = o.has_rows && n.has_rows;
  if (d.rows_compared) compare_rows(o, n, options, d);
  compare_groups(o, n, true, d);
  return d;
}

}  // namespace

bool SpectrumDiff::worse() const {
  return newly_failed() || !counts.empty() || std::ranges::any_of(peaks, &PeakChange::worse) ||
         std::ranges::any_of(hits, &HitChange::is_new) || std::ranges::any_of(chis, &ChiChange::newly_out);
}

bool SpectrumDiff::changed() const {
  if (presence != Presence::both || old_ok != new_ok || !peaks.empty() || !hits.empty() || !only_old_refs.empty() ||
      !only_new_refs.empty() || !counts.empty() || old_factor != new_factor) {
    return true;
  }
  return std::ranges::any_of(chis, [](const ChiChange& c) {
    if (c.old_count != c.new_count || c.old_chi.has_value() != c.new_chi.has_value()) return true;
    return c.old_chi && (c.old_chi->value != c.new_chi->value || c.old_chi->in_band != c.new_chi->in_band);
  });
}

bool DiffResult::worse() const {
  return (pooled && pooled->worse()) || std::ranges::any_of(spectra, &SpectrumDiff::worse);
}

std::optional<std::string> refusal(const Run& old_run, const Run& new_run) {
  if (old_run.suite != new_run.suite) {
    return std::string(old_run.suite ? "OLD is a suite's folder and NEW a single comparison"
                                     : "OLD is a single comparison and NEW a suite's folder") +
           ": compare like with like";
  }
  if (old_run.schema_version != new_run.schema_version) {
    return "the results are of different schema versions (" + std::to_string(old_run.schema_version) + " in OLD, " +
           std::to_string(new_run.schema_version) + " in NEW): their fields may not mean the same";
  }
  if (!old_run.constants.empty() && !new_run.constants.empty()) {
    const std::string why = constants_difference(old_run.constants, new_run.constants);
    if (!why.empty()) return "the comparisons were made with different constants (" + why + ")";
  }
  return std::nullopt;
}

DiffResult compare_runs(const Run& old_run, const Run& new_run, const DiffOptions& options) {
  DiffResult result;
  result.old_path = old_run.path;
  result.new_path = new_run.path;
  result.old_program = old_run.program;
  result.new_program = new_run.program;
  result.suite = new_run.suite;
  result.options = options;
  if (!new_run.suite) {
    // One comparison each: the same spectrum, whatever its files are called.
    result.spectra.push_back(compare_spectra(old_run.spectra.front(), new_run.spectra.front(), options));
    return result;
  }
  // The pooled chi-squares as one more set of groups. Their counts are left
  // alone: a spectrum added to the suite adds its misses to them.
  RunSpectrum old_pooled;
  RunSpectrum new_pooled;
  old_pooled.groups = old_run.pooled;
  new_pooled.groups = new_run.pooled;
  SpectrumDiff pooled;
  pooled.pooled = true;
  pooled.label = "pooled";
  compare_groups(old_pooled, new_pooled, false, pooled);
  result.pooled = std::move(pooled);

  // A spectrum is its label and program: a row that another program ran
  // in the other run is another row.
  const auto key = [](const RunSpectrum& s) { return std::make_pair(s.program, s.label); };
  std::map<std::pair<std::string, std::string>, const RunSpectrum*> olds;
  for (const RunSpectrum& s : old_run.spectra) olds.emplace(key(s), &s);
  std::set<std::pair<std::string, std::string>> in_new;
  for (const RunSpectrum& n : new_run.spectra) {
    in_new.insert(key(n));
    const auto it = olds.find(key(n));
    if (it == olds.end()) {
      SpectrumDiff d;
      d.label = n.label;
      d.program = n.program;
      d.presence = SpectrumDiff::Presence::only_new;
      d.new_ok = n.ok;
      d.new_reason = n.reason;
      result.spectra.push_back(std::move(d));
      continue;
    }
    result.spectra.push_back(compare_spectra(*it->second, n, options));
  }
  for (const RunSpectrum& o : old_run.spectra) {
    if (in_new.contains(key(o))) continue;
    SpectrumDiff d;
    d.label = o.label;
    d.program = o.program;
    d.presence = SpectrumDiff::Presence::only_old;
    d.old_ok = o.ok;
    d.old_reason = o.reason;
    result.spectra.push_back(std::move(d));
  }
  return result;
}

}  // namespace pktally::diff
