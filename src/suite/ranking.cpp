// SPDX-License-Identifier: MIT
#include "suite/ranking.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "formats/csvsplit.h"

namespace pktally {

namespace {


// The groups whose chi-squares judge the peaks a program found: the misses,
// the false hits and the total are judged by their counts instead.
bool judges_found_peaks(SummaryGroup id) {
  return id != SummaryGroup::misses && id != SummaryGroup::false_hits && id != SummaryGroup::total;
}

// Which spectrum a row is of: its reference file, wherever the manifest
// names it from.
std::string spectrum_key(const std::string& manifest, const std::string& reference) {
  namespace fs = std::filesystem;
  const fs::path path(resolve_manifest_path(manifest, reference));
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal().generic_string() : canonical.generic_string();
}

std::int64_t count_of(const std::vector<PooledGroup>& groups, SummaryGroup id) {
  return groups[static_cast<std::size_t>(id)].count;
}

void summarize_program(const SuiteResult& suite, ProgramSummary& p) {
  SquaredZSums sums;
  for (const std::size_t i : p.rows) {
    const SpectrumResult& s = suite.spectra[i];
    if (s.ok) {
      sums.add(s.sums);
    } else {
      ++p.failed;
    }
  }
  p.pooled = pool(sums);
  p.matches = count_of(p.pooled, SummaryGroup::matches);
  p.misses = count_of(p.pooled, SummaryGroup::misses);
  p.false_hits = count_of(p.pooled, SummaryGroup::false_hits);
  for (const PooledGroup& g : p.pooled) {
    if (!judges_found_peaks(g.id)) continue;
    p.out_of_band += (g.chi && !g.chi->in_band ? 1 : 0) + (g.chi_ref && !g.chi_ref->in_band ? 1 : 0);
  }
}

// Ranks the programs when they ran on the same spectra (as many rows of each),
// else says why not.
void rank(ProgramComparison& c, const std::vector<std::multiset<std::string>>& spectra) {
  c.ranked_order.resize(c.programs.size());
  for (std::size_t i = 0; i < c.programs.size(); ++i) c.ranked_order[i] = i;
  for (std::size_t i = 1; i < c.programs.size(); ++i) {
    if (spectra[i] != spectra[0]) {
      c.unranked_reason = "the programs did not run on the same spectra ('" + c.programs[0].name + "' on " +
                          std::to_string(spectra[0].size()) + ", '" + c.programs[i].name + "' on " +
                          std::to_string(spectra[i].size()) +
                          " that ran, or on other reference files): their counts cannot be compared";
      return;
    }
  }
  const auto key = [&](std::size_t i) {
    const ProgramSummary& p = c.programs[i];
    return std::make_tuple(p.out_of_band, p.misses + p.false_hits, p.misses);
  };
  std::stable_sort(c.ranked_order.begin(), c.ranked_order.end(),
                   [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  for (std::size_t k = 0; k < c.ranked_order.size(); ++k) {
    const std::size_t i = c.ranked_order[k];
    c.programs[i].rank = k > 0 && key(c.ranked_order[k - 1]) == key(i) ? c.programs[c.ranked_order[k - 1]].rank
                                                                       : std::optional<int>(static_cast<int>(k) + 1);
  }
  c.ranked = true;
}

}  // namespace

std::optional<ProgramComparison> compare_programs(const SuiteResult& suite) {
  const std::optional<std::size_t> tag = program_tag(suite.tag_names);
  if (!tag) return std::nullopt;
  ProgramComparison c;
  c.column = suite.tag_names[*tag];

  // The programs in order of first appearance, and the spectra by reference file.
  std::map<std::string, std::size_t> program_at;
  std::map<std::string, std::size_t> spectrum_at;  // key to its first row
  std::vector<std::string> keys(suite.spectra.size());
  std::vector<std::size_t> program_of(suite.spectra.size());
  for (std::size_t i = 0; i < suite.spectra.size(); ++i) {
    const ManifestRow& row = suite.spectra[i].row;
    const std::string& name = row.tags[*tag].second;
    const auto [it, added] = program_at.emplace(name, c.programs.size());
    if (added) {
      c.programs.emplace_back();
      c.programs.back().name = name;
    }
    program_of[i] = it->second;
    c.programs[it->second].rows.push_back(i);
    keys[i] = spectrum_key(suite.manifest, row.reference);
    spectrum_at.emplace(keys[i], i);
  }
  std::vector<std::multiset<std::string>> ran(c.programs.size());
  for (ProgramSummary& p : c.programs) summarize_program(suite, p);
  for (std::size_t i = 0; i < suite.spectra.size(); ++i) {
    if (suite.spectra[i].ok) ran[program_of[i]].insert(keys[i]);
  }
  rank(c, ran);

  // Every reference peak any row names, with each program's rows on its spectrum.
  using PeakKey = std::tuple<std::size_t, float, std::uint32_t>;  // spectrum's first row, energy, line
  std::map<PeakKey, std::size_t> peak_at;
  std::vector<PeakKey> peak_keys;
  for (std::size_t i = 0; i < suite.spectra.size(); ++i) {
    for (const PeakOutcome& o : suite.spectra[i].peaks) {
      const PeakKey k{spectrum_at[keys[i]], o.energy, o.line};
      if (peak_at.emplace(k, peak_keys.size()).second) peak_keys.push_back(k);
    }
  }
  std::vector<std::size_t> order(peak_keys.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return peak_keys[a] < peak_keys[b]; });
  c.peaks.resize(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    ProgramPeak& peak = c.peaks[k];
    std::tie(peak.spectrum, peak.energy, peak.line) = peak_keys[order[k]];
    peak.by_program.resize(c.programs.size());
  }
  // Each row of a spectrum that ran has an entry for each of its peaks, with
  // no outcome for a peak the row does not name.
  for (std::size_t i = 0; i < suite.spectra.size(); ++i) {
    const SpectrumResult& s = suite.spectra[i];
    if (!s.ok) continue;
    const std::size_t first = spectrum_at[keys[i]];
    std::map<std::pair<std::uint32_t, float>, const PeakOutcome*> named;
    for (const PeakOutcome& o : s.peaks) named.emplace(std::make_pair(o.line, o.energy), &o);
    const auto from = std::lower_bound(c.peaks.begin(), c.peaks.end(), first,
                                       [](const ProgramPeak& p, std::size_t f) { return p.spectrum < f; });
    for (auto it = from; it != c.peaks.end() && it->spectrum == first; ++it) {
      ProgramPeak::Entry entry;
      entry.row = i;
      const auto n = named.find(std::make_pair(it->line, it->energy));
      if (n != named.end()) entry.outcome = *n->second;
      it->by_program[program_of[i]].push_back(entry);
    }
  }
  return c;
}

}  // namespace pktally
