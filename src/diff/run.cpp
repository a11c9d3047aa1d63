// SPDX-License-Identifier: MIT
#include "diff/run.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "diff/json_events.h"
#include "peaks/peakfile.h"

namespace pktally::diff {

namespace {

using Json = nlohmann::json;
using namespace std::string_view_literals;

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
  std::deque<RunRow> rows;
  std::vector<RefPeak> peaks;
  std::vector<std::string> names{std::string()};
  std::unordered_map<std::string, std::uint32_t> known{{std::string(), 0}};

  std::uint32_t name(const std::string& text) {
    const auto [it, added] = known.try_emplace(text, static_cast<std::uint32_t>(names.size()));
    if (added) names.push_back(text);
    return it->second;
  }
};

// A value of a row as it was read: of what kind, and the number or text.
struct Slot {
  enum class Kind : std::uint8_t { absent, null, boolean, integer, unsigned_integer, real, text, object, list };
  Kind kind = Kind::absent;
  double number = 0.0;
  long long whole = 0;
  std::string text;

  [[nodiscard]] bool is_number() const {
    return kind == Kind::integer || kind == Kind::unsigned_integer || kind == Kind::real;
  }
};

// One row's fields as its events stream by, without a value tree: a run's
// rows are most of its bytes. Only what the diff reads is kept, the last
// value of a field given twice, and a field's kind when it is a list or an
// object where the checks want something else.
class RowReader {
 public:
  // A new row, of the kind its first event says.
  void begin(Slot::Kind kind) {
    kind_ = kind;
    for (Slot* slot : {&row_, &role_, &group_, &z_area_, &z_energy_, &measured_energy_})
      slot->kind = Slot::Kind::absent;
    reference_ = measured_ = peaks_kind_ = Slot::Kind::absent;
    peaks_.clear();
    at_.clear();
    skipping_ = 0;
    target_ = Target::skip;
    if (kind == Slot::Kind::object) at_.push_back(Where::row);
    if (kind == Slot::Kind::list) skipping_ = 1;
  }
  // Whether the row has ended.
  [[nodiscard]] bool done() const { return at_.empty() && skipping_ == 0; }

  void key(std::string_view name) {
    if (skipping_ > 0) return;
    target_ = Target::skip;
    switch (at_.back()) {
      case Where::row:
        if (name == "row"sv) {
          target_ = Target::row;
        } else if (name == "role"sv) {
          target_ = Target::role;
        } else if (name == "group"sv) {
          target_ = Target::group;
        } else if (name == "reference"sv) {
          target_ = Target::reference;
        } else if (name == "measured"sv) {
          target_ = Target::measured;
        } else if (name == "z_area"sv) {
          target_ = Target::z_area;
        } else if (name == "z_energy"sv) {
          target_ = Target::z_energy;
        }
        break;
      case Where::reference:
        if (name == "peaks"sv) target_ = Target::peaks;
        break;
      case Where::peak:
        if (name == "line"sv) {
          target_ = Target::line;
        } else if (name == "E"sv) {
          target_ = Target::energy;
        }
        break;
      case Where::measured:
        if (name == "E"sv) target_ = Target::measured_energy;
        break;
      case Where::peaks:
        break;
    }
  }

  // A plain value: its kind, and its number or text.
  void scalar(Slot::Kind kind, double number, long long whole, std::string* text) {
    if (skipping_ > 0) return;
    if (at_.back() == Where::peaks) {
      peaks_.emplace_back();
      peaks_.back().kind = kind;
      return;
    }
    Slot* slot = slot_of_target();
    if (slot != nullptr) {
      slot->kind = kind;
      slot->number = number;
      slot->whole = whole;
      if (text != nullptr) slot->text.swap(*text);
      return;
    }
    set_container_kind(kind);
  }

  void open(bool object) {
    const Slot::Kind kind = object ? Slot::Kind::object : Slot::Kind::list;
    if (skipping_ > 0) {
      ++skipping_;
      return;
    }
    if (at_.back() == Where::peaks) {
      peaks_.emplace_back();
      peaks_.back().kind = kind;
      if (object) {
        at_.push_back(Where::peak);
        target_ = Target::skip;
      } else {
        skipping_ = 1;
      }
      return;
    }
    if (Slot* slot = slot_of_target(); slot != nullptr) {
      slot->kind = kind;
      skipping_ = 1;
      return;
    }
    const Target target = target_;
    set_container_kind(kind);
    if (target == Target::reference && object) {
      at_.push_back(Where::reference);
    } else if (target == Target::measured && object) {
      at_.push_back(Where::measured);
    } else if (target == Target::peaks && !object) {
      at_.push_back(Where::peaks);
    } else {
      skipping_ = 1;
      return;
    }
    target_ = Target::skip;
  }

  void close() {
    if (skipping_ > 0) {
      --skipping_;
      return;
    }
    at_.pop_back();
    target_ = Target::skip;
  }

  // The row checked as a value tree of it would be, in the same order and
  // words, and stored; throws Shape for the first fault. index is the row's
  // place in the list, for the messages, which are made only for a fault.
  void store_into(std::size_t index, RowStore& store) {
    const Place row{index, ""};
    if (kind_ != Slot::Kind::object) throw Shape(row.text() + " is not an object");
    whole_number(row_, "row", row);
    const std::string& role = text(role_, "role", row);
    const std::string& group = optional_text(group_, "group", row);
    need(reference_, "reference", row);
    const Place reference{index, ".reference"};
    if (reference_ != Slot::Kind::object) throw Shape(reference.text() + " is not an object");
    need(peaks_kind_, "peaks", reference);
    if (peaks_kind_ != Slot::Kind::list) throw Shape(reference.text() + ".peaks is not a list");
    const std::size_t first = store.peaks.size();
    try {
      const Place peak{index, ".reference.peaks"};
      for (const PeakSlots& p : peaks_) {
        if (p.kind != Slot::Kind::object) throw Shape(peak.text() + " is not an object");
        const std::optional<double> energy = number(p.energy, "E", peak);
        store.peaks.push_back(RefPeak{whole_number(p.line, "line", peak), energy.value_or(0.0)});
      }
      need(measured_, "measured", row);
      const Place measured{index, ".measured"};
      if (measured_ != Slot::Kind::object) throw Shape(measured.text() + " is not an object");
      const std::optional<double> measured_energy = number(measured_energy_, "E", measured);
      const std::optional<double> z_area = number(z_area_, "z_area", row);
      const std::optional<double> z_energy = number(z_energy_, "z_energy", row);
      RunRow r;
      r.first_peak = static_cast<std::uint32_t>(first);
      r.peak_count = static_cast<std::uint32_t>(store.peaks.size() - first);
      r.role = store.name(role);
      r.group = store.name(group);
      r.found = role == "match" || role == "multiplet";
      r.has_measured_energy = measured_energy.has_value();
      r.measured_energy = measured_energy.value_or(0.0);
      r.has_z_area = z_area.has_value();
      r.z_area = z_area.value_or(0.0);
      r.has_z_energy = z_energy.has_value();
      r.z_energy = z_energy.value_or(0.0);
      store.rows.push_back(r);
    } catch (const Shape&) {
      store.peaks.resize(first);
      throw;
    }
  }

 private:
  enum class Where : std::uint8_t { row, reference, peaks, peak, measured };
  enum class Target : std::uint8_t {
    skip,
    row,
    role,
    group,
    reference,
    measured,
    z_area,
    z_energy,
    peaks,
    line,
    energy,
    measured_energy
  };
  struct PeakSlots {
    Slot::Kind kind = Slot::Kind::absent;
    Slot line;
    Slot energy;
  };

  Slot* slot_of_target() {
    switch (target_) {
      case Target::row:
        return &row_;
      case Target::role:
        return &role_;
      case Target::group:
        return &group_;
      case Target::z_area:
        return &z_area_;
      case Target::z_energy:
        return &z_energy_;
      case Target::line:
        return &peaks_.back().line;
      case Target::energy:
        return &peaks_.back().energy;
      case Target::measured_energy:
        return &measured_energy_;
      default:
        return nullptr;
    }
  }

  // A value for reference, measured or peaks, which start afresh.
  void set_container_kind(Slot::Kind kind) {
    if (target_ == Target::reference) {
      reference_ = kind;
      peaks_kind_ = Slot::Kind::absent;
      peaks_.clear();
    } else if (target_ == Target::measured) {
      measured_ = kind;
      measured_energy_.kind = Slot::Kind::absent;
    } else if (target_ == Target::peaks) {
      peaks_kind_ = kind;
      peaks_.clear();
    }
  }

  // Where in the document a value is, as the messages name it: "rows[3]"
  // and what follows.
  struct Place {
    std::size_t index;
    const char* rest;
    [[nodiscard]] std::string text() const { return "rows[" + std::to_string(index) + "]" + rest; }
  };

  static void need(Slot::Kind kind, const char* key, const Place& where) {
    if (kind == Slot::Kind::absent) throw Shape(where.text() + " has no '" + key + "'");
  }
  static long long whole_number(const Slot& v, const char* key, const Place& where) {
    need(v.kind, key, where);
    if (v.kind != Slot::Kind::integer && v.kind != Slot::Kind::unsigned_integer) {
      throw Shape(where.text() + "." + key + " is not a whole number");
    }
    return v.whole;
  }
  static const std::string& text(const Slot& v, const char* key, const Place& where) {
    need(v.kind, key, where);
    if (v.kind != Slot::Kind::text) throw Shape(where.text() + "." + key + " is not a string");
    return v.text;
  }
  // A text or null, which stands for the empty text.
  const std::string& optional_text(const Slot& v, const char* key, const Place& where) const {
    need(v.kind, key, where);
    if (v.kind == Slot::Kind::null) return empty_;
    if (v.kind != Slot::Kind::text) throw Shape(where.text() + "." + key + " is not a string");
    return v.text;
  }
  static std::optional<double> number(const Slot& v, const char* key, const Place& where) {
    need(v.kind, key, where);
    if (v.kind == Slot::Kind::null) return std::nullopt;
    if (!v.is_number()) throw Shape(where.text() + "." + key + " is not a number");
    return v.number;
  }

  Slot::Kind kind_ = Slot::Kind::absent;
  Slot row_, role_, group_, z_area_, z_energy_, measured_energy_;
  Slot::Kind reference_ = Slot::Kind::absent;
  Slot::Kind measured_ = Slot::Kind::absent;
  Slot::Kind peaks_kind_ = Slot::Kind::absent;
  std::vector<PeakSlots> peaks_;
  std::vector<Where> at_;
  std::size_t skipping_ = 0;
  Target target_ = Target::skip;
  std::string empty_;
};

// Which parts of a document the reader keeps. A saved run is mostly its
// rows, and of each row a handful of fields: the rest streams past without
// being stored. The head, the summary and a suite's index are kept as small
// value trees of only the members the checks above read (each row is read
// by a RowReader instead), so a document says what is wrong with it in the
// same words however it is read; a part the checks name but whose content
// they do not read (a field that should be a number and is a list) is kept
// as an empty container of its kind.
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
    stream,    // the rows: a list each of whose elements a RowReader reads
  };
  Mode mode = Mode::leaf;
  std::span<const KeepMember> members{};
  const Keep* element = nullptr;
};

constexpr Keep kLeaf{Keep::Mode::leaf};
constexpr Keep kAll{Keep::Mode::all};

constexpr std::array kChiMembers{KeepMember{"value", &kLeaf}, KeepMember{"lower", &kLeaf}, KeepMember{"upper", &kLeaf},
                                 KeepMember{"in_band", &kLeaf}};
constexpr Keep kChi{Keep::Mode::members, kChiMembers};
constexpr std::array kGroupMembers{KeepMember{"group", &kLeaf}, KeepMember{"count", &kLeaf},
                                   KeepMember{"chisqr", &kChi}, KeepMember{"chisqr_ref", &kChi}};
constexpr Keep kGroup{Keep::Mode::members, kGroupMembers};
constexpr Keep kGroups{Keep::Mode::elements, {}, &kGroup};
constexpr std::array kSummaryMembers{KeepMember{"groups", &kGroups}};
constexpr Keep kSummary{Keep::Mode::members, kSummaryMembers};

// Each row is read by a RowReader.
constexpr Keep kRows{Keep::Mode::stream};
constexpr std::array kFileMembers{KeepMember{"file", &kLeaf}};
constexpr Keep kFile{Keep::Mode::members, kFileMembers};
// "spectra" only so that a suite's index given as a file is recognised.
constexpr std::array kDocumentMembers{KeepMember{"schema_version", &kLeaf}, KeepMember{"program", &kLeaf},
                                      KeepMember{"constants", &kAll},       KeepMember{"measured", &kFile},
                                      KeepMember{"factor", &kLeaf},         KeepMember{"rows", &kRows},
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
  void take(RowReader& r) {
    const std::size_t i = count++;
    if (error) return;
    try {
      r.store_into(i, store);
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

  bool null() { return in_rows(Slot::Kind::null, 0.0, 0, nullptr) || scalar(Json(nullptr)); }
  bool boolean(bool value) { return in_rows(Slot::Kind::boolean, 0.0, 0, nullptr) || scalar(Json(value)); }
  bool number_integer(number_integer_t value) {
    return in_rows(Slot::Kind::integer, static_cast<double>(value), value, nullptr) || scalar(Json(value));
  }
  bool number_unsigned(number_unsigned_t value) {
    return in_rows(Slot::Kind::unsigned_integer, static_cast<double>(value), static_cast<long long>(value), nullptr) ||
           scalar(Json(value));
  }
  bool number_float(number_float_t value, const string_t& /*text*/) {
    return in_rows(Slot::Kind::real, value, 0, nullptr) || scalar(Json(value));
  }
  bool string(string_t& value) { return in_rows(Slot::Kind::text, 0.0, 0, &value) || scalar(Json(std::move(value))); }
  bool binary(binary_t& /*value*/) { return scalar(Json()); }
  bool start_object(std::size_t /*size*/) { return open_in_rows(true) || open(Json::object()); }
  bool start_array(std::size_t /*size*/) { return open_in_rows(false) || open(Json::array()); }
  bool end_object() { return close_in_rows() || close(); }
  bool end_array() { return close_in_rows() || close(); }
  bool key(string_t& name) {
    if (in_row_) {
      row_.key(name);
      return true;
    }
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
  static bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                          const nlohmann::detail::exception& /*e*/) {
    return false;
  }

 private:
  struct Frame {
    Json* value;
    const Keep* keep;
    Json* slot = nullptr;  // where the next member goes; none to skip it
    const Keep* slot_keep = nullptr;
  };

  // Whether the next value is an element of the rows.
  [[nodiscard]] bool at_rows() const {
    return skipping_ == 0 && !stack_.empty() && stack_.back().keep->mode == Keep::Mode::stream;
  }

  // A plain value that belongs to the rows: a field of a row, or a row that
  // is no object.
  bool in_rows(Slot::Kind kind, double number, long long whole, std::string* text) {
    if (in_row_) {
      row_.scalar(kind, number, whole, text);
      return true;
    }
    if (!at_rows()) return false;
    row_.begin(kind);
    rows_->take(row_);
    return true;
  }

  bool open_in_rows(bool object) {
    if (in_row_) {
      row_.open(object);
      return true;
    }
    if (!at_rows()) return false;
    row_.begin(object ? Slot::Kind::object : Slot::Kind::list);
    in_row_ = true;
    return true;
  }

  bool close_in_rows() {
    if (!in_row_) return false;
    row_.close();
    if (row_.done()) {
      in_row_ = false;
      rows_->take(row_);
    }
    return true;
  }

  // Where the next value goes and how much of it to keep; no place to skip it.
  std::pair<Json*, const Keep*> place() {
    if (stack_.empty()) return {&root_, &root_keep_};
    Frame& top = stack_.back();
    if (top.value->is_object()) return {top.slot, top.slot_keep};
    const Keep* element = top.keep->mode == Keep::Mode::all ? &kAll : top.keep->element;
    top.value->push_back(Json());
    return {&top.value->back(), element};
  }

  bool scalar(Json value) {
    if (skipping_ > 0) return true;
    const auto [at, keep] = place();
    if (at != nullptr) *at = std::move(value);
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
      --skipping_;
      return true;
    }
    stack_.pop_back();
    return true;
  }

  Json& root_;
  const Keep& root_keep_;
  StreamedRows* rows_;
  std::vector<Frame> stack_;
  std::size_t skipping_ = 0;  // depth inside a container that is not kept
  RowReader row_;             // the row being read
  bool in_row_ = false;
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
  // What the list grew by beyond its peaks is given back before the other
  // run is compared with this one; the copy takes less than its last growth.
  s.peaks.shrink_to_fit();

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
