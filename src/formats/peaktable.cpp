// SPDX-License-Identifier: MIT
#include "formats/peaktable.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "formats/csvsplit.h"
#include "peaks/decimal.h"
#include "peaks/peakfile.h"
#include "peaks/plausibility.h"

namespace pktally {

namespace {

// Turns a peak list, plain or delimited, into records of a PeakList. read_peak_table() loads the
// file and gives its text to read_peak_text(), which settles the format and hands over to
// PeakReader or read_table(). read_table() takes the delimiter from the first filled line, reads
// the header through a CsvSplitter, maps the columns with resolve_columns() or
// interspec_columns(), and lets a TableReader read the rows from where the splitter stands. A bad
// header refuses the whole table, while a bad row costs only its own peak and a warning.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kEndOfText = '\x1A';

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// How a name chosen by the user is compared with a header: trimmed and
// case-folded, nothing more.
std::string key(std::string_view name) { return fold_case(trim_field(name)); }

// How a header is compared with the default names: case-folded and trimmed,
// a trailing unit dropped ("Energy (keV)", "Area [counts]", "E/keV"), and
// underscores, hyphens, full stops and runs of blanks made one blank
// ("Net_Area", "Area unc.").
std::string normalise(std::string_view name) {
  // Folding and trimming come first, so k ends in its last visible byte and the name tables can be
  // all lower case.
  std::string k = key(name);
  // Repeated so that several units in a row all go: "Area (net) [counts]" becomes "area (net)" and
  // then "area". A closing bracket without its opening one ends the loop and stays.
  for (;;) {
    const char close = k.empty() ? '\0' : k.back();
    if (close != ')' && close != ']') break;
    const std::size_t open = k.rfind(close == ')' ? '(' : '[');
    if (open == std::string::npos) break;
    k = key(k.substr(0, open));
  }
  // A slash starts a unit only if something stands before it and no blank follows it: "e/kev"
  // becomes "e", while "area / counts" is kept whole.
  const std::size_t slash = k.rfind('/');
  if (slash != std::string::npos && slash > 0 && k.find(' ', slash) == std::string::npos) k = key(k.substr(0, slash));
  std::string out;
  for (char c : k) {
    if (c == '_' || c == '-' || c == '.' || is_blank(c)) c = ' ';
    // A blank is written only after another character, so runs shrink to one and none leads. One
    // may still be left at the end, which is taken off below.
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// These names are compared with what normalise() returns, so they must be in lower case, with
// single blanks and no underscores or units; any other spelling would match no header.
constexpr std::array<std::string_view, 4> kEnergyNames = {"energy", "e", "centroid", "mean"};
constexpr std::array<std::string_view, 4> kAreaNames = {"area", "net area", "counts", "a"};
// Used joined to a quantity in names_uncertainty_of(), and alone in classify() for a column that
// does not say whose uncertainty it holds.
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
    // The d prefix goes only with names of one word: "darea" is accepted, "dnet area" is not.
    if (q.find(' ') == std::string_view::npos && name.size() == q.size() + 1 && name.front() == 'd' &&
        name.substr(1) == q) {
      return true;
    }
    for (const std::string_view u : kUncertaintyWords) {
      // The length must be that of the quantity, the word and one blank, as 4 + 3 + 1 = 8 for
      // "area unc". Testing it first keeps the indexing below inside the name.
      if (name.size() != q.size() + u.size() + 1) continue;
      if (name.substr(0, q.size()) == q && name[q.size()] == ' ' && name.substr(q.size() + 1) == u) return true;
      if (name.substr(0, u.size()) == u && name[u.size()] == ' ' && name.substr(u.size() + 1) == q) return true;
    }
  }
  return false;
}

// The last two are not roles a user can choose: they have no option key, and kRoles leaves them
// out.
enum class Role { energy, energy_unc, area, area_unc, use, fwhm, bare_uncertainty, none };

// Whole names are compared, not parts of them, so "energy loss" gets no role.
Role classify(std::string_view header) {
  const std::string name = normalise(header);
  if (one_of(name, kEnergyNames)) return Role::energy;
  if (one_of(name, kAreaNames)) return Role::area;
  if (names_uncertainty_of(name, kEnergyNames)) return Role::energy_unc;
  if (names_uncertainty_of(name, kAreaNames)) return Role::area_unc;
  if (one_of(name, kUseNames)) return Role::use;
  if (one_of(name, kFwhmNames)) return Role::fwhm;
  if (one_of(name, kUncertaintyWords)) return Role::bare_uncertainty;
  return Role::none;
}

// resolve_columns() walks the roles in this order, so it also settles which of several faults is
// reported first. parse_column_choice() uses the position in this array as the index of its given
// flags.
constexpr std::array<Role, 6> kRoles = {Role::energy,   Role::energy_unc, Role::area,
                                        Role::area_unc, Role::use,        Role::fwhm};

// These strings are both matched against the user's keys and shown in messages. A new role is
// accepted as a key only if it has a string here and an entry in kRoles.
std::string_view option_key(Role role) {
  switch (role) {
    case Role::energy:
      return "energy";
    case Role::energy_unc:
      return "energy-unc";
    case Role::area:
      return "area";
    case Role::area_unc:
      return "area-unc";
    case Role::use:
      return "use";
    case Role::fwhm:
      return "fwhm";
    case Role::bare_uncertainty:
    case Role::none:
      break;
  }
  return "";
}

std::string_view description(Role role) {
  switch (role) {
    case Role::energy:
      return "energy";
    case Role::energy_unc:
      return "energy uncertainty";
    case Role::area:
      return "area";
    case Role::area_unc:
      return "area uncertainty";
    case Role::use:
      return "use";
    case Role::fwhm:
      return "FWHM";
    case Role::bare_uncertainty:
    case Role::none:
      break;
  }
  return "";
}

// The member of a column choice or of the columns found that belongs to a
// role (use for the roles that have none).
template <class Choice>
auto& chosen(Choice& choice, Role role) {
  // Serves two types: the members of a ColumnChoice are header names, those of a TableColumns are
  // column indices. The result refers to the member itself, so assigning to it sets the column;
  // for a const choice it can only be read.
  switch (role) {
    case Role::energy:
      return choice.energy;
    case Role::energy_unc:
      return choice.energy_unc;
    case Role::area:
      return choice.area;
    case Role::area_unc:
      return choice.area_unc;
    case Role::fwhm:
      return choice.fwhm;
    case Role::use:
    case Role::bare_uncertainty:
    case Role::none:
      break;
  }
  return choice.use;
}

// A header or field as a message quotes it: at most 40 bytes, control
// characters shown as '?'.
std::string quoted(std::string_view text) {
  constexpr std::size_t kLongest = 40;
  std::string out = "'";
  for (std::size_t i = 0; i < text.size() && i < kLongest; ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and so below 0x20. Without the
    // cast every UTF-8 letter beyond ASCII would turn into question marks.
    const auto c = static_cast<unsigned char>(text[i]);
    out += c < 0x20 || c == 0x7F ? '?' : text[i];
  }
  if (text.size() > kLongest) out += "...";
  out += "'";
  return out;
}

// Messages count columns from 1, the code from 0.
std::string column_label(const std::vector<std::string>& header, std::size_t i) {
  return quoted(trim_field(header[i])) + " (column " + std::to_string(i + 1) + ")";
}

// Callers that want no message pass a null pointer.
void set_error(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
}

// A number at the front is not enough: the prefix must reach the end of the field, so "12keV"
// fails.
bool is_number(std::string_view field) { return !field.empty() && decimal_prefix(field) == field.size(); }

}  // namespace

// The names are matched exactly, with no trimming or case folding, so "CSV" gives no format.
std::optional<InputFormat> parse_input_format(std::string_view text) {
  if (text == "auto") return InputFormat::automatic;
  if (text == "plain") return InputFormat::plain;
  if (text == "csv") return InputFormat::csv;
  if (text == "interspec") return InputFormat::interspec;
  return std::nullopt;
}

std::string_view input_format_name(InputFormat format) {
  switch (format) {
    case InputFormat::automatic:
      return "auto";
    case InputFormat::plain:
      return "plain";
    case InputFormat::csv:
      return "csv";
    case InputFormat::interspec:
      return "interspec";
  }
  return "";
}

// The items are gathered in parsed and moved to choice only when the whole text is good, so a
// false return leaves choice as it was. Success replaces all that choice held, including the roles
// the text does not name.
bool parse_column_choice(std::string_view text, ColumnChoice& choice, std::string* error) {
  ColumnChoice parsed;
  std::array<bool, kRoles.size()> given{};
  if (trim_field(text).empty()) {
    set_error(error,
              "no column named; give KEY=NAME items (energy, energy-unc, area, area-unc, use, fwhm) separated by "
              "commas");
    return false;
  }
  for (;;) {
    const std::size_t comma = text.find(',');
    // Without a comma, substr() takes all that is left and the loop ends after this item. A
    // trailing comma leaves an empty item, which is refused for want of an '='.
    const std::string_view item = trim_field(text.substr(0, comma));
    // Only the first '=' divides the item, so "area=a=b" chooses the column named "a=b". A name
    // cannot hold a comma, because the items are cut there first.
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      set_error(error, "column item " + quoted(item) + " has no '='; write KEY=NAME");
      return false;
    }
    const std::string k(trim_field(item.substr(0, equals)));
    const std::string_view name = trim_field(item.substr(equals + 1));
    std::size_t r = 0;
    while (r < kRoles.size() && option_key(kRoles[r]) != k) ++r;
    if (r == kRoles.size()) {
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
    chosen(parsed, kRoles[r]) = std::string(name);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  choice = std::move(parsed);
  return true;
}

char detect_delimiter(std::string_view line) {
  std::size_t commas = 0;
  std::size_t semicolons = 0;
  bool tab = false;
  bool in_quotes = false;
  for (const char c : line) {
    // A doubled quote inside a quoted field flips the state twice and so leaves it unchanged.
    if (c == '"') in_quotes = !in_quotes;
    if (in_quotes) continue;
    if (c == '\t') tab = true;
    if (c == ',') ++commas;
    if (c == ';') ++semicolons;
  }
  // One tab outside quotes outweighs any number of commas and semicolons. Between those two the
  // more frequent wins and a tie goes to the comma; '\0' tells the caller that there was no
  // delimiter at all.
  if (tab) return '\t';
  if (commas == 0 && semicolons == 0) return '\0';
  return semicolons > commas ? ';' : ',';
}

// Works in three passes: the names the user chose, the default names, then bare uncertainty
// columns. A later pass leaves alone the roles and columns an earlier one settled. The result is
// built in found and copied to columns only on success.
bool resolve_columns(const std::vector<std::string>& header, const ColumnChoice& choice, bool is_reference,
                     TableColumns& columns, std::string* error) {
  TableColumns found;
  std::vector<bool> taken(header.size(), false);
  std::vector<std::string> keys;
  keys.reserve(header.size());
  for (const std::string& h : header) keys.push_back(key(h));

  // The use column matters only in a reference list. For any other list a chosen use name is not
  // even looked up, so one that is missing there is no error.
  auto wanted = [&](Role role) { return role != Role::use || is_reference; };

  // Columns chosen by name come first, so that the default names do not
  // compete with them.
  for (const Role role : kRoles) {
    const std::string& name = chosen(choice, role);
    if (name.empty() || !wanted(role)) continue;
    // key() and not normalise(): a chosen name must have the header's own unit and underscores, so
    // area=Net Area does not find "Net_Area".
    const std::string k = key(name);
    std::vector<std::size_t> hits;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == k) hits.push_back(i);
    }
    if (hits.empty()) {
      set_error(error, "no column is named " + quoted(name) + " (" + std::string(option_key(role)) + "=" + name + ")");
      return false;
    }
    if (hits.size() > 1) {
      set_error(error, "columns " + column_label(header, hits[0]) + " and " + column_label(header, hits[1]) +
                           " are both named " + quoted(name) + "; the " + std::string(description(role)) +
                           " column must be named by a header of its own");
      return false;
    }
    // With energy=x,area=x the first role takes the column and the second one ends here.
    if (taken[hits[0]]) {
      set_error(error, "column " + column_label(header, hits[0]) + " is chosen for two roles");
      return false;
    }
    taken[hits[0]] = true;
    chosen(found, role) = static_cast<int>(hits[0]);
  }

  std::vector<Role> roles(header.size(), Role::none);
  // Taken columns keep Role::none, so the default names cannot claim them a second time.
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (!taken[i]) roles[i] = classify(header[i]);
  }
  // Finding no column is not a failure here, since the required roles are checked at the end. Two
  // candidates are refused, not settled by position: "Area" beside "Counts" is an error unless
  // area=NAME picks one.
  auto pick_by_default = [&](Role role) {
    if (!wanted(role) || !chosen(choice, role).empty()) return true;
    std::vector<std::size_t> hits;
    for (std::size_t i = 0; i < roles.size(); ++i) {
      if (roles[i] == role) hits.push_back(i);
    }
    if (hits.size() > 1) {
      set_error(error, "columns " + column_label(header, hits[0]) + " and " + column_label(header, hits[1]) +
                           " could both be the " + std::string(description(role)) + "; choose one with " +
                           std::string(option_key(role)) + "=NAME");
      return false;
    }
    if (hits.size() == 1) {
      taken[hits[0]] = true;
      chosen(found, role) = static_cast<int>(hits[0]);
    }
    return true;
  };
  for (const Role role : kRoles) {
    if (!pick_by_default(role)) return false;
  }

  // A column named only "unc", "sigma" and the like is the uncertainty of
  // the energy or area column nearest before it.
  for (const Role value : {Role::energy, Role::area}) {
    const Role unc = value == Role::energy ? Role::energy_unc : Role::area_unc;
    const int at = chosen(found, value);
    // Nothing is left to do when the quantity has no column, or when its uncertainty was already
    // found or chosen by name.
    if (at < 0 || chosen(found, unc) >= 0 || !chosen(choice, unc).empty()) continue;
    const int other = chosen(found, value == Role::energy ? Role::area : Role::energy);
    std::vector<std::size_t> hits;
    // The search runs to the right and stops at the other quantity's column. In "E,unc,A,unc" the
    // energy gets index 1 and the area index 3; in "E,A,unc" the energy's search ends at once and
    // the area gets index 2.
    for (auto i = static_cast<std::size_t>(at) + 1; i < roles.size(); ++i) {
      if (static_cast<int>(i) == other) break;
      if (roles[i] == Role::bare_uncertainty && !taken[i]) hits.push_back(i);
    }
    if (hits.size() > 1) {
      set_error(error, "columns " + column_label(header, hits[0]) + " and " + column_label(header, hits[1]) +
                           " could both be the " + std::string(description(unc)) + "; choose one with " +
                           std::string(option_key(unc)) + "=NAME");
      return false;
    }
    if (hits.size() == 1) {
      taken[hits[0]] = true;
      chosen(found, unc) = static_cast<int>(hits[0]);
    }
  }

  // Energy, area and area uncertainty are required. The energy uncertainty, use and FWHM columns
  // may stay below 0, which the row reader takes as absent.
  if (found.energy < 0) {
    set_error(error, "no energy column (looked for energy, E, centroid, mean); name it with energy=NAME");
    return false;
  }
  if (found.area < 0) {
    set_error(error, "no area column (looked for area, net area, counts, A); name it with area=NAME");
    return false;
  }
  if (found.area_unc < 0) {
    set_error(error,
              "no area uncertainty column (looked for dA, area unc, area uncertainty, area sigma, area err, "
              "or unc after the area); name it with area-unc=NAME");
    return false;
  }
  columns = found;
  return true;
}

namespace {

// Reads the rows of one table after its header into a list.
class TableReader {
 public:
  TableReader(PeakList& list, bool is_reference, const TableDiagnostics& diagnostics)
      : list_(list),
        is_reference_(is_reference),
        warnings_(Diagnostics(diagnostics.program, diagnostics.out), diagnostics.file) {}
  // The destructor writes the closing reports, so a copy would write them a second time.
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;
  TableReader(TableReader&&) = delete;
  TableReader& operator=(TableReader&&) = delete;
  // Says how many warnings were not shown, as the plain reader does, after
  // the signs of misread columns.
  ~TableReader() {
    // The reader is a local of read_table(), so this runs on each return after its construction, a
    // refused header included.
    plausibility_.report(warnings_, "the columns are chosen by the header's names (energy=NAME and the like)");
    warnings_.finish();
  }

  // Every kind of row warning shares one limit: a table that goes wrong
  // mostly goes wrong the same way on every row.
  void warn(long long line, const std::string& message) { warnings_.line("a warning", line, message); }

  // Rows are read from where the splitter stands, so the header records must have been taken from
  // it before. columns holds indices into header, whose names also appear in the warnings.
  void read_rows(CsvSplitter& splitter, const std::vector<std::string>& header, const TableColumns& columns) {
    for (const std::string& name : header) {
      if (names_peak_number(trim_field(name))) plausibility_.claim_peak_numbers();
    }
    CsvRecord record;
    while (splitter.next(record)) {
      if (record.unterminated) {
        warn(record.line, "a quoted field is not closed before the end of the file; no peak read");
        // The open field has swallowed the rest of the text, so the next call finds no record and
        // the loop ends.
        continue;
      }
      if (std::all_of(record.fields.begin(), record.fields.end(),
                      [](const std::string& f) { return trim_field(f).empty(); })) {
        continue;  // an empty line, or a row of empty cells
      }
      read_row(record, header, columns);
    }
    // Silent for a list without peaks: it takes at least one peak read and none of them in use.
    if (is_reference_ && peaks_read_ > 0 && peaks_in_use_ == 0) warnings_.file(kNoReferencePeakInUse);
  }

 private:
  // The number in one field of a row; false, with a warning, if there is none.
  bool number(const CsvRecord& record, const std::vector<std::string>& header, int column, float& out) {
    // The index was found in the header, so header[c] exists, but a row may be shorter and is
    // checked below. Fields beyond the header's columns are not looked at.
    const auto c = static_cast<std::size_t>(column);
    const std::string name = quoted(trim_field(header[c]));
    if (c >= record.fields.size()) {
      warn(record.line, "the row ends before column " + name + "; no peak read");
      return false;
    }
    const std::string_view field = trim_field(record.fields[c]);
    if (field.empty()) {
      warn(record.line, "column " + name + " is empty; no peak read");
      return false;
    }
    if (!is_number(field)) {
      // "661,66": a decimal comma, refused rather than read as 661 or 66166.
      const std::size_t comma = field.find(',');
      // Exactly one comma qualifies; "1,234,567" goes on to the general message.
      if (comma != std::string_view::npos && field.find(',', comma + 1) == std::string_view::npos) {
        std::string pointed(field);
        pointed[comma] = '.';
        // The hint is given only when a digit follows the comma and the text with a point is a
        // number: "661,66" suggests 661.66, while "661," gets the general message.
        if (is_number(pointed) && comma + 1 < field.size() && field[comma + 1] >= '0' && field[comma + 1] <= '9') {
          warn(record.line, "column " + name + " holds " + quoted(field) +
                                ": a comma is not read as a decimal point (write " + pointed + "); no peak read");
          return false;
        }
      }
      warn(record.line, "column " + name + " holds " + quoted(field) + ", which is not a number; no peak read");
      return false;
    }
    // The form of the number was checked above, so a failure here is reported as one of range.
    if (!decimal_to_float(field, out)) {
      warn(record.line,
           "column " + name + " holds " + quoted(field) + ", beyond the single-precision range; no peak read");
      return false;
    }
    return true;
  }

  // Stops at the first bad field, so a row gives at most one warning and puts nothing into the
  // list. The energy uncertainty and FWHM columns may be absent, but once present they must hold a
  // number in each row: an empty FWHM cell loses the whole peak.
  void read_row(const CsvRecord& record, const std::vector<std::string>& header, const TableColumns& columns) {
    PeakRec rec;
    if (!number(record, header, columns.energy, rec.E)) return;
    if (columns.energy_unc >= 0 && !number(record, header, columns.energy_unc, rec.dE)) return;
    if (!number(record, header, columns.area, rec.A)) return;
    if (!number(record, header, columns.area_unc, rec.dA)) return;
    if (columns.fwhm >= 0 && !number(record, header, columns.fwhm, rec.fwhm)) return;
    rec.use = 0;
    if (is_reference_) {
      bool flagged = true;  // without a use column every peak is in use
      if (columns.use >= 0) {
        const auto c = static_cast<std::size_t>(columns.use);
        const std::string_view field = c < record.fields.size() ? trim_field(record.fields[c]) : std::string_view();
        // Only the first byte counts: "1" and "1.0" put the peak in use, while "0", "yes", an
        // empty cell or a row too short to have one do not.
        flagged = !field.empty() && field.front() == '1';
      }
      // A flagged peak at or below the threshold energy still goes into the list, but not in use.
      rec.use = flagged && static_cast<double>(rec.E) > kThresholdEnergy ? 1 : 0;
    }
    rec.origin = is_reference_ ? Origin::reference : Origin::measured;
    // Line numbers too large for 32 bits stop at the highest value instead of wrapping round to a
    // small, wrong one.
    rec.line = record.line < 0xFFFFFFFFLL ? static_cast<std::uint32_t>(record.line) : 0xFFFFFFFFU;
    // A peak that is turned away is neither counted nor shown to the plausibility check.
    if (!list_insert(list_, rec)) {
      warn(record.line, std::string(kSameEnergyWarning));
      return;
    }
    ++peaks_read_;
    if (rec.use != 0) ++peaks_in_use_;
    plausibility_.see(rec);
  }

  PeakList& list_;
  bool is_reference_;
  FileWarnings warnings_;
  std::size_t peaks_read_ = 0;
  std::size_t peaks_in_use_ = 0;
  PlausibilityCheck plausibility_;
};

// The text a table is read from: up to a Ctrl-Z, without a byte order mark.
std::string_view table_text(std::string_view text) {
  // sniff_format() and read_table() both cut the text here first, so the format is judged on the
  // same text that is then read.
  const std::size_t stop = text.find(kEndOfText);
  if (stop != std::string_view::npos) text = text.substr(0, stop);
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  return text;
}

// The first line of text (from pos) that holds more than blanks; empty when
// there is none. pos is left after it.
std::string_view next_filled_line(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    // find_first_of() gives npos for a last line without a line end, and min() turns that into the
    // size.
    const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
    const std::string_view line = text.substr(pos, end - pos);
    // Only one byte of the line end is skipped. After a carriage return and line feed the next
    // call starts at the line feed, finds an empty line there and passes over it.
    pos = end < text.size() ? end + 1 : end;
    if (!trim_field(line).empty()) return line;
  }
  return {};
}

// Whether the two header records are InterSpec's: a Centroid column, and two
// Net_Area columns, one of which the second line marks as the uncertainty.
bool interspec_columns(const std::vector<std::string>& names, const std::vector<std::string>& units,
                       TableColumns& columns, std::string* error) {
  TableColumns found;
  int centroids = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string k = key(names[i]);
    // If the second header line is shorter than the first, the columns it does not reach count as
    // unmarked.
    const bool marked = i < units.size() && key(units[i]) == "uncertainty";
    if (k == "centroid") {
      ++centroids;
      found.energy = static_cast<int>(i);
    } else if (k == "fwhm" && found.fwhm < 0) {
      found.fwhm = static_cast<int>(i);
    } else if (k == "net_area") {
      // The first marked and the first unmarked Net_Area column win; further ones change nothing.
      if (marked && found.area_unc < 0) found.area_unc = static_cast<int>(i);
      if (!marked && found.area < 0) found.area = static_cast<int>(i);
    }
  }
  // found.energy holds the last match, so it can be relied on only when the count is exactly one.
  if (centroids != 1) {
    set_error(error, centroids == 0 ? "no Centroid column in the first header line of an InterSpec peak list"
                                    : "more than one Centroid column in an InterSpec peak list");
    return false;
  }
  if (found.area < 0) {
    set_error(error, "no Net_Area column for the area in the first header line of an InterSpec peak list");
    return false;
  }
  if (found.area_unc < 0) {
    set_error(error, "no Net_Area column marked Uncertainty in the second header line of an InterSpec peak list");
    return false;
  }
  columns = found;
  return true;
}

// The reason goes both to the warnings and to the caller in the result, so it may be moved only
// after warn() has used it.
TableResult refuse(TableReader& reader, long long line, std::string reason, InputFormat format) {
  reader.warn(line, reason);
  return TableResult{TableStatus::bad_table, format, std::move(reason)};
}

bool all_blank(const std::vector<std::string>& fields) {
  return std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return trim_field(f).empty(); });
}

// The use column is left out because an InterSpec list may have one added by name, while its other
// columns are fixed.
bool names_other_than_use(const ColumnChoice& choice) {
  return !choice.energy.empty() || !choice.energy_unc.empty() || !choice.area.empty() || !choice.area_unc.empty() ||
         !choice.fwhm.empty();
}

// Judges by the first header line alone. Whether the second line marks one Net_Area column as the
// uncertainty is left to interspec_columns(), which refuses the table if not.
bool looks_like_interspec(const std::vector<std::string>& header) {
  const auto count = [&](std::string_view name) {
    return std::count_if(header.begin(), header.end(), [&](const std::string& f) { return key(f) == name; });
  };
  return count("centroid") >= 1 && count("net_area") >= 2;
}

constexpr std::string_view kNoEnergyUncertainty =
    "no energy uncertainty column: every energy uncertainty is 0, so energies match only within the FWHM "
    "or within twice the other list's uncertainty";

// Reads a table, format csv or interspec.
TableResult read_table(std::string_view text, PeakList& list, bool is_reference, InputFormat format,
                       const ColumnChoice& choice, const TableDiagnostics& diagnostics) {
  text = table_text(text);
  TableReader reader(list, is_reference, diagnostics);
  // pos is not used again: the line is only looked at for its delimiter, and the splitter starts
  // from the beginning of the text.
  std::size_t pos = 0;
  const char found = detect_delimiter(next_filled_line(text, pos));
  // A first line without a delimiter becomes a header of one field. For csv resolve_columns() then
  // refuses it, as it needs three different columns.
  const char delimiter = format == InputFormat::interspec || found == '\0' ? ',' : found;

  CsvSplitter splitter(text, delimiter);
  CsvRecord header;
  bool any = false;
  // Skips empty lines and rows of empty cells before the header; any is false once the text has
  // run out.
  while ((any = splitter.next(header)) && all_blank(header.fields)) {
  }
  if (!any) return TableResult{TableStatus::ok, format, {}};  // nothing but blank lines: no peaks
  if (header.unterminated) {
    return refuse(reader, header.line, "a quoted field of the header is not closed before the end of the file", format);
  }

  TableColumns columns;
  std::string error;
  if (format == InputFormat::interspec) {
    // Reached only when the caller asked for interspec outright, since read_peak_text() turns a
    // sniffed one with such choices into csv.
    if (names_other_than_use(choice)) {
      return refuse(reader, header.line,
                    "the columns of an InterSpec peak list are fixed; only the use column can be chosen", format);
    }
    // Taking the second header line here also keeps it from being read as a peak. Without such a
    // line no column is marked, and the table is refused below.
    CsvRecord units;
    if (!splitter.next(units)) units.fields.clear();
    if (!interspec_columns(header.fields, units.fields, columns, &error)) {
      return refuse(reader, header.line, error, format);
    }
    if (is_reference && !choice.use.empty()) {
      const std::string k = key(choice.use);
      for (std::size_t i = 0; i < header.fields.size(); ++i) {
        if (key(header.fields[i]) != k) continue;
        // columns.use is still below 0 until the first match, so a value here means the name fits
        // a second column.
        if (columns.use >= 0) {
          return refuse(reader, header.line, "two columns are named " + quoted(choice.use), format);
        }
        columns.use = static_cast<int>(i);
      }
      if (columns.use < 0) {
        return refuse(reader, header.line, "no column is named " + quoted(choice.use) + " (use=" + choice.use + ")",
                      format);
      }
    }
  } else if (!resolve_columns(header.fields, choice, is_reference, columns, &error)) {
    return refuse(reader, header.line, error, format);
  }
  // Only a warning, and the rows are still read. An InterSpec list always comes here, because
  // interspec_columns() sets no energy uncertainty column.
  if (columns.energy_unc < 0) reader.warn(header.line, std::string(kNoEnergyUncertainty));
  reader.read_rows(splitter, header.fields, columns);
  TableResult result{TableStatus::ok, format, {}};
  result.no_energy_unc_column = columns.energy_unc < 0;
  return result;
}

}  // namespace

InputFormat sniff_format(std::string_view text) {
  text = table_text(text);
  std::size_t pos = 0;
  const std::string_view first = next_filled_line(text, pos);
  const char delimiter = detect_delimiter(first);
  if (delimiter == '\0') return InputFormat::plain;
  // The splitter gets the first line alone, so the header fields tested below cannot run on into
  // the peaks.
  CsvSplitter splitter(first, delimiter);
  CsvRecord header;
  splitter.next(header);
  // A header names columns: a line that begins with a number is a peak.
  for (const std::string& f : header.fields) {
    // One field that starts with a number is enough: "661.66, 0.02" is taken for a peak of a plain
    // list, not for a header.
    if (decimal_prefix(trim_field(f)) > 0) return InputFormat::plain;
  }
  // A plain list may have a heading with commas; its peak lines have none.
  const std::string_view second = next_filled_line(text, pos);
  // A header with no filled line after it is still taken for a table.
  if (!second.empty() && second.find(delimiter) == std::string_view::npos) return InputFormat::plain;
  return looks_like_interspec(header.fields) ? InputFormat::interspec : InputFormat::csv;
}

// The result carries the format that was used, so a caller who asked for automatic learns what was
// found. Column choices are not passed on to the plain reader.
TableResult read_peak_text(std::string_view text, PeakList& list, bool is_reference, InputFormat format,
                           const ColumnChoice& columns, const TableDiagnostics& diagnostics) {
  if (format == InputFormat::automatic) {
    format = sniff_format(text);
    // Columns chosen by name make an InterSpec-like table an ordinary one.
    if (format == InputFormat::interspec && names_other_than_use(columns)) format = InputFormat::csv;
  }
  if (format == InputFormat::plain) {
    PeakReader reader(list, is_reference, diagnostics.file, Diagnostics(diagnostics.program, diagnostics.out));
    if (reader.feed(text)) reader.finish();
    return TableResult{TableStatus::ok, InputFormat::plain, {}};
  }
  return read_table(text, list, is_reference, format, columns, diagnostics);
}

// The whole file is read into memory before any of it is parsed, so a read error part of the way
// through leaves the list untouched.
TableResult read_peak_table(const std::string& path, PeakList& list, bool is_reference, InputFormat format,
                            const ColumnChoice& columns, std::string_view program, std::FILE* warnings) {
  int error = 0;
  const InputFile file = open_peak_file(file_name_as_typed(path), error);
  if (!file) return TableResult{TableStatus::cannot_open, InputFormat::plain, {}, error};
  std::string text;
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    text.append(buffer.data(), got);
    // A short count means the end of the file or an error, and ferror() tells which. A file of
    // exactly 65536 bytes fills the buffer once and needs a second call that returns 0.
    if (got < buffer.size()) {
      if (std::ferror(file.get()) != 0) {
        // The error code must not be 0 for a failed read, so EIO stands in when errno was not set.
        return TableResult{TableStatus::cannot_read, InputFormat::plain, {}, errno != 0 ? errno : EIO};
      }
      break;
    }
  }
  return read_peak_text(text, list, is_reference, format, columns, TableDiagnostics{program, path, warnings});
}

}  // namespace pktally
