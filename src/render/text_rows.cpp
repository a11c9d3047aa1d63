// SPDX-License-Identifier: MIT
#include "render/text_rows.h"

#include <string>

#include "render/fixed.h"
#include "result/zscore.h"

namespace pktally {

namespace {

constexpr const char* kSeparator = "---------------------------------------------------------------------------\n";

// Appends a rounded area uncertainty in a field of at least five characters.
// Integers beyond 32 bits are printed in full rather than wrapped.
void append_rounded(std::string& row, double x) {
  const double v = round_half_down(x);
  constexpr double kLimit = 2147483648.0;  // 2^31
  if (v > -kLimit - 1.0 && v < kLimit) {
    append_int(row, static_cast<int>(v), 5);
  } else {
    append_fixed(row, v, 5, 0);
  }
}

// Appends "%6.1f %5.1f | %7.0f %5d": energy, its uncertainty, area and its
// rounded uncertainty.
void append_peak(std::string& row, const PeakRec& p) {
  append_fixed(row, p.E, 6, 1);
  row.push_back(' ');
  append_fixed(row, p.dE, 5, 1);
  row.append(" | ");
  append_fixed(row, p.A, 7, 0);
  row.push_back(' ');
  append_rounded(row, p.dA);
}

}  // namespace

void print_table_heading(std::FILE* out, std::string_view ref_name, std::string_view meas_name) {
  std::fputs(kSeparator, out);
  std::fputs("           'TRUE' DATA          |         MEASURED DATA        |             \n", out);
  std::fprintf(out, "           %-12.*s         |         %-12.*s         |\n", static_cast<int>(ref_name.size()),
               ref_name.data(), static_cast<int>(meas_name.size()), meas_name.data());
  std::fputs(kSeparator, out);
  std::fputs("        E      |        A       |       E      |       A       |   Z-scores  \n", out);
  std::fputs("    val   unc  |   val    unc   |   val   unc  |   val     unc |  rep   ref\n", out);
  std::fputs(kSeparator, out);
}

void append_no_match(std::string& out, float energy) {
  // "No match found for mrec %6.1f\n". Where the resolution curve has fallen
  // below zero nearly every measured peak gets this line, so it goes through
  // the table's own conversion, the same bytes as the C library's.
  out.append("No match found for mrec ");
  append_fixed(out, energy, 6, 1);
  out.push_back('\n');
}

void print_table_row(std::FILE* out, const Row& r) {
  std::string row;
  row.reserve(96);
  append_table_row(row, r);
  std::fwrite(row.data(), 1, row.size(), out);
}

void append_table_row(std::string& row, const Row& r) {
  // "%c %6.1f %5.1f | %7.0f %5d " then " | %6.1f %5.1f | %7.0f %5d |", then
  // the z-score columns.
  row.push_back(r.marker);
  row.push_back(' ');
  append_peak(row, r.ref);
  row.append("  | ");
  append_peak(row, r.meas);
  row.append(" |");
  if (r.shows_z_area) {
    append_fixed(row, r.z_area, 5, 1);
    row.push_back(' ');
  } else {
    row.append("      ");
  }
  if (r.shows_z_area_ref) append_fixed(row, r.z_area_ref, 5, 1);
  row.push_back('\n');
}

void print_table_end(std::FILE* out) { std::fputs(kSeparator, out); }

}  // namespace pktally
