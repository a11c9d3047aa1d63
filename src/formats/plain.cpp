// SPDX-License-Identifier: MIT
// The plain format: blank-separated "energy dE area dA [use]" lines, read by
// the reader of peaks/peakfile.h. It takes any text, so automatic detection
// asks it last.
#include "formats/source.h"
#include "formats/text_table.h"
#include "peaks/peakfile.h"

namespace pktally {

namespace {

bool sniff(std::string_view /*text*/) { return true; }

TableResult read(std::string_view text, PeakList& list, const SourceContext& context) {
  PeakReader reader(list, context.side == Side::reference, context.diagnostics.file, context.diagnostics.sink);
  reader.set_heading_check(&heading_layout_warning);
  if (reader.feed(text)) reader.finish();
  return table_result(Status::Kind::ok, InputFormat::plain);
}

constexpr Dialect kPlain{InputFormat::plain, "plain", "blank-separated lines: energy dE area dA [use]", sniff, read};

}  // namespace

const Dialect& plain_dialect() { return kPlain; }

}  // namespace pktally
