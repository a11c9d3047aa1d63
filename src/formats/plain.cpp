// SPDX-License-Identifier: MIT
// The plain format: blank-separated "energy dE area dA [use]" lines, read by
// the reader of peaks/peakfile.h. It takes any text, so automatic detection
// asks it last.
#include <algorithm>
#include <cerrno>
#include <vector>

#include "formats/source.h"
#include "formats/text_table.h"
#include "peaks/peakfile.h"

namespace pktally {

namespace {

bool sniff(std::string_view /*text*/) { return true; }

// The reader takes its text in pieces of any size, so a file goes through a
// buffer of one piece, whatever its length.
TableResult read(std::string_view head, std::FILE* rest, PeakList& list, const SourceContext& context) {
  PeakReader reader(list, context.side, context.file, context.sink);
  reader.set_heading_check(&heading_layout_warning);
  bool going = reader.feed(head);
  if (rest != nullptr) {
    std::vector<char> buffer(std::max<std::size_t>(context.piece_bytes, 1));
    while (going) {
      const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), rest);
      if (got > 0) going = reader.feed(std::string_view(buffer.data(), got));
      if (got < buffer.size()) {
        if (std::ferror(rest) != 0) {
          return table_result(Status::Kind::cannot_read, InputFormat::plain, {}, errno != 0 ? errno : EIO);
        }
        break;
      }
    }
  }
  if (going) reader.finish();
  return table_result(Status::Kind::ok, InputFormat::plain);
}

constexpr Dialect kPlain{InputFormat::plain, "plain", "blank-separated lines: energy dE area dA [use]", sniff, read};

}  // namespace

const Dialect& plain_dialect() { return kPlain; }

}  // namespace pktally
