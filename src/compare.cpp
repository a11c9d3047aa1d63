#include "compare.h"

#include <string>
#include <vector>

#include "result/coverage.h"

namespace pktally {

std::string_view base_name(std::string_view name) {
  const std::size_t sep = name.find_last_of("\\/");
  return sep == std::string_view::npos ? name : name.substr(sep + 1);
}

namespace {

// Reads one file, printing its message when that fails.
bool read_or_report(const FileName& name, PeakList& list, bool is_reference, std::FILE* out, std::FILE* err) {
  switch (read_peaks(name, list, is_reference, err)) {
    case ReadStatus::ok:
      return true;
    case ReadStatus::cannot_open:
      std::fprintf(out, "Cannot open %s\n", name.shown.c_str());
      return false;
    case ReadStatus::cannot_read:
      std::fflush(out);
      std::fprintf(err, "Cannot read %s\n", name.shown.c_str());
      return false;
  }
  return false;
}

}  // namespace

int compare_files(const FileName& ref_name, const FileName& meas_name, float factor, std::FILE* out, std::FILE* err) {
  PeakList ref;
  PeakList meas;
  if (!read_or_report(ref_name, ref, true, out, err)) return 1;
  if (!read_or_report(meas_name, meas, false, out, err)) return 1;
  Coverage coverage(ref, meas);
  Multiplets multiplets;
  TextReport text(out, base_name(ref_name.shown), base_name(meas_name.shown), factor);
  const Summary summary = stream_comparison(ref, meas, factor, &multiplets, [&](const Row& row) {
    text.row(row);
    coverage.see(row, multiplets);
  });
  text.finish(summary);
  const std::vector<Notice> notices = coverage.notices(multiplets);
  if (!notices.empty()) std::fflush(out);
  for (const Notice& n : notices) {
    const std::string& name = n.reference ? ref_name.typed : meas_name.typed;
    std::fprintf(err, "pktally: %s:%u: %s\n", name.c_str(), static_cast<unsigned>(n.line), n.message.c_str());
  }
  return 0;
}

}  // namespace pktally
