// SPDX-License-Identifier: MIT
// Fuzzes the diff's reader of JSON events (src/diff/json_events.h) against
// nlohmann-json's own: the input is any text.
//  - both accept it or both refuse it;
//  - when they accept it, they call the same events in the same order with
//    the same values (numbers of the same kind and to the bit, texts byte
//    for byte);
//  - the same holds when the text is read from a file in pieces, whose edges
//    then fall inside its tokens.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "diff/json_events.h"
#include "fuzz_support.h"

namespace {

using Json = nlohmann::json;

class Recorder {
 public:
  bool null() { return add('n', nullptr, 0); }
  bool boolean(bool v) { return add(v ? 't' : 'f', nullptr, 0); }
  bool number_integer(Json::number_integer_t v) { return add('i', &v, sizeof v); }
  bool number_unsigned(Json::number_unsigned_t v) { return add('u', &v, sizeof v); }
  bool number_float(Json::number_float_t v, const std::string& /*text*/) { return add('d', &v, sizeof v); }
  bool string(std::string& v) { return add('s', v.data(), v.size()); }
  bool binary(Json::binary_t& /*v*/) { return add('b', nullptr, 0); }
  bool start_object(std::size_t n) { return add('{', &n, sizeof n); }
  bool key(std::string& v) { return add('k', v.data(), v.size()); }
  bool end_object() { return add('}', nullptr, 0); }
  bool start_array(std::size_t n) { return add('[', &n, sizeof n); }
  bool end_array() { return add(']', nullptr, 0); }
  static bool parse_error(std::size_t /*at*/, const std::string& /*token*/, const nlohmann::detail::exception& /*e*/) {
    return false;
  }
  std::string events;

 private:
  bool add(char kind, const void* bytes, std::size_t n) {
    events += kind;
    const std::uint64_t length = n;
    events.append(reinterpret_cast<const char*>(&length), sizeof length);
    if (n > 0) events.append(static_cast<const char*>(bytes), n);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pktally::fuzz::require;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Recorder theirs;
  const bool their_ok = Json::sax_parse(text, &theirs);
  Recorder ours;
  pktally::diff::JsonSource source{std::string_view(text)};
  const bool our_ok = pktally::diff::read_json_events(source, ours);
  require(their_ok == our_ok, "both readers accept the text, or neither");
  if (their_ok) require(theirs.events == ours.events, "the same events with the same values");

  // From a file of the text repeated past the 64 KiB of a piece, so that an
  // edge falls inside the second copy, at a place that depends on the size.
  if (size == 0 || size > 4096) return 0;
  // Appended in turn: GCC 12 takes "[" + std::string(...) for an overlapping
  // copy (-Wrestrict) where it inlines the insertion.
  std::string padded = "[";
  padded.append((1U << 16) - 1 - size / 2, ' ').append(text).append("]");
  std::FILE* file = std::tmpfile();
  require(file != nullptr, "a temporary file");
  std::fwrite(padded.data(), 1, padded.size(), file);
  std::rewind(file);
  Recorder in_pieces;
  pktally::diff::JsonSource pieces(file);
  const bool pieces_ok = pktally::diff::read_json_events(pieces, in_pieces);
  std::fclose(file);
  Recorder whole;
  const bool whole_ok = Json::sax_parse(padded, &whole);
  require(pieces_ok == whole_ok, "a file in pieces is judged as the text in memory");
  if (whole_ok) require(whole.events == in_pieces.events, "a file in pieces gives the same events");
  return 0;
}
