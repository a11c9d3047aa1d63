// SPDX-License-Identifier: MIT
#include "render/json.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "constants.h"
#include "render/json_values.h"
#include "render/json_writer.h"
#include "render/markup.h"
#include "render/printers.h"
#include "render/row_chunks.h"
#include "render/text_buffer.h"
#include "result/worst_rows.h"

namespace pktally {

namespace {

using namespace std::string_view_literals;

std::string_view origin_name(Origin origin) {
  switch (origin) {
    case Origin::reference:
      return "reference"sv;
    case Origin::measured:
      return "measured"sv;
    case Origin::miss:
      return "miss_placeholder"sv;
    case Origin::false_hit:
      return "false_hit_placeholder"sv;
    case Origin::multiplet:
      return "multiplet"sv;
  }
  return "reference"sv;
}

void write_peak_fields(JsonWriter& w, const PeakRec& p) {
  w.key("E"sv);
  w.number(p.E);
  w.key("dE"sv);
  w.number(p.dE);
  w.key("A"sv);
  w.number(p.A);
  w.key("dA"sv);
  w.number(p.dA);
  w.key("origin"sv);
  w.word(origin_name(p.origin));
}

void write_source(JsonWriter& w, const SourcePeak& p) {
  w.begin_object();
  w.key("line"sv);
  w.integer(p.line);
  w.key("E"sv);
  w.number(p.E);
  w.end_object();
}

// The rows are the bulk of a document, and all of their keys and names are
// fixed words of this program; each number is in its shortest round-trip
// form.
void write_row(JsonWriter& w, const Multiplets& merges, const ReportHead& head, const Row& row, std::size_t index) {
  w.begin_object();
  w.key("row"sv);
  w.integer(index);
  w.key("role"sv);
  w.word(name_of(row.role));
  w.key("marker"sv);
  w.word(row.marker == '*' ? "*"sv : row.marker == 'A' ? "A"sv : ""sv);
  w.key("matched"sv);
  w.boolean(row.matched);
  w.key("reference"sv);
  w.begin_object();
  write_peak_fields(w, row.ref);
  w.key("use"sv);
  w.integer(row.ref.use);
  w.key("peaks"sv);
  w.begin_array();
  for (const SourcePeak& p : reference_peaks(merges, row)) write_source(w, p);
  w.end_array();
  w.end_object();
  w.key("measured"sv);
  w.begin_object();
  write_peak_fields(w, row.meas);
  w.key("peaks"sv);
  w.begin_array();
  if (const auto measured = Comparison::measured_peak(row)) write_source(w, *measured);
  w.end_array();
  w.end_object();
  w.key("z_area"sv);
  w.number(row.z_area);
  w.key("z_area_shown"sv);
  w.boolean(row.shows_z_area);
  w.key("z_area_ref"sv);
  w.number(row.z_area_ref);
  w.key("z_area_ref_shown"sv);
  w.boolean(row.shows_z_area_ref);
  w.key("z_energy"sv);
  w.number(row.z_energy);
  w.key("z_energy_substitute"sv);
  w.boolean(energy_z_is_substitute(row, head.judging.energy_uncertainty_floor));
  w.key("delta_E_keV"sv);
  w.number(row.delta_E);
  w.key("group"sv);
  if (row.group == Group::none) {
    w.null();
  } else {
    w.word(name_of(row.group));
  }
  w.key("excluded"sv);
  if (row.exclusion == Exclusion::none) {
    w.null();
  } else {
    w.word(name_of(row.exclusion));
  }
  w.end_object();
}

void write_summary(JsonWriter& w, const Summary& summary) {
  w.begin_object();
  w.key("groups"sv);
  w.begin_array();
  for (const GroupResult& g : summary.groups) write_group(w, g, {});
  w.end_array();
  w.key("any_out_of_band"sv);
  w.boolean(summary.any_out_of_band());
  w.end_object();
}

// The rows to look at first, by energy, each with its reasons; one to a
// line, since a large comparison may have many.
void write_worst(JsonWriter& w, std::FILE* out, const std::vector<WorstRow>& worst) {
  TextBuffer& text = w.buffer();
  text.append(R"(  "worst_rows": [)"sv);
  for (std::size_t i = 0; i < worst.size(); ++i) {
    text.append(i == 0 ? "\n    "sv : ",\n    "sv);
    w.begin_object();
    w.key("row"sv);
    w.integer(worst[i].index + 1);
    w.key("E"sv);
    w.number(worst[i].E);
    w.key("reasons"sv);
    w.begin_array();
    for (const std::uint8_t bit : kWorstReasons) {
      if ((worst[i].reasons & bit) == 0) continue;
      w.word(name_of(static_cast<WorstReason>(bit)));
    }
    w.end_array();
    w.end_object();
    text.spill(out);
  }
  text.append(worst.empty() ? "]\n"sv : "\n  ]\n"sv);
}

void write_resolution(JsonWriter& w, const Resolution& r) {
  const bool fixed = r.curve == Resolution::Curve::fixed;
  const std::string_view source = r.source == Resolution::Source::fitted  ? "fitted"sv
                                  : r.source == Resolution::Source::given ? "given"sv
                                                                          : "built_in"sv;
  w.begin_object();
  w.key("curve"sv);
  w.word(fixed ? "fixed"sv : "quadratic"sv);
  w.key("source"sv);
  w.word(fixed ? "built_in"sv : source);
  for (const auto& [name, value] : {std::pair{"A"sv, r.a}, std::pair{"B"sv, r.b}, std::pair{"C"sv, r.c}}) {
    w.key(name);
    if (fixed) {
      w.null();
    } else {
      w.real(value);
    }
  }
  w.key("fitted_points"sv);
  if (r.source == Resolution::Source::fitted) {
    w.integer(r.fitted_points);
  } else {
    w.null();
  }
  w.key("description"sv);
  w.string(describe(r));
  w.end_object();
}

// The constants are written as doubles whatever their type in the program.
void write_constants(JsonWriter& w, const Judging& judging) {
  const auto constant = [&w](std::string_view name, double value) {
    w.key(name);
    w.real(value);
  };
  w.begin_object();
  constant("threshold_energy_keV"sv, kThresholdEnergy);
  constant("fwhm_factor"sv, judging.resolution.factor);
  w.key("resolution"sv);
  write_resolution(w, judging.resolution);
  w.key("energy_uncertainties"sv);
  w.word(judging.energy_uncertainties_estimated ? "estimated_from_fwhm"sv : "file"sv);
  w.key("pairing"sv);
  w.word(judging.pairing == Pairing::classic ? "classic"sv : "assignment"sv);
  constant("significance"sv, kSignificance);
  constant("continuum_constant"sv, kContinuumConstant);
  constant("annihilation_energy_keV"sv, kAnnihilationEnergy);
  constant("annihilation_half_width_keV"sv, kAnnihilationHalfWidth);
  constant("area_floor"sv, kAreaFloor);
  constant("area_uncertainty_floor"sv, kAreaUncertaintyFloor);
  constant("energy_uncertainty_floor_keV"sv, judging.energy_uncertainty_floor);
  constant("z_without_uncertainty"sv, kZWithoutUncertainty);
  w.key("band"sv);
  w.begin_object();
  constant("centre"sv, kBandCentre);
  constant("lower"sv, kBandLower);
  constant("upper"sv, kBandUpper);
  w.end_object();
  w.end_object();
}

void write_file(JsonWriter& w, const std::string& path, const std::string& name, const std::string& format,
                const std::string& read_as) {
  w.begin_object();
  w.key("file"sv);
  w.string(path);
  w.key("name"sv);
  w.string(name);
  // JSON text is Unicode: a name whose bytes are not UTF-8 is written with
  // U+FFFD in their place, and its exact bytes beside it, two hexadecimal
  // digits each, so that a script can open the very file.
  if (!is_utf8(path)) {
    static constexpr std::string_view kDigits = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * path.size());
    for (const char ch : path) {
      const auto byte = static_cast<unsigned char>(ch);
      hex.push_back(kDigits[byte >> 4U]);
      hex.push_back(kDigits[byte & 0x0FU]);
    }
    w.key("file_bytes"sv);
    w.word(hex);
  }
  if (!format.empty()) {
    w.key("format"sv);
    w.string(format);
  }
  if (!read_as.empty()) {
    w.key("read_as"sv);
    w.string(read_as);
  }
  w.end_object();
}

// Writes the head at once, each row on a line of its own as it comes, and
// the summary at the end: one document, never held whole, handed to the
// stream a block at a time.
class JsonPrinter : public Printer {
 public:
  JsonPrinter(std::FILE* out, std::string_view program)
      : out_(out),
        program_(program),
        rows_(out,
              [this](std::span<const Row> rows, std::size_t first, std::string& text) { format(rows, first, text); }) {}

  void begin(const ReportHead& c, const Multiplets& merges) override {
    merges_ = &merges;
    head_ = &c;
    worst_.emplace(c);
    text_.append("{\n  \"schema_version\": "sv);
    text_.integer(kJsonSchemaVersion);
    text_.append(",\n  \"program\": "sv);
    append_json_string(text_, program_);
    text_.append(",\n  \"reference\": "sv);
    write_file(writer_, c.ref_file, c.ref_name, c.ref_format, c.ref_read_as);
    text_.append(",\n  \"measured\": "sv);
    write_file(writer_, c.meas_file, c.meas_name, c.meas_format, c.meas_read_as);
    text_.append(",\n  \"factor\": "sv);
    writer_.real(c.factor);
    text_.append(",\n  \"constants\": "sv);
    write_constants(writer_, c.judging);
    text_.append(",\n  \"rows\": ["sv);
    // The rows go to the stream on their own from here on.
    text_.write_to(out_);
  }

  void row(const Row& row) override {
    worst_->add(row, rows_.count());
    rows_.add(row);
  }

  void finish(const Summary& summary) override {
    rows_.finish();
    text_.append(rows_.count() == 0 ? "],\n"sv : "\n  ],\n"sv);
    text_.append(R"(  "summary": )"sv);
    write_summary(writer_, summary);
    text_.append(",\n"sv);
    write_worst(writer_, out_, worst_->sorted());
    text_.append("}\n"sv);
    text_.write_to(out_);
  }

  void set_row_formatting(const RowFormatting& how) override { rows_.set(how); }
  void abandon() noexcept override { rows_.abandon(); }

 private:
  // Appends rows [first, first + rows.size()), each on a line of its own
  // after the comma that parts it from the row before. It may run on
  // another thread: it reads only what begin() set, and writes with a
  // writer of its own.
  void format(std::span<const Row> rows, std::size_t first, std::string& text) const {
    TextBuffer buffer;
    buffer.adopt(text);
    JsonWriter writer(buffer);
    for (const Row& row : rows) {
      buffer.append(first == 0 ? "\n    "sv : ",\n    "sv);
      write_row(writer, *merges_, *head_, row, ++first);
    }
    buffer.give_back(text);
  }

  std::FILE* out_;
  std::string program_;
  const Multiplets* merges_ = nullptr;
  const ReportHead* head_ = nullptr;
  std::optional<WorstRows> worst_;
  TextBuffer text_;  // the head and the tail
  JsonWriter writer_{text_};
  RowChunks rows_;  // last: its threads read the members above
};

}  // namespace

std::unique_ptr<Printer> make_json_printer(std::FILE* out, std::string_view program) {
  return std::make_unique<JsonPrinter>(out, program);
}

void write_json(std::FILE* out, const Comparison& c, std::string_view program) {
  JsonPrinter printer(out, program);
  print_comparison(printer, c);
}

}  // namespace pktally
