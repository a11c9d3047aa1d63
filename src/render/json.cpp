#include "render/json.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "constants.h"
#include "render/numbers.h"

namespace pktally {

namespace {

using Json = nlohmann::ordered_json;

Json number(float x) {
  if (!std::isfinite(x)) return nullptr;
  return float_as_shortest_double(x);
}

Json number(double x) {
  if (!std::isfinite(x)) return nullptr;
  return x;
}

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

Json peak_fields(const PeakRec& p) {
  Json j;
  j["E"] = number(p.E);
  j["dE"] = number(p.dE);
  j["A"] = number(p.A);
  j["dA"] = number(p.dA);
  j["origin"] = origin_name(p.origin);
  return j;
}

Json source_peaks(const std::vector<SourcePeak>& peaks) {
  Json list = Json::array();
  for (const SourcePeak& p : peaks) list.push_back(Json{{"line", p.line}, {"E", number(p.E)}});
  return list;
}

Json row_json(const Comparison& c, const Row& row, std::size_t index) {
  Json j;
  j["row"] = index;
  j["role"] = name_of(row.role);
  j["marker"] = row.marker == ' ' ? std::string() : std::string(1, row.marker);
  j["matched"] = row.matched;
  Json ref = peak_fields(row.ref);
  ref["use"] = row.ref.use;
  ref["peaks"] = source_peaks(c.reference_peaks(row));
  j["reference"] = std::move(ref);
  Json meas = peak_fields(row.meas);
  const auto measured = c.measured_peak(row);
  meas["peaks"] = source_peaks(measured ? std::vector<SourcePeak>{*measured} : std::vector<SourcePeak>{});
  j["measured"] = std::move(meas);
  j["z_area"] = number(row.z_area);
  j["z_area_shown"] = row.shows_z_area;
  j["z_area_ref"] = number(row.z_area_ref);
  j["z_area_ref_shown"] = row.shows_z_area_ref;
  j["z_energy"] = number(row.z_energy);
  j["delta_E_keV"] = number(row.delta_E);
  j["group"] = row.group == Group::none ? Json(nullptr) : Json(name_of(row.group));
  j["excluded"] = row.exclusion == Exclusion::none ? Json(nullptr) : Json(name_of(row.exclusion));
  return j;
}

Json chi_json(const std::optional<ChiSquare>& chi) {
  if (!chi) return nullptr;
  return Json{{"value", number(chi->value)},
              {"lower", number(chi->lower)},
              {"upper", number(chi->upper)},
              {"in_band", chi->in_band}};
}

Json summary_json(const Summary& summary) {
  Json groups = Json::array();
  for (const GroupResult& g : summary.groups) {
    groups.push_back(Json{{"group", name_of(g.id)},
                          {"title", title_of(g.id)},
                          {"count", g.count},
                          {"chisqr", chi_json(g.chi)},
                          {"chisqr_ref", chi_json(g.chi_ref)}});
  }
  return Json{{"groups", std::move(groups)}, {"any_out_of_band", summary.any_out_of_band()}};
}

Json constants_json() {
  return Json{{"threshold_energy_keV", kThresholdEnergy},
              {"fwhm_factor", kFwhmFactor},
              {"significance", kSignificance},
              {"continuum_constant", kContinuumConstant},
              {"annihilation_energy_keV", kAnnihilationEnergy},
              {"annihilation_half_width_keV", kAnnihilationHalfWidth},
              {"area_floor", kAreaFloor},
              {"area_uncertainty_floor", kAreaUncertaintyFloor},
              {"energy_uncertainty_floor_keV", kEnergyUncertaintyFloor},
              {"z_without_uncertainty", kZWithoutUncertainty},
              {"band", Json{{"centre", kBandCentre}, {"lower", kBandLower}, {"upper", kBandUpper}}}};
}

void put(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

void write_json(std::FILE* out, const Comparison& c, std::string_view program) {
  const Json head = {
      {"schema_version", kJsonSchemaVersion},
      {"program", std::string(program)},
      {"reference", Json{{"file", c.ref_file}, {"name", c.ref_name}}},
      {"measured", Json{{"file", c.meas_file}, {"name", c.meas_name}}},
      {"factor", number(c.factor)},
      {"constants", constants_json()},
  };
  // The head and the summary are written whole; the rows one to a line, so
  // that a large comparison is never held as one document.
  put(out, "{\n");
  for (const auto& [key, value] : head.items()) put(out, "  " + dump(Json(key)) + ": " + dump(value) + ",\n");
  put(out, "  \"rows\": [");
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    put(out, i == 0 ? "\n    " : ",\n    ");
    put(out, dump(row_json(c, c.rows[i], i + 1)));
  }
  put(out, c.rows.empty() ? "],\n" : "\n  ],\n");
  put(out, "  \"summary\": " + dump(summary_json(c.summary)) + "\n}\n");
}

}  // namespace pktally
