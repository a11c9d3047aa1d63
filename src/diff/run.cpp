// SPDX-License-Identifier: MIT
#include "diff/run.h"

#include <array>
#include <span>
#include <string_view>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_map>

#include "diff/json_events.h"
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

// The rows of a spectrum as they are read, each text kept once.
struct RowStore {
  std::vector<RunRow> rows;
  std::vector<RefPeak> peaks;
  std::vector<std::string> names{std::string()};
  std::unordered_map<std::string, std::uint32_t> known{{std::string(), 0}};

  std::uint32_t name(const std::string& text) {
    const auto [it, added] = known.try_emplace(text, static_cast<std::uint32_t>(names.size()));
    if (added) names.push_back(text);
    return it->second;
  }
};

void row_of(const Json& r, const std::string& at, RowStore& store) {
  integer_of(r, "row", at);
  const std::string role = text_of(r, "role", at);
  const std::string group = optional_text(r, "group", at).value_or("");
  const Json& reference = member(r, "reference", at);
  const Json& peaks = array_of(reference, "peaks", at + ".reference");
  const std::size_t first = store.peaks.size();
  try {
    for (const Json& p : peaks) {
      const std::string pat = at + ".reference.peaks";
      const std::optional<double> energy = number_of(p, "E", pat);
      store.peaks.push_back(RefPeak{integer_of(p, "line", pat), energy.value_or(0.0)});
    }
    const Json& measured = member(r, "measured", at);
    const std::optional<double> measured_energy = number_of(measured, "E", at + ".measured");
    const std::optional<double> z_area = number_of(r, "z_area", at);
    const std::optional<double> z_energy = number_of(r, "z_energy", at);
    RunRow row;
    row.first_peak = static_cast<std::uint32_t>(first);
    row.peak_count = static_cast<std::uint32_t>(store.peaks.size() - first);
    row.role = store.name(role);
    row.group = store.name(group);
    row.found = role == "match" || role == "multiplet";
    row.has_measured_energy = measured_energy.has_value();
    row.measured_energy = measured_energy.value_or(0.0);
    row.has_z_area = z_area.has_value();
    row.z_area = z_area.value_or(0.0);
    row.has_z_energy = z_energy.has_value();
    row.z_energy = z_energy.value_or(0.0);
    store.rows.push_back(row);
  } catch (const Shape&) {
    store.peaks.resize(first);
    throw;
  }
}

// Which parts of a document the reader keeps. A saved run is mostly its
// rows, and of each row a handful of fields: the rest streams past without
// being stored. What is kept is built as a small value tree and checked by
// the functions above, so a document says what is wrong with it in the same
// words however it is read; a part the checks name but whose content they do
// not read (a field that should be a number and is a list) is kept as an
// empty container of its kind.
struct Keep;

struct KeepMember {
  std::string_view key;
  const Keep* keep;
};

struct Keep {
  enum class Mode {
    leaf,      // a plain value
    all,       // the whole value, however deep (the constants, a row's tags)
    members,   // an object of which only the named members count
    elements,  // a list each of whose elements is kept as `element` says
    stream,    // the same, but each element is handed on as soon as it is read
  };
  Mode mode = Mode::leaf;
  std::span<const KeepMember> members{};
  const Keep* element = nullptr;
};

constexpr Keep kLeaf{Keep::Mode::leaf};
constexpr Keep kAll{Keep::Mode::all};

constexpr std::array kChiMembers{KeepMember{"value", &kLeaf}, KeepMember{"lower", &kLeaf},
                                 KeepMember{"upper", &kLeaf}, KeepMember{"in_band", &kLeaf}};
constexpr Keep kChi{Keep::Mode::members, kChiMembers};
constexpr std::array kGroupMembers{KeepMember{"group", &kLeaf}, KeepMember{"count", &kLeaf},
                                   KeepMember{"chisqr", &kChi}, KeepMember{"chisqr_ref", &kChi}};
constexpr Keep kGroup{Keep::Mode::members, kGroupMembers};
constexpr Keep kGroups{Keep::Mode::elements, {}, &kGroup};
constexpr std::array kSummaryMembers{KeepMember{"groups", &kGroups}};
constexpr Keep kSummary{Keep::Mode::members, kSummaryMembers};

constexpr std::array kPeakMembers{KeepMember{"line", &kLeaf}, KeepMember{"E", &kLeaf}};
constexpr Keep kPeak{Keep::Mode::members, kPeakMembers};
constexpr Keep kPeaks{Keep::Mode::elements, {}, &kPeak};
constexpr std::array kReferenceMembers{KeepMember{"peaks", &kPeaks}};
constexpr Keep kReference{Keep::Mode::members, kReferenceMembers};
constexpr std::array kEnergyMembers{KeepMember{"E", &kLeaf}};
constexpr Keep kEnergy{Keep::Mode::members, kEnergyMembers};
constexpr std::array kRowMembers{KeepMember{"row", &kLeaf},         KeepMember{"role", &kLeaf},
                                 KeepMember{"group", &kLeaf},       KeepMember{"reference", &kReference},
                                 KeepMember{"measured", &kEnergy},  KeepMember{"z_area", &kLeaf},
                                 KeepMember{"z_energy", &kLeaf}};
constexpr Keep kRow{Keep::Mode::members, kRowMembers};
constexpr Keep kRows{Keep::Mode::stream, {}, &kRow};
constexpr std::array kFileMembers{KeepMember{"file", &kLeaf}};
constexpr Keep kFile{Keep::Mode::members, kFileMembers};
// "spectra" only so that a suite's index given as a file is recognised.
constexpr std::array kDocumentMembers{
    KeepMember{"schema_version", &kLeaf}, KeepMember{"program", &kLeaf}, KeepMember{"constants", &kAll},
    KeepMember{"measured", &kFile},       KeepMember{"factor", &kLeaf},  KeepMember{"rows", &kRows},
    KeepMember{"summary", &kSummary},     KeepMember{"spectra", &kLeaf}};
constexpr Keep kDocument{Keep::Mode::members, kDocumentMembers};

constexpr std::array kEntryMembers{KeepMember{"label", &kLeaf},  KeepMember{"tags", &kAll},
                                   KeepMember{"status", &kLeaf}, KeepMember{"reason", &kLeaf},
                                   KeepMember{"factor", &kLeaf}, KeepMember{"groups", &kGroups},
                                   KeepMember{"report", &kLeaf}};
constexpr Keep kEntry{Keep::Mode::members, kEntryMembers};
constexpr Keep kEntries{Keep::Mode::elements, {}, &kEntry};
constexpr std::array kPooledMembers{KeepMember{"groups", &kGroups}};
constexpr Keep kPooled{Keep::Mode::members, kPooledMembers};
constexpr std::array kIndexMembers{KeepMember{"schema_version", &kLeaf}, KeepMember{"program", &kLeaf},
                                   KeepMember{"spectra", &kEntries}, KeepMember{"pooled", &kPooled}};
constexpr Keep kIndex{Keep::Mode::members, kIndexMembers};

// The rows of a document as they stream by: each checked and stored as it
// ends, or the first that is not a row, in the words the checks use.
struct StreamedRows {
  RowStore store;
  std::optional<std::string> error;
  std::size_t count = 0;

  void restart() {
    store = RowStore();
    error.reset();
    count = 0;
  }
  void take(const Json& r) {
    const std::size_t i = count++;
    if (error) return;
    try {
      row_of(r, "rows[" + std::to_string(i) + "]", store);
    } catch (const Shape& e) {
      error = e.what();
      store = RowStore();
    }
  }
};

// A handler of JSON events (nlohmann-json's interface, which
// read_json_events calls as well) that builds what the Keep tables keep.
class Collector {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  Collector(Json& root, const Keep& keep, StreamedRows* rows) : root_(root), root_keep_(keep), rows_(rows) {}

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool value) { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t& /*text*/) { return scalar(Json(value)); }
  bool string(string_t& value) { return scalar(Json(std::move(value))); }
  bool binary(binary_t& /*value*/) { return scalar(Json()); }
  bool start_object(std::size_t /*size*/) { return open(Json::object()); }
  bool start_array(std::size_t /*size*/) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(string_t& name) {
    if (skipping_ > 0) return true;
    Frame& top = stack_.back();
    top.slot = nullptr;
    if (top.keep->mode == Keep::Mode::all) {
      top.slot = &(*top.value)[name];
      top.slot_keep = &kAll;
      return true;
    }
    for (const KeepMember& m : top.keep->members) {
      if (m.key == name) {
        top.slot = &(*top.value)[name];
        top.slot_keep = m.keep;
        break;
      }
    }
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const nlohmann::detail::exception& /*e*/) {
    return false;
  }

 private:
  struct Frame {
    Json* value;
    const Keep* keep;
    Json* slot = nullptr;  // where the next member goes; none to skip it
    const Keep* slot_keep = nullptr;
  };

  // Where the next value goes and how much of it to keep; no place to skip it.
  std::pair<Json*, const Keep*> place() {
    if (stack_.empty()) return {&root_, &root_keep_};
    Frame& top = stack_.back();
    if (top.value->is_object()) return {top.slot, top.slot_keep};
    if (top.keep->mode == Keep::Mode::stream) {
      row_ = Json();
      return {&row_, top.keep->element};
    }
    const Keep* element = top.keep->mode == Keep::Mode::all ? &kAll : top.keep->element;
    top.value->push_back(Json());
    return {&top.value->back(), element};
  }

  // A value of the streamed list is complete: hand it on.
  void delivered() {
    if (!stack_.empty() && stack_.back().keep->mode == Keep::Mode::stream) rows_->take(row_);
  }

  bool scalar(Json value) {
    if (skipping_ > 0) return true;
    const auto [at, keep] = place();
    if (at != nullptr) *at = std::move(value);
    delivered();
    return true;
  }

  bool open(Json container) {
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    const auto [at, keep] = place();
    if (at == nullptr) {
      skipping_ = 1;
      return true;
    }
    const bool object = container.is_object();
    *at = std::move(container);
    const bool wanted = keep->mode == Keep::Mode::all ||
                        (object ? keep->mode == Keep::Mode::members
                                : keep->mode == Keep::Mode::elements || keep->mode == Keep::Mode::stream);
    if (!wanted) {
      skipping_ = 1;
      return true;
    }
    if (keep->mode == Keep::Mode::stream) rows_->restart();
    stack_.push_back(Frame{at, keep});
    return true;
  }

  bool close() {
    if (skipping_ > 0) {
      if (--skipping_ == 0) delivered();
      return true;
    }
    stack_.pop_back();
    delivered();
    return true;
  }

  Json& root_;
  const Keep& root_keep_;
  StreamedRows* rows_;
  std::vector<Frame> stack_;
  int skipping_ = 0;  // depth inside a container that is not kept
  Json row_;          // the row being read
};

// A comparison's document into a spectrum; checks the head as well. doc is
// what the reader kept of it, rows its rows as they streamed by.
RunSpectrum spectrum_of(const Json& doc, StreamedRows& rows, Run& run) {
  run.schema_version = integer_of(doc, "schema_version", "the document");
  run.program = text_of(doc, "program", "the document");
  run.constants = member(doc, "constants", "the document").dump();
  RunSpectrum s;
  s.label = text_of(member(doc, "measured", "the document"), "file", "measured");
  s.factor = number_of(doc, "factor", "the document");
  s.has_rows = true;
  array_of(doc, "rows", "the document");
  if (rows.error) throw Shape(*rows.error);
  s.rows = std::move(rows.store.rows);
  s.peaks = std::move(rows.store.peaks);
  s.names = std::move(rows.store.names);

  const Json& summary = member(doc, "summary", "the document");
  s.groups = groups_of(array_of(summary, "groups", "summary"), "summary.groups");
  return s;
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

// Reads a file as JSON, keeping what keep says and handing the rows on to
// rows (when the document has them). A file that cannot be opened or read is
// cannot_read, even when its text would not have been JSON either: the text
// after a fault is read through to the end to see whether the reading fails.
Status read_json(const std::string& path, Json& doc, const Keep& keep, StreamedRows* rows, bool& json) {
  int error = 0;
  const InputFile file = open_input_file(path, error);
  if (!file) return Status::failure(Status::Kind::cannot_read, path, error);
  JsonSource source(file.get());
  Collector collector(doc, keep, rows);
  json = read_json_events(source, collector);
  if (!json) source.drain();
  if (source.error() != 0) return Status::failure(Status::Kind::cannot_read, path, source.error());
  return {};
}

// A comparison's document into a run of one spectrum; name is how messages
// call it.
Loaded single_of(bool json, const Json& doc, StreamedRows& rows, const std::string& name) {
  if (!json) return failure(name, "'" + name + "' is not JSON");
  Loaded loaded;
  loaded.run.path = name;
  try {
    if (doc.is_object() && doc.contains("spectra") && !doc.contains("rows")) {
      return failure(name, "'" + name + "' is a suite's index: give the suite's folder instead");
    }
    loaded.run.spectra.push_back(spectrum_of(doc, rows, loaded.run));
  } catch (const Shape& e) {
    return failure(name, "'" + name + "' is not a result of pktally-report: " + e.what());
  }
  return loaded;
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
  Json index_doc;
  bool json = false;
  if (Status why = read_json(index_path, index_doc, kIndex, nullptr, json); !why.ok()) {
    why.reason = std::string(std::strerror(why.error != 0 ? why.error : EIO)) + " (a suite's folder holds index.json)";
    return failure(std::move(why));
  }
  if (!json) return failure(index_path, "'" + index_path + "' is not JSON");
  const Json* index = &index_doc;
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
          Json doc;
          StreamedRows rows;
          bool report_json = false;
          if (Status why = read_json(path, doc, kDocument, &rows, report_json); !why.ok()) {
            return failure(std::move(why));
          }
          if (!report_json) return failure(path, "'" + path + "' is not JSON");
          Run report_run;
          try {
            RunSpectrum full = spectrum_of(doc, rows, report_run);
            spectrum.has_rows = true;
            spectrum.rows = std::move(full.rows);
            spectrum.peaks = std::move(full.peaks);
            spectrum.names = std::move(full.names);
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
  Json doc;
  StreamedRows rows;
  Collector collector(doc, kDocument, &rows);
  JsonSource source(text);
  const bool json = read_json_events(source, collector);
  return single_of(json, doc, rows, name);
}

Loaded load_run(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return load_suite(path);
  Json doc;
  StreamedRows rows;
  bool json = false;
  if (Status why = read_json(path, doc, kDocument, &rows, json); !why.ok()) return failure(std::move(why));
  return single_of(json, doc, rows, path);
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
