// SPDX-License-Identifier: MIT
#include "render/json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "constants.h"
#include "render/json_values.h"
#include "render/markup.h"
#include "render/numbers.h"
#include "render/printers.h"
#include "render/row_chunks.h"
#include "result/worst_rows.h"

namespace pktally {

namespace {

using namespace std::string_view_literals;

const char* origin_name(Origin origin) {
  switch (origin) {
    case Origin::reference:
      return "reference";
    case Origin::measured:
      return "measured";
    case Origin::miss:
      return "miss_placeholder";
    case Origin::false_hit:
      return "false_hit_placeholder";
    case Origin::multiplet:
      return "multiplet";
  }
  return "reference";
}

// The rows are the bulk of a document, and all of their keys and names are
// fixed words of this program; they are written directly, each number in
// its shortest round-trip form, instead of being built up as JSON values
// first (five times the time of the text report for 10^5 rows).
class RowWriter {
 public:
  // Keys are literals of known length ("E"sv).
  void key(std::string_view name) {
    if (!first_) text_ += ',';
    text_ += '"';
    text_.append(name);
    text_.append("\":", 2);
    first_ = false;
  }
  void open() {
    text_ += '{';
    first_ = true;
  }
  void close() {
    text_ += '}';
    first_ = false;
  }
  void open_list() {
    text_ += '[';
    first_ = true;
  }
  void close_list() {
    text_ += ']';
    first_ = false;
  }
  void separate() {
    if (!first_) text_ += ',';
    first_ = false;
  }
  template <class T>
  void number(T x) {
    if (!std::isfinite(x)) {
      text_ += "null";
      return;
    }
    if constexpr (std::is_same_v<T, float>) {
      append_float(text_, x);
    } else {
      append_double(text_, x);
    }
  }
  void integer(unsigned long long n) { append_integer(text_, n); }
  void word(const char* w) {
    text_ += '"';
    text_ += w;
    text_ += '"';
  }
  void boolean(bool b) {
    if (b) {
      text_.append("true", 4);
    } else {
      text_.append("false", 5);
    }
  }
  void null() { text_.append("null", 4); }

  std::string& text() { return text_; }

 private:
  std::string text_;
  bool first_ = true;
};

void write_peak_fields(RowWriter& w, const PeakRec& p) {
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

void write_sources(RowWriter& w, const std::vector<SourcePeak>& peaks) {
  w.open_list();
  for (const SourcePeak& p : peaks) {
    w.separate();
    w.open();
    w.key("line"sv);
    w.integer(p.line);
    w.key("E"sv);
    w.number(p.E);
    w.close();
  }
  w.close_list();
}

void write_row(RowWriter& w, const Multiplets& merges, const ReportHead& head, const Row& row, std::size_t index) {
  w.open();
  w.key("row"sv);
  w.integer(index);
  w.key("role"sv);
  w.word(name_of(row.role));
  w.key("marker"sv);
  w.word(row.marker == '*' ? "*" : row.marker == 'A' ? "A" : "");
  w.key("matched"sv);
  w.boolean(row.matched);
  w.key("reference"sv);
  w.open();
  write_peak_fields(w, row.ref);
  w.key("use"sv);
  w.integer(row.ref.use);
  w.key("peaks"sv);
  write_sources(w, reference_peaks(merges, row));
  w.close();
  w.key("measured"sv);
  w.open();
  write_peak_fields(w, row.meas);
  w.key("peaks"sv);
  const auto measured = Comparison::measured_peak(row);
  write_sources(w, measured ? std::vector<SourcePeak>{*measured} : std::vector<SourcePeak>{});
  w.close();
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
  w.close();
}

Json summary_json(const Summary& summary) {
  Json groups = Json::array();
  for (const GroupResult& g : summary.groups) {
    groups.push_back(group_json(g, {}));
  }
  return Json{{"groups", std::move(groups)}, {"any_out_of_band", summary.any_out_of_band()}};
}

// The rows to look at first, by energy, each with its reasons; one to a
// line, written as they come, since a large comparison may have many.
void write_worst(std::FILE* out, const std::vector<WorstRow>& worst) {
  std::fputs("  \"worst_rows\": [", out);
  RowWriter w;
  for (std::size_t i = 0; i < worst.size(); ++i) {
    w.text() = i == 0 ? "\n    " : ",\n    ";
    w.open();
    w.key("row"sv);
    w.integer(worst[i].index + 1);
    w.key("E"sv);
    w.number(worst[i].E);
    w.key("reasons"sv);
    w.open_list();
    for (const std::uint8_t bit : kWorstReasons) {
      if ((worst[i].reasons & bit) == 0) continue;
      w.separate();
      w.word(name_of(static_cast<WorstReason>(bit)));
    }
    w.close_list();
    w.close();
    std::fwrite(w.text().data(), 1, w.text().size(), out);
  }
  std::fputs(worst.empty() ? "]\n" : "\n  ]\n", out);
}

Json resolution_json(const Resolution& r) {
  const bool fixed = r.curve == Resolution::Curve::fixed;
  const char* source = r.source == Resolution::Source::fitted  ? "fitted"
                       : r.source == Resolution::Source::given ? "given"
                                                               : "built_in";
  return Json{{"curve", fixed ? "fixed" : "quadratic"},
              {"source", fixed ? "built_in" : source},
              {"A", fixed ? Json(nullptr) : json_number(r.a)},
              {"B", fixed ? Json(nullptr) : json_number(r.b)},
              {"C", fixed ? Json(nullptr) : json_number(r.c)},
              {"fitted_points", r.source == Resolution::Source::fitted ? Json(r.fitted_points) : Json(nullptr)},
              {"description", describe(r)}};
}

Json constants_json(const Judging& judging) {
  return Json{{"threshold_energy_keV", kThresholdEnergy},
              {"fwhm_factor", judging.resolution.factor},
              {"resolution", resolution_json(judging.resolution)},
              {"energy_uncertainties", judging.energy_uncertainties_estimated ? "estimated_from_fwhm" : "file"},
              {"pairing", judging.pairing == Pairing::classic ? "classic" : "assignment"},
              {"significance", kSignificance},
              {"continuum_constant", kContinuumConstant},
              {"annihilation_energy_keV", kAnnihilationEnergy},
              {"annihilation_half_width_keV", kAnnihilationHalfWidth},
              {"area_floor", kAreaFloor},
              {"area_uncertainty_floor", kAreaUncertaintyFloor},
              {"energy_uncertainty_floor_keV", judging.energy_uncertainty_floor},
              {"z_without_uncertainty", kZWithoutUncertainty},
              {"band", Json{{"centre", kBandCentre}, {"lower", kBandLower}, {"upper", kBandUpper}}}};
}

void put(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

Json json_number(float x) {
  if (!std::isfinite(x)) return nullptr;
  return float_as_shortest_double(x);
}

Json json_number(double x) {
  if (!std::isfinite(x)) return nullptr;
  return x;
}

namespace {

Json file_json(const std::string& file, const std::string& name) {
  Json j{{"file", file}, {"name", name}};
  // JSON text is Unicode: a name whose bytes are not UTF-8 is written with
  // U+FFFD in their place, and its exact bytes beside it, two hexadecimal
  // digits each, so that a script can open the very file.
  if (!is_utf8(file)) {
    static constexpr std::string_view kDigits = "0123456789abcdef";
    std::string hex;
    for (const char ch : file) {
      const auto byte = static_cast<unsigned char>(ch);
      hex.push_back(kDigits[byte >> 4U]);
      hex.push_back(kDigits[byte & 0x0FU]);
    }
    j["file_bytes"] = hex;
  }
  return j;
}

}  // namespace

namespace {

// Writes the head at once, each row on a line of its own as it comes, and
// the summary at the end: one document, never held whole.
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
    const auto file = [](const std::string& path, const std::string& name, const std::string& format,
                         const std::string& read_as) {
      Json j = file_json(path, name);
      if (!format.empty()) j["format"] = format;
      if (!read_as.empty()) j["read_as"] = read_as;
      return j;
    };
    const Json head = {
        {"schema_version", kJsonSchemaVersion},
        {"program", program_},
        {"reference", file(c.ref_file, c.ref_name, c.ref_format, c.ref_read_as)},
        {"measured", file(c.meas_file, c.meas_name, c.meas_format, c.meas_read_as)},
        {"factor", json_number(c.factor)},
        {"constants", constants_json(c.judging)},
    };
    put(out_, "{\n");
    for (const auto& [key, value] : head.items()) put(out_, "  " + dump(Json(key)) + ": " + dump(value) + ",\n");
    put(out_, "  \"rows\": [");
  }

  void row(const Row& row) override {
    worst_->add(row, rows_.count());
    rows_.add(row);
  }

  void finish(const Summary& summary) override {
    rows_.finish();
    put(out_, rows_.count() == 0 ? "],\n" : "\n  ],\n");
    put(out_, "  \"summary\": " + dump(summary_json(summary)) + ",\n");
    write_worst(out_, worst_->sorted());
    put(out_, "}\n");
  }

  void set_row_formatting(const RowFormatting& how) override { rows_.set(how); }
  void abandon() noexcept override { rows_.abandon(); }

 private:
  // Appends rows [first, first + rows.size()), each on a line of its own
  // after the comma that parts it from the row before. It may run on
  // another thread: it reads only what begin() set.
  void format(std::span<const Row> rows, std::size_t first, std::string& text) const {
    RowWriter writer;
    std::swap(writer.text(), text);
    for (const Row& row : rows) {
      writer.text() += first == 0 ? "\n    " : ",\n    ";
      write_row(writer, *merges_, *head_, row, ++first);
    }
    std::swap(writer.text(), text);
  }

  std::FILE* out_;
  std::string program_;
  const Multiplets* merges_ = nullptr;
  const ReportHead* head_ = nullptr;
  std::optional<WorstRows> worst_;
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
