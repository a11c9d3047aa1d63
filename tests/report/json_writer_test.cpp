// SPDX-License-Identifier: MIT
// The JSON writer of pktally-report's documents: strings escaped and made
// valid UTF-8, numbers in their two layouts, containers in the compact and
// the indented layout. Scripts read these documents already, so the writer
// is held to the text the JSON library writes for the same values
// (nlohmann-json's dump), except where that text has more digits than the
// shortest that reads back; and the documents of large comparisons, which
// leave the printer a block at a time, are whole and in order.
#include "render/json_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "render/numbers.h"
#include "render/printers.h"
#include "render/text_buffer.h"
#include "result/worst_rows.h"
#include "test_util.h"

namespace pktally {
namespace {

using Json = nlohmann::ordered_json;

std::string library_text(const Json& j, int indent = -1) {
  return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string string_text(const std::string& s) {
  TextBuffer out;
  append_json_string(out, s);
  return out.str();
}

template <class T>
std::string real_text(T x) {
  TextBuffer out;
  append_json_real(out, x);
  return out.str();
}

TEST(JsonWriter, Strings) {
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"plain text 1.0", "\"plain text 1.0\""},
      {"q\"uo\\te/", R"("q\"uo\\te/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      // A stray byte: one replacement each.
      {std::string("a\x80\xBF") + "b", "\"a" + R + R + "b\""},
      {"\xFF\xFE", "\"" + R + R + "\""},
      // Overlong forms, a surrogate, above U+10FFFF: the lead byte is
      // replaced and the next byte read again on its own.
      {"\xC0\x80", "\"" + R + R + "\""},
      {"\xE0\x80\x80", "\"" + R + R + R + "\""},
      {"\xED\xA0\x80", "\"" + R + R + R + "\""},
      {"\xF4\x90\x80\x80", "\"" + R + R + R + R + "\""},
      {"\xF5\x80", "\"" + R + R + "\""},
      // A sequence cut short: one replacement for the part before the byte
      // that breaks it, which is then read again.
      {std::string("mid\xE2\x82") + "A", "\"mid" + R + "A\""},
      {std::string("\xF0\x9F\x98") + "\"", "\"" + R + "\\\"\""},
      {"\xE2\x82\xE2\x82\xAC", "\"" + R + "\xE2\x82\xAC\""},
      // ... or by the end of the text.
      {"end\xE2\x82", "\"end" + R + "\""},
      {"end\xF0", "\"end" + R + "\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(string_text(c.in), c.out) << ::testing::PrintToString(c.in);
    EXPECT_EQ(string_text(c.in), library_text(Json(c.in))) << ::testing::PrintToString(c.in);
  }
}

TEST(JsonWriter, StringsOfRandomBytesAsTheLibraryWritesThem) {
  // Bytes from every class a decoder tells apart: ASCII, escapes, each kind
  // of lead byte, continuation bytes of each range.
  const std::vector<unsigned char> alphabet = {'a',  '"',  '\\', '\n', 0x01, 0x1F, 0x7F, 0x80, 0x8F,
                                               0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xE1,
                                               0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  std::mt19937 random(2024);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    for (int n = length(random); n > 0; --n) s.push_back(static_cast<char>(alphabet[pick(random)]));
    ASSERT_EQ(string_text(s), library_text(Json(s))) << ::testing::PrintToString(s);
  }
}

TEST(JsonWriter, RealLayout) {
  struct Case {
    double x;
    const char* text;
  };
  const std::vector<Case> doubles = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {20.0, "20.0"},
      {-2.5, "-2.5"},
      {0.9, "0.9"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {123456789012345.6, "123456789012345.6"},
      {999999999999999.0, "999999999999999.0"},
      {1e15, "1e+15"},
      {1.25e15, "1.25e+15"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.29289321881345254, "0.29289321881345254"},
      {std::nan(""), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : doubles) {
    EXPECT_EQ(real_text(c.x), c.text) << c.text;
    EXPECT_EQ(real_text(c.x), library_text(Json(c.x))) << c.text;
  }
  // A single-precision value in its own fewest digits, where the library
  // given the float as a double writes the double's.
  const std::vector<std::pair<float, const char*>> floats = {
      {0.1F, "0.1"},
      {20.0F, "20.0"},
      {16777216.0F, "16777216.0"},
      {1e20F, "1e+20"},
      {12.855213F, "12.855213"},
      {0.67114097F, "0.67114097"},
      {1e-45F, "1e-45"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {-0.0F, "-0.0"},
  };
  for (const auto& [x, text] : floats) EXPECT_EQ(real_text(x), text) << text;
  EXPECT_EQ(library_text(Json(static_cast<double>(0.1F))), "0.10000000149011612");
}

// The digits of a number's text, without sign, point, exponent and the
// zeros around them.
std::string significant(const std::string& text) {
  std::string digits;
  for (const char c : text.substr(0, text.find('e'))) {
    if (c >= '0' && c <= '9') digits += c;
  }
  digits.erase(0, digits.find_first_not_of('0'));
  digits.erase(digits.find_last_not_of('0') + 1);
  return digits;
}

TEST(JsonWriter, RandomRealsAsTheLibraryWritesThemOrShorter) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    // Every bit pattern of a finite double is as likely; and, for the
    // values a comparison writes, decimals of a few digits.
    double x = std::bit_cast<double>(random());
    if (!std::isfinite(x)) continue;
    if (i % 2 == 1) x = static_cast<double>(random() % 100000) / std::pow(10.0, static_cast<double>(random() % 12));
    const std::string ours = real_text(x);
    const std::string theirs = library_text(Json(x));
    if (ours == theirs) continue;
    // The library's digits are not always the shortest, nor of the shortest
    // the nearest: then ours are no more, read back to the same double and
    // are laid out the same way.
    EXPECT_LE(significant(ours).size(), significant(theirs).size()) << ours << " " << theirs;
    EXPECT_EQ(std::stod(ours), x) << ours;
    EXPECT_EQ(ours.find('e') == std::string::npos, theirs.find('e') == std::string::npos) << ours << " " << theirs;
  }
}

// The same document through the writer and through the library, in both
// layouts: nesting, empty containers, keys that need escaping.
TEST(JsonWriter, Containers) {
  const Json expected = {
      {"a", 1},
      {"empty_list", Json::array()},
      {"empty_object", Json::object()},
      {"list", {1.5, "x", nullptr, true, Json::array(), {{"k", false}}}},
      {"tags", {{"q\"\n", "v"}, {"", "w"}}},
      {"last", -3},
  };
  for (const JsonWriter::Layout layout : {JsonWriter::Layout::compact, JsonWriter::Layout::indented}) {
    TextBuffer out;
    JsonWriter w(out, layout);
    w.begin_object();
    w.key("a");
    w.integer(1);
    w.key("empty_list");
    w.begin_array();
    w.end_array();
    w.key("empty_object");
    w.begin_object();
    w.end_object();
    w.key("list");
    w.begin_array();
    w.real(1.5);
    w.string("x");
    w.null();
    w.boolean(true);
    w.begin_array();
    w.end_array();
    w.begin_object();
    w.key("k");
    w.boolean(false);
    w.end_object();
    w.end_array();
    w.key("tags");
    w.begin_object();
    w.key_text("q\"\n");
    w.word("v");
    w.key_text("");
    w.word("w");
    w.end_object();
    w.key("last");
    w.integer(-3);
    w.end_object();
    EXPECT_EQ(out.str(), library_text(expected, layout == JsonWriter::Layout::indented ? 2 : -1));
  }
}

TEST(TextBuffer, NumbersAsToCharsWritesThem) {
  TextBuffer out;
  out.shortest(0.1F);
  out.append(' ');
  out.shortest(0.1);
  out.append(' ');
  out.shortest(static_cast<double>(0.1F));
  out.append(' ');
  out.shortest(1e-7F);
  out.append(' ');
  out.shortest(std::numeric_limits<float>::quiet_NaN());
  out.append(' ');
  out.shortest(-std::numeric_limits<double>::infinity());
  out.append(' ');
  out.integer(std::numeric_limits<long long>::min());
  out.append(' ');
  out.integer(std::numeric_limits<unsigned long long>::max());
  out.append(3, '.');
  EXPECT_EQ(out.str(), "0.1 0.1 0.10000000149011612 1e-07 nan -inf -9223372036854775808 18446744073709551615...");
}

// Whole numbers are written from their integer digits: the text must be
// std::to_chars's to the character, in fixed and in scientific notation, up
// to the end of each type's exact integers and just past it.
TEST(TextBuffer, WholeNumbersAsToCharsWritesThem) {
  const auto expect_same = [](auto x) {
    std::string library(40, ' ');
    library.resize(
        static_cast<std::size_t>(std::to_chars(library.data(), library.data() + 40, x).ptr - library.data()));
    std::string ours(40, ' ');
    ours.resize(static_cast<std::size_t>(pktally::shortest_chars(ours.data(), x) - ours.data()));
    EXPECT_EQ(ours, library) << "for " << library;
  };
  for (const double x : {1.0, 5.0, 10.0, 100.0, 1e5, 1e6, 1200.0, 12000000.0, 16777215.0, 16777216.0, 16777217.0,
                         0x1p53 - 1.0, 0x1p53, 0x1p53 + 2.0, 9e15, 1e16, 123456789012345.0, 0.0, -0.0}) {
    expect_same(x);
    expect_same(-x);
    expect_same(static_cast<float>(x));
    expect_same(-static_cast<float>(x));
  }
  for (int i = 1; i <= 1 << 16; ++i) {
    expect_same(static_cast<float>(i));
    expect_same(static_cast<double>(-i));
  }
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    const auto whole = static_cast<std::int64_t>(random() >> (11U + random() % 53U));
    expect_same(static_cast<double>(whole));
    expect_same(static_cast<float>(whole >> 29U) * (i % 2 == 0 ? 1.0F : 1000.0F));
  }
}

// A summary's chi-square is a single-precision value: the document and a
// suite's index write its own fewest digits, not those of a double near it
// ("15.185168000000001").
TEST(JsonReport, ChiSquaresInTheirFewestDigits) {
  struct Case {
    const char* ref;
    const char* meas;
    const char* value;
  };
  const std::vector<Case> cases = {
      // A small peak on low continuum, one pair.
      {"1000 0.1 140 7 1\n", "1000 0.1 150 10\n", "\"value\":0.67114097,"},
      // The reference-uncertainty chi-square of three small peaks on high
      // continuum, where the double nearest 15.185168 has a longer text.
      {"349.5964 0.495 1878.3 181.46 1\n590.1723 0.180 3504.2 176.31 1\n729.4358 0.486 4197.3 178.31 1\n",
       "349.7035 0.417 103.0 43.43\n590.4355 0.350 219.1 77.74\n729.4955 0.040 155.6 35.48\n",
       "\"chisqr_ref\":{\"value\":15.185168,"},
  };
  for (const Case& c : cases) {
    const std::string dir = testing::temp_dir();
    testing::write_file(dir + "/ref.txt", c.ref);
    testing::write_file(dir + "/meas.txt", c.meas);
    testing::write_file(dir + "/suite.csv", "label,reference,measured\none,ref.txt,meas.txt\n");
    const testing::Outcome json = testing::run_pktally_report({"--format", "json", "ref.txt", "meas.txt"}, dir);
    ASSERT_EQ(json.status, 0) << json.err;
    const std::string summary = json.out.substr(json.out.find("\"summary\""));
    EXPECT_NE(summary.find(c.value), std::string::npos) << c.value << "\n" << summary;
    const testing::Outcome suite = testing::run_pktally_report({"--suite", "suite.csv", "-o", "out"}, dir);
    ASSERT_EQ(suite.status, 0) << suite.err;
    const std::string index = testing::read_file(dir + "/out/index.json");
    const std::string entry = index.substr(index.find("\"label\":\"one\""));
    EXPECT_NE(entry.find(c.value), std::string::npos) << c.value << "\n" << entry;
  }
}

// Every single-precision field of a suite's index and of a report, found in
// the text: its own fewest digits, in the layout of its document.
TEST(JsonReport, SinglePrecisionFieldsInTheirFewestDigits) {
  const std::string dir = testing::temp_dir();
  const testing::Outcome suite = testing::run_pktally_report(
      {"--suite", "examples/suite/manifest.csv", "--format", "json", "-o", dir + "/out"}, PKTALLY_SOURCE_DIR);
  ASSERT_EQ(suite.status, 0) << suite.err;
  struct Document {
    std::string file;
    std::regex real_fields;      // written by real()
    std::regex shortest_fields;  // written by number()
  };
  const std::vector<Document> documents = {
      {"index.json", std::regex(R"re("(energy|factor)":(-?[0-9][-+.e0-9]*))re"), std::regex("^$")},
      {"calib.json", std::regex(R"re("(factor)": (-?[0-9][-+.e0-9]*))re"),
       std::regex(R"re("(E|dE|A|dA)":(-?[0-9][-+.e0-9]*))re")},
  };
  for (const Document& d : documents) {
    const std::string text = testing::read_file(dir + "/out/" + d.file);
    std::size_t fields = 0;
    for (const auto& [pattern, layout] : {std::pair{&d.real_fields, true}, std::pair{&d.shortest_fields, false}}) {
      for (auto it = std::sregex_iterator(text.begin(), text.end(), *pattern); it != std::sregex_iterator(); ++it) {
        const std::string number = (*it)[2].str();
        float x = 0.0F;
        std::from_chars(number.data(), number.data() + number.size(), x);
        EXPECT_EQ(number, layout ? real_text(x) : float_text(x)) << d.file << ": " << (*it)[0].str();
        ++fields;
      }
    }
    EXPECT_GT(fields, 20U) << d.file;
  }
}

// A comparison whose JSON and CSV leave the printer in many blocks: every
// row once, in order, and the same rows in both.
TEST(JsonAndCsv, LargeDocumentsAreWholeAndInOrder) {
  const std::string dir = testing::temp_dir();
  std::ostringstream ref;
  std::ostringstream meas;
  constexpr int kPeaks = 3000;
  for (int i = 0; i < kPeaks; ++i) {
    const double E = 150.0 + 7.0 * i;
    ref << E << " 0.05 " << 1000 + i << " 30 1\n";
    meas << E + 0.1 << " 0.05 " << 50 + i % 7 << " 8\n";
  }
  testing::write_file(dir + "/ref.txt", ref.str());
  testing::write_file(dir + "/meas.txt", meas.str());
  const testing::Outcome json = testing::run_pktally_report({"--format", "json", "ref.txt", "meas.txt"}, dir);
  const testing::Outcome csv = testing::run_pktally_report({"--format", "csv", "ref.txt", "meas.txt"}, dir);
  ASSERT_EQ(json.status, 0) << json.err;
  ASSERT_EQ(csv.status, 0) << csv.err;
  ASSERT_GT(json.out.size(), 4 * TextBuffer::kBlock);
  ASSERT_GT(csv.out_bytes.size(), 4 * TextBuffer::kBlock);
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  const nlohmann::json& rows = doc["rows"];
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPeaks));
  std::istringstream lines(csv.out_bytes);
  std::string line;
  std::getline(lines, line);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i]["row"].get<std::size_t>(), i + 1);
    ASSERT_TRUE(std::getline(lines, line)) << "line " << i + 2;
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    ASSERT_GE(fields.size(), 12U) << line;
    EXPECT_EQ(fields[0], std::to_string(i + 1)) << line;
    EXPECT_EQ(fields[4], float_text(rows[i]["reference"]["E"].get<float>())) << line;
    EXPECT_EQ(fields[11], float_text(rows[i]["measured"]["E"].get<float>())) << line;
  }
  EXPECT_FALSE(std::getline(lines, line)) << line;
}

// A row of a document as the writer's general calls write it, member by
// member: what the rows' own writing, which writes keys with their
// punctuation and an energy once where the row repeats it, must give.
std::string row_by_members(const Comparison& c, const Row& row, std::size_t index) {
  TextBuffer out;
  JsonWriter w(out);
  const auto peak = [&w](const PeakRec& p) {
    w.key("E");
    w.number(p.E);
    w.key("dE");
    w.number(p.dE);
    w.key("A");
    w.number(p.A);
    w.key("dA");
    w.number(p.dA);
    w.key("origin");
    w.word(p.origin == Origin::reference   ? "reference"
           : p.origin == Origin::measured  ? "measured"
           : p.origin == Origin::miss      ? "miss_placeholder"
           : p.origin == Origin::false_hit ? "false_hit_placeholder"
                                           : "multiplet");
  };
  const auto source = [&w](const SourcePeak& p) {
    w.begin_object();
    w.key("line");
    w.integer(p.line);
    w.key("E");
    w.number(p.E);
    w.end_object();
  };
  w.begin_object();
  w.key("row");
  w.integer(index);
  w.key("role");
  w.word(name_of(row.role));
  w.key("marker");
  w.word(row.marker == ' ' ? "" : std::string(1, row.marker));
  w.key("matched");
  w.boolean(row.matched);
  w.key("reference");
  w.begin_object();
  peak(row.ref);
  w.key("use");
  w.integer(row.ref.use);
  w.key("peaks");
  w.begin_array();
  for (const SourcePeak& p : c.reference_peaks(row)) source(p);
  w.end_array();
  w.end_object();
  w.key("measured");
  w.begin_object();
  peak(row.meas);
  w.key("peaks");
  w.begin_array();
  if (const auto p = Comparison::measured_peak(row)) source(*p);
  w.end_array();
  w.end_object();
  w.key("z_area");
  w.number(row.z_area);
  w.key("z_area_shown");
  w.boolean(row.shows_z_area);
  w.key("z_area_ref");
  w.number(row.z_area_ref);
  w.key("z_area_ref_shown");
  w.boolean(row.shows_z_area_ref);
  w.key("z_energy");
  w.number(row.z_energy);
  w.key("z_energy_substitute");
  w.boolean(energy_z_is_substitute(row, c.judging.energy_uncertainty_floor));
  w.key("delta_E_keV");
  w.number(row.delta_E);
  w.key("group");
  if (row.group == Group::none) {
    w.null();
  } else {
    w.word(name_of(row.group));
  }
  w.key("excluded");
  if (row.exclusion == Exclusion::none) {
    w.null();
  } else {
    w.word(name_of(row.exclusion));
  }
  w.end_object();
  return out.str();
}

// Rows of the longest texts there are (the longest single- and
// double-precision digits, the largest line numbers, the longest words, a
// multiplet of many peaks), of values that are no numbers, and of the
// placeholders' empty lists: each row as its members give it, whether the
// rows are written as they come or in chunks on other threads.
Comparison rows_of_extremes() {
  constexpr float kLongF = -1.17549435e-38F;  // "-1.1754944e-38"
  constexpr double kLongD = -2.2250738585072014e-308;
  constexpr std::uint32_t kLine = std::numeric_limits<std::uint32_t>::max();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();

  Comparison c;
  Multiplet many;
  for (int i = 0; i < 60; ++i) {
    PeakRec part;
    part.E = std::nextafter(kLongF, -1.0F - static_cast<float>(i));
    part.line = kLine - static_cast<std::uint32_t>(i);
    part.origin = Origin::reference;
    many.parts.push_back(part);
  }
  c.multiplets.push_back(many);

  const auto peak = [](float x, std::uint32_t line, Origin origin) {
    PeakRec p;
    p.E = p.dE = p.A = p.dA = x;
    p.line = line;
    p.origin = origin;
    p.use = 255;
    return p;
  };
  std::vector<Row> rows;
  Row longest;
  longest.role = Role::multiplet;
  longest.marker = 'A';
  longest.matched = false;
  longest.ref = peak(kLongF, 0, Origin::multiplet);  // multiplet 0
  longest.meas = peak(kLongF, kLine, Origin::measured);
  longest.z_area = longest.z_area_ref = longest.z_energy = longest.delta_E = kLongD;
  longest.group = Group::high_continuum;
  longest.exclusion = Exclusion::no_area_uncertainty;
  rows.push_back(longest);
  Row odd;
  odd.marker = '*';
  odd.ref = peak(-0.0F, 1, Origin::reference);
  odd.ref.dE = nan;
  odd.ref.A = inf;
  odd.ref.dA = -inf;
  odd.meas = peak(1e-45F, 2, Origin::measured);
  odd.z_area = std::numeric_limits<double>::quiet_NaN();
  odd.z_area_ref = -std::numeric_limits<double>::infinity();
  odd.z_energy = -0.0;
  odd.delta_E = 5e-324;
  odd.shows_z_area = odd.shows_z_area_ref = true;
  rows.push_back(odd);
  Row unknown = odd;
  unknown.ref.E = nan;                         // an energy that is no number, repeated as null
  unknown.ref.dE = std::copysign(nan, -1.0F);  // "nan" in CSV all the same
  unknown.meas.E = -inf;
  rows.push_back(unknown);
  Row miss;
  miss.role = Role::miss;
  miss.ref = peak(3e38F, 7, Origin::reference);
  miss.meas = peak(0.1F, 0, Origin::miss);
  miss.group = Group::miss;
  rows.push_back(miss);
  Row false_hit;
  false_hit.role = Role::false_hit;
  false_hit.ref = peak(1234.5F, 0, Origin::false_hit);
  false_hit.meas = peak(1234.5F, 9, Origin::measured);
  false_hit.exclusion = Exclusion::disregarded;
  rows.push_back(false_hit);
  // Enough rows for chunks of a few on other threads.
  for (int copy = 0; copy < 40; ++copy) c.rows.insert(c.rows.end(), rows.begin(), rows.end());

  return c;
}

TEST(JsonReport, RowsAsTheirMembersWriteThem) {
  const Comparison c = rows_of_extremes();
  std::vector<std::string> want;
  for (std::size_t i = 0; i < c.rows.size(); ++i) want.push_back(row_by_members(c, c.rows[i], i + 1));

  for (const RowFormatting how : {RowFormatting{}, RowFormatting{3, 4}}) {
    testing::Capture out;
    {
      const std::unique_ptr<Printer> printer = make_json_printer(out.file(), "test");
      printer->set_row_formatting(how);
      print_comparison(*printer, c);
    }
    const std::string text = out.text();
    std::istringstream lines(text);
    std::size_t n = 0;
    for (std::string line; std::getline(lines, line) && line != "  ],";) {  // the rows' list ends
      if (!line.starts_with("    {\"row\":")) continue;
      if (line.ends_with(',')) line.pop_back();
      ASSERT_LT(n, want.size());
      EXPECT_EQ(line.substr(4), want[n]) << "row " << n + 1 << ", threads " << how.threads;
      ++n;
    }
    EXPECT_EQ(n, want.size());
    EXPECT_TRUE(nlohmann::json::accept(text));
  }
}

// A CSV line as the buffer's general calls write it, field by field.
std::string line_by_fields(const Comparison& c, const Row& row, std::size_t index) {
  TextBuffer out;
  const auto number = [&out](auto x) {
    out.shortest(x);
    out.append(',');
  };
  out.integer(index);
  out.append(',');
  out.append(std::string_view(name_of(row.role)));
  out.append(',');
  if (row.marker != ' ') out.append(row.marker);
  out.append(',');
  out.append(row.matched ? "1," : "0,");
  for (const float x : {row.ref.E, row.ref.dE, row.ref.A, row.ref.dA}) number(x);
  out.integer(row.ref.use);
  out.append(',');
  const std::vector<SourcePeak> peaks = c.reference_peaks(row);
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    if (i != 0) out.append(' ');
    out.integer(peaks[i].line);
  }
  out.append(',');
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    if (i != 0) out.append(' ');
    out.shortest(peaks[i].E);
  }
  out.append(',');
  for (const float x : {row.meas.E, row.meas.dE, row.meas.A, row.meas.dA}) number(x);
  if (const auto p = Comparison::measured_peak(row)) out.integer(p->line);
  out.append(',');
  number(row.z_area);
  out.append(row.shows_z_area ? "1," : "0,");
  number(row.z_area_ref);
  out.append(row.shows_z_area_ref ? "1," : "0,");
  if (c.measured_energy_uncertainties) {
    number(row.z_energy);
  } else {
    out.append(',');
  }
  number(row.delta_E);
  if (row.group != Group::none) out.append(std::string_view(name_of(row.group)));
  out.append(',');
  if (row.exclusion != Exclusion::none) out.append(std::string_view(name_of(row.exclusion)));
  out.append("\r\n");
  return out.str();
}

TEST(CsvReport, RowsAsTheirFieldsWriteThem) {
  Comparison c = rows_of_extremes();
  for (const RowFormatting how : {RowFormatting{}, RowFormatting{3, 4}}) {
    c.measured_energy_uncertainties = how.threads == 0;  // the z-scores of positions left empty, or not
    std::string want;
    for (std::size_t i = 0; i < c.rows.size(); ++i) want += line_by_fields(c, c.rows[i], i + 1);
    testing::Capture out;
    {
      const std::unique_ptr<Printer> printer = make_csv_printer(out.file(), "test");
      printer->set_row_formatting(how);
      print_comparison(*printer, c);
    }
    const std::string text = out.text();
    EXPECT_EQ(text.substr(text.find('\n') + 1), want) << "threads " << how.threads;
  }
}

}  // namespace
}  // namespace pktally
