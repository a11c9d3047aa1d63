// SPDX-License-Identifier: MIT
// HDTV's fit files: XML under <hdtv version="1.x">, one <fit> per fitted
// region holding its <peak> elements, each with a calibrated (<cal>) and an
// uncalibrated (<uncal>) set of <pos>, <vol> and <width>, each of those with
// a <value> and an <error>. A peak is read from its calibrated position (keV)
// and volume (counts) with their errors; the calibrated width is its FWHM.
//
// The document is parsed by pugixml, which never fetches anything and
// expands no entity a document defines: a DOCTYPE is passed over, and only
// the five predefined entities and character references are read.
#include <string>

#include "formats/source.h"
#include "formats/table_reader.h"
#include "formats/text_pieces.h"
#include "peaks/decimal.h"

#ifdef PKTALLY_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace pktally {

namespace {

bool sniff(std::string_view text) {
  // The root element, after an XML declaration and comments.
  const std::size_t root = text.find("<hdtv");
  if (root > 512) return false;  // not there at all, or too far in
  const std::string_view before = text.substr(0, root);
  const std::size_t first = before.find_first_not_of(" \t\r\n");
  return first == std::string_view::npos || before[first] == '<';
}

#ifdef PKTALLY_HAVE_PUGIXML

// The 1-based line of a byte of the text.
long long line_of(std::string_view text, std::ptrdiff_t offset) {
  if (offset < 0) return 1;
  long long line = 1;
  const std::size_t end = std::min(static_cast<std::size_t>(offset), text.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') ++line;
  }
  return line;
}

// The text of a fit file, which the XML parser takes whole; false when it
// is larger than a fit file is.
bool whole_text(std::string_view head, std::FILE* rest, std::size_t piece_bytes, std::string& text, int& error) {
  TextPieces pieces(head, rest, piece_bytes);
  for (std::string_view piece = pieces.take(); !piece.empty(); piece = pieces.take()) {
    if (text.size() + piece.size() > kLargestFitFile) return false;
    text.append(piece);
  }
  error = pieces.error();
  return true;
}

TableResult read(std::string_view head, std::FILE* rest, PeakList& list, const SourceContext& context) {
  TableReader reader(list, context.side, context.sink, context.file);
  std::string whole;
  int error = 0;
  if (!whole_text(head, rest, context.piece_bytes, whole, error)) {
    std::string reason = "larger than " + std::to_string(kLargestFitFile >> 20U) +
                         " MiB, more than an HDTV fit file holds (tens of peaks take tens of kilobytes); not read";
    reader.warn_file(reason);
    return table_result(Status::Kind::invalid, InputFormat::hdtv, std::move(reason));
  }
  if (error != 0) {
    reader.abandon();
    return table_result(Status::Kind::cannot_read, InputFormat::hdtv, {}, error);
  }
  const std::string_view text = whole;
  pugi::xml_document doc;
  // No DOCTYPE, no processing instructions kept; entities of the five
  // standard kinds only.
  const unsigned options = pugi::parse_default & ~pugi::parse_doctype;
  const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  if (!parsed) {
    std::string reason = std::string("not a well-formed XML file: ") + parsed.description();
    reader.warn(line_of(text, parsed.offset), reason);
    return table_result(Status::Kind::invalid, InputFormat::hdtv, std::move(reason));
  }
  const pugi::xml_node root = doc.child("hdtv");
  if (!root) {
    std::string reason = "no <hdtv> root element: not an HDTV fit file";
    reader.warn(1, reason);
    return table_result(Status::Kind::invalid, InputFormat::hdtv, std::move(reason));
  }
  const std::vector<std::string> names = {"<pos>", "<pos><error>", "<vol>", "<vol><error>", "<width>"};
  TableColumns columns;
  columns.energy = 0;
  columns.energy_unc = 1;
  columns.area = 2;
  columns.area_unc = 3;
  columns.fwhm = 4;
  for (const pugi::xml_node fit : root.children("fit")) {
    for (const pugi::xml_node peak : fit.children("peak")) {
      const pugi::xml_node cal = peak.child("cal");
      CsvRecord record;
      record.line = line_of(text, peak.offset_debug());
      const auto field = [&](const char* quantity, const char* part) {
        return std::string(cal.child(quantity).child(part).text().get());
      };
      if (!cal) {
        reader.warn(record.line, "a <peak> without a <cal> element (no calibrated values); no peak read");
        continue;
      }
      record.fields = {field("pos", "value"), field("pos", "error"), field("vol", "value"), field("vol", "error"),
                       field("width", "value")};
      reader.read_row(record, names, columns);
    }
  }
  reader.finish(false, false);
  TableResult result = table_result(Status::Kind::ok, InputFormat::hdtv);
  result.used =
      "an HDTV fit file: energy <cal><pos>, energy uncertainty its <error>, area <cal><vol>, area uncertainty its "
      "<error>, FWHM <cal><width>";
  return result;
}

#else

TableResult read(std::string_view /*head*/, std::FILE* /*rest*/, PeakList& list, const SourceContext& context) {
  TableReader reader(list, context.side, context.sink, context.file);
  std::string reason = "this build reads no HDTV fit files (it was built without pugixml)";
  reader.warn_file(reason);
  return table_result(Status::Kind::invalid, InputFormat::hdtv, std::move(reason));
}

#endif

constexpr Dialect kHdtv{InputFormat::hdtv, "hdtv", "HDTV's XML fit file (<hdtv><fit><peak><cal>...)", sniff, read};

}  // namespace

const Dialect& hdtv_dialect() { return kHdtv; }

}  // namespace pktally
