// SPDX-License-Identifier: MIT
#include "diff/run.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "peaks/peakfile.h"

namespace pktally::diff {

namespace {

using Json = nlohmann::json;

// Thrown while reading a document whose shape is not a result's; what()
// says which field.
class Shape : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

const Json& member(const Json& object, const char* key, const std::string& where) {
  if (!object.is_object()) throw Shape(where + " is not an object");
  const auto it = object.find(key);
  if (it == object.end()) throw Shape(where + " has no '" + key + "'");
  return *it;
}

std::string text_of(const Json& object, const char* key, const std::string& where) {
  const Json& v = member(object, key, where);
  if (!v.is_string()) throw Shape(where + "." + key + " is not a string");
  return v.get<std::string>();
}

std::optional<std::string> optional_text(const Json& object, const char* key, const std::string& where) {
  const Json& v = member(object, key, where);
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) throw Shape(where + "." + key + " is not a string");
  return v.get<std::string>();
}

long long integer_of(const Json& object, const char* key, const std::string& where) {
  const Json& v = member(object, key, where);
  if (!v.is_number_integer()) throw Shape(where + "." + key + " is not a whole number");
  return v.get<long long>();
}

// A number or null (the writers' null stands for a value that is not finite).
std::optional<double> number_of(const Json& object, const char* key, const std::string& where) {
  const Json& v = member(object, key, where);
  if (v.is_null()) return std::nullopt;
  if (!v.is_number()) throw Shape(where + "." + key + " is not a number");
  return v.get<double>();
}

bool flag_of(const Json& object, const char* key, const std::string& where) {
  const Json& v = member(object, key, where);
  if (!v.is_boolean()) throw Shape(where + "." + key + " is not true or false");
  return v.get<bool>();
}

const Json& array_of(const Json& object, const char* key, const std::string& where) {
  const Json& v = member(object, key, where);
  if (!v.is_array()) throw Shape(where + "." + key + " is not a list");
  return v;
}

std::optional<RunChi> chi_of(const Json& group, const char* key, const std::string& where) {
  const Json& v = member(group, key, where);
  if (v.is_null()) return std::nullopt;
  const std::string at = where + "." + key;
  RunChi chi;
  chi.value = number_of(v, "value", at);
  chi.lower = number_of(v, "lower", at).value_or(0.0);
  chi.upper = number_of(v, "upper", at).value_or(0.0);
  chi.in_band = flag_of(v, "in_band", at);
  return chi;
}

std::vector<RunGroup> groups_of(const Json& groups, const std::string& where) {
  std::vector<RunGroup> out;
  std::size_t i = 0;
  for (const Json& g : groups) {
    const std::string at = where + "[" + std::to_string(i++) + "]";
    RunGroup group;
    group.group = text_of(g, "group", at);
    group.count = integer_of(g, "count", at);
    group.chisqr = chi_of(g, "chisqr", at);
    group.chisqr_ref = chi_of(g, "chisqr_ref", at);
    out.push_back(std::move(group));
  }
  return out;
}

RunRow row_of(const Json& r, const std::string& at) {
  RunRow row;
  row.row = integer_of(r, "row", at);
  row.role = text_of(r, "role", at);
  row.group = optional_text(r, "group", at).value_or("");
  const Json& reference = member(r, "reference", at);
  const Json& peaks = array_of(reference, "peaks", at + ".reference");
  for (const Json& p : peaks) {
    const std::string pat = at + ".reference.peaks";
    const std::optional<double> energy = number_of(p, "E", pat);
    row.ref_peaks.push_back(RefPeak{integer_of(p, "line", pat), energy.value_or(0.0)});
  }
  const Json& measured = member(r, "measured", at);
  row.measured_energy = number_of(measured, "E", at + ".measured");
  row.z_area = number_of(r, "z_area", at);
  row.z_energy = number_of(r, "z_energy", at);
  return row;
}

// A comparison's document into a spectrum; checks the head as well.
RunSpectrum spectrum_of(const Json& doc, Run& run) {
  run.schema_version = integer_of(doc, "schema_version", "the document");
  run.program = text_of(doc, "program", "the document");
  run.constants = member(doc, "constants", "the document").dump();
  RunSpectrum s;
  s.label = text_of(member(doc, "measured", "the document"), "file", "measured");
  s.factor = number_of(doc, "factor", "the document");
  s.has_rows = true;
  const Json& rows = array_of(doc, "rows", "the document");
  std::size_t i = 0;
  for (const Json& r : rows) s.rows.push_back(row_of(r, "rows[" + std::to_string(i++) + "]"));
  const Json& summary = member(doc, "summary", "the document");
  s.groups = groups_of(array_of(summary, "groups", "summary"), "summary.groups");
  return s;
}

// The whole of a file, or why it cannot be read.
Status read_all(const std::string& path, std::string& text) {
  int error = 0;
  const InputFile file = open_input_file(path, error);
  if (!file) return Status::failure(Status::Kind::cannot_read, path, error);
  std::array<char, 1 << 14> buffer{};
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    text.append(buffer.data(), got);
    if (got < buffer.size()) break;
  }
  if (std::ferror(file.get()) != 0) return Status::failure(Status::Kind::cannot_read, path, errno != 0 ? errno : EIO);
  return {};
}

Loaded failure(Status status) {
  Loaded l;
  l.status = std::move(status);
  return l;
}

// A file that was read and holds no result; the reason names it.
Loaded failure(const std::string& path, std::string reason) {
  return failure(Status::failure(Status::Kind::invalid, path, 0, std::move(reason)));
}

std::optional<Json> parse_json(const std::string& text) {
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

std::string join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The row's program: the tag whose name is "program" in any case.
std::string program_of(const Json& spectrum) {
  const auto tags = spectrum.find("tags");
  if (tags == spectrum.end() || !tags->is_object()) return {};
  for (const auto& [name, value] : tags->items()) {
    std::string folded = name;
    for (char& ch : folded) ch = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    if (folded == "program" && value.is_string()) return value.get<std::string>();
  }
  return {};
}

Loaded load_suite(const std::string& folder) {
  const std::string index_path = join(folder, "index.json");
  std::string text;
  if (Status why = read_all(index_path, text); !why.ok()) {
    why.reason = std::string(std::strerror(why.error != 0 ? why.error : EIO)) + " (a suite's folder holds index.json)";
    return failure(std::move(why));
  }
  const std::optional<Json> index = parse_json(text);
  if (!index) return failure(index_path, "'" + index_path + "' is not JSON");
  Loaded loaded;
  Run& run = loaded.run;
  run.path = folder;
  run.suite = true;
  try {
    run.schema_version = integer_of(*index, "schema_version", "the index");
    run.program = text_of(*index, "program", "the index");
    const Json& spectra = array_of(*index, "spectra", "the index");
    std::size_t i = 0;
    for (const Json& s : spectra) {
      const std::string at = "spectra[" + std::to_string(i++) + "]";
      RunSpectrum spectrum;
      spectrum.label = text_of(s, "label", at);
      spectrum.program = program_of(s);
      spectrum.ok = text_of(s, "status", at) == "ok";
      spectrum.reason = optional_text(s, "reason", at).value_or("");
      spectrum.factor = number_of(s, "factor", at);
      if (spectrum.ok) {
        spectrum.groups = groups_of(array_of(s, "groups", at), at + ".groups");
        const std::optional<std::string> report = optional_text(s, "report", at);
        // Rows are known only from a JSON report; other formats leave the
        // spectrum to its chi-squares and counts.
        if (report && report->size() > 5 && report->compare(report->size() - 5, 5, ".json") == 0) {
          const std::string path = join(folder, *report);
          std::string report_text;
          if (Status why = read_all(path, report_text); !why.ok()) return failure(std::move(why));
          const std::optional<Json> doc = parse_json(report_text);
          if (!doc) return failure(path, "'" + path + "' is not JSON");
          Run report_run;
          try {
            RunSpectrum full = spectrum_of(*doc, report_run);
            spectrum.has_rows = true;
            spectrum.rows = std::move(full.rows);
          } catch (const Shape& e) {
            return failure(path, "'" + path + "' is not a result of pktally-report: " + e.what());
          }
          if (run.constants.empty()) run.constants = report_run.constants;
        }
      }
      run.spectra.push_back(std::move(spectrum));
    }
    run.pooled = groups_of(array_of(member(*index, "pooled", "the index"), "groups", "pooled"), "pooled.groups");
  } catch (const Shape& e) {
    return failure(index_path, "'" + index_path + "' is not a suite's index: " + e.what());
  }
  return loaded;
}

}  // namespace

Loaded parse_single(const std::string& text, const std::string& name) {
  const std::optional<Json> doc = parse_json(text);
  if (!doc) return failure(name, "'" + name + "' is not JSON");
  Loaded loaded;
  loaded.run.path = name;
  try {
    if (doc->is_object() && doc->contains("spectra") && !doc->contains("rows")) {
      return failure(name, "'" + name + "' is a suite's index: give the suite's folder instead");
    }
    loaded.run.spectra.push_back(spectrum_of(*doc, loaded.run));
  } catch (const Shape& e) {
    return failure(name, "'" + name + "' is not a result of pktally-report: " + e.what());
  }
  return loaded;
}

Loaded load_run(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return load_suite(path);
  std::string text;
  if (Status why = read_all(path, text); !why.ok()) return failure(std::move(why));
  return parse_single(text, path);
}

std::string constants_difference(const std::string& old_text, const std::string& new_text) {
  const Json a = Json::parse(old_text, nullptr, false);
  const Json b = Json::parse(new_text, nullptr, false);
  if (a == b) return {};
  std::string keys;
  if (a.is_object() && b.is_object()) {
    for (const auto& [key, value] : a.items()) {
      const auto it = b.find(key);
      if (it == b.end() || *it != value) {
        keys += (keys.empty() ? "" : ", ") + key + " " + value.dump() + " in OLD, " +
                (it == b.end() ? std::string("none") : it->dump()) + " in NEW";
      }
    }
    for (const auto& [key, value] : b.items()) {
      if (a.find(key) == a.end()) keys += (keys.empty() ? "" : ", ") + key + " only in NEW";
    }
  }
  return keys.empty() ? "they are written differently" : keys;
}

}  // namespace pktally::diff
