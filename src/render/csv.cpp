// SPDX-License-Identifier: MIT
#include "render/csv.h"

#include <vector>

#include "clean_text.h"
#include "render/numbers.h"

namespace pktally {

namespace {

constexpr const char* kHeader =
    "row,role,marker,matched,ref_E,ref_dE,ref_A,ref_dA,ref_use,ref_lines,ref_peak_E,"
    "meas_E,meas_dE,meas_A,meas_dA,meas_line,z_area,z_area_shown,z_area_ref,z_area_ref_shown,"
    "z_energy,delta_E_keV,group,excluded";

// The lines and energies of the file peaks a row stands for, each list
// separated by blanks ("12 13" for a doublet).
void append_peaks(std::string& line, const std::vector<SourcePeak>& peaks) {
  std::string lines;
  std::string energies;
  for (const SourcePeak& p : peaks) {
    if (!lines.empty()) {
      lines += ' ';
      energies += ' ';
    }
    lines += std::to_string(p.line);
    energies += float_text(p.E);
  }
  line += lines + ',' + energies;
}

}  // namespace

std::string csv_field(std::string_view text) {
  std::string clean = spreadsheet_text(text);
  if (clean.find_first_of(",\"") == std::string::npos) return clean;
  std::string quoted = "\"";
  for (const char ch : clean) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  quoted += '"';
  return quoted;
}

void write_csv(std::FILE* out, const Comparison& c) {
  std::string line = kHeader;
  line += "\r\n";
  std::fwrite(line.data(), 1, line.size(), out);
  std::size_t index = 0;
  for (const Row& row : c.rows) {
    line.clear();
    const auto bit = [](bool b) { return b ? "1" : "0"; };
    line += std::to_string(++index) + ',' + name_of(row.role) + ',' +
            (row.marker == ' ' ? "" : std::string(1, row.marker)) + ',' + bit(row.matched) + ',';
    line += float_text(row.ref.E) + ',' + float_text(row.ref.dE) + ',' + float_text(row.ref.A) + ',' +
            float_text(row.ref.dA) + ',' + std::to_string(row.ref.use) + ',';
    append_peaks(line, c.reference_peaks(row));
    line += ',' + float_text(row.meas.E) + ',' + float_text(row.meas.dE) + ',' + float_text(row.meas.A) + ',' +
            float_text(row.meas.dA) + ',';
    if (const auto measured = Comparison::measured_peak(row)) line += std::to_string(measured->line);
    line += ',' + double_text(row.z_area) + ',' + bit(row.shows_z_area) + ',' + double_text(row.z_area_ref) + ',' +
            bit(row.shows_z_area_ref) + ',' +
            (c.measured_energy_uncertainties ? double_text(row.z_energy) : std::string()) + ',' +
            double_text(row.delta_E) + ',';
    line += (row.group == Group::none ? std::string() : std::string(name_of(row.group))) + ',';
    line += row.exclusion == Exclusion::none ? std::string() : std::string(name_of(row.exclusion));
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), out);
  }
}

}  // namespace pktally
