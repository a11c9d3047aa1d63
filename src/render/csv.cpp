// SPDX-License-Identifier: MIT
#include "render/csv.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clean_text.h"
#include "render/printers.h"
#include "render/row_chunks.h"
#include "render/text_buffer.h"

namespace pktally {

namespace {

constexpr std::string_view kHeader =
    "row,role,marker,matched,ref_E,ref_dE,ref_A,ref_dA,ref_use,ref_lines,ref_peak_E,"
    "meas_E,meas_dE,meas_A,meas_dA,meas_line,z_area,z_area_shown,z_area_ref,z_area_ref_shown,"
    "z_energy,delta_E_keV,group,excluded";

using namespace std::string_view_literals;

// A field and the comma after it.
void field(RowText& line, float x) {
  line.shortest(x);
  line.append(',');
}
void field(RowText& line, double x) {
  line.shortest(x);
  line.append(',');
}
void field(RowText& line, bool b) { line.append(b ? "1,"sv : "0,"sv); }

// The room of a line: 14 numbers of at most RowText::kNumber bytes, four
// words of a few dozen and the commas; each file peak of a multiplet takes
// two numbers and a blank each more.
constexpr std::size_t kLineRoom = 1024;
constexpr std::size_t kSourceRoom = 2 * (RowText::kNumber + 1);

// One row's line, CR LF included. The shortest text of a value that is not
// finite is "nan", "inf" or "-inf".
void append_row(TextBuffer& out, const Multiplets& merges, bool energy_uncertainties, const Row& row,
                std::size_t index) {
  // Only a multiplet's reference entry stands for other file peaks than its
  // own, whose energy and line the row has already.
  const bool own_reference = row.ref.origin == Origin::reference;
  const std::vector<SourcePeak> merged = own_reference ? std::vector<SourcePeak>{} : reference_peaks(merges, row);
  RowText line(out, kLineRoom + merged.size() * kSourceRoom);

  line.integer(index);
  line.append(',');
  line.append(std::string_view(name_of(row.role)));
  line.append(',');
  if (row.marker != ' ') line.append(row.marker);
  line.append(',');
  field(line, row.matched);
  const char* ref_E_at = line.at();
  line.shortest(row.ref.E);
  const std::string_view ref_E_text = line.since(ref_E_at);
  line.append(',');
  field(line, row.ref.dE);
  field(line, row.ref.A);
  field(line, row.ref.dA);
  line.integer(row.ref.use);
  line.append(',');
  if (own_reference) {
    line.integer(row.ref.line);
    line.append(',');
    line.append(ref_E_text);
  } else {
    for (std::size_t i = 0; i < merged.size(); ++i) {
      if (i != 0) line.append(' ');
      line.integer(merged[i].line);
    }
    line.append(',');
    for (std::size_t i = 0; i < merged.size(); ++i) {
      if (i != 0) line.append(' ');
      line.shortest(merged[i].E);
    }
  }
  line.append(',');
  field(line, row.meas.E);
  field(line, row.meas.dE);
  field(line, row.meas.A);
  field(line, row.meas.dA);
  if (const auto measured = Comparison::measured_peak(row)) line.integer(measured->line);
  line.append(',');
  field(line, row.z_area);
  field(line, row.shows_z_area);
  field(line, row.z_area_ref);
  field(line, row.shows_z_area_ref);
  if (energy_uncertainties) {
    field(line, row.z_energy);
  } else {
    line.append(',');  // positions not available: no energy uncertainties
  }
  field(line, row.delta_E);
  if (row.group != Group::none) line.append(std::string_view(name_of(row.group)));
  line.append(',');
  if (row.exclusion != Exclusion::none) line.append(std::string_view(name_of(row.exclusion)));
  line.append("\r\n"sv);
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
          format(rows, first, text);
        }) {}

  void begin(const ReportHead& head, const Multiplets& merges) override {
    energy_uncertainties_ = head.measured_energy_uncertainties;
    merges_ = &merges;
    TextBuffer header;
    header.append(kHeader);
    header.append("\r\n"sv);
    header.write_to(out_);
  }

  void row(const Row& row) override { rows_.add(row); }

  void finish(const Summary& /*summary*/) override { rows_.finish(); }
  void set_row_formatting(const RowFormatting& how) override { rows_.set(how); }
  void abandon() noexcept override { rows_.abandon(); }

 private:
  // Appends the lines of rows [first, first + rows.size()), numbered from
  // first + 1. It may run on another thread: it reads only what begin() set.
  void format(std::span<const Row> rows, std::size_t first, std::string& text) const {
    TextBuffer buffer;
    buffer.adopt(text);
    for (const Row& row : rows) append_row(buffer, *merges_, energy_uncertainties_, row, ++first);
    buffer.give_back(text);
  }

  std::FILE* out_;
  bool energy_uncertainties_ = true;
  const Multiplets* merges_ = nullptr;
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
