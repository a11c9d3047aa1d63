// SPDX-License-Identifier: MIT
#include "formats/table_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

#include "constants.h"
#include "formats/csvsplit.h"
#include "peaks/decimal.h"
#include "peaks/peakfile.h"

namespace pktally {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kEndOfText = '\x1A';

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string key(std::string_view name) { return header_key(name); }

// Unit words a header may end in without brackets ("CTRD keV",
// "energy_unc_keV"): dropped before the names are compared.
constexpr std::array<std::string_view, 3> kUnitWords = {"kev", "ev", "mev"};

// How a header is compared with the default names: case-folded and trimmed,
// a trailing unit dropped ("Energy (keV)", "Area [counts]", "E/keV"), and
// underscores, hyphens, full stops and runs of blanks made one blank
// ("Net_Area", "Area unc.").
std::string normalise(std::string_view name) {
  std::string k = key(name);
  for (;;) {
    const char close = k.empty() ? '\0' : k.back();
    if (close != ')' && close != ']') break;
    const std::size_t open = k.rfind(close == ')' ? '(' : '[');
    if (open == std::string::npos) break;
    k = key(k.substr(0, open));
  }
  const std::size_t slash = k.rfind('/');
  if (slash != std::string::npos && slash > 0 && k.find(' ', slash) == std::string::npos) k = key(k.substr(0, slash));
  std::string out;
  for (char c : k) {
    // A percent sign marks the unit of the column (TableColumns records it),
    // not its name: "%Err" and "unc %" name an uncertainty.
    if (c == '_' || c == '-' || c == '.' || c == '%' || is_blank(c)) c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  for (const std::string_view unit : kUnitWords) {
    if (out.size() > unit.size() + 1 && out.ends_with(unit) && out[out.size() - unit.size() - 1] == ' ') {
      out.resize(out.size() - unit.size() - 1);
      break;
    }
  }
  return out;
}

constexpr std::array<std::string_view, 5> kEnergyNames = {"energy", "e", "centroid", "mean", "ctrd"};
constexpr std::array<std::string_view, 7> kAreaNames = {"area",   "net area", "counts",    "a",
                                                        "volume", "vol",      "net counts"};
constexpr std::array<std::string_view, 5> kUncertaintyWords = {"unc", "uncertainty", "sigma", "err", "error"};
constexpr std::array<std::string_view, 3> kUseNames = {"use", "in use", "used"};
constexpr std::array<std::string_view, 2> kFwhmNames = {"fwhm", "width"};

template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether a normalised header names the uncertainty of the quantity whose
// names are given: "dE", "dArea", "E unc", "Area uncertainty", "sigma E".
template <std::size_t N>
bool names_uncertainty_of(std::string_view name, const std::array<std::string_view, N>& names) {
  for (const std::string_view q : names) {
    if (q.find(' ') == std::string_view::npos && name.size() == q.size() + 1 && name.front() == 'd' &&
        name.substr(1) == q) {
      return true;
    }
    for (const std::string_view u : kUncertaintyWords) {
      if (name.size() != q.size() + u.size() + 1) continue;
      if (name.substr(0, q.size()) == q && name[q.size()] == ' ' && name.substr(q.size() + 1) == u) return true;
      if (name.substr(0, u.size()) == u && name[u.size()] == ' ' && name.substr(u.size() + 1) == q) return true;
    }
  }
  return false;
}

// What a column of a table holds, told by its header or chosen by the user.
enum class ColumnQuantity { energy, energy_unc, area, area_unc, use, fwhm, bare_uncertainty, none };

ColumnQuantity classify(std::string_view header) {
  const std::string name = normalise(header);
  if (one_of(name, kEnergyNames)) return ColumnQuantity::energy;
  if (one_of(name, kAreaNames)) return ColumnQuantity::area;
  if (names_uncertainty_of(name, kEnergyNames)) return ColumnQuantity::energy_unc;
  if (names_uncertainty_of(name, kAreaNames)) return ColumnQuantity::area_unc;
  if (one_of(name, kUseNames)) return ColumnQuantity::use;
  if (one_of(name, kFwhmNames)) return ColumnQuantity::fwhm;
  if (one_of(name, kUncertaintyWords)) return ColumnQuantity::bare_uncertainty;
  return ColumnQuantity::none;
}

constexpr std::array<ColumnQuantity, 6> kQuantities = {ColumnQuantity::energy, ColumnQuantity::energy_unc,
                                                       ColumnQuantity::area,   ColumnQuantity::area_unc,
                                                       ColumnQuantity::use,    ColumnQuantity::fwhm};

std::string_view option_key(ColumnQuantity role) {
  switch (role) {
    case ColumnQuantity::energy:
      return "energy";
    case ColumnQuantity::energy_unc:
      return "energy-unc";
    case ColumnQuantity::area:
      return "area";
    case ColumnQuantity::area_unc:
      return "area-unc";
    case ColumnQuantity::use:
      return "use";
    case ColumnQuantity::fwhm:
      return "fwhm";
    case ColumnQuantity::bare_uncertainty:
    case ColumnQuantity::none:
      break;
  }
  return "";
}

std::string_view description(ColumnQuantity role) {
  switch (role) {
    case ColumnQuantity::energy:
      return "energy";
    case ColumnQuantity::energy_unc:
      return "energy uncertainty";
    case ColumnQuantity::area:
      return "area";
    case ColumnQuantity::area_unc:
      return "area uncertainty";
    case ColumnQuantity::use:
      return "use";
    case ColumnQuantity::fwhm:
      return "FWHM";
    case ColumnQuantity::bare_uncertainty:
    case ColumnQuantity::none:
      break;
  }
  return "";
}

// The member of a column choice or of the columns found that belongs to a
// role (use for the roles that have none).
template <class Choice>
auto& chosen(Choice& choice, ColumnQuantity role) {
  switch (role) {
    case ColumnQuantity::energy:
      return choice.energy;
    case ColumnQuantity::energy_unc:
      return choice.energy_unc;
    case ColumnQuantity::area:
      return choice.area;
    case ColumnQuantity::area_unc:
      return choice.area_unc;
    case ColumnQuantity::fwhm:
      return choice.fwhm;
    case ColumnQuantity::use:
    case ColumnQuantity::bare_uncertainty:
    case ColumnQuantity::none:
      break;
  }
  return choice.use;
}

std::string column_label(const std::vector<std::string>& header, std::size_t i) {
  return quoted(trim_field(header[i])) + " (column " + std::to_string(i + 1) + ")";
}

// "#3": a column chosen by its place, from 1; the form to use when two
// headers are the same ("Net_Area" twice).
std::optional<std::size_t> column_number(std::string_view name) {
  name = trim_field(name);
  if (name.size() < 2 || name.size() > 7 || name.front() != '#') return std::nullopt;
  std::size_t n = 0;
  for (const char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  if (n == 0) return std::nullopt;
  return n - 1;
}

// What to type to choose one of two columns: KEY=NAME for each, or by
// place when their names are the same (or hold a comma, which the choice
// cannot).
std::string choose_hint(const std::vector<std::string>& header, ColumnQuantity role, std::size_t a, std::size_t b) {
  const std::string k(option_key(role));
  const std::string_view na = trim_field(header[a]);
  const std::string_view nb = trim_field(header[b]);
  const auto typable = [](std::string_view n) {
    return !n.empty() && n.size() <= 40 && std::all_of(n.begin(), n.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u >= 0x20 && u != 0x7F && c != ',';
    });
  };
  const bool by_name = fold_case(na) != fold_case(nb) && typable(na) && typable(nb);
  if (by_name) return k + "=" + std::string(na) + " or " + k + "=" + std::string(nb);
  return k + "=#" + std::to_string(a + 1) + " or " + k + "=#" + std::to_string(b + 1);
}

void set_error(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
}

// A column in percent is a relative uncertainty, never a value in keV or
// counts: marks the uncertainty columns in percent, and refuses a value
// column in percent.
bool mark_percent(const std::vector<std::string>& header, TableColumns& found, std::string* error) {
  const auto percent = [&](int at) {
    return at >= 0 && header[static_cast<std::size_t>(at)].find('%') != std::string::npos;
  };
  for (const ColumnQuantity role : {ColumnQuantity::energy, ColumnQuantity::area}) {
    const int at = chosen(found, role);
    if (percent(at)) {
      set_error(error, "column " + column_label(header, static_cast<std::size_t>(at)) +
                           " is in percent and cannot be the " + std::string(description(role)) + "; name the " +
                           std::string(description(role)) + " column with " + std::string(option_key(role)) + "=NAME");
      return false;
    }
  }
  found.energy_unc_percent = percent(found.energy_unc);
  found.area_unc_percent = percent(found.area_unc);
  return true;
}

bool is_number(std::string_view field) { return !field.empty() && decimal_prefix(field) == field.size(); }

}  // namespace
// A header or field as a message quotes it: at most 40 bytes, control
// characters shown as '?'.
std::string quoted(std::string_view text) {
  constexpr std::size_t kLongest = 40;
  std::string out = "'";
  for (std::size_t i = 0; i < text.size() && i < kLongest; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    out += c < 0x20 || c == 0x7F ? '?' : text[i];
  }
  if (text.size() > kLongest) out += "...";
  out += "'";
  return out;
}

std::string header_key(std::string_view name) { return fold_case(trim_field(name)); }

bool parse_column_choice(std::string_view text, ColumnChoice& choice, std::string* error) {
  ColumnChoice parsed;
  std::array<bool, kQuantities.size()> given{};
  if (trim_field(text).empty()) {
    set_error(error,
              "no column named; give KEY=NAME items (energy, energy-unc, area, area-unc, use, fwhm) separated by "
              "commas");
    return false;
  }
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view item = trim_field(text.substr(0, comma));
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      set_error(error, "column item " + quoted(item) + " has no '='; write KEY=NAME");
      return false;
    }
    const std::string k(trim_field(item.substr(0, equals)));
    const std::string_view name = trim_field(item.substr(equals + 1));
    std::size_t r = 0;
    while (r < kQuantities.size() && option_key(kQuantities[r]) != k) ++r;
    if (r == kQuantities.size()) {
      set_error(error,
                "unknown column key " + quoted(k) + "; the keys are energy, energy-unc, area, area-unc, use, fwhm");
      return false;
    }
    if (given[r]) {
      set_error(error, "column key " + quoted(k) + " given twice");
      return false;
    }
    if (name.empty()) {
      set_error(error, "column key " + quoted(k) + " has an empty name");
      return false;
    }
    given[r] = true;
    chosen(parsed, kQuantities[r]) = std::string(name);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  choice = std::move(parsed);
  return true;
}

namespace {

// What a line holds outside double quotes, read as the splitter reads it: a
// double quote opens a quoted field only where a field begins (in
// 'Det 3" NaI' it is an inch mark), and "" inside one is a quote.
struct LineScan {
  std::size_t commas = 0;
  std::size_t semicolons = 0;
  bool tab = false;
  bool open_quote = false;  // a quoted field runs on past the end of the line
};

LineScan scan_line(std::string_view line) {
  LineScan out;
  bool in_quotes = false;
  bool field_start = true;  // only blanks since the line began or a delimiter
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (in_quotes) {
      if (c == '"') {
        if (i + 1 < line.size() && line[i + 1] == '"') {
          ++i;
        } else {
          in_quotes = false;
        }
      }
      continue;
    }
    if (c == '"' && field_start) {
      in_quotes = true;
      field_start = false;
      continue;
    }
    if (c == '\t') out.tab = true;
    if (c == ',') ++out.commas;
    if (c == ';') ++out.semicolons;
    if (c == '\t' || c == ',' || c == ';') {
      field_start = true;
    } else if (c != ' ') {
      field_start = false;
    }
  }
  out.open_quote = in_quotes;
  return out;
}

}  // namespace

char detect_delimiter(std::string_view line) {
  const LineScan scan = scan_line(line);
  if (scan.tab) return '\t';
  if (scan.commas == 0 && scan.semicolons == 0) return '\0';
  return scan.semicolons > scan.commas ? ';' : ',';
}

bool ends_in_open_quote(std::string_view text) { return scan_line(text).open_quote; }

namespace {

// The column a name chosen for a role names: its place ("#3") or the one
// header equal to it. False with the reason when there is none, or two.
bool find_chosen(const std::vector<std::string>& header, const std::vector<std::string>& keys, ColumnQuantity role,
                 const std::string& name, std::size_t& hit, std::string* error) {
  const std::string k = key(name);
  std::vector<std::size_t> hits;
  if (const std::optional<std::size_t> at = column_number(name)) {
    if (*at >= header.size()) {
      set_error(error, "the header has no column " + std::to_string(*at + 1) + " (" + std::string(option_key(role)) +
                           "=" + name + "); it has " + std::to_string(header.size()));
      return false;
    }
    hits.push_back(*at);
  } else {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == k) hits.push_back(i);
    }
  }
  if (hits.empty()) {
    set_error(error, "no column is named " + quoted(name) + " (" + std::string(option_key(role)) + "=" + name + ")");
    return false;
  }
  if (hits.size() > 1) {
    set_error(error, "columns " + column_label(header, hits[0]) + " and " + column_label(header, hits[1]) +
                         " are both named " + quoted(name) + "; choose one by its place: " +
                         std::string(option_key(role)) + "=#" + std::to_string(hits[0] + 1) + " or " +
                         std::string(option_key(role)) + "=#" + std::to_string(hits[1] + 1));
    return false;
  }
  hit = hits[0];
  return true;
}

}  // namespace

bool resolve_columns(const std::vector<std::string>& header, const ColumnChoice& choice, Side side,
                     TableColumns& columns, std::string* error, const std::vector<std::string>* first_row) {
  TableColumns found;
  std::vector<bool> taken(header.size(), false);
  std::vector<std::string> keys;
  keys.reserve(header.size());
  for (const std::string& h : header) keys.push_back(key(h));

  auto wanted = [&](ColumnQuantity role) { return role != ColumnQuantity::use || side == Side::reference; };

  // Columns chosen by name come first, so that the default names do not
  // compete with them.
  for (const ColumnQuantity role : kQuantities) {
    const std::string& name = chosen(choice, role);
    if (name.empty() || !wanted(role)) continue;
    std::size_t hit = 0;
    if (!find_chosen(header, keys, role, name, hit, error)) return false;
    const std::vector<std::size_t> hits = {hit};
    if (taken[hits[0]]) {
      set_error(error, "column " + column_label(header, hits[0]) + " is chosen for two roles");
      return false;
    }
    taken[hits[0]] = true;
    chosen(found, role) = static_cast<int>(hits[0]);
  }

  std::vector<ColumnQuantity> roles(header.size(), ColumnQuantity::none);
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (!taken[i]) roles[i] = classify(header[i]);
  }
  auto pick_by_default = [&](ColumnQuantity role) {
    if (!wanted(role) || !chosen(choice, role).empty()) return true;
    std::vector<std::size_t> hits;
    for (std::size_t i = 0; i < roles.size(); ++i) {
      if (roles[i] == role) hits.push_back(i);
    }
    if (hits.size() > 1) {
      set_error(error, "columns " + column_label(header, hits[0]) + " and " + column_label(header, hits[1]) +
                           " could both be the " + std::string(description(role)) + "; choose one with " +
                           choose_hint(header, role, hits[0], hits[1]));
      return false;
    }
    if (hits.size() == 1) {
      taken[hits[0]] = true;
      chosen(found, role) = static_cast<int>(hits[0]);
    }
    return true;
  };
  for (const ColumnQuantity role : kQuantities) {
    if (!pick_by_default(role)) return false;
  }

  // A column named only "unc", "sigma" and the like is the uncertainty of
  // the energy or area column nearest before it.
  for (const ColumnQuantity value : {ColumnQuantity::energy, ColumnQuantity::area}) {
    const ColumnQuantity unc = value == ColumnQuantity::energy ? ColumnQuantity::energy_unc : ColumnQuantity::area_unc;
    const int at = chosen(found, value);
    if (at < 0 || chosen(found, unc) >= 0 || !chosen(choice, unc).empty()) continue;
    const int other = chosen(found, value == ColumnQuantity::energy ? ColumnQuantity::area : ColumnQuantity::energy);
    std::vector<std::size_t> hits;
    for (auto i = static_cast<std::size_t>(at) + 1; i < roles.size(); ++i) {
      if (static_cast<int>(i) == other) break;
      if (roles[i] == ColumnQuantity::bare_uncertainty && !taken[i]) hits.push_back(i);
    }
    if (hits.size() > 1) {
      set_error(error, "columns " + column_label(header, hits[0]) + " and " + column_label(header, hits[1]) +
                           " could both be the " + std::string(description(unc)) + "; choose one with " +
                           choose_hint(header, unc, hits[0], hits[1]));
      return false;
    }
    if (hits.size() == 1) {
      taken[hits[0]] = true;
      chosen(found, unc) = static_cast<int>(hits[0]);
    }
  }

  if (found.energy < 0) {
    set_error(error, "no energy column (looked for energy, E, centroid, mean); name it with energy=NAME");
    return false;
  }
  if (found.area < 0) {
    set_error(error, "no area column (looked for area, net area, counts, A); name it with area=NAME");
    return false;
  }
  if (!mark_percent(header, found, error)) return false;
  const bool area_in_value = first_row != nullptr && written_with_uncertainty(*first_row, found.area);
  if (found.area_unc < 0 && !area_in_value) {
    set_error(error,
              "no area uncertainty column (looked for dA, area unc, area uncertainty, area sigma, area err, "
              "or unc after the area); name it with area-unc=NAME");
    return false;
  }
  columns = found;
  return true;
}

bool split_value_uncertainty(std::string_view field, std::string& value, std::string& uncertainty) {
  if (field.size() < 4 || field.back() != ')') return false;
  const std::size_t open = field.find('(');
  if (open == std::string_view::npos || open == 0) return false;
  const std::string_view v = trim_field(field.substr(0, open));
  const std::string_view u = field.substr(open + 1, field.size() - open - 2);
  if (!is_number(v) || u.empty() || u.find_first_not_of("0123456789.") != std::string_view::npos ||
      std::count(u.begin(), u.end(), '.') > 1 || !is_number(u)) {
    return false;
  }
  value = std::string(v);
  if (u.find('.') != std::string_view::npos) {
    uncertainty = std::string(u);
    return true;
  }
  // The digits in parentheses count in units of the value's last digit:
  // 9.075(11) has three decimals, so 11e-3; 1.25e3(4) has 4e1.
  const std::size_t exponent_at = v.find_first_of("eE");
  const std::string_view mantissa = v.substr(0, exponent_at);
  const std::size_t point = mantissa.find('.');
  long long scale = point == std::string_view::npos ? 0 : -static_cast<long long>(mantissa.size() - point - 1);
  if (exponent_at != std::string_view::npos) {
    std::string_view e = v.substr(exponent_at + 1);
    if (!e.empty() && e.front() == '+') e.remove_prefix(1);
    const bool negative = !e.empty() && e.front() == '-';
    if (negative) e.remove_prefix(1);
    long long power = 0;
    for (const char c : e) {
      if (power < 100000) power = power * 10 + (c - '0');
    }
    scale += negative ? -power : power;
  }
  uncertainty = std::string(u) + "e" + std::to_string(scale);
  return true;
}

std::string_view table_text(std::string_view text, bool* ended_early) {
  const std::size_t stop = text.find(kEndOfText);
  // A Ctrl-Z at the start of a line is an old end-of-file mark; one inside a
  // line, with more text after it, cuts a row in two.
  if (ended_early != nullptr) {
    *ended_early = stop != std::string_view::npos && stop > 0 && text[stop - 1] != '\n' && text[stop - 1] != '\r' &&
                   !trim_field(text.substr(stop + 1)).empty();
  }
  if (stop != std::string_view::npos) text = text.substr(0, stop);
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  return text;
}

std::string_view next_filled_line(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
    const std::string_view line = text.substr(pos, end - pos);
    pos = end < text.size() ? end + 1 : end;
    if (!trim_field(line).empty()) return line;
  }
  return {};
}

bool all_blank(const std::vector<std::string>& fields) {
  return std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return trim_field(f).empty(); });
}

bool written_with_uncertainty(const std::vector<std::string>& row, int column) {
  std::string value;
  std::string unc;
  return column >= 0 && static_cast<std::size_t>(column) < row.size() &&
         split_value_uncertainty(trim_field(row[static_cast<std::size_t>(column)]), value, unc);
}

bool names_other_than_use(const ColumnChoice& choice) {
  return !choice.energy.empty() || !choice.energy_unc.empty() || !choice.area.empty() || !choice.area_unc.empty() ||
         !choice.fwhm.empty();
}

std::string describe_columns(const std::vector<std::string>& header, const TableColumns& columns,
                             const std::vector<std::string>* first_row) {
  std::string out;
  std::string missing;
  const auto name = [&](int at) {
    std::string text = quoted(trim_field(header[static_cast<std::size_t>(at)]));
    // A name two columns share is told apart by its position.
    const std::string k = header_key(header[static_cast<std::size_t>(at)]);
    if (std::count_if(header.begin(), header.end(), [&](const std::string& h) { return header_key(h) == k; }) > 1) {
      text += " (column " + std::to_string(at + 1) + ")";
    }
    return text;
  };
  const auto add = [&](std::string_view what, int at, std::string_view note = {}) {
    if (at < 0) return;
    if (!out.empty()) out += ", ";
    out.append(what).append(" ").append(name(at)).append(note);
  };
  add("energy", columns.energy);
  add("energy uncertainty", columns.energy_unc, columns.energy_unc_percent ? " in percent" : "");
  add("area", columns.area);
  add("area uncertainty", columns.area_unc, columns.area_unc_percent ? " in percent" : "");
  add("FWHM", columns.fwhm);
  add("use", columns.use);
  const auto in_value = [&](int at) { return first_row != nullptr && written_with_uncertainty(*first_row, at); };
  if (columns.energy_unc < 0) {
    out += in_value(columns.energy) ? "; energy uncertainty from the energy's value(uncertainty)"
                                    : "; no energy uncertainty";
  } else if (in_value(columns.energy)) {
    out += "; the energy's value(uncertainty) is passed over for the energy uncertainty column";
  }
  if (columns.area_unc < 0) out += "; area uncertainty from the area's value(uncertainty)";
  return out;
}

TableReader::TableReader(PeakList& list, Side side, const Diagnostics& sink, std::string_view file)
    : list_(list), side_(side), warnings_(sink, file) {}

namespace {

constexpr std::string_view kPlausibilityHint =
    "the columns are chosen by the header's names (energy=NAME and the like)";

}  // namespace

TableReader::~TableReader() {
  if (finished_) return;
  plausibility_.report(warnings_, kPlausibilityHint);
  warnings_.finish();
}

void TableReader::note_header(const std::vector<std::string>& header) {
  for (const std::string& name : header) {
    if (names_peak_number(trim_field(name))) plausibility_.claim_peak_numbers();
  }
}

void TableReader::warn(long long line, const std::string& message) { warnings_.line("a warning", line, message); }

void TableReader::warn_file(const std::string& message) const { warnings_.file(message); }

void TableReader::read_rows(CsvSplitter& splitter, const std::vector<std::string>& header,
                            const TableColumns& columns) {
  note_header(header);
  CsvRecord record;
  while (splitter.next(record)) read_record(record, header, columns);
}

void TableReader::read_record(const CsvRecord& record, const std::vector<std::string>& header,
                              const TableColumns& columns) {
  if (record.unterminated) {
    warn(record.line, "a quoted field is not closed before the end of the file; no peak read");
    return;
  }
  if (all_blank(record.fields)) return;  // an empty line, or a row of empty cells
  read_row(record, header, columns);
}

void TableReader::finish(bool nul_bytes, bool ended_early) {
  if (finished_) return;
  finished_ = true;
  // The signs of misread columns (energies not ascending under a peak number
  // column, uncertainties larger than their values) come before the counts.
  plausibility_.report(warnings_, kPlausibilityHint);
  warnings_.finish();
  if (empty_optional_ > 0) {
    warnings_.file(std::to_string(empty_optional_) + (empty_optional_ == 1 ? " peak was" : " peaks were") +
                   " kept with an empty uncertainty or FWHM field, read as 0 (unknown); the first: " +
                   first_empty_column_ + " on line " + std::to_string(first_empty_line_));
  }
  if (unjudged_ > 0 && side_ == Side::reference) {
    warnings_.file(std::to_string(unjudged_) + (unjudged_ == 1 ? " reference peak has" : " reference peaks have") +
                   " an empty area uncertainty field: matched but not judged (read with use 0), since a peak's "
                   "group and z-scores need it; the first on line " +
                   std::to_string(first_unjudged_line_));
  }
  if (unjudged_ > 0 && side_ == Side::measured) {
    warnings_.file(std::to_string(unjudged_) + (unjudged_ == 1 ? " measured peak has" : " measured peaks have") +
                   " an empty area uncertainty field: matched but not judged, since the z-score against the "
                   "reported uncertainties needs it; the first on line " +
                   std::to_string(first_unjudged_line_));
  }
  if (ended_early) {
    warnings_.file("a Ctrl-Z (byte 0x1A) inside a line ends the data early; the rest of the file is not read");
  }
  if (peaks_read_ == 0) warnings_.file("no peak read");
  if (side_ == Side::reference && peaks_read_ > 0 && peaks_in_use_ == 0) warnings_.file(kNoReferencePeakInUse);
  if (nul_bytes) {
    warnings_.file(
        "the file holds NUL bytes: it is most likely UTF-16 text (a spreadsheet's \"Unicode text\"); "
        "save it as plain text (ASCII or UTF-8)");
  }
}

bool TableReader::number(const CsvRecord& record, const std::vector<std::string>& header, int column, Need need,
                         Field& out) {
  const auto c = static_cast<std::size_t>(column);
  const std::string name = quoted(trim_field(header[c]));
  if (c >= record.fields.size()) {
    warn(record.line, "the row ends before column " + name + "; no peak read");
    return false;
  }
  std::string_view field = trim_field(record.fields[c]);
  if (field.empty()) {
    if (need == Need::optional) {
      if (row_empty_column_.empty()) row_empty_column_ = "column " + name;
      out = Field{};
      return true;
    }
    warn(record.line, "column " + name + " is empty; no peak read");
    return false;
  }
  std::string value;
  std::string unc;
  out.has_uncertainty = split_value_uncertainty(field, value, unc);
  if (out.has_uncertainty) {
    if (!decimal_to_float(value, out.value) || !decimal_to_float(unc, out.uncertainty)) {
      warn(record.line,
           "column " + name + " holds " + quoted(field) + ", beyond the single-precision range; no peak read");
      return false;
    }
    return true;
  }
  if (!is_number(field)) {
    // "661,66": a decimal comma, refused rather than read as 661 or 66166;
    // "21,500" may as well be a thousands separator: neither is guessed.
    const std::size_t comma = field.find(',');
    if (comma != std::string_view::npos && field.find(',', comma + 1) == std::string_view::npos) {
      std::string pointed(field);
      pointed[comma] = '.';
      if (is_number(pointed) && comma + 1 < field.size() && field[comma + 1] >= '0' && field[comma + 1] <= '9') {
        const std::string_view after = field.substr(comma + 1);
        const bool grouped = after.size() == 3 && after.find_first_not_of("0123456789") == std::string_view::npos &&
                             field.substr(0, comma).find('.') == std::string_view::npos;
        if (grouped) {
          std::string joined(field);
          joined.erase(comma, 1);
          warn(record.line, "column " + name + " holds " + quoted(field) + ", which is " + pointed +
                                " with a decimal comma or " + joined +
                                " with a thousands separator; neither is guessed: no peak read");
        } else {
          warn(record.line, "column " + name + " holds " + quoted(field) +
                                ": a comma is not read as a decimal point (write " + pointed + "); no peak read");
        }
        return false;
      }
    }
    warn(record.line, "column " + name + " holds " + quoted(field) + ", which is not a number; no peak read");
    return false;
  }
  if (!decimal_to_float(field, out.value)) {
    warn(record.line,
         "column " + name + " holds " + quoted(field) + ", beyond the single-precision range; no peak read");
    return false;
  }
  return true;
}

namespace {

// An uncertainty given in percent of its value, in the value's unit.
float from_percent(float value, float percent) {
  return static_cast<float>(std::fabs(static_cast<double>(value)) * static_cast<double>(percent) / 100.0);
}

}  // namespace

void TableReader::read_row(const CsvRecord& record, const std::vector<std::string>& header,
                           const TableColumns& columns) {
  PeakRec rec;
  row_empty_column_.clear();
  Field energy;
  Field energy_unc;
  Field area;
  Field area_unc;
  Field fwhm;
  if (!number(record, header, columns.energy, Need::required, energy)) return;
  if (columns.energy_unc >= 0 && !number(record, header, columns.energy_unc, Need::optional, energy_unc)) return;
  if (!number(record, header, columns.area, Need::required, area)) return;
  if (columns.area_unc >= 0 && !number(record, header, columns.area_unc, Need::optional, area_unc)) return;
  if (columns.area_unc < 0 && !area.has_uncertainty) {
    warn(record.line, "column " + quoted(trim_field(header[static_cast<std::size_t>(columns.area)])) + " holds " +
                          quoted(trim_field(record.fields[static_cast<std::size_t>(columns.area)])) +
                          " without an uncertainty in parentheses, and there is no area uncertainty column; "
                          "no peak read");
    return;
  }
  if (columns.fwhm >= 0 && !number(record, header, columns.fwhm, Need::optional, fwhm)) return;
  rec.E = energy.value;
  rec.A = area.value;
  // A value written with its uncertainty gives it unless a column of its own does.
  rec.dE = columns.energy_unc >= 0 ? energy_unc.value : energy.uncertainty;
  if (columns.energy_unc >= 0 && columns.energy_unc_percent) rec.dE = from_percent(rec.E, rec.dE);
  rec.dA = columns.area_unc >= 0 ? area_unc.value : area.uncertainty;
  if (columns.area_unc >= 0 && columns.area_unc_percent) rec.dA = from_percent(rec.A, rec.dA);
  rec.use = 0;
  if (side_ == Side::reference) {
    bool flagged = true;  // without a use column every peak is in use
    if (columns.use >= 0) {
      const auto c = static_cast<std::size_t>(columns.use);
      const std::string_view field = c < record.fields.size() ? trim_field(record.fields[c]) : std::string_view();
      flagged = !field.empty() && field.front() == '1';
    }
    rec.use = flagged && static_cast<double>(rec.E) > kThresholdEnergy ? 1 : 0;
  }
  // A reference area without its uncertainty cannot be judged: the peak's
  // significance, its continuum and both z-scores divide by it, and a 0 would
  // make it a high peak with a z-score of 100 against the scaled reference
  // uncertainty. It still stands for its peak, so that the measured peak
  // reported for it is no false hit.
  // A measured area without its uncertainty leaves the z-score against the
  // reported uncertainties without its measured part; the pair is matched
  // but not judged either (the tally marks it).
  const bool unjudged =
      columns.area_unc >= 0 && trim_field(record.fields[static_cast<std::size_t>(columns.area_unc)]).empty();
  if (unjudged && side_ == Side::reference) rec.use = 0;
  if (unjudged && side_ == Side::measured) rec.no_area_uncertainty = true;
  rec.origin = side_ == Side::reference ? Origin::reference : Origin::measured;
  rec.line = record.line < 0xFFFFFFFFLL ? static_cast<std::uint32_t>(record.line) : 0xFFFFFFFFU;
  if (!list_insert(list_, rec)) {
    warn(record.line, std::string(kSameEnergyWarning));
    return;
  }
  // No peak but this one has its energy: the list keeps no two within 0.01 keV.
  if (std::bit_cast<std::uint32_t>(fwhm.value) != 0) list_.note_width(rec.E, fwhm.value);
  plausibility_.see(rec);
  ++peaks_read_;
  if (rec.use != 0) ++peaks_in_use_;
  if (!row_empty_column_.empty() && empty_optional_++ == 0) {
    first_empty_column_ = row_empty_column_;
    first_empty_line_ = record.line;
  }
  if (unjudged && unjudged_++ == 0) first_unjudged_line_ = record.line;
}

}  // namespace pktally

namespace pktally {

namespace {

constexpr int kMostTitleLines = 8;

bool starts_comment(std::string_view line) {
  const std::string_view t = trim_field(line);
  return !t.empty() && (t.front() == '#' || t.front() == ';' || t.front() == '!' || t.front() == '%');
}

// Walks the lines of a text, each line end (LF, CR LF, CR) counting once.
// Of the start of a file (whole false) it gives only the lines whose end is
// known, and notes when it ran out.
struct LineWalk {
  std::string_view text;
  bool whole = true;
  std::size_t pos = 0;
  long long line = 0;
  bool ran_out = false;
  bool next(std::string_view& out, std::size_t& start, long long& number) {
    if (pos >= text.size()) {
      ran_out = !whole;
      return false;
    }
    const std::size_t found = text.find_first_of("\r\n", pos);
    // A line still open, or a CR whose LF may follow.
    if (!whole && (found == std::string_view::npos || (text[found] == '\r' && found + 1 == text.size()))) {
      ran_out = true;
      return false;
    }
    const std::size_t end = std::min(found, text.size());
    out = text.substr(pos, end - pos);
    start = pos;
    number = ++line;
    pos = end;
    if (pos < text.size()) pos += text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n' ? 2U : 1U;
    return true;
  }
};

bool begins_field_with_number(std::string_view line, char delimiter) {
  CsvSplitter splitter(line, delimiter);
  CsvRecord record;
  splitter.next(record);
  return std::any_of(record.fields.begin(), record.fields.end(),
                     [](const std::string& f) { return decimal_prefix(trim_field(f)) > 0; });
}

std::size_t field_count(std::string_view line, char delimiter) {
  CsvSplitter splitter(line, delimiter);
  CsvRecord record;
  splitter.next(record);
  return record.fields.size();
}

}  // namespace

TableHeader find_table_header(std::string_view text, bool whole) {
  LineWalk walk{text, whole};
  std::string_view line;
  std::size_t start = 0;
  long long number = 0;
  long long titles = 0;
  TableHeader undecided;
  undecided.undecided = true;
  while (walk.next(line, start, number)) {
    if (trim_field(line).empty()) continue;
    if (decimal_prefix(trim_field(line)) > 0) return {};  // a peak line before any header
    // A quoted header field may hold a line end ("E<LF>(keV)"): the header
    // runs on to the line where the quote closes.
    for (int more = 0; more < kMostTitleLines && ends_in_open_quote(line) && walk.pos < text.size(); ++more) {
      std::string_view rest;
      std::size_t rest_start = 0;
      long long rest_number = 0;
      if (!walk.next(rest, rest_start, rest_number)) return undecided;
      line = text.substr(start, rest_start + rest.size() - start);
    }
    if (!whole && walk.pos >= text.size()) return undecided;
    const char delimiter = detect_delimiter(line);
    if (delimiter != '\0' && !starts_comment(line) && !begins_field_with_number(line, delimiter)) {
      // The next line that holds more than blanks must hold the delimiter too.
      LineWalk ahead = walk;
      std::string_view next_line;
      std::size_t next_start = 0;
      long long next_number = 0;
      bool confirmed = true;
      while (ahead.next(next_line, next_start, next_number)) {
        if (trim_field(next_line).empty()) continue;
        confirmed = next_line.find(delimiter) != std::string_view::npos;
        // "Peak table, detector 2" over "Energy,dE,Area,dA": a title with a
        // comma above a header of more columns.
        if (confirmed && !starts_comment(next_line) && decimal_prefix(trim_field(next_line)) == 0 &&
            !begins_field_with_number(next_line, delimiter) &&
            field_count(next_line, delimiter) > field_count(line, delimiter)) {
          confirmed = false;
        }
        break;
      }
      if (ahead.ran_out) return undecided;
      if (confirmed) return TableHeader{true, false, start, number, titles, delimiter};
      // "Energy, dE, area" over blank-separated peaks: a plain heading.
      if (titles == 0 && next_line.find(delimiter) == std::string_view::npos) return {};
    }
    if (++titles > kMostTitleLines) return {};
  }
  if (walk.ran_out) return undecided;
  return {};
}

}  // namespace pktally
