// SPDX-License-Identifier: MIT
// Fuzzes a whole comparison. The input holds the factor and two files:
//
//   FACTOR TEXT          (the first line; empty: the default factor 20.0)
//   REFERENCE FILE TEXT  (up to and including the line feed before "===")
//   ===
//   MEASURED FILE TEXT   (the rest)
//
// Without a "===" line both files hold the same text. Both files are read
// with PeakReader, reconciled, and the table, the statistics and the summary
// printed to memory, as a run of the program does. Checked on the way:
//  - both lists are valid after reading and after reconciling;
//  - the closest-match search gives what a plain walk up the list from its
//    head gives (result, record found and where the cursor ends);
//  - reconciling keeps every measured peak, and adds nothing but miss
//    placeholders to the measured list and nothing but placeholders and
//    merged entries at a measured energy to the reference list;
//  - the statistics keep their invariants and count each measured entry
//    paired with a reference entry in use once;
//  - the table is the text that its printf formats give, and "No match
//    found" appears twice for each measured entry without a match;
//  - support::report_comparison prints exactly the same report.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "compare.h"
#include "fuzz_support.h"
#include "support.h"

namespace {

using pktally::PeakList;
using pktally::PeakRec;
using pktally::fuzz::require;
using pktally::support::same_peak;
using pktally::support::walk_find_match;

constexpr std::string_view kRefName = "REF.TXT";
constexpr std::string_view kMeasName = "MEAS.TXT";
constexpr std::string_view kSeparator = "===\n";
// The plain walk costs a pass over the list for every search; longer lists
// are left to the other checks.
constexpr std::size_t kWalkLimit = 600;

struct Input {
  std::string_view factor;
  std::string_view ref;
  std::string_view meas;
};

Input split(std::string_view text) {
  Input in;
  const std::size_t nl = text.find('\n');
  if (nl == std::string_view::npos) {
    in.factor = text;
    return in;
  }
  in.factor = text.substr(0, nl);
  const std::string_view body = text.substr(nl + 1);
  if (body.starts_with(kSeparator)) {
    in.meas = body.substr(kSeparator.size());
    return in;
  }
  const std::size_t sep = body.find("\n===\n");
  if (sep == std::string_view::npos) {
    in.ref = body;
    in.meas = body;
    return in;
  }
  in.ref = body.substr(0, sep + 1);
  in.meas = body.substr(sep + 1 + kSeparator.size());
  return in;
}

void read_into(PeakList& list, std::string_view text, bool is_reference, std::string_view name) {
  pktally::support::Capture warnings;
  pktally::PeakReader reader(list, is_reference ? pktally::Side::reference : pktally::Side::measured, name,
                             pktally::Diagnostics("pktally", warnings.file()));
  reader.feed(text);
  reader.finish();
}

// find_match and the walk agree on rec in list. Returns whether one matched.
bool check_search(const PeakRec& rec, PeakList& list) {
  PeakRec fast_out;
  PeakRec walk_out;
  fast_out.E = walk_out.E = -1.0F;
  const bool fast = pktally::find_match(rec, list, fast_out);
  PeakRec fast_cursor;
  const bool fast_on = list_get(list, fast_cursor);
  const bool walk = walk_find_match(rec, list, walk_out);
  PeakRec walk_cursor;
  const bool walk_on = list_get(list, walk_cursor);
  require(fast == walk, "find_match: found where the walk does not, or the other way round");
  require(same_peak(fast_out, walk_out), "find_match: found another element than the walk");
  require(fast_on == walk_on, "find_match: cursor on the end position where the walk's is not");
  require(!fast_on || same_peak(fast_cursor, walk_cursor), "find_match: cursor on another element than the walk's");
  return walk;
}

void check_searches(const std::vector<PeakRec>& recs, PeakList& list, std::size_t list_size) {
  if (recs.size() > kWalkLimit || list_size > kWalkLimit) return;
  for (const PeakRec& rec : recs) check_search(rec, list);
}

bool contains(const std::vector<PeakRec>& peaks, const PeakRec& p) {
  for (const PeakRec& q : peaks) {
    if (same_peak(p, q)) return true;
  }
  return false;
}

std::size_t occurrences(std::string_view text, std::string_view word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// printf's text of one number of the table.
std::string format(const char* conversion, double x) {
  std::array<char, 512> text{};
  const int n = std::snprintf(text.data(), text.size(), conversion, x);
  require(n >= 0 && static_cast<std::size_t>(n) < text.size(), "snprintf: number too long for the check");
#ifdef _WIN32
  // The Windows C runtime drops the sign of a NaN, which the report writes
  // as glibc does; every width here leaves a blank before "nan" for it.
  if (std::isnan(x) && std::signbit(x)) {
    std::string glibc(text.data(), static_cast<std::size_t>(n));
    const std::size_t at = glibc.find("nan");
    require(at != std::string::npos && at > 0, "snprintf: NaN without room for its sign");
    glibc[at - 1] = '-';
    return glibc;
  }
#endif
  return std::string(text.data(), static_cast<std::size_t>(n));
}

// A rounded area uncertainty as the table shows it: "%5d" of the value
// rounded half towards zero, or "%5.0f" when that does not fit an int.
std::string format_rounded(double x) {
  const double v = pktally::round_half_down(x);
  if (v >= -2147483648.0 && v < 2147483648.0) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%5d", static_cast<int>(v));
    return text.data();
  }
  return format("%5.0f", v);
}

// The table as its printf formats print it for the pairs the walk finds
// (a measured entry without a match is paired, after its message, with a
// false-hit placeholder at its own energy).
std::string expected_table(PeakList& ref, const std::vector<PeakRec>& meas, float factor) {
  const std::string separator(75, '-');
  std::string t = separator + "\n";
  t += "           'TRUE' DATA          |         MEASURED DATA        |             \n";
  t += "           REF.TXT              |         MEAS.TXT             |\n";
  t += separator + "\n";
  t += "        E      |        A       |       E      |       A       |   Z-scores  \n";
  t += "    val   unc  |   val    unc   |   val   unc  |   val     unc |  rep   ref\n";
  t += separator + "\n";
  for (const PeakRec& m : meas) {
    PeakRec r;
    if (!walk_find_match(m, ref, r)) {
      t += "No match found for mrec " + format("%6.1f", static_cast<double>(m.E)) + "\n";
      r = pktally::false_hit_placeholder(m);
    }
    char marker = ' ';
    if (r.use == 0) {
      marker = '*';
    } else if (pktally::in_annihilation_window(r, m)) {
      marker = 'A';
    }
    t += std::string(1, marker) + " " + format("%6.1f", static_cast<double>(r.E)) + " " +
         format("%5.1f", static_cast<double>(r.dE)) + " | " + format("%7.0f", static_cast<double>(r.A)) + " " +
         format_rounded(static_cast<double>(r.dA)) + "  | ";
    t += format("%6.1f", static_cast<double>(m.E)) + " " + format("%5.1f", static_cast<double>(m.dE)) + " | " +
         format("%7.0f", static_cast<double>(m.A)) + " " + format_rounded(static_cast<double>(m.dA)) + " |";
    t += static_cast<double>(m.A) > 1e-10 ? format("%5.1f ", pktally::area_z(r, m)) : std::string(6, ' ');
    if (static_cast<double>(r.A) > 1e-10) t += format("%5.1f", pktally::area_z_ref(r, m, factor));
    t += "\n";
  }
  return t + separator + "\n";
}

void check_stats(const pktally::MatchStats& stats) {
  using pktally::SummaryGroup;
  const auto n = [&](SummaryGroup id) { return stats[id].count; };
  require(n(SummaryGroup::matches) ==
              n(SummaryGroup::high_peaks) + n(SummaryGroup::high_continuum) + n(SummaryGroup::low_continuum),
          "stats: the matches are not the three kinds of true matches");
  require(n(SummaryGroup::positions) == n(SummaryGroup::matches), "stats: positions differ from the matches");
  require(n(SummaryGroup::total) == n(SummaryGroup::matches) + n(SummaryGroup::annihilation) + n(SummaryGroup::misses) +
                                        n(SummaryGroup::false_hits),
          "stats: the total is not every counted pair");
  for (const pktally::GroupSums<float>& g : stats.groups) {
    require(g.count >= 0, "stats: a negative count");
    require(g.count != 0 || (g.sum == 0.0F && g.sum_ref == 0.0F), "stats: a group without pairs has a sum");
    require(!(g.sum < 0.0F) && !(g.sum_ref < 0.0F), "stats: a negative sum of squares");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input in = split(std::string_view(reinterpret_cast<const char*>(data), size));

  float factor = pktally::kDefaultFactor;
  if (!in.factor.empty()) {
    const auto parsed = pktally::parse_factor(in.factor);
    if (!parsed) return 0;  // the program stops with its message
    require(std::isfinite(*parsed) && *parsed >= 0.0F, "parse_factor: accepted a negative or infinite factor");
    factor = *parsed;
  }

  PeakList ref;
  PeakList meas;
  read_into(ref, in.ref, true, kRefName);
  read_into(meas, in.meas, false, kMeasName);
  const std::vector<PeakRec> ref_read = pktally::fuzz::checked_elements(ref);
  const std::vector<PeakRec> meas_read = pktally::fuzz::checked_elements(meas);
  check_searches(ref_read, meas, meas_read.size());
  check_searches(meas_read, ref, ref_read.size());
  check_searches(ref_read, ref, ref_read.size());

  pktally::reconcile(ref, factor, meas);
  const std::vector<PeakRec> ref_after = pktally::fuzz::checked_elements(ref);
  const std::vector<PeakRec> meas_after = pktally::fuzz::checked_elements(meas);

  // Both lists ascend, so the measured peaks read must appear in the same
  // order among the entries after reconciling.
  std::size_t at = 0;
  for (const PeakRec& p : meas_read) {
    while (at < meas_after.size() && !same_peak(meas_after[at], p)) ++at;
    require(at < meas_after.size(), "reconcile: a measured peak is gone from the measured list");
  }
  const double scale = std::sqrt(static_cast<double>(factor));
  for (const PeakRec& m : meas_after) {
    if (contains(meas_read, m)) continue;
    bool placeholder = false;
    for (const PeakRec& r : ref_read) {
      PeakRec miss = r;
      miss.A = 0.0F;
      miss.dA = pktally::narrow(scale * static_cast<double>(r.dA));
      miss.use = m.use;
      placeholder = placeholder || same_peak(miss, m);
    }
    require(placeholder, "reconcile: a measured entry that is neither read nor a miss placeholder");
  }
  for (const PeakRec& r : ref_after) {
    if (contains(ref_read, r)) continue;
    bool at_measured = false;
    for (const PeakRec& m : meas_after) at_measured = at_measured || pktally::cmp_energy(m, r) == 0;
    require(at_measured, "reconcile: a reference entry neither read nor at a measured energy");
  }

  // The pairs that the table and the statistics see.
  std::size_t unmatched = 0;
  std::size_t in_use = 0;
  for (const PeakRec& m : meas_after) {
    PeakRec r;
    if (ref_after.size() <= kWalkLimit && meas_after.size() <= kWalkLimit) check_search(m, ref);
    if (!walk_find_match(m, ref, r)) {
      ++unmatched;
    } else if (r.use != 0) {
      ++in_use;
    }
  }
  check_searches(ref_after, meas, meas_after.size());

  pktally::support::Capture out;
  pktally::TextReport text(out.file(), kRefName, kMeasName, factor);
  pktally::Tally tally(factor);
  pktally::pair_entries(ref, meas, [&](const pktally::Pair& pair) { text.row(tally.add(pair)); });
  const pktally::Summary summary = tally.finish();
  const pktally::MatchStats& stats = summary.stats;
  check_stats(stats);
  const long long counted = stats[pktally::SummaryGroup::total].count;
  require(counted >= static_cast<long long>(in_use) && counted <= static_cast<long long>(in_use + unmatched),
          "stats: pairs with a reference entry in use not counted once each");
  text.finish(summary);
  const std::string report = out.text();
  require(report.starts_with(expected_table(ref, meas_after, factor)), "table: differs from its printf formats");
  require(occurrences(report, "No match found for mrec ") == 2 * unmatched,
          "report: \"No match found\" not printed twice for each measured entry without a match");
  require(report.ends_with("  Criterion for annihilaton peak: |E - 511| < 3.0.\n"), "report: incomplete");

  PeakList ref_again;
  PeakList meas_again;
  read_into(ref_again, in.ref, true, kRefName);
  read_into(meas_again, in.meas, false, kMeasName);
  pktally::support::Capture again;
  pktally::support::report_comparison(ref_again, meas_again, kRefName, kMeasName, factor, again.file());
  require(again.text() == report, "report_comparison: prints another report");

  // Paired by assignment, every peak read stands in exactly one row.
  PeakList ref_third;
  PeakList meas_third;
  read_into(ref_third, in.ref, true, kRefName);
  read_into(meas_third, in.meas, false, kMeasName);
  pktally::Judging judging;
  judging.pairing = pktally::Pairing::assignment;
  pktally::Comparison comparison;
  pktally::compare_lists(ref_third, meas_third, factor, comparison, judging);
  std::map<std::uint32_t, int> ref_rows;
  std::map<std::uint32_t, int> meas_rows;
  std::size_t ref_total = 0;
  std::size_t meas_total = 0;
  for (const pktally::Row& row : comparison.rows) {
    for (const pktally::SourcePeak& p : comparison.reference_peaks(row)) {
      ++ref_rows[p.line];
      ++ref_total;
    }
    if (const auto m = pktally::Comparison::measured_peak(row)) {
      ++meas_rows[m->line];
      ++meas_total;
    }
  }
  for (const PeakRec& p : ref_read) require(ref_rows[p.line] == 1, "assignment: a reference peak not in one row");
  for (const PeakRec& p : meas_read) require(meas_rows[p.line] == 1, "assignment: a measured peak not in one row");
  require(ref_total == ref_read.size() && meas_total == meas_read.size(), "assignment: a row for no peak read");
  return 0;
}
