#include "compare.h"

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
  report_comparison(ref, meas, base_name(ref_name.shown), base_name(meas_name.shown), factor, out);
  return 0;
}

}  // namespace pktally
