// SPDX-License-Identifier: MIT
// The diff's reader of JSON events against nlohmann-json's own: the same
// texts accepted, the same events with the same values, for texts in memory
// and for files read in pieces whose boundaries fall inside every kind of
// token.
#include "diff/json_events.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_util.h"

namespace pktally {
namespace {

using Json = nlohmann::json;

// Every event as a line of text, numbers with their kind and exact value.
class Recorder {
 public:
  bool null() { return add("null"); }
  bool boolean(bool v) { return add(v ? "true" : "false"); }
  bool number_integer(Json::number_integer_t v) { return add("int " + std::to_string(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return add("uint " + std::to_string(v)); }
  bool number_float(Json::number_float_t v, const std::string& /*text*/) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", v);
    return add(std::string("float ") + text);
  }
  bool string(std::string& v) { return add("string " + v); }
  bool binary(Json::binary_t& /*v*/) { return add("binary"); }
  bool start_object(std::size_t n) { return add(std::string("{").append(std::to_string(n))); }
  bool key(std::string& v) { return add("key " + v); }
  bool end_object() { return add("}"); }
  bool start_array(std::size_t n) { return add(std::string("[").append(std::to_string(n))); }
  bool end_array() { return add("]"); }
  bool parse_error(std::size_t /*at*/, const std::string& /*token*/, const nlohmann::detail::exception& /*e*/) {
    return false;
  }
  std::string events;

 private:
  bool add(const std::string& e) {
    events += e;
    events += '\n';
    return true;
  }
};

struct Read {
  bool ok = false;
  std::string events;
};

Read theirs(const std::string& text) {
  Recorder r;
  const bool ok = Json::sax_parse(text, &r);
  return {ok, ok ? r.events : std::string()};
}

Read ours(const std::string& text) {
  Recorder r;
  diff::JsonSource source(text);
  const bool ok = diff::read_json_events(source, r);
  return {ok, ok ? r.events : std::string()};
}

Read ours_from_file(const std::string& text) {
  const std::string path = testing::temp_dir() + "/doc.json";
  testing::write_file(path, text);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr);
  Recorder r;
  diff::JsonSource source(file);
  const bool ok = diff::read_json_events(source, r);
  std::fclose(file);
  return {ok, ok ? r.events : std::string()};
}

void expect_same(const std::string& text, const std::string& what) {
  const Read a = theirs(text);
  const Read b = ours(text);
  EXPECT_EQ(a.ok, b.ok) << what;
  EXPECT_EQ(a.events, b.events) << what;
}

TEST(JsonEvents, AcceptsAndReportsWhatNlohmannJsonDoes) {
  const std::vector<std::string> texts = {
      // numbers: whole ones by sign and size, fractions, exponents, and
      // what is not a number
      "0", "-0", "7", "-7", "01", "-01", "1.", ".5", "-", "+1", "1e", "1e+", "1E5", "1e+05", "1e-5", "-0.0", "0.1",
      "123.456e-7", "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
      "18446744073709551615", "18446744073709551616", "1e308", "1e309", "-1e309", "1e-400", "2.4703282292062327e-324",
      "4.9406564584124654e-324", "1.7976931348623157e308", "1x", "1 2",
      // literals
      "true", "false", "null", "tru", "nul", "falsey", "True",
      // strings: escapes, surrogates, UTF-8 of every length, what is not UTF-8
      R"("")", R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u0041\u00e9\u20ac")", R"("\ud83d\ude00")", R"("\ud83d")",
      R"("\ude00")", R"("\ud83dx")", R"("\ud83d\u0041")", R"("\x")", R"("\u12")", R"("\u12G4")", "\"a\tb\"", "\"a\nb\"",
      std::string("\"a\0b\"", 5), "\"\xC3\xA9\"", "\"\xE2\x82\xAC\"", "\"\xF0\x9F\x98\x80\"", "\"\xC0\x80\"",
      "\"\xC1\xBF\"", "\"\xE0\x80\x80\"", "\"\xE0\xA0\x80\"", "\"\xED\xA0\x80\"", "\"\xED\x9F\xBF\"",
      "\"\xF0\x8F\xBF\xBF\"", "\"\xF4\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xFF\"",
      "\"\xC3\"", "\"\xE2\x82\"", "\"\x7F\"", "\"abc",
      // structure
      "", " ", "[]", "{}", " [ 1 , 2 ] ", "[1,]", "[,1]", "[1 2]", "{\"a\":1,}", "{\"a\" 1}", "{\"a\":}", "{1:2}",
      "{\"a\":1}}", "[[[]]]", "[[[]]", "{\"a\":{\"b\":[1,{\"c\":null}]},\"a\":2}", "[1]x", "[1]\n\t\r ",
      "\xEF\xBB\xBF[1]", "\xEF\xBB[1]", " \xEF\xBB\xBF[1]", "/* c */ 1", "[1] // c",
      // a NUL byte between tokens ends the text
      std::string("1\0x", 3), std::string("[1]\0]", 5), std::string("[1\0]", 4), std::string("\0", 1),
      std::string("{\"a\":1 \0}", 10), std::string("[1,\0 2]", 7), std::string("\"a\0\"", 4),
      // deep nesting, which neither reads by recursion
      std::string(100000, '[') + std::string(100000, ']'), std::string(100000, '[') + std::string(99999, ']')};
  for (const std::string& text : texts) expect_same(text, std::string("'").append(text.substr(0, 40)).append("'"));
}

TEST(JsonEvents, BytesChangedOneAtATimeAreJudgedTheSame) {
  const std::string doc =
      R"({"schema_version":1,"rows":[{"row":1,"role":"match","E":59.5409,"dE":1e-04,"z":-2.6979051868749684,)"
      R"("peaks":[{"line":1,"E":121.7817}],"ok":true,"group":null,"name":"\u00e9t\u00e9 \"x\""}],"n":-12})";
  for (std::size_t at = 0; at < doc.size(); ++at) {
    for (const char with : {' ', '"', '\\', ',', ':', '0', '-', 'e', '.', '}', ']', '\xC3'}) {
      std::string text = doc;
      text[at] = with;
      expect_same(text, "byte " + std::to_string(at) + " as '" + std::string(1, with) + "'");
    }
    expect_same(doc.substr(0, at), "cut at " + std::to_string(at));
  }
}

TEST(JsonEvents, AFileIsReadInPiecesWithoutLosingATokenAtTheirEdges) {
  // Pieces are 64 KiB: the padding in front moves the edge through every
  // byte of the record after it (a number with an exponent, escapes, a
  // surrogate pair, UTF-8 of two to four bytes, literals, blanks).
  const std::string record = R"(  {"E": -123.456e-7, "s": "a\"b\u00e9\ud83d\ude00\u20ac)"
                             "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
                             R"(", "t": true, "n": null, "big": 18446744073709551615}  )";
  for (std::size_t pad = 0; pad <= record.size(); ++pad) {
    const std::size_t fill = (1U << 16) - 4 - pad;  // the edge at byte pad of the record
    std::string text = "[\"" + std::string(fill, 'x') + "\"," + record + "," + record + "]";
    const Read a = theirs(text);
    const Read b = ours_from_file(text);
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(b.ok) << "padding " << pad;
    EXPECT_EQ(a.events, b.events) << "padding " << pad;
    // Cut inside the second piece: not JSON, for both.
    text.resize(fill + 40);
    EXPECT_FALSE(ours_from_file(text).ok) << "padding " << pad;
  }
}

}  // namespace
}  // namespace pktally
