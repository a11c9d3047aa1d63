// SPDX-License-Identifier: MIT
// Judging with the user's detector: the resolution curve given or fitted, the
// factor, the energy uncertainties estimated from widths, their floor; and a
// background export of an older detector judged end to end.
#include "judging.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "match/energy_match.h"
#include "match/resolution.h"
#include "result/zscore.h"
#include "test_util.h"

namespace pktally {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::peak;

const fs::path kJudging = fs::path(PKTALLY_SOURCE_DIR) / "tests" / "formats";

Resolution quadratic(double a, double b, double c, double factor = 1.0) {
  Resolution r;
  r.curve = Resolution::Curve::quadratic;
  r.a = a;
  r.b = b;
  r.c = c;
  r.factor = factor;
  return r;
}

TEST(Resolution, DefaultIsTheFixedCurveToTheBit) {
  const Resolution fixed;
  EXPECT_TRUE(fixed.is_default());
  for (const float e : {0.0F, 59.5F, 661.66F, 1460.8F, 2614.5F, 17690.0F}) {
    EXPECT_EQ(fixed.bound(e), FWHM(e) * kFwhmFactor) << e;
  }
}

TEST(Resolution, QuadraticCurveAndFactor) {
  const Resolution r = quadratic(2.0, 0.045, 2.2e-5);
  EXPECT_DOUBLE_EQ(r.fwhm(1000.0F), std::sqrt(2.0 + 45.0 + 22.0));
  EXPECT_DOUBLE_EQ(r.fwhm(0.0F), std::sqrt(2.0));
  // A square below zero is no width: only the uncertainties can match there.
  EXPECT_EQ(quadratic(-10.0, 0.01, 0.0).fwhm(100.0F), 0.0);
  EXPECT_DOUBLE_EQ(quadratic(4.0, 0.0, 0.0, 1.5).bound(500.0F), 3.0);
  // The criterion takes the curve and its factor at the first peak's energy.
  const Resolution wide = quadratic(2.0, 0.045, 2.2e-5);  // 10.7 keV at 1460.8
  EXPECT_FALSE(energies_match(peak(1460.8F, 0.0F), peak(1463.8F, 0.0F)));
  EXPECT_TRUE(energies_match(peak(1460.8F, 0.0F), peak(1463.8F, 0.0F), wide));
  EXPECT_FALSE(energies_match(peak(1460.8F, 0.0F), peak(1463.8F, 0.0F), quadratic(4.0, 0.0, 0.0, 1.4)));
  EXPECT_TRUE(energies_match(peak(1460.8F, 0.0F), peak(1463.8F, 0.0F), quadratic(4.0, 0.0, 0.0, 1.6)));
}

TEST(Resolution, ClosestMatchSearchUsesTheSameCurve) {
  PeakList list;
  for (const float e : {1450.0F, 1463.8F, 1490.0F}) list_insert(list, peak(e, 0.0F));
  PeakRec out;
  EXPECT_FALSE(find_match(peak(1460.8F, 0.0F), list, out));
  ASSERT_TRUE(find_match(peak(1460.8F, 0.0F), list, out, quadratic(2.0, 0.045, 2.2e-5)));
  EXPECT_EQ(out.E, 1463.8F);
}

TEST(Resolution, ParseCoefficients) {
  struct Case {
    const char* text;
    std::optional<std::array<double, 3>> value;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"2,0.045,2.2e-5", std::array<double, 3>{2.0, 0.045, 2.2e-5}, ""},
      {" 1.5 , 0 , 0 ", std::array<double, 3>{1.5, 0.0, 0.0}, ""},
      {"-1,0.01,0", std::array<double, 3>{-1.0, 0.01, 0.0}, ""},
      {"2,0.045", std::nullopt, "give three numbers A,B,C"},
      {"1,2,3,4", std::nullopt, "give three numbers A,B,C"},
      {"1,x,3", std::nullopt, "'x' is not a decimal number"},
      {"1,,3", std::nullopt, "'' is not a decimal number"},
      {"1,2,inf", std::nullopt, "'inf' is not a decimal number"},
      {"-1,0,0", std::nullopt, "A + B*E + C*E^2 is not positive anywhere from 0 to 10000 keV"},
  };
  for (const Case& c : cases) {
    std::string why;
    const std::optional<Resolution> r = parse_resolution(c.text, &why);
    ASSERT_EQ(r.has_value(), c.value.has_value()) << c.text;
    if (r) {
      EXPECT_EQ(r->curve, Resolution::Curve::quadratic);
      EXPECT_EQ((std::array<double, 3>{r->a, r->b, r->c}), *c.value) << c.text;
    } else {
      EXPECT_EQ(why, c.why) << c.text;
    }
  }
}

TEST(Resolution, FitRecoversTheCurveOfExactWidths) {
  std::vector<WidthPoint> points;
  for (const double e : {122.0, 344.0, 662.0, 1173.0, 1460.8, 2614.5}) {
    points.push_back({e, std::sqrt(2.0 + 0.045 * e + 2.2e-5 * e * e)});
  }
  std::string why;
  const std::optional<Resolution> fit = fit_resolution(points, &why);
  ASSERT_TRUE(fit) << why;
  EXPECT_NEAR(fit->a, 2.0, 1e-6);
  EXPECT_NEAR(fit->b, 0.045, 1e-9);
  EXPECT_NEAR(fit->c, 2.2e-5, 1e-12);
  EXPECT_EQ(fit->fitted_points, 6U);
  EXPECT_EQ(fit->source, Resolution::Source::fitted);
}

TEST(Resolution, FitOfManyWidthsTakesLinearTime) {
  // 300,000 widths, one a peak of a long fit file: looking each energy up
  // among all the earlier ones took minutes here.
  std::vector<WidthPoint> points;
  for (int i = 0; i < 300000; ++i) {
    const double e = 20.0 + 0.1 * i;
    points.push_back({e, std::sqrt(1.0 + 0.002 * e)});
  }
  const auto start = std::chrono::steady_clock::now();
  const std::optional<Resolution> fit = fit_resolution(points, nullptr);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->fitted_points, points.size());
  EXPECT_NEAR(fit->b, 0.002, 1e-9);
  EXPECT_LT(took.count(), 3.0);
}

TEST(Resolution, FitKeepsCoefficientsNonNegative) {
  // Widths through 8.8 keV at 1123, 9.7 at 1464 and 16.7 at 2619 keV want a
  // negative linear term; the fit holds it at 0 and still passes near them.
  const std::vector<WidthPoint> points = {{1123.0, 8.8}, {1464.0, 9.7}, {2619.0, 16.7}};
  const std::optional<Resolution> fit = fit_resolution(points, nullptr);
  ASSERT_TRUE(fit);
  EXPECT_GE(fit->a, 0.0);
  EXPECT_EQ(fit->b, 0.0);
  EXPECT_GT(fit->c, 0.0);
  for (const WidthPoint& p : points) EXPECT_NEAR(fit->fwhm(static_cast<float>(p.E)), p.fwhm, 0.1 * p.fwhm) << p.E;
}

TEST(Resolution, FitRefusesTooFewWidths) {
  struct Case {
    std::vector<WidthPoint> points;
    const char* why;
  };
  const std::vector<Case> cases = {
      {{}, "the measured list gives 0 usable FWHM values at 0 distinct energies; fitting a curve needs 3"},
      {{{661.7, 1.3}, {1332.5, 0.0}, {1460.8, -1.0}, {0.0, 1.0}},
       "the measured list gives 1 usable FWHM value at 1 distinct energies; fitting a curve needs 3"},
      {{{661.7, 1.3}, {661.7, 1.31}, {1460.8, 1.8}},
       "the measured list gives 3 usable FWHM values at 2 distinct energies; fitting a curve needs 3"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(fit_resolution(c.points, &why));
    EXPECT_EQ(why, c.why);
  }
}

TEST(EnergyUncertainty, EstimatedFromWidthAndArea) {
  EXPECT_NEAR(estimated_energy_uncertainty(2.3548F, 10000.0F), 0.01, 1e-7);
  EXPECT_EQ(estimated_energy_uncertainty(0.0F, 10000.0F), 0.0);
  EXPECT_EQ(estimated_energy_uncertainty(2.0F, 0.0F), 0.0);
}

TEST(EnergyUncertainty, FloorOfTheEnergyZScore) {
  // A modern program's centroid against nuclear data: both below 0.01 keV.
  const PeakRec ref = peak(661.657F, 0.003F);
  const PeakRec meas = peak(661.662F, 0.004F);
  EXPECT_EQ(energy_z(ref, meas), kZWithoutUncertainty);
  EXPECT_NEAR(energy_z(ref, meas, 0.0), (661.662F - 661.657F) / 0.005, 1e-3);
  EXPECT_EQ(energy_z(peak(100.0F, 0.0F), peak(100.5F, 0.0F), 0.0), kZWithoutUncertainty);
}

// A modern program's centroids against nuclear data, both known better than
// 0.01 keV: with the default floor every energy z-score is the substitute
// 100; with the floor at 0 the positions are judged, and in band.
TEST(EnergyUncertainty, FloorOnTheCommandLine) {
  const std::string dir = testing::temp_dir();
  std::string ref;
  std::string meas;
  const double offsets[] = {0.005, -0.004, 0.003, -0.006, 0.004, -0.002};
  for (int i = 0; i < 6; ++i) {
    const double e = 300.0 + 350.0 * i;
    char line[120];
    std::snprintf(line, sizeof line, "%.4f 0.0010 100000 320 1\n", e);
    ref += line;
    std::snprintf(line, sizeof line, "%.4f 0.0040 100200 330\n", e + offsets[i]);
    meas += line;
  }
  testing::write_file(dir + "/nuclear.txt", ref);
  testing::write_file(dir + "/found.txt", meas);
  const auto positions = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--format", "json"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"nuclear.txt", "found.txt"});
    const Json doc = Json::parse(testing::run_pktally_report(args, dir).out);
    for (const Json& g : doc["summary"]["groups"]) {
      if (g["group"] == "positions") return g["chisqr"];
    }
    return Json();
  };
  EXPECT_EQ(positions({})["value"].get<double>(), 10000.0);
  const Json judged = positions({"--energy-unc-floor", "0"});
  EXPECT_LT(judged["value"].get<double>(), 1.5);
  EXPECT_TRUE(judged["in_band"]);
}

TEST(JudgingOptions, ParsedOrRefusedWithAReason) {
  struct Case {
    std::optional<std::string> (*parse)(std::string_view, JudgingRequest&);
    const char* text;
    const char* why;  // empty when accepted
  };
  const std::vector<Case> cases = {
      {parse_fwhm_option, "measured", ""},
      {parse_fwhm_option, "1,0.01,0", ""},
      {parse_fwhm_option, "1,0.01", "--fwhm '1,0.01': give three numbers A,B,C (or 'measured')"},
      {parse_fwhm_factor_option, "1.5", ""},
      {parse_fwhm_factor_option, "0", "--fwhm-factor '0' is not a positive decimal number"},
      {parse_fwhm_factor_option, "-2", "--fwhm-factor '-2' is not a positive decimal number"},
      {parse_energy_unc_option, "fwhm", ""},
      {parse_energy_unc_option, "file", ""},
      {parse_energy_unc_option, "area", "--energy-unc 'area': give 'file' or 'fwhm'"},
      {parse_energy_unc_floor_option, "0", ""},
      {parse_energy_unc_floor_option, "0.001", ""},
      {parse_energy_unc_floor_option, "-0.1", "--energy-unc-floor '-0.1' is not a non-negative decimal number of keV"},
      {parse_pairing_option, "classic", ""},
      {parse_pairing_option, "assignment", ""},
      {parse_pairing_option, "closest", "--pairing 'closest': give 'assignment' or 'classic'"},
  };
  for (const Case& c : cases) {
    JudgingRequest request;
    const std::optional<std::string> why = c.parse(c.text, request);
    EXPECT_EQ(why.value_or(""), c.why) << c.text;
  }
}

TEST(JudgingOptions, FittedCurveAndEstimatesArePreparedFromTheMeasuredList) {
  PeakList meas;
  const auto width = [](double e) { return static_cast<float>(std::sqrt(1.0 + 0.02 * e + 3e-6 * e * e)); };
  // Noted out of energy order, as a table in another order notes them.
  for (const double e : {1500.0, 300.0, 2600.0, 800.0}) {
    const PeakRec p = peak(static_cast<float>(e), 0.0F, 4000.0F, 70.0F);
    list_insert(meas, p);
    meas.note_width(p.E, width(e));
  }
  JudgingRequest request;
  request.curve = JudgingRequest::Curve::measured;
  request.fwhm_factor = 1.25;
  request.estimate_energy_uncertainties = true;
  Judging judging;
  std::vector<std::string> notes;
  ASSERT_EQ(prepare_judging(request, meas, judging, notes), std::nullopt);
  EXPECT_NEAR(judging.resolution.b, 0.02, 1e-6);
  EXPECT_EQ(judging.resolution.factor, 1.25);
  EXPECT_TRUE(judging.energy_uncertainties_estimated);
  ASSERT_EQ(notes.size(), 2U);
  EXPECT_EQ(notes[0].rfind("FWHM(E) = sqrt(A + B*E + C*E^2) fitted to 4 measured widths: A = ", 0), 0U) << notes[0];
  EXPECT_EQ(notes[1], "energy uncertainty estimated as FWHM/(2.3548*sqrt(A)) for 4 measured peaks");
  for (const PeakRec& p : testing::records(meas)) {
    EXPECT_NEAR(p.dE, width(p.E) / (2.3548 * std::sqrt(4000.0)), 1e-6) << p.E;
  }

  // Without widths neither can be done, and the reason says so.
  PeakList bare;
  list_insert(bare, peak(661.7F, 0.0F));
  EXPECT_EQ(prepare_judging(request, bare, judging, notes).value_or(""),
            "--fwhm measured: the measured list gives 0 usable FWHM values at 0 distinct energies; fitting a curve "
            "needs 3");
  request.curve = JudgingRequest::Curve::fixed;
  EXPECT_EQ(prepare_judging(request, bare, judging, notes).value_or(""),
            "--energy-unc fwhm: the measured list gives no peak without an energy uncertainty that has both a FWHM "
            "and an area");
}

// The background export of an older detector (8.8 keV FWHM at 1123 keV,
// energy scale about 3 keV high at 1460 keV): judged with its own widths,
// every line is a match; with the fixed curve, a miss and a false hit each.
TEST(BackgroundExport, JudgedWithTheMeasuredWidths) {
  const std::vector<std::string> files = {"background.ref", "background_export.csv"};
  const auto roles = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--format", "json"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), files.begin(), files.end());
    const testing::Outcome run = testing::run_pktally_report(args, kJudging.string());
    EXPECT_EQ(run.status, 0) << run.err;
    const Json doc = Json::parse(run.out);
    std::map<std::string, int> count;
    std::map<double, std::string> by_energy;
    for (const Json& row : doc["rows"]) {
      ++count[row["role"].get<std::string>()];
      if (!row["reference"]["E"].is_null()) {
        by_energy[std::round(row["reference"]["E"].get<double>() * 10) / 10] = row["role"].get<std::string>();
      }
    }
    return std::make_tuple(count, by_energy, doc, run.err);
  };
  const auto [fixed, fixed_rows, fixed_doc, fixed_err] = roles({});
  EXPECT_EQ(fixed.at("miss"), 13);
  EXPECT_EQ(fixed.at("false_hit"), 13);
  EXPECT_EQ(fixed_doc["constants"]["resolution"]["curve"], "fixed");

  const auto [own, own_rows, own_doc, own_err] = roles({"--fwhm", "measured"});
  EXPECT_EQ(own, (std::map<std::string, int>{{"match", 13}}));
  for (const double e : {1120.3, 1460.8, 1764.5, 2614.5}) EXPECT_EQ(own_rows.at(e), "match") << e;
  const Json& curve = own_doc["constants"]["resolution"];
  EXPECT_EQ(curve["curve"], "quadratic");
  EXPECT_EQ(curve["source"], "fitted");
  EXPECT_EQ(curve["fitted_points"], 13);
  EXPECT_NEAR(curve["A"].get<double>(), 2.0, 1.0);
  EXPECT_NEAR(curve["B"].get<double>(), 0.045, 0.005);
  EXPECT_NE(own_err.find("background_export.csv: FWHM(E) = sqrt(A + B*E + C*E^2) fitted to 13 measured widths: A = "),
            std::string::npos)
      << own_err;

  // The export gives no energy uncertainties: the positions are not judged
  // in any output but the text report, which stays as pktally prints it.
  for (const Json& g : own_doc["summary"]["groups"]) {
    EXPECT_EQ(g["available"], g["group"] != "positions") << g["group"];
    if (g["group"] == "positions") {
      EXPECT_TRUE(g["chisqr"].is_null());
    }
  }
  const auto output = [&](const char* format) {
    return testing::run_pktally_report({"--fwhm", "measured", "--format", format, files[0], files[1]},
                                       kJudging.string())
        .out;
  };
  const std::string csv = output("csv");
  const std::size_t first = csv.find("\r\n") + 2;
  const std::string first_row = csv.substr(first, csv.find("\r\n", first) - first);
  EXPECT_NE(first_row.find(",1,,1.0699920654296875,high_peak,"), std::string::npos)
      << "no z_energy before delta_E: " << first_row;
  EXPECT_NE(output("svg").find("Positions not available: the measured list gives no energy uncertainties"),
            std::string::npos);
  const std::string html = output("html");
  EXPECT_NE(html.find("<td class=\"num\">not available</td>"), std::string::npos);
  EXPECT_NE(html.find("FWHM(E) = sqrt(2.3"), std::string::npos);
  const std::string text = output("text");
  EXPECT_NE(text.find("    and the chisqr for their positions:  "), std::string::npos);
  EXPECT_NE(text.find("     FWHM(E) = sqrt(2.3"), std::string::npos);

  // Estimated from the widths and areas, the energy uncertainties judge the
  // positions again, and the energy scale 3 keV high is out of band.
  const Json estimated = std::get<2>(roles({"--fwhm", "measured", "--energy-unc", "fwhm"}));
  EXPECT_EQ(estimated["constants"]["energy_uncertainties"], "estimated_from_fwhm");
  for (const Json& g : estimated["summary"]["groups"]) {
    if (g["group"] == "positions") {
      EXPECT_TRUE(g["available"]);
      EXPECT_FALSE(g["chisqr"]["in_band"]);
    }
  }

  // The same curve typed in gives the same verdict; a factor too small for
  // the 3 keV shift brings the misses back.
  EXPECT_EQ(std::get<0>(roles({"--fwhm", "2.3,0.044,2.2e-5"})), own);
  EXPECT_EQ(std::get<0>(roles({"--fwhm", "2.3,0.044,2.2e-5", "--fwhm-factor", "0.2"})).at("miss"), 13);
}

}  // namespace
}  // namespace pktally
