// SPDX-License-Identifier: MIT
#include "render/csv.h"

#include <span>
#include <string_view>
#include <vector>

#include "clean_text.h"
#include "render/numbers.h"
#include "render/printers.h"
#include "render/row_chunks.h"

namespace pktally {

namespace {

constexpr const char* kHeader =
    "row,role,marker,matched,ref_E,ref_dE,ref_A,ref_dA,ref_use,ref_lines,ref_peak_E,"
    "meas_E,meas_dE,meas_A,meas_dA,meas_line,z_area,z_area_shown,z_area_ref,z_area_ref_shown,"
    "z_energy,delta_E_keV,group,excluded";

// The lines and energies of the file peaks a row stands for, each list
// separated by blanks ("12 13" for a doublet).
void append_peaks(std::string& line, const std::vector<SourcePeak>& peaks) {
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    if (i != 0) line += ' ';
    append_integer(line, peaks[i].line);
  }
  line += ',';
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    if (i != 0) line += ' ';
    append_float(line, peaks[i].E);
  }
}

// A field and the comma after it.
void field(std::string& line, float x) {
  append_float(line, x);
  line += ',';
}
void field(std::string& line, double x) {
  append_double(line, x);
  line += ',';
}
void field(std::string& line, bool b) {
  line += b ? '1' : '0';
  line += ',';
}
void field(std::string& line, std::string_view text) {
  line += text;
  line += ',';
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

namespace {

// Writes the header at once and the rows in table order as they come.
class CsvPrinter : public Printer {
 public:
  explicit CsvPrinter(std::FILE* out)
      : out_(out), rows_(out, [this](std::span<const Row> rows, std::size_t first, std::string& text) {
          for (const Row& row : rows) format(row, ++first, text);
        }) {}

  void begin(const ReportHead& head, const Multiplets& merges) override {
    energy_uncertainties_ = head.measured_energy_uncertainties;
    merges_ = &merges;
    line_ = kHeader;
    line_ += "\r\n";
    std::fwrite(line_.data(), 1, line_.size(), out_);
  }

  void row(const Row& row) override { rows_.add(row); }

  void finish(const Summary& /*summary*/) override { rows_.finish(); }
  void set_row_formatting(const RowFormatting& how) override { rows_.set(how); }
  void abandon() noexcept override { rows_.abandon(); }

 private:
  // Appends the line of the row numbered `number` (from 1). It may run on
  // another thread: it reads only what begin() set.
  void format(const Row& row, std::size_t number, std::string& line) const {
    append_integer(line, number);
    line += ',';
    field(line, std::string_view(name_of(row.role)));
    if (row.marker != ' ') line += row.marker;
    line += ',';
    field(line, row.matched);
    field(line, row.ref.E);
    field(line, row.ref.dE);
    field(line, row.ref.A);
    field(line, row.ref.dA);
    append_integer(line, row.ref.use);
    line += ',';
    append_peaks(line, reference_peaks(*merges_, row));
    line += ',';
    field(line, row.meas.E);
    field(line, row.meas.dE);
    field(line, row.meas.A);
    field(line, row.meas.dA);
    if (const auto measured = Comparison::measured_peak(row)) append_integer(line, measured->line);
    line += ',';
    field(line, row.z_area);
    field(line, row.shows_z_area);
    field(line, row.z_area_ref);
    field(line, row.shows_z_area_ref);
    if (energy_uncertainties_) {
      field(line, row.z_energy);
    } else {
      line += ',';  // positions not available: no energy uncertainties
    }
    field(line, row.delta_E);
    if (row.group != Group::none) line += name_of(row.group);
    line += ',';
    if (row.exclusion != Exclusion::none) line += name_of(row.exclusion);
    line.append("\r\n", 2);
  }

  std::FILE* out_;
  bool energy_uncertainties_ = true;
  const Multiplets* merges_ = nullptr;
  std::string line_;
  RowChunks rows_;  // last: its threads read the members above
};

}  // namespace

std::unique_ptr<Printer> make_csv_printer(std::FILE* out, std::string_view /*program*/) {
  return std::make_unique<CsvPrinter>(out);
}

void write_csv(std::FILE* out, const Comparison& c) {
  CsvPrinter printer(out);
  print_comparison(printer, c);
}

}  // namespace pktally
