// SPDX-License-Identifier: MIT
#include "render/long_page.h"

namespace pktally {

// Decides whether a page holds its whole list, and words the paragraph for one that does not. The
// limit is inclusive: 10000 rows are still held in full.
bool page_holds_every_row(std::size_t rows) { return rows <= kPageRows; }

// shown must not exceed rows, as the difference is unsigned: 1500 of 25000 reports 23500 left out.
std::string rows_left_out_note(std::size_t shown, std::size_t rows) {
  return "<p class=\"left-out\"><b>" + std::to_string(rows - shown) + " of " + std::to_string(rows) +
         " rows are left out.</b> A page of more than " + std::to_string(kPageRows) +
         " rows is more than a browser opens comfortably, so this one holds the " + std::to_string(shown) +
         " rows the figure draws one by one: the misses and false hits that are counted and the rows beyond |z| = " +
         std::to_string(static_cast<int>(kDrawnBeyond)) + ", at most " + std::to_string(kDrawnPoints) +
         " a panel, the farthest from 0 first; each keeps its row number. The summary above is of every row, and "
         "<code>--format csv</code> or <code>--format json</code> writes every row.</p>\n";
}

}  // namespace pktally
