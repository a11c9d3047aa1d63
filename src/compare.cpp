// SPDX-License-Identifier: MIT
#include "compare.h"

#include <cstring>
#include <string>
#include <vector>

#include "formats/text_table.h"
#include "read_pair.h"
#include "result/coverage.h"

namespace pktally {

std::string_view base_name(std::string_view name) {
  const std::size_t sep = name.find_last_of("\\/");
  return sep == std::string_view::npos ? name : name.substr(sep + 1);
}

namespace {

// Reads one file, printing its message when that fails: the report's line
// on out, and on standard error the name as typed with the system's reason,
// which a user who sends the report to a file still sees.
bool read_or_report(const FileName& name, PeakList& list, bool is_reference, std::FILE* out,
                    const Diagnostics& diagnostics) {
  int error = 0;
  // A heading of columns over the peaks is read past, not by: say so.
  switch (read_peaks(name, list, is_reference, diagnostics, &error, &heading_layout_warning)) {
    case ReadStatus::ok:
      return true;
    case ReadStatus::cannot_open:
      std::fprintf(out, "Cannot open %s\n", name.shown.c_str());
      diagnostics.say("cannot open '" + name.typed + "': " + std::strerror(error));
      return false;
    case ReadStatus::cannot_read:
      diagnostics.say("cannot read '" + name.typed + "': " + std::strerror(error));
      return false;
  }
  return false;
}

}  // namespace

int compare_files(const FileName& ref_name, const FileName& meas_name, float factor, std::FILE* out, std::FILE* err) {
  const Diagnostics diagnostics("pktally", err);
  PeakList ref;
  PeakList meas;
  const PairRead read =
      read_pair(ref_name.typed, meas_name.typed, ReadStreams{out, err}, [&](Side side, ReadStreams to) {
        const bool reference = side == Side::reference;
        return read_or_report(reference ? ref_name : meas_name, reference ? ref : meas, reference, to.out,
                              Diagnostics("pktally", to.err));
      });
  if (read != PairRead::both) return 1;
  Coverage coverage(ref, meas);
  Multiplets multiplets;
  TextReport text(out, base_name(ref_name.shown), base_name(meas_name.shown), factor);
  const Summary summary = stream_comparison(ref, meas, factor, &multiplets, [&](const Row& row) {
    text.row(row);
    coverage.see(row, multiplets);
  });
  text.finish(summary);
  coverage.report(multiplets, diagnostics, ref_name.typed, meas_name.typed);
  return 0;
}

}  // namespace pktally
