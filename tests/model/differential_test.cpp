// SPDX-License-Identifier: MIT
// The production PeakList and find_match against the step-by-step linked
// list walk, on many thousands of seeded cases:
//  - random sequences of list operations and closest-match searches, with the
//    result, the record handed out and the cursor position compared after
//    every single operation, and the whole contents now and then;
//  - whole comparisons (reconciliation, table, statistics, summary), with the
//    report text compared byte for byte and the reconciled lists element by
//    element.
//
// Environment:
//   PKTALLY_MODEL_SEED   the run's seed (default fixed, so runs repeat)
//   PKTALLY_MODEL_SCALE  multiplies the number of cases (e.g. 10 for a soak)
//   PKTALLY_MODEL_CASE   runs only the case with this index (a reproducer)
// A failure prints the seed, the case index, both peak lists in the file
// format and the operations that led up to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compare.h"
#include "model/linked_list.h"
#include "peak_cases.h"
#include "peaks/peaklist.h"
#include "test_util.h"

namespace pktally::model {
namespace {

#ifdef PKTALLY_MODEL_SANITIZED
// Sanitized debug builds run the same generators over fewer cases.
constexpr int kOperationCases = 700;
constexpr int kReportCases = 1200;
constexpr int kLongCases = 1;
#else
constexpr int kOperationCases = 4000;
constexpr int kReportCases = 8000;
constexpr int kLongCases = 4;
#endif

struct Settings {
  std::uint64_t seed = 0x5EED'2024'0611ULL;
  double scale = 1.0;
  std::optional<std::uint64_t> only_case;
};

Settings settings() {
  Settings s;
  if (const char* v = std::getenv("PKTALLY_MODEL_SEED")) s.seed = std::strtoull(v, nullptr, 0);
  if (const char* v = std::getenv("PKTALLY_MODEL_SCALE")) s.scale = std::strtod(v, nullptr);
  if (const char* v = std::getenv("PKTALLY_MODEL_CASE")) s.only_case = std::strtoull(v, nullptr, 0);
  return s;
}

int scaled(int n, const Settings& s) { return static_cast<int>(std::lround(n * s.scale)); }

// The case indices to run: all of 0..n-1, or the one asked for.
std::vector<std::uint64_t> indices(int n, const Settings& s) {
  std::vector<std::uint64_t> out;
  if (s.only_case) {
    out.push_back(*s.only_case);
    return out;
  }
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint64_t>(i));
  return out;
}

// Every kind but the long lists takes its turn.
CaseKind kind_for(std::uint64_t index) {
  static const std::vector<CaseKind> kinds = {
      CaseKind::realistic,   CaseKind::clusters,   CaseKind::near_equal, CaseKind::ties,      CaseKind::uncertainty,
      CaseKind::huge_energy, CaseKind::dense_far,  CaseKind::empty,      CaseKind::realistic, CaseKind::clusters,
      CaseKind::far_pairs,   CaseKind::far_spread, CaseKind::far_pairs,
  };
  return kinds[index % kinds.size()];
}

using support::same_peak;

// A record no operation produces, to see whether an out buffer was written.
PeakRec sentinel() {
  PeakRec r;
  r.E = -7777.25F;
  r.dE = 3.5F;
  r.A = -1.0F;
  r.dA = -2.0F;
  r.use = 7;
  return r;
}

std::string where(bool on_element, const PeakRec& r) {
  return on_element ? "on " + describe(r) : std::string("on the end position");
}

// Empty when both cursors are on the same element (or both on the end).
std::string cursor_mismatch(const PeakList& prod, const LinkedList& model) {
  PeakRec p = sentinel();
  PeakRec m = sentinel();
  const bool hp = list_get(prod, p);
  const bool hm = list_get(model, m);
  if (hp == hm && same_peak(p, m)) return {};
  return "cursor: production " + where(hp, p) + ", step-by-step " + where(hm, m);
}

// Empty when both lists hold the same elements. The production cursor is
// walked and put back where it was (the step-by-step list is read without
// moving its cursor).
std::string contents_mismatch(PeakList& prod, const LinkedList& model, std::string_view name) {
  const std::vector<PeakRec> m = model.elements();
  if (prod.count() != model.count() || static_cast<std::size_t>(model.count()) != m.size()) {
    return std::string(name) + ": count " + std::to_string(prod.count()) + " against " + std::to_string(model.count()) +
           " (" + std::to_string(m.size()) + " elements)";
  }
  const std::string before = cursor_mismatch(prod, model);
  const std::vector<PeakRec> p = pktally::testing::records(prod);
  list_rewind(prod);
  for (int i = model.cursor_index(); i > 0; --i) list_advance(prod);
  if (p.size() != m.size()) {
    return std::string(name) + ": the walk met " + std::to_string(p.size()) + " elements, count says " +
           std::to_string(m.size());
  }
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (!same_peak(p[i], m[i])) {
      return std::string(name) + ": element " + std::to_string(i) + " is " + describe(p[i]) + " against " +
             describe(m[i]);
    }
  }
  if (const std::string after = cursor_mismatch(prod, model); after != before) {
    return std::string(name) + ": cursor not restored after the walk: " + after;
  }
  return {};
}

// One list of each kind, filled the same way.
struct Twin {
  PeakList prod;
  LinkedList model;
};

std::string fill(Twin& t, const std::vector<PeakRec>& recs, std::string_view name) {
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const bool p = list_insert(t.prod, recs[i]);
    const bool m = list_insert(t.model, recs[i]);
    if (p != m)
      return std::string(name) + ": insertion " + std::to_string(i) + " of " + describe(recs[i]) + " gave " +
             (p ? "true" : "false") + " against " + (m ? "true" : "false");
    if (std::string c = cursor_mismatch(t.prod, t.model); !c.empty()) {
      return std::string(name) + ": after insertion " + std::to_string(i) + ": " + c;
    }
  }
  return contents_mismatch(t.prod, t.model, name);
}

std::string bool_text(bool b) { return b ? "true" : "false"; }

// What the generators reached over a whole test: a generator that no longer
// reaches the corners leaves the comparison toothless, and that must fail.
struct Reached {
  bool refused_insert = false;      // an insertion refused by an equal element
  bool upper_of_two_equal = false;  // list_locate stayed on the upper of two equal elements
  bool early_stop = false;          // a search stopped below its record (single-precision best)
  bool found_beyond_fwhm = false;   // a search matched through the uncertainty test alone
  bool exact_tie = false;           // a search record exactly half-way between two elements
  bool far_stop = false;            // a search stopped early 2^19 keV or more below its record
  bool passed_far_pairs = false;    // a search passed close pairs 2^18 keV or more below its record
  bool several_above = false;       // a search tested more than one element above its record
};

// Notes what one model search shows about the list it searched.
void note_search(const PeakRec& rec, const LinkedList& model, bool found, const PeakRec& out, Reached& reached) {
  PeakRec at;
  const double r = rec.E;
  const bool on_element = list_get(model, at);
  if (on_element && static_cast<double>(at.E) < r) {
    reached.early_stop = true;
    if (r - static_cast<double>(at.E) >= 0x1p19) reached.far_stop = true;
  }
  {
    // Pairs of neighbours closer than half a grid step of their distance,
    // all reached: the walk went past places where it could have stopped.
    const std::vector<PeakRec> e = model.elements();
    const auto stop = static_cast<std::size_t>(model.cursor_index());
    int above = 0;
    for (std::size_t i = 0; i < stop && i < e.size(); ++i) {
      const double d = r - static_cast<double>(e[i].E);
      if (d < 0.0) ++above;
      if (i + 1 < stop && d >= 0x1p18 &&
          static_cast<double>(e[i + 1].E) - static_cast<double>(e[i].E) < std::ldexp(1.0, std::ilogb(d) - 24)) {
        reached.passed_far_pairs = true;
      }
    }
    if (above > 1) reached.several_above = true;
  }
  if (found && !(FWHM(rec.E) > std::fabs(static_cast<double>(rec.E) - static_cast<double>(out.E)))) {
    reached.found_beyond_fwhm = true;
  }
  if (model.count() > 64) return;  // ties are built in short lists
  const std::vector<PeakRec> e = model.elements();
  for (std::size_t i = 1; i < e.size(); ++i) {
    const double below = static_cast<double>(rec.E) - static_cast<double>(e[i - 1].E);
    const double above = static_cast<double>(e[i].E) - static_cast<double>(rec.E);
    if (below > 0.0 && below == above) reached.exact_tie = true;
  }
}

class OperationRun {
 public:
  OperationRun(const PeakCase& c, std::uint64_t seed) : case_(c), rng_(seed) {}

  // Empty when every operation agreed.
  std::string run(Reached& reached);
  [[nodiscard]] std::string log() const;

 private:
  // One operation as the log keeps it; put into words only for a failure.
  struct Done {
    int index;
    const char* op;  // with @ standing for the key, if it has one
    PeakRec key;
  };

  static std::string words(const Done& d);
  std::string step(Reached& reached);
  void note(const char* op, const PeakRec& key) {
    log_.push_back(Done{done_, op, key});
    if (log_.size() > 60) log_.pop_front();
  }
  const std::vector<float>& key_energies();

  const PeakCase& case_;
  Rng rng_;
  Twin a_;  // the list operated on
  Twin b_;  // a second list: the source of list_insert_all and list_remove_all
  std::deque<Done> log_;
  int done_ = 0;
  std::vector<float> energies_;  // of both lists, renewed every few steps
  double lowest_a_ = 0.0;        // the lowest energy of list a, renewed with them
};

const std::vector<float>& OperationRun::key_energies() {
  if (done_ % 8 == 0) {
    energies_ = energies_of(a_.model.elements());
    lowest_a_ = energies_.empty() ? 0.0 : static_cast<double>(*std::min_element(energies_.begin(), energies_.end()));
    const std::vector<float> f = energies_of(b_.model.elements());
    energies_.insert(energies_.end(), f.begin(), f.end());
  }
  return energies_;
}

std::string OperationRun::run(Reached& reached) {
  if (std::string m = fill(a_, case_.ref, "list a"); !m.empty()) return m;
  if (std::string m = fill(b_, case_.meas, "list b"); !m.empty()) return m;
  if (case_.ref.size() != static_cast<std::size_t>(a_.model.count())) reached.refused_insert = true;
  const int operations = 100 + rng_.below(300);
  // Short lists are compared whole after every step, longer ones now and then.
  const bool big = a_.model.count() + b_.model.count() > 64;
  for (done_ = 0; done_ < operations; ++done_) {
    if (std::string m = step(reached); !m.empty()) return m;
    if (std::string m = cursor_mismatch(a_.prod, a_.model); !m.empty()) return "list a: " + m;
    if (std::string m = cursor_mismatch(b_.prod, b_.model); !m.empty()) return "list b: " + m;
    if (a_.prod.count() != a_.model.count()) return "list a: count differs";
    if (!big || done_ % 16 == 0) {
      if (std::string m = contents_mismatch(a_.prod, a_.model, "list a"); !m.empty()) return m;
      if (std::string m = contents_mismatch(b_.prod, b_.model, "list b"); !m.empty()) return m;
    }
  }
  if (std::string m = contents_mismatch(a_.prod, a_.model, "list a"); !m.empty()) return m;
  return contents_mismatch(b_.prod, b_.model, "list b");
}

std::string OperationRun::step(Reached& reached) {
  PeakRec key = probe_near(rng_, key_energies());
  if (rng_.chance(0.03)) {
    // A record far below the list: searched from there, the walk may go on
    // past the first peak above it where that peak's distance rounds up.
    static const std::vector<double> deep = {0x1p18, 0x1p19, 0x1p20, 0x1p22};
    key.E = narrow(lowest_a_ - rng_.pick(deep) - rng_.uniform(0.0, 100.0));
  }
  const int op = rng_.below(100);
  PeakRec po = sentinel();
  PeakRec mo = sentinel();
  bool pr = false;
  bool mr = false;
  const char* name = nullptr;
  if (op < 18) {
    name = "list_insert(a, @)";
    pr = list_insert(a_.prod, key);
    mr = list_insert(a_.model, key);
    if (!mr) reached.refused_insert = true;
  } else if (op < 22) {
    name = "list_insert(b, @)";
    pr = list_insert(b_.prod, key);
    mr = list_insert(b_.model, key);
  } else if (op < 32) {
    name = "list_remove(a, @)";
    pr = list_remove(a_.prod, key);
    mr = list_remove(a_.model, key);
  } else if (op < 44) {
    name = "list_locate(a, @)";
    pr = list_locate(a_.prod, key);
    mr = list_locate(a_.model, key);
    if (mr) {
      const int i = a_.model.cursor_index();
      const std::vector<PeakRec> e = a_.model.elements();
      if (i > 0 && cmp_energy(e[static_cast<std::size_t>(i - 1)], key) == 0) reached.upper_of_two_equal = true;
    }
  } else if (op < 48) {
    name = "list_get(a)";
    pr = list_get(a_.prod, po);
    mr = list_get(a_.model, mo);
  } else if (op < 58) {
    name = "list_advance(a)";
    pr = list_advance(a_.prod);
    mr = list_advance(a_.model);
  } else if (op < 64) {
    name = "list_next(a)";
    pr = list_next(a_.prod, po);
    mr = list_next(a_.model, mo);
  } else if (op < 67) {
    name = "list_rewind(a)";
    pr = list_rewind(a_.prod);
    mr = list_rewind(a_.model);
  } else if (op < 70) {
    name = "list_first(a)";
    pr = list_first(a_.prod, po);
    mr = list_first(a_.model, mo);
  } else if (op < 73) {
    PeakRec here;
    if (!list_get(a_.model, here)) return {};  // only with the cursor on an element
    name = "list_delete_current(a)";
    list_delete_current(a_.prod);
    list_delete_current(a_.model);
  } else if (op < 90) {
    name = "find_match(@, a)";
    pr = find_match(key, a_.prod, po);
    mr = find_match(key, a_.model, mo);
    note_search(key, a_.model, mr, mo, reached);
  } else if (op < 95) {
    name = "find_match(@, b)";
    pr = find_match(key, b_.prod, po);
    mr = find_match(key, b_.model, mo);
    note_search(key, b_.model, mr, mo, reached);
  } else if (op < 97) {
    name = "list_insert_all(a, b)";
    list_insert_all(a_.prod, b_.prod);
    list_insert_all(a_.model, b_.model);
  } else if (op < 99) {
    name = "list_remove_all(a, b)";
    list_remove_all(a_.prod, b_.prod);
    list_remove_all(a_.model, b_.model);
  } else {
    // Now and then a list starts over empty.
    const bool which = rng_.chance(0.5);
    name = which ? "list_clear(a)" : "list_clear(b)";
    Twin& t = which ? a_ : b_;
    list_clear(t.prod);
    list_clear(t.model);
  }
  note(name, key);
  if (pr != mr) return words(log_.back()) + " returned " + bool_text(pr) + " against " + bool_text(mr);
  if (!same_peak(po, mo)) return words(log_.back()) + " handed out " + describe(po) + " against " + describe(mo);
  return {};
}

std::string OperationRun::words(const Done& d) {
  std::string text = d.op;
  if (const std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, describe(d.key));
  return std::to_string(d.index) + ": " + text;
}

std::string OperationRun::log() const {
  std::string text = "operations before the failure (latest last):\n";
  for (const Done& d : log_) text += "  " + words(d) + "\n";
  return text;
}

std::string failure_text(const Settings& s, std::uint64_t index, const PeakCase& c, const std::string& what) {
  std::array<char, 256> head{};
  std::snprintf(head.data(), head.size(),
                "seed %llu, case %llu (rerun alone with PKTALLY_MODEL_SEED=%llu PKTALLY_MODEL_CASE=%llu)\n",
                static_cast<unsigned long long>(s.seed), static_cast<unsigned long long>(index),
                static_cast<unsigned long long>(s.seed), static_cast<unsigned long long>(index));
  std::string text = head.data() + what + "\n";
  const std::string lists = describe(c);
  // Long lists go to a file; the message keeps its head.
  if (lists.size() > 20000) {
    const std::string path = ::testing::TempDir() + "pktally_model_case_" + std::to_string(index) + ".txt";
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
      std::fputs(lists.c_str(), f);
      std::fclose(f);
    }
    text += lists.substr(0, 4000) + "...\n(whole case in " + path + ")\n";
  } else {
    text += lists;
  }
  return text;
}

// A whole comparison run on one list type; the report text.
template <class List>
std::string report(List& ref, List& meas, float factor) {
  const support::Capture out;
  support::report_comparison(ref, meas, "REF.TXT", "MEAS.TXT", factor, out.file());
  return out.text();
}

// The first line where two texts differ, with its line number.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t line = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) break;
    if (a[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  const auto line_of = [start](const std::string& s) {
    const std::size_t end = s.find('\n', start);
    return start >= s.size() ? std::string("(end of text)") : s.substr(start, end - start);
  };
  return "report text differs at line " + std::to_string(line) + ":\n  production:   " + line_of(a) +
         "\n  step-by-step: " + line_of(b) + "\n(" + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         " bytes)";
}

std::string compare_reports(const PeakCase& c) {
  Twin ref;
  Twin meas;
  if (std::string m = fill(ref, c.ref, "reference list"); !m.empty()) return m;
  if (std::string m = fill(meas, c.meas, "measured list"); !m.empty()) return m;
  const std::string p = report(ref.prod, meas.prod, c.factor);
  const std::string m = report(ref.model, meas.model, c.factor);
  if (p != m) return first_difference(p, m);
  if (p.find("CONSTANTS USED") == std::string::npos) return "the report has no summary:\n" + p;
  if (std::string d = contents_mismatch(ref.prod, ref.model, "reconciled reference list"); !d.empty()) return d;
  return contents_mismatch(meas.prod, meas.model, "reconciled measured list");
}

TEST(ModelDifferential, ListOperationsAndSearchesAgreeAfterEveryStep) {
  const Settings s = settings();
  Reached reached;
  for (const std::uint64_t index : indices(scaled(kOperationCases, s), s)) {
    Rng rng(case_seed(s.seed, index));
    const PeakCase c = make_case(rng, kind_for(index));
    OperationRun run(c, rng.bits());
    if (const std::string m = run.run(reached); !m.empty()) {
      ADD_FAILURE() << failure_text(s, index, c, m) << run.log();
      return;
    }
  }
  if (s.only_case || s.scale < 1.0) return;
  EXPECT_TRUE(reached.refused_insert) << "no insertion was refused by an equal element";
  EXPECT_TRUE(reached.upper_of_two_equal) << "no list_locate stayed on the upper of two equal elements";
  EXPECT_TRUE(reached.early_stop) << "no search stopped early on its single-precision best distance";
  EXPECT_TRUE(reached.found_beyond_fwhm) << "no search matched through the uncertainty test alone";
  EXPECT_TRUE(reached.exact_tie) << "no search record lay exactly half-way between two elements";
  EXPECT_TRUE(reached.far_stop) << "no search stopped early 2^19 keV or more below its record";
  EXPECT_TRUE(reached.passed_far_pairs) << "no search passed close pairs 2^18 keV or more below its record";
  EXPECT_TRUE(reached.several_above) << "no search tested more than one element above its record";
}

TEST(ModelDifferential, ReportsAgreeByteForByte) {
  const Settings s = settings();
  for (const std::uint64_t index : indices(scaled(kReportCases, s), s)) {
    Rng rng(case_seed(s.seed ^ 0xC0FFEEULL, index));
    const PeakCase c = make_case(rng, kind_for(index));
    if (const std::string m = compare_reports(c); !m.empty()) {
      ADD_FAILURE() << failure_text(s, index, c, m);
      return;
    }
  }
}

TEST(ModelDifferential, LongListsAgree) {
  const Settings s = settings();
  for (const std::uint64_t index : indices(std::max(1, scaled(kLongCases, s)), s)) {
    Rng rng(case_seed(s.seed ^ 0x10A6ULL, index));
    const PeakCase c = make_case(rng, CaseKind::long_list);
    if (const std::string m = compare_reports(c); !m.empty()) {
      ADD_FAILURE() << failure_text(s, index, c, "whole comparison: " + m);
      return;
    }
    OperationRun run(c, rng.bits());
    Reached ignored;
    if (const std::string m = run.run(ignored); !m.empty()) {
      ADD_FAILURE() << failure_text(s, index, c, "operations: " + m) << run.log();
      return;
    }
  }
}

}  // namespace
}  // namespace pktally::model
