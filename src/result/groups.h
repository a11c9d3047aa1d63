// SPDX-License-Identifier: MIT
// The peak groups of a comparison and the groups of its summary, in one
// table that the statistics, the suite's pooled sums and every output read.
//
// A pair is sorted into one peak group (Group). The summary has a group for
// each kind of pair and three that gather several: all true matches with
// their area z-scores ("matches"), the same pairs with their energy z-score
// ("positions"), and every pair counted at all ("total").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace pktally {

// The group a pair was counted in.
enum class Group : std::uint8_t {
  none,            // not counted: the reference entry is not in use
  high_peak,       // significance above kSignificance
  high_continuum,  // small peak on high continuum
  low_continuum,   // small peak on low continuum
  annihilation,    // an energy within the 511 keV window
  miss,            // measured area at or below kAreaFloor
  false_hit,       // reference area at or below kAreaFloor
};

// Identifies a group of the summary; the order is the summary's.
enum class SummaryGroup : std::uint8_t {
  high_peaks,
  high_continuum,
  low_continuum,
  matches,  // the three kinds of true matches together
  positions,
  annihilation,
  misses,
  false_hits,
  total,  // every considered pair
};
inline constexpr std::size_t kSummaryGroups = 9;

// A set of peak groups.
class GroupSet {
 public:
  constexpr GroupSet(std::initializer_list<Group> groups) {
    for (const Group g : groups) bits_ = static_cast<std::uint8_t>(bits_ | bit(g));
  }
  [[nodiscard]] constexpr bool has(Group g) const { return (bits_ & bit(g)) != 0; }

 private:
  static constexpr std::uint8_t bit(Group g) { return static_cast<std::uint8_t>(1U << static_cast<unsigned>(g)); }
  std::uint8_t bits_ = 0;
};

inline constexpr GroupSet kTrueMatches = {Group::high_peak, Group::high_continuum, Group::low_continuum};

// Which z-score of a pair a summary group squares.
enum class Score : std::uint8_t {
  area,    // the area z-score with the reported uncertainties
  energy,  // the energy z-score
};

struct SummaryGroupInfo {
  SummaryGroup id;
  const char* name;   // as data (JSON, CSV, class names) writes it, stable across releases
  const char* title;  // as a person reads it
  GroupSet counts;    // the pairs it counts
  Score score;
  // Whether it has a second chi-square, of the area z-score with the scaled
  // reference uncertainty (the true matches only).
  bool has_ref;
  // The summary of a single comparison gives a group that gathers others
  // as the mean of its parts' means weighted by their counts, summed in
  // this order, as pktally always has; empty for the groups it averages
  // directly. The suite pools every group from its own sums.
  std::array<SummaryGroup, 4> parts;
  std::size_t n_parts;
};

inline constexpr std::array<SummaryGroupInfo, kSummaryGroups> kSummaryGroupTable = {{
    {SummaryGroup::high_peaks, "high_peaks", "matches for high peaks", {Group::high_peak}, Score::area, true, {}, 0},
    {SummaryGroup::high_continuum,
     "high_continuum",
     "matches for small peaks on high continuum",
     {Group::high_continuum},
     Score::area,
     true,
     {},
     0},
    {SummaryGroup::low_continuum,
     "low_continuum",
     "matches for small peaks on low continuum",
     {Group::low_continuum},
     Score::area,
     true,
     {},
     0},
    {SummaryGroup::matches,
     "matches",
     "non-511 matches all together",
     kTrueMatches,
     Score::area,
     true,
     {SummaryGroup::high_peaks, SummaryGroup::high_continuum, SummaryGroup::low_continuum},
     3},
    {SummaryGroup::positions,
     "positions",
     "positions of the non-511 matches",
     kTrueMatches,
     Score::energy,
     false,
     {},
     0},
    {SummaryGroup::annihilation, "annihilation", "peaks at 511 keV", {Group::annihilation}, Score::area, false, {}, 0},
    {SummaryGroup::misses, "misses", "misses", {Group::miss}, Score::area, false, {}, 0},
    {SummaryGroup::false_hits, "false_hits", "false hits", {Group::false_hit}, Score::area, false, {}, 0},
    {SummaryGroup::total,
     "total",
     "considered peaks",
     {Group::high_peak, Group::high_continuum, Group::low_continuum, Group::annihilation, Group::miss,
      Group::false_hit},
     Score::area,
     false,
     {SummaryGroup::annihilation, SummaryGroup::false_hits, SummaryGroup::misses, SummaryGroup::matches},
     4},
}};

constexpr std::size_t index_of(SummaryGroup id) { return static_cast<std::size_t>(id); }

constexpr const SummaryGroupInfo& info_of(SummaryGroup id) { return kSummaryGroupTable[index_of(id)]; }

// The table lists the groups in their order, so that a group's row is its
// index.
static_assert([] {
  for (std::size_t i = 0; i < kSummaryGroups; ++i) {
    if (index_of(kSummaryGroupTable[i].id) != i) return false;
  }
  return true;
}());

}  // namespace pktally
