// SPDX-License-Identifier: MIT
// pktally-report diff: a planted regression between two runs is found and
// fails the exit status, identical runs pass, suites compare spectrum by
// spectrum (with and without JSON reports), false hits pair within the
// tolerance, fields of later versions are ignored, and results that cannot
// be compared are refused with the reason.
#include "diff/diff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report_cli.h"
#include "test_util.h"

namespace pktally {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::Capture;
using testing::read_file;
using testing::temp_dir;
using testing::write_file;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

Outcome report(std::vector<std::string> args) {
  args.insert(args.begin(), "pktally-report");
  std::vector<const char*> argv;
  argv.reserve(args.size());
  for (const std::string& a : args) argv.push_back(a.c_str());
  Capture out;
  Capture err;
  Outcome o;
  o.status = run_report_cli(static_cast<int>(argv.size()), argv.data(), out.file(), err.file());
  o.out = out.text();
  o.err = err.text();
  return o;
}

const std::string kExamples = std::string(PKTALLY_SOURCE_DIR) + "/examples";

// The shipped measured list with one line replaced (or removed, when with is
// empty).
std::string edited_measured(const std::string& line_start, const std::string& with) {
  const std::string text = read_file(kExamples + "/calib.pks");
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(pos, end - pos);
    if (line.rfind(line_start, 0) != 0) {
      out += line;
    } else if (!with.empty()) {
      out += with + "\n";
    }
    pos = end;
  }
  return out;
}

// The planted regression: the area of the 344.28 keV peak raised by 2000
// counts (its z-score moves from -0.45 to 12.9 and the high peaks' chi-square
// leaves its band), and the 276.40 keV peak removed (a new miss).
std::string regressed_measured() {
  const std::string raised = edited_measured("   344.277", "   344.277   0.012    19433   146.0");
  std::string out;
  std::size_t pos = 0;
  while (pos < raised.size()) {
    std::size_t end = raised.find('\n', pos);
    end = end == std::string::npos ? raised.size() : end + 1;
    if (raised.compare(pos, 10, "   276.397") != 0) out += raised.substr(pos, end - pos);
    pos = end;
  }
  return out;
}

struct Runs {
  std::string dir = temp_dir();
  std::string old_json = dir + "/old.json";
  std::string new_json = dir + "/new.json";

  // The lists are copied into the folder: the Windows build's command line
  // would read a path that begins with a slash as an option.
  explicit Runs(const std::string& new_measured) {
    write_file(dir + "/calib.ref", read_file(kExamples + "/calib.ref"));
    write_file(dir + "/calib.pks", read_file(kExamples + "/calib.pks"));
    write_file(dir + "/new.pks", new_measured);
    EXPECT_EQ(report({"--format", "json", "-o", old_json, dir + "/calib.ref", dir + "/calib.pks"}).status, 0);
    EXPECT_EQ(report({"--format", "json", "-o", new_json, dir + "/calib.ref", dir + "/new.pks"}).status, 0);
  }
};

Json diff_json(const std::string& a, const std::string& b, int expected_status,
               const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"diff", "--format", "json", a, b};
  args.insert(args.end(), extra.begin(), extra.end());
  const Outcome o = report(args);
  EXPECT_EQ(o.status, expected_status) << o.err;
  EXPECT_EQ(o.err, "");
  return Json::parse(o.out);
}

const Json* find_change(const Json& spectrum, const std::string& change, long long line) {
  for (const Json& p : spectrum["peaks"]) {
    if (p["change"] == change && p["reference_peaks"][0]["line"] == line) return &p;
  }
  return nullptr;
}

const Json& find_chi(const Json& spectrum, const std::string& group, const std::string& uncertainties) {
  for (const Json& c : spectrum["chisqr"]) {
    if (c["group"] == group && c["uncertainties"] == uncertainties) return c;
  }
  static const Json none;
  return none;
}

TEST(Diff, FindsAPlantedRegressionAndFailsWithStatus3) {
  const Runs runs(regressed_measured());
  const Json d = diff_json(runs.old_json, runs.new_json, 3);
  ASSERT_EQ(d["spectra"].size(), 1U);
  EXPECT_TRUE(d["pooled"].is_null());
  const Json& s = d["spectra"][0];
  EXPECT_TRUE(s["worse"]);
  EXPECT_TRUE(d["worse"]);

  const Json* missed = find_change(s, "newly_missed", 11);  // 276.3989 keV is line 11 of calib.ref
  ASSERT_NE(missed, nullptr) << s.dump();
  EXPECT_EQ((*missed)["old_role"], "match");
  EXPECT_EQ((*missed)["new_role"], "miss");
  EXPECT_DOUBLE_EQ((*missed)["reference_peaks"][0]["E"].get<double>(), 276.3989);

  const Json* moved = find_change(s, "z_area_moved", 14);
  ASSERT_NE(moved, nullptr) << s.dump();
  EXPECT_NEAR((*moved)["old_z"].get<double>(), -0.45, 0.01);
  EXPECT_NEAR((*moved)["new_z"].get<double>(), 12.89, 0.01);
  // Only these two peaks changed: nothing else is listed.
  EXPECT_EQ(s["peaks"].size(), 2U) << s["peaks"].dump();
  EXPECT_TRUE(s["false_hits"].empty());

  const Json& high = find_chi(s, "high_peaks", "reported");
  EXPECT_TRUE(high["old"]["in_band"]);
  EXPECT_FALSE(high["new"]["in_band"]);
  EXPECT_TRUE(high["newly_out_of_band"]);
  EXPECT_EQ(high["old_count"], 24);
  EXPECT_EQ(high["new_count"], 23);
  // Every chi-square is listed, changed or not: nine reported, four with
  // reference uncertainties.
  EXPECT_EQ(s["chisqr"].size(), 13U);
  EXPECT_FALSE(find_chi(s, "false_hits", "reported")["newly_out_of_band"]);

  const Outcome text = report({"diff", runs.old_json, runs.new_json});
  EXPECT_EQ(text.status, 3);
  EXPECT_NE(text.out.find("newly missed    276.3989 keV (line 11): match (high_peak) -> miss\n"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("area z moved    344.2785 keV (line 14): -0.45 -> 12.89\n"), std::string::npos);
  EXPECT_NE(text.out.find("newly out of band"), std::string::npos);
  EXPECT_NE(text.out.find("Something got worse."), std::string::npos);
}

TEST(Diff, IdenticalRunsPassAndAnImprovementIsNoRegression) {
  const Runs runs(regressed_measured());
  const Outcome same = report({"diff", runs.old_json, runs.old_json});
  EXPECT_EQ(same.status, 0) << same.out;
  EXPECT_NE(same.out.find(": unchanged\n"), std::string::npos) << same.out;
  EXPECT_NE(same.out.find("Nothing got worse."), std::string::npos);
  // The regression the other way round: a peak newly found, chi-squares
  // back in band. Changed, but nothing got worse.
  const Json d = diff_json(runs.new_json, runs.old_json, 0);
  const Json& s = d["spectra"][0];
  EXPECT_TRUE(s["changed"]);
  EXPECT_FALSE(s["worse"]);
  EXPECT_NE(find_change(s, "newly_found", 11), nullptr);
  EXPECT_TRUE(find_chi(s, "high_peaks", "reported")["newly_in_band"]);
}

TEST(Diff, ZChangeThresholdDecidesWhatMoved) {
  // 344.28 keV: 17433 -> 17633 counts moves its area z-score by about 1.3,
  // 17433 -> 17833 by about 2.6. No threshold given is a threshold of 2.
  struct Case {
    const char* area;
    const char* threshold;
    bool listed;
  };
  for (const Case& c :
       {Case{"17633", "2", false}, Case{"17633", "1", true}, Case{"17833", nullptr, true}, Case{"17833", "3", false}}) {
    const Runs runs(edited_measured("   344.277", std::string("   344.277   0.012    ") + c.area + "   146.0"));
    const Json d = diff_json(
        runs.old_json, runs.new_json, 0,
        c.threshold == nullptr ? std::vector<std::string>{} : std::vector<std::string>{"--z-change", c.threshold});
    EXPECT_EQ(find_change(d["spectra"][0], "z_area_moved", 14) != nullptr, c.listed)
        << c.area << " " << (c.threshold == nullptr ? "default" : c.threshold);
  }
}

TEST(Diff, FalseHitsPairByMeasuredEnergyWithinTheTolerance) {
  // The shipped example's one false hit is at 1460.83 keV.
  struct Case {
    const char* energy;
    const char* tolerance;
    bool changed;
  };
  // No tolerance given is a tolerance of 0.5 keV; 1461.33 lies exactly
  // 0.5 keV above it in single precision, and is still the same hit.
  for (const Case& c : {Case{"1461.10", "0.5", false}, Case{"1461.50", "0.5", true}, Case{"1461.50", "1", false},
                        Case{"1461.25", nullptr, false}, Case{"1461.40", nullptr, true},
                        Case{"1461.33", nullptr, false}, Case{"1461.34", nullptr, true}}) {
    const Runs runs(edited_measured("  1460.830", std::string("  ") + c.energy + "   0.049      470    38.9"));
    const Json d = diff_json(
        runs.old_json, runs.new_json, c.changed ? 3 : 0,
        c.tolerance == nullptr ? std::vector<std::string>{} : std::vector<std::string>{"--hit-tolerance", c.tolerance});
    const Json& hits = d["spectra"][0]["false_hits"];
    ASSERT_EQ(hits.size(), c.changed ? 2U : 0U)
        << c.energy << " " << (c.tolerance == nullptr ? "default" : c.tolerance) << hits.dump();
    if (c.changed) {
      EXPECT_EQ(hits[0]["change"], "gone");
      EXPECT_EQ(hits[1]["change"], "new");
    }
  }
}

TEST(Diff, FieldsOfALaterVersionAreIgnored) {
  const Runs runs(read_file(kExamples + "/calib.pks"));
  Json doc = Json::parse(read_file(runs.new_json));
  doc["resolution"] = {{"a", 1.0}, {"b", 2.0}};
  for (Json& row : doc["rows"]) row["fwhm_ratio"] = 1.0;
  doc["summary"]["worst_rows"] = Json::array();
  write_file(runs.new_json, doc.dump());
  const Outcome o = report({"diff", runs.old_json, runs.new_json});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find(": unchanged\n"), std::string::npos) << o.out;
}

// Fields the diff does not know, at every level of the document and holding
// lists and objects whose members are named like the ones it reads, with the
// members in another order: the diff reads past them and says exactly what
// it said of the documents without them.
TEST(Diff, UnknownFieldsAtEveryLevelChangeNothing) {
  const Runs runs(regressed_measured());
  const std::vector<std::string> args_text = {"diff", runs.old_json, runs.new_json};
  const std::vector<std::string> args_json = {"diff", "--format", "json", runs.old_json, runs.new_json};
  const Outcome text_before = report(args_text);
  const Outcome json_before = report(args_json);
  ASSERT_EQ(text_before.status, 3);
  const Json decoy = {
      {"rows", {{{"row", 1}, {"role", "miss"}}}},      {"role", "false_hit"},
      {"peaks", {{{"line", 99}, {"E", 1.0}}}},         {"E", 5.0},
      {"groups", Json::array({{{"group", "total"}}})}, {"deep", {{"a", {{"b", {1, {{"E", 2}}, "x"}}}}}}};
  for (const std::string& path : {runs.old_json, runs.new_json}) {
    Json doc = Json::parse(read_file(path));
    doc["later"] = decoy;
    doc["measured"]["later"] = decoy;
    for (Json& row : doc["rows"]) {
      row["later"] = decoy;
      row["reference"]["later"] = decoy;
      row["measured"]["later"] = decoy;
      for (Json& p : row["reference"]["peaks"]) p["later"] = decoy;
    }
    doc["summary"]["later"] = decoy;
    for (Json& g : doc["summary"]["groups"]) {
      g["later"] = decoy;
      if (g["chisqr"].is_object()) g["chisqr"]["later"] = decoy;
    }
    // Written with the keys in alphabetical order: the rows come before
    // schema_version and summary.
    write_file(path, doc.dump(1));
  }
  const Outcome text_after = report(args_text);
  const Outcome json_after = report(args_json);
  EXPECT_EQ(text_after.status, 3) << text_after.err;
  EXPECT_EQ(text_after.out, text_before.out);
  EXPECT_EQ(json_after.out, json_before.out);
}

// Every field the diff prints of a row, changed in a saved run by hand: a
// reader that dropped one of them would lose its line of the report.
TEST(Diff, EveryFieldOfARowThatTheDiffPrintsIsRead) {
  const Runs runs(read_file(kExamples + "/calib.pks"));
  Json doc = Json::parse(read_file(runs.new_json));
  for (Json& row : doc["rows"]) {
    const long long line =
        row["reference"]["peaks"].empty() ? 0 : row["reference"]["peaks"][0]["line"].get<long long>();
    if (line == 14) row["z_energy"] = 7.25;           // 344.2785 keV
    if (line == 22) row["group"] = "small_peak_low";  // 661.657 keV
    if (line == 17) row["role"] = "multiplet";        // 391.698 keV
    if (line == 18) row["reference"]["peaks"][0]["line"] = 180;
    if (row["role"] == "false_hit") {
      row["measured"]["E"] = 1470.5;
      row["z_area"] = -4.5;
    }
  }
  write_file(runs.new_json, doc.dump());
  const Outcome o = report({"diff", runs.old_json, runs.new_json});
  EXPECT_EQ(o.status, 3) << o.err;
  for (const char* line : {
           "  energy z moved  344.2785 keV (line 14): -0.12 -> 7.25\n",
           "  group changed   661.657 keV (line 22): high_peak -> small_peak_low\n",
           "  role changed    391.698 keV (line 17): match (high_peak) -> multiplet (high_peak)\n",
           "  gone false hit  1460.83 keV (area z 12.08)\n  new false hit   1470.5 keV (area z -4.50)\n",
           "  only in OLD     reference peak 411.1165 keV (line 18)\n",
           "  only in NEW     reference peak 411.1165 keV (line 180)\n",
       }) {
    EXPECT_NE(o.out.find(line), std::string::npos) << line << o.out;
  }
}

// What is wrong with a saved run is said as it always was, whatever the order
// the reader meets the faults in: the head first, then the first row at
// fault, then the summary; a run cut short is no JSON even when it breaks off
// far into a file, in the middle of a row.
TEST(Diff, AFaultyRunIsNamedAsBefore) {
  const Runs runs(read_file(kExamples + "/calib.pks"));
  const Json base = Json::parse(read_file(runs.new_json));
  const std::string& dir = runs.dir;
  struct Case {
    std::string name;
    std::string text;
    std::string message;  // after "NEW: 'FILE' "
  };
  std::vector<Case> cases;
  Json doc = base;
  doc.erase("schema_version");
  doc["rows"][2]["role"] = 5;
  cases.push_back(
      {"head_before_rows.json", doc.dump(), "is not a result of pktally-report: the document has no 'schema_version'"});
  doc = base;
  doc["rows"][1]["z_area"] = "x";
  doc["rows"][3]["role"] = 5;
  cases.push_back(
      {"first_bad_row.json", doc.dump(), "is not a result of pktally-report: rows[1].z_area is not a number"});
  doc = base;
  doc["rows"][4]["reference"]["peaks"][0]["line"] = 1.5;
  doc["summary"]["groups"][0]["count"] = "x";
  cases.push_back({"row_before_summary.json", doc.dump(),
                   "is not a result of pktally-report: rows[4].reference.peaks.line is not a whole number"});
  doc = base;
  doc["summary"]["groups"][2]["chisqr"] = {{"value", 1}, {"lower", 0}, {"upper", 1}};
  cases.push_back(
      {"summary_chi.json", doc.dump(), "is not a result of pktally-report: summary.groups[2].chisqr has no 'in_band'"});
  doc = base;
  doc["rows"][0]["measured"] = Json::array({{{"E", 1}}});
  cases.push_back(
      {"measured_list.json", doc.dump(), "is not a result of pktally-report: rows[0].measured is not an object"});
  // The last of two "rows" is the one that counts.
  std::string twice = base.dump();
  twice.replace(twice.find("\"rows\":"), 7, "\"rows\":[7],\"rows\":");
  cases.push_back({"rows_twice.json", twice, ""});
  twice = base.dump();
  twice.replace(twice.find("\"rows\":"), 7, "\"rows\":" + base["rows"].dump() + ",\"rows\":{},\"x\":");
  cases.push_back(
      {"rows_twice_last_bad.json", twice, "is not a result of pktally-report: the document.rows is not a list"});
  Json big = base;
  for (int i = 0; i < 6; ++i) {
    const Json rows = big["rows"];
    big["rows"].insert(big["rows"].end(), rows.begin(), rows.end());
  }
  const std::string big_text = big.dump();
  ASSERT_GT(big_text.size(), 300000U);
  cases.push_back({"cut.json", big_text.substr(0, 200001), "is not JSON"});
  cases.push_back({"trailing.json", big_text + " x", "is not JSON"});
  for (const Case& c : cases) {
    write_file(dir + "/" + c.name, c.text);
    const Outcome o = report({"diff", runs.old_json, dir + "/" + c.name});
    if (c.message.empty()) {
      EXPECT_EQ(o.status, 0) << c.name << ": " << o.err;
      EXPECT_EQ(o.err, "") << c.name;
    } else {
      EXPECT_EQ(o.status, 1) << c.name;
      EXPECT_EQ(o.err, "pktally-report diff: NEW: '" + dir + "/" + c.name + "' " + c.message + "\n") << c.name;
      EXPECT_EQ(o.out, "") << c.name;
    }
  }
}

// --- suites ------------------------------------------------------------------

struct SuiteRuns {
  std::string dir = temp_dir();

  // Two runs of a suite of the shipped spectrum and one edited copy; the
  // second run's copy is the regressed list when regress is set.
  SuiteRuns(const std::string& format, bool regress) {
    write_file(dir + "/same.pks", read_file(kExamples + "/calib.pks"));
    write_file(dir + "/changing.pks", read_file(kExamples + "/calib.pks"));
    const std::string manifest = "label,reference,measured,factor\ncalib," + kExamples +
                                 "/calib.ref,same.pks,20\nchanging," + kExamples + "/calib.ref,changing.pks,\n";
    write_file(dir + "/manifest.csv", manifest);
    run_suite(format, "old");
    if (regress) write_file(dir + "/changing.pks", regressed_measured());
    run_suite(format, "new");
  }
  void run_suite(const std::string& format, const std::string& out) const {
    const Outcome o = report({"--suite", dir + "/manifest.csv", "--format", format, "-o", dir + "/" + out, "-j", "2"});
    EXPECT_EQ(o.status, 0) << o.err;
  }
  [[nodiscard]] std::string old_dir() const { return dir + "/old"; }
  [[nodiscard]] std::string new_dir() const { return dir + "/new"; }
};

TEST(Diff, SuitesCompareSpectrumBySpectrum) {
  const SuiteRuns runs("json", true);
  const Json d = diff_json(runs.old_dir(), runs.new_dir(), 3);
  EXPECT_EQ(d["kind"], "suite");
  ASSERT_EQ(d["spectra"].size(), 2U);
  EXPECT_EQ(d["spectra"][0]["label"], "calib");
  EXPECT_FALSE(d["spectra"][0]["changed"]);
  const Json& s = d["spectra"][1];
  EXPECT_EQ(s["label"], "changing");
  EXPECT_TRUE(s["rows_compared"]);
  EXPECT_NE(find_change(s, "newly_missed", 11), nullptr);
  EXPECT_NE(find_change(s, "z_area_moved", 14), nullptr);
  // The pooled chi-squares are compared too: the high peaks of both spectra
  // pooled leave their band with the regressed one.
  const Json& pooled = d["pooled"];
  EXPECT_EQ(pooled["label"], "pooled");
  EXPECT_TRUE(pooled["worse"]);
  EXPECT_TRUE(find_chi(pooled, "high_peaks", "reported")["newly_out_of_band"]);
  EXPECT_EQ(find_chi(pooled, "high_peaks", "reported")["old_count"], 48);
  EXPECT_TRUE(pooled["counts"].empty());

  const SuiteRuns same("json", false);
  EXPECT_EQ(report({"diff", same.old_dir(), same.new_dir()}).status, 0);
}

TEST(Diff, APooledChiSquareNewlyOutOfBandIsARegressionByItself) {
  // One high peak per spectrum, its area z-score 1 in the old run and 2 in
  // the new one (uncertainties 30 and 40 combine to 50): each spectrum's
  // chi-square, 4, stays inside its band [0, 5.01] for one pair, but the two
  // pooled, 4 for two pairs, leave theirs [0.29, 3.84].
  const std::string dir = temp_dir();
  write_file(dir + "/one.ref", "1000.0 0.05 10000 30 1\n");
  write_file(dir + "/manifest.csv", "label,reference,measured\na,one.ref,a.pks\nb,one.ref,b.pks\n");
  for (const auto& [run, area] : {std::pair{"old", "10050"}, std::pair{"new", "10100"}}) {
    for (const char* label : {"a", "b"})
      write_file(dir + "/" + label + ".pks", std::string("1000.0 0.05 ") + area + " 40\n");
    EXPECT_EQ(report({"--suite", dir + "/manifest.csv", "-o", dir + "/" + run}).status, 0);
  }
  const Json d = diff_json(dir + "/old", dir + "/new", 3);
  for (const Json& s : d["spectra"]) EXPECT_FALSE(s["worse"]) << s.dump();
  EXPECT_TRUE(find_chi(d["pooled"], "high_peaks", "reported")["newly_out_of_band"]);
  const Outcome text = report({"diff", dir + "/old", dir + "/new"});
  EXPECT_NE(text.out.find("\npooled over the suite: WORSE\n"), std::string::npos) << text.out;
}

TEST(Diff, SuitesWithoutJsonReportsCompareTheirCountsAndChiSquares) {
  const SuiteRuns runs("text", true);
  const Json d = diff_json(runs.old_dir(), runs.new_dir(), 3);
  const Json& s = d["spectra"][1];
  EXPECT_FALSE(s["rows_compared"]);
  EXPECT_TRUE(s["peaks"].empty());
  ASSERT_EQ(s["counts"].size(), 1U) << s.dump();
  EXPECT_EQ(s["counts"][0]["group"], "misses");
  EXPECT_EQ(s["counts"][0]["old_count"], 1);
  EXPECT_EQ(s["counts"][0]["new_count"], 2);
  EXPECT_TRUE(find_chi(s, "high_peaks", "reported")["newly_out_of_band"]);
  const Outcome text = report({"diff", runs.old_dir(), runs.new_dir()});
  EXPECT_NE(text.out.find("rows not compared"), std::string::npos) << text.out;
}

TEST(Diff, SpectraInOneSuiteOnlyAreListed) {
  const SuiteRuns runs("json", false);
  // A third row in the new run, and the old run's first row renamed.
  std::string index = read_file(runs.new_dir() + "/index.json");
  const std::size_t at = index.find("\"label\":\"calib\"");
  ASSERT_NE(at, std::string::npos);
  index.replace(at, 15, "\"label\":\"calib2\"");
  write_file(runs.new_dir() + "/index.json", index);
  const Json d = diff_json(runs.old_dir(), runs.new_dir(), 0);
  std::vector<std::string> presence;
  for (const Json& s : d["spectra"])
    presence.push_back(s["label"].get<std::string>() + ":" + s["presence"].get<std::string>());
  EXPECT_EQ(presence, (std::vector<std::string>{"calib2:only_new", "changing:both", "calib:only_old"}));
}

// Two programs on the shipped spectrum: the rows are known by program and
// label, and the text names each row's program.
TEST(Diff, SuitesGroupedByProgramCompareRowByProgramAndLabel) {
  const std::string dir = temp_dir();
  write_file(dir + "/calib.ref", read_file(kExamples + "/calib.ref"));
  write_file(dir + "/a.pks", read_file(kExamples + "/calib.pks"));
  write_file(dir + "/b.pks", read_file(kExamples + "/calib.pks"));
  write_file(dir + "/manifest.csv",
             "label,reference,measured,program\na,calib.ref,a.pks,fitter\nb,calib.ref,b.pks,hunter\n");
  const auto run = [&](const std::string& out) {
    EXPECT_EQ(report({"--suite", dir + "/manifest.csv", "--format", "json", "-o", dir + "/" + out}).status, 0);
  };
  run("old");
  run("same");
  write_file(dir + "/b.pks", regressed_measured());
  run("new");
  EXPECT_EQ(report({"diff", dir + "/old", dir + "/same"}).status, 0);

  const Json d = diff_json(dir + "/old", dir + "/new", 3);
  ASSERT_EQ(d["spectra"].size(), 2U);
  EXPECT_EQ(d["spectra"][0]["program"], "fitter");
  EXPECT_FALSE(d["spectra"][0]["worse"]);
  EXPECT_EQ(d["spectra"][1]["program"], "hunter");
  EXPECT_TRUE(d["spectra"][1]["worse"]);
  EXPECT_NE(find_change(d["spectra"][1], "newly_missed", 11), nullptr);
  const Outcome text = report({"diff", dir + "/old", dir + "/new"});
  EXPECT_NE(text.out.find("\nb (hunter): WORSE\n"), std::string::npos) << text.out;

  // The same label under another program is another row.
  std::string index = read_file(dir + "/same/index.json");
  const std::size_t at = index.find("\"program\":\"fitter\"");
  ASSERT_NE(at, std::string::npos);
  index.replace(at, 18, "\"program\":\"fitter2\"");
  write_file(dir + "/same/index.json", index);
  std::vector<std::string> presence;
  const Json renamed = diff_json(dir + "/old", dir + "/same", 0);
  for (const Json& s : renamed["spectra"])
    presence.push_back(s["label"].get<std::string>() + ":" + s["presence"].get<std::string>());
  EXPECT_EQ(presence, (std::vector<std::string>{"a:only_new", "b:both", "a:only_old"}));
}

// --- refusals ----------------------------------------------------------------

TEST(Diff, RefusesWhatCannotBeComparedWithTheReason) {
  const Runs runs(read_file(kExamples + "/calib.pks"));
  const SuiteRuns suite("json", false);
  const std::string& dir = runs.dir;
  Json doc = Json::parse(read_file(runs.new_json));
  doc["schema_version"] = 2;
  write_file(dir + "/v2.json", doc.dump());
  doc = Json::parse(read_file(runs.new_json));
  doc["constants"]["fwhm_factor"] = 1.5;
  write_file(dir + "/fwhm.json", doc.dump());
  doc = Json::parse(read_file(runs.new_json));
  doc.erase("rows");
  write_file(dir + "/norows.json", doc.dump());
  write_file(dir + "/broken.json", "{\"schema_version\": 1, ");
  fs::create_directories(dir + "/empty");

  struct Case {
    const char* name;
    std::string old_path, new_path;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"schema version", runs.old_json, dir + "/v2.json", 1,
       "the results are of different schema versions (1 in OLD, 2 in NEW)"},
      {"constants", runs.old_json, dir + "/fwhm.json", 1,
       "the comparisons were made with different constants (fwhm_factor 1.0 in OLD, 1.5 in NEW)"},
      {"not a result: a peak list", runs.old_json, dir + "/calib.pks", 1, "NEW: '" + dir + "/calib.pks' is not JSON"},
      {"not a result: no rows", dir + "/norows.json", runs.new_json, 1,
       "OLD: '" + dir + "/norows.json' is not a result of pktally-report: the document has no 'rows'"},
      {"not JSON", runs.old_json, dir + "/broken.json", 1, "is not JSON"},
      {"missing file", dir + "/nothing.json", runs.new_json, 1,
       "OLD: cannot read '" + dir + "/nothing.json': No such file or directory"},
      {"folder without index", runs.old_json, dir + "/empty", 1, "(a suite's folder holds index.json)"},
      {"suite against a comparison", suite.old_dir(), runs.new_json, 1,
       "OLD is a suite's folder and NEW a single comparison"},
      {"the index in place of the folder", suite.old_dir() + "/index.json", suite.new_dir() + "/index.json", 1,
       "is a suite's index: give the suite's folder instead"},
      {"bad --z-change", runs.old_json, runs.new_json, 2, "--z-change 'x' is not a non-negative number"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"diff", c.old_path, c.new_path};
    if (c.status == 2) args.insert(args.begin() + 1, {"--z-change", "x"});
    const Outcome o = report(args);
    EXPECT_EQ(o.status, c.status) << c.name << ": " << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.name << ": " << o.err;
    EXPECT_EQ(o.out, "") << c.name;
  }
  EXPECT_EQ(report({"diff", runs.old_json}).status, 2);
  EXPECT_EQ(report({"diff", "--format", "xml", runs.old_json, runs.new_json}).status, 2);
}

}  // namespace
}  // namespace pktally
