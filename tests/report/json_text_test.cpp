// SPDX-License-Identifier: MIT
// The JSON and CSV of pktally-report hold the values the text report shows:
// for every golden case and the shipped example, each table row printed again
// from the JSON row's values is the text report's row, the summary's counts
// and chi-squares are the report's, and each CSV line carries its JSON row.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "render/numbers.h"
#include "result/zscore.h"
#include "test_util.h"

namespace pktally {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct Case {
  std::string name;
  fs::path dir;
  std::vector<std::string> args;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  const fs::path golden = fs::path(PKTALLY_SOURCE_DIR) / "tests" / "golden";
  for (const auto& entry : fs::directory_iterator(golden)) {
    if (!entry.is_directory()) continue;
    Case c{entry.path().filename().string(), entry.path(), {"ref.txt", "meas.txt"}};
    if (fs::exists(entry.path() / "factor")) {
      // pktally reads the leading number of its factor argument; the option
      // takes whole numbers only.
      std::string factor = testing::read_file((entry.path() / "factor").string());
      factor = factor.substr(0, factor.find_first_not_of("0123456789."));
      c.args.insert(c.args.begin(), {"--factor", factor});
    }
    out.push_back(c);
  }
  out.push_back({"shipped example", fs::path(PKTALLY_SOURCE_DIR) / "examples", {"calib.ref", "calib.pks"}});
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The table's rows: the lines between the heading's last separator and the
// closing one, without the "No match found" lines.
std::vector<std::string> table_rows(const std::string& report) {
  std::vector<std::string> rows;
  int separators = 0;
  for (const std::string& line : lines(report)) {
    if (line == std::string(75, '-')) {
      ++separators;
      continue;
    }
    if (separators == 3 && line.rfind("No match found", 0) != 0) rows.push_back(line);
  }
  return rows;
}

double num(const Json& j) { return j.is_null() ? 0.0 : j.get<double>(); }

// A single-precision field: the JSON text is the shortest that reads back to
// the float, so it must be read back as a float (0.15 is not 0.15F).
double single(const Json& j) { return static_cast<double>(static_cast<float>(num(j))); }

// "%6.1f %5.1f | %7.0f %5d" from a JSON entry.
std::string peak_text(const Json& p) {
  char text[200];
  std::snprintf(text, sizeof text, "%6.1f %5.1f | %7.0f %5.0f", single(p["E"]), single(p["dE"]), single(p["A"]),
                round_half_down(single(p["dA"])));
  return text;
}

std::string row_text(const Json& row) {
  std::string marker = row["marker"].get<std::string>();
  if (marker.empty()) marker = " ";
  std::string text = marker + " " + peak_text(row["reference"]) + "  | " + peak_text(row["measured"]) + " |";
  char z[64];
  if (row["z_area_shown"].get<bool>()) {
    std::snprintf(z, sizeof z, "%5.1f ", num(row["z_area"]));
    text += z;
  } else {
    text += "      ";
  }
  if (row["z_area_ref_shown"].get<bool>()) {
    std::snprintf(z, sizeof z, "%5.1f", num(row["z_area_ref"]));
    text += z;
  }
  return text;
}

std::string chi_text(const Json& chi) {
  char text[64];
  std::snprintf(text, sizeof text, "%4.1f%s", single(chi["value"]), chi["in_band"].get<bool>() ? "" : " *");
  return text;
}

TEST(JsonAndText, SameValues) {
  for (const Case& c : cases()) {
    std::vector<std::string> json_args = {"--format", "json"};
    json_args.insert(json_args.end(), c.args.begin(), c.args.end());
    const testing::Outcome text = testing::run_pktally_report(c.args, c.dir.string());
    const testing::Outcome json = testing::run_pktally_report(json_args, c.dir.string());
    ASSERT_EQ(text.status, 0) << c.name << text.err;
    ASSERT_EQ(json.status, 0) << c.name << json.err;
    const Json doc = Json::parse(json.out);

    const std::vector<std::string> rows = table_rows(text.out);
    ASSERT_EQ(rows.size(), doc["rows"].size()) << c.name;
    std::size_t unmatched = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Json& row = doc["rows"][i];
      EXPECT_EQ(row_text(row), rows[i]) << c.name << " row " << i + 1;
      if (!row["matched"].get<bool>()) ++unmatched;
    }
    std::size_t no_match_lines = 0;
    for (const std::string& line : lines(text.out)) no_match_lines += line.rfind("No match found", 0) == 0 ? 1U : 0U;
    EXPECT_EQ(no_match_lines, 2 * unmatched) << c.name;

    for (const Json& g : doc["summary"]["groups"]) {
      const std::string id = g["group"].get<std::string>();
      const std::string count = std::to_string(g["count"].get<long long>());
      if (id == "annihilation") {
        EXPECT_NE(text.out.find("Number of peaks found there: " + count + "\n"), std::string::npos) << c.name;
      } else if (id == "total") {
        EXPECT_NE(text.out.find("Number of considered peaks: " + count + "\n"), std::string::npos) << c.name;
      } else if (id == "misses" || id == "false_hits") {
        const std::string title = id == "misses" ? "misses" : "false hits";
        EXPECT_NE(text.out.find("Number of " + title + ": " + count + "\n"), std::string::npos) << c.name;
      } else if (id != "positions" && g["chisqr"].is_object()) {
        EXPECT_NE(text.out.find("Number of " + g["title"].get<std::string>() + ": " + count + "\n"), std::string::npos)
            << c.name << " " << id;
      }
      if (g["chisqr"].is_object()) {
        EXPECT_NE(text.out.find(" " + chi_text(g["chisqr"]) + "\n"), std::string::npos) << c.name << " " << id;
      }
      if (g["chisqr_ref"].is_object()) {
        EXPECT_NE(text.out.find("reference uncertainty: " + chi_text(g["chisqr_ref"]) + "\n"), std::string::npos)
            << c.name << " " << id;
      }
    }
  }
}

TEST(JsonAndCsv, EachLineCarriesItsRow) {
  for (const Case& c : cases()) {
    std::vector<std::string> json_args = {"--format", "json"};
    std::vector<std::string> csv_args = {"--format", "csv"};
    json_args.insert(json_args.end(), c.args.begin(), c.args.end());
    csv_args.insert(csv_args.end(), c.args.begin(), c.args.end());
    const Json doc = Json::parse(testing::run_pktally_report(json_args, c.dir.string()).out);
    const std::string csv = testing::run_pktally_report(csv_args, c.dir.string()).out_bytes;
    std::vector<std::string> csv_lines;
    std::size_t start = 0;
    for (std::size_t end; (end = csv.find("\r\n", start)) != std::string::npos; start = end + 2) {
      csv_lines.push_back(csv.substr(start, end - start));
    }
    EXPECT_EQ(start, csv.size()) << c.name << ": every line ends in CR LF";
    ASSERT_EQ(csv_lines.size(), doc["rows"].size() + 1) << c.name;
    for (std::size_t i = 0; i < doc["rows"].size(); ++i) {
      const Json& row = doc["rows"][i];
      std::vector<std::string> fields;
      std::istringstream in(csv_lines[i + 1]);
      for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
      ASSERT_GE(fields.size(), 22U) << c.name << " line " << i + 2;
      EXPECT_EQ(fields[1], row["role"].get<std::string>()) << c.name;
      // The same numbers, read back: both are shortest round-trip texts.
      EXPECT_EQ(std::stod(fields[4]), num(row["reference"]["E"])) << c.name;
      EXPECT_EQ(std::stod(fields[13]), num(row["measured"]["A"])) << c.name;
      EXPECT_EQ(std::stod(fields[16]), num(row["z_area"])) << c.name;
      EXPECT_EQ(std::stod(fields[21]), num(row["delta_E_keV"])) << c.name;
      // The file peaks of the reference entry (two or more for a multiplet),
      // their lines and energies each separated by blanks.
      std::ostringstream lines;
      std::ostringstream energies;
      const char* blank = "";
      for (const Json& peak : row["reference"]["peaks"]) {
        lines << blank << peak["line"].get<unsigned>();
        energies << blank << float_text(static_cast<float>(num(peak["E"])));
        blank = " ";
      }
      EXPECT_EQ(fields[9], lines.str()) << c.name << " line " << i + 2;
      EXPECT_EQ(fields[10], energies.str()) << c.name << " line " << i + 2;
    }
  }
}

}  // namespace
}  // namespace pktally
