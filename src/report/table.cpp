/*
 * Formats the comparison table as fixed-width text, written straight to the stream. print_table in
 * the header drives it: the heading, then for each measured entry pair_for, which may put a
 * no-match line ahead of the row, and print_table_row, and at the end the closing line. The
 * z-scores are computed from the two entries while their row is printed, and nothing is stored
 * between rows.
 */
#include "report/table.h"

#include <cmath>

namespace pktally {

namespace {

constexpr const char* kSeparator = "---------------------------------------------------------------------------\n";

// A z-score column is printed only for an area above this (counts).
constexpr double kBlankBelow = 1e-10;

// Prints a rounded area uncertainty in a field of at least five characters.
// Integers beyond 32 bits are printed in full rather than wrapped.
void print_rounded(std::FILE* out, double x) {
  const double v = round_half_down(x);
  constexpr double kLimit = 2147483648.0;  // 2^31
  // The cast to int is defined only inside this range, so the rounded value is tested first.
  // -2147483648 itself still passes; a NaN fails the test and takes the floating-point branch.
  if (v > -kLimit - 1.0 && v < kLimit) {
    std::fprintf(out, "%5d", static_cast<int>(v));
  } else {
    std::fprintf(out, "%5.0f", v);
  }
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

void print_no_match(std::FILE* out, const PeakRec& m) {
  std::fprintf(out, "No match found for mrec %6.1f\n", static_cast<double>(m.E));
}

void print_table_row(std::FILE* out, const PeakRec& r, const PeakRec& m, float factor) {
  char marker = ' ';
  // An unused reference entry outranks the window: at 511 keV it is still marked '*', not 'A'.
  if (r.use == 0) {
    marker = '*';
  } else if (in_annihilation_window(r, m)) {
    marker = 'A';
  }
  std::fprintf(out, "%c %6.1f %5.1f | %7.0f ", marker, static_cast<double>(r.E), static_cast<double>(r.dE),
               static_cast<double>(r.A));
  print_rounded(out, r.dA);
  std::fprintf(out, "  | %6.1f %5.1f | %7.0f ", static_cast<double>(m.E), static_cast<double>(m.dE),
               static_cast<double>(m.A));
  print_rounded(out, m.dA);
  std::fputs(" |", out);
  if (static_cast<double>(m.A) > kBlankBelow) {
    std::fprintf(out, "%5.1f ", area_z(r, m));
  } else {
    // Six blanks match the width of a printed score and its space, keeping the last column in
    // place.
    std::fputs("      ", out);
  }
  if (static_cast<double>(r.A) > kBlankBelow) {
    std::fprintf(out, "%5.1f\n", area_z_ref(r, m, factor));
  } else {
    std::fputs("\n", out);
  }
}

void print_table_end(std::FILE* out) { std::fputs(kSeparator, out); }

// Supplies the one instantiation that the header's extern template declaration tells its includers
// not to generate.
template void print_table<PeakList>(PeakList& ref, PeakList& meas, std::string_view ref_name, float factor,
                                    std::string_view meas_name, std::FILE* out);

}  // namespace pktally
