// SPDX-License-Identifier: MIT
// The HTML page of a long list. A browser lays out a table of some ten
// thousand rows in a second or two; one of a million takes minutes and
// gigabytes, if it opens at all. So the page of a longer list holds, of its
// rows, only those the figure draws one by one (the misses, false hits and
// rows beyond |z| = 2 that stand out), says how many it leaves out and where
// they all are, and its text report holds the summary without the table.
#pragma once

#include <cstddef>
#include <string>

#include "render/figure_points.h"
#include "result/comparison.h"

namespace pktally {

// Rows up to which the page holds every row.
inline constexpr std::size_t kPageRows = 10000;

// Whether the page of `rows` rows holds every one.
bool page_holds_every_row(std::size_t rows);

// The paragraph that tells a reader of a page holding `shown` of `rows`
// rows which ones it holds and where the others are.
std::string rows_left_out_note(std::size_t shown, std::size_t rows);

}  // namespace pktally
