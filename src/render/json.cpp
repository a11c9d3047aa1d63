// SPDX-License-Identifier: MIT
#include "render/json.h"

#include <cmath>
#include <cstdint>
#include <deque>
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

// A number of a row: its shortest round-trip text, null when not finite.
template <class Real>
void append_number(RowText& text, Real x) {
  if (std::isfinite(x)) {
    text.shortest(x);
  } else {
    text.append("null"sv);
  }
}

void append_word(RowText& text, std::string_view word) {
  text.append('"');
  text.append(word);
  text.append('"');
}

// The members of a peak up to its origin, after the brace that opens it.
// Returns the text of its energy, which the row repeats in its list of file
// peaks.
std::string_view append_peak_fields(RowText& text, const PeakRec& p) {
  text.append(R"({"E":)"sv);
  const char* E_at = text.at();
  append_number(text, p.E);
  const std::string_view E = text.since(E_at);
  text.append(R"(,"dE":)"sv);
  append_number(text, p.dE);
  text.append(R"(,"A":)"sv);
  append_number(text, p.A);
  text.append(R"(,"dA":)"sv);
  append_number(text, p.dA);
  text.append(R"(,"origin":)"sv);
  append_word(text, origin_name(p.origin));
  return E;
}

// A file peak of a row; E_text is the text of E where the row has written
// it already.
void append_source(RowText& text, std::uint32_t line, float E, std::string_view E_text = {}) {
  text.append(R"({"line":)"sv);
  text.integer(line);
  text.append(R"(,"E":)"sv);
  if (E_text.empty()) {
    append_number(text, E);
  } else {
    text.append(E_text);
  }
  text.append('}');
}

// The room of a row: its keys and punctuation take some 420 bytes, its 16
// numbers at most RowText::kNumber each and its five words (role, origins,
// group, exclusion) a few dozen each; each file peak of a multiplet takes
// two numbers and 20 bytes more.
constexpr std::size_t kRowRoom = 2048;
constexpr std::size_t kSourceRoom = 24 + 2 * RowText::kNumber;

// The rows are the bulk of a document, and all of their keys and names are
// fixed words of this program; each number is in its shortest round-trip
// form. The keys are written with the punctuation around them, and the
// energies a row repeats in its lists of file peaks are formatted once.
void write_row(TextBuffer& out, const Multiplets& merges, const ReportHead& head, const Row& row, std::size_t index) {
  // Only a multiplet's reference entry stands for other file peaks than its
  // own.
  const bool own_reference = row.ref.origin == Origin::reference;
  const std::vector<SourcePeak> merged = own_reference ? std::vector<SourcePeak>{} : reference_peaks(merges, row);
  const std::optional<SourcePeak> measured = Comparison::measured_peak(row);
  RowText text(out, kRowRoom + merged.size() * kSourceRoom);

  text.append(R"({"row":)"sv);
  text.integer(index);
  text.append(R"(,"role":)"sv);
  append_word(text, name_of(row.role));
  text.append(R"(,"marker":)"sv);
  text.append(row.marker == '*' ? R"("*")"sv : row.marker == 'A' ? R"("A")"sv : R"("")"sv);
  text.append(row.matched ? R"(,"matched":true)"sv : R"(,"matched":false)"sv);

  text.append(R"(,"reference":)"sv);
  const std::string_view ref_E = append_peak_fields(text, row.ref);
  text.append(R"(,"use":)"sv);
  text.integer(row.ref.use);
  text.append(R"(,"peaks":[)"sv);
  if (own_reference) {
    append_source(text, row.ref.line, row.ref.E, ref_E);
  } else {
    for (std::size_t i = 0; i < merged.size(); ++i) {
      if (i != 0) text.append(',');
      append_source(text, merged[i].line, merged[i].E);
    }
  }

  text.append(R"(]},"measured":)"sv);
  const std::string_view meas_E = append_peak_fields(text, row.meas);
  text.append(R"(,"peaks":[)"sv);
  // The measured peak of a row is its measured entry itself, whose energy
  // the row has just written.
  if (measured) append_source(text, measured->line, measured->E, meas_E);

  text.append(R"(]},"z_area":)"sv);
  append_number(text, row.z_area);
  text.append(row.shows_z_area ? R"(,"z_area_shown":true,"z_area_ref":)"sv
                               : R"(,"z_area_shown":false,"z_area_ref":)"sv);
  append_number(text, row.z_area_ref);
  text.append(row.shows_z_area_ref ? R"(,"z_area_ref_shown":true,"z_energy":)"sv
                                   : R"(,"z_area_ref_shown":false,"z_energy":)"sv);
  append_number(text, row.z_energy);
  text.append(energy_z_is_substitute(row, head.judging.energy_uncertainty_floor)
                  ? R"(,"z_energy_substitute":true,"delta_E_keV":)"sv
                  : R"(,"z_energy_substitute":false,"delta_E_keV":)"sv);
  append_number(text, row.delta_E);
  text.append(R"(,"group":)"sv);
  if (row.group == Group::none) {
    text.append("null"sv);
  } else {
    append_word(text, name_of(row.group));
  }
  text.append(R"(,"excluded":)"sv);
  if (row.exclusion == Exclusion::none) {
    text.append("null"sv);
  } else {
    append_word(text, name_of(row.exclusion));
  }
  text.append('}');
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
void write_worst(JsonWriter& w, std::FILE* out, const std::deque<WorstRow>& worst) {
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
    write_worst(writer_, out_, worst_->take_sorted());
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
    for (const Row& row : rows) {
      buffer.append(first == 0 ? "\n    "sv : ",\n    "sv);
      write_row(buffer, *merges_, *head_, row, ++first);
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
