// SPDX-License-Identifier: MIT
#include "job.h"

#include <array>
#include <exception>
#include <vector>

#include "diagnostics.h"
#include "formats/source.h"
#include "formats/text_table.h"
#include "peaks/peakfile.h"
#include "read_pair.h"
#include "render/row_chunks.h"
#include "result/coverage.h"

namespace pktally {

std::string_view base_name(std::string_view name) {
  const std::size_t sep = name.find_last_of("\\/");
  return sep == std::string_view::npos ? name : name.substr(sep + 1);
}

namespace {

// Of a list that could not be read: why, and whether its reader has said so.
struct ReadOutcome {
  Status status;
  bool told = false;
};

// pktally's reading: a plain list, the name as typed or upper-cased, and a
// heading of columns over the peaks, which is read past, not by, said.
ReadOutcome read_classic(const JobInput& input, PeakList& list, Side side, const Diagnostics& diagnostics) {
  return {
      read_peaks(file_name_as_typed(input.path), list, side == Side::reference, diagnostics, &heading_layout_warning)};
}

// Any dialect, by the input's format or by detection. format and read_as
// receive how the file was read; no_energy_unc_column, whether a table had
// no energy uncertainty column (which its reader has warned about).
ReadOutcome read_table(const JobInput& input, PeakList& list, Side side, const ComparisonJob& job,
                       const Diagnostics& diagnostics, std::string& format, std::string& read_as,
                       bool& no_energy_unc_column) {
  const TableResult result = read_peak_table(input.path, list, side, input.format, input.columns, diagnostics);
  no_energy_unc_column = result.no_energy_unc_column;
  // The reader has said at the line of the header why it refuses it.
  if (!result.status.ok()) return {result.status, result.status.kind == Status::Kind::invalid};
  format = std::string(input_format_name(result.format));
  read_as = result.used;
  if (job.tell_reading && !result.used.empty()) diagnostics.about_file(input.path, "read as " + result.used);
  if (job.tell_reading && !input.columns_option.empty() &&
      (result.format == InputFormat::plain || result.format == InputFormat::hdtv)) {
    diagnostics.about_file(input.path, input.columns_option + " has no effect: read as " +
                                           std::string(dialect_of(result.format).description) +
                                           ", whose columns are fixed");
  }
  return {};
}

// Rows still being formatted on other threads read the head and the merges
// of run_job, which go as it unwinds: a comparison that fails part way has
// its printer drop them first.
class AbandonOnThrow {
 public:
  explicit AbandonOnThrow(Printer& printer) : printer_(printer) {}
  AbandonOnThrow(const AbandonOnThrow&) = delete;
  AbandonOnThrow& operator=(const AbandonOnThrow&) = delete;
  AbandonOnThrow(AbandonOnThrow&&) = delete;
  AbandonOnThrow& operator=(AbandonOnThrow&&) = delete;
  ~AbandonOnThrow() {
    if (std::uncaught_exceptions() > exceptions_) printer_.abandon();
  }

 private:
  Printer& printer_;
  int exceptions_ = std::uncaught_exceptions();
};

JobResult failed(Status status, std::optional<Side> unread = std::nullopt, bool told = false) {
  JobResult result;
  result.status = std::move(status);
  result.unread = unread;
  result.told = told;
  return result;
}

// A failure of the comparison rather than of a file: its reason says what
// it is about.
Status refusal(std::string reason) { return Status::failure(Status::Kind::invalid, {}, 0, std::move(reason)); }

}  // namespace

JobResult run_job(const ComparisonJob& job, std::string_view program, std::FILE* err, const OpenPrinter& open_printer) {
  const Diagnostics diagnostics(program, err);
  ReportHead head;
  PeakList ref;
  PeakList meas;
  bool no_energy_unc_column = false;
  // Two large files are read side by side; what is printed is that of one
  // read after the other.
  std::array<ReadOutcome, 2> reads;
  const PairRead pair =
      read_pair(job.reference.path, job.measured.path, ReadStreams{nullptr, err}, [&](Side side, ReadStreams to) {
        const bool is_ref = side == Side::reference;
        const JobInput& input = is_ref ? job.reference : job.measured;
        PeakList& list = is_ref ? ref : meas;
        const Diagnostics sink(program, to.err);
        bool unused = false;
        ReadOutcome& read = reads[is_ref ? 0 : 1];
        read = job.classic_reader
                   ? read_classic(input, list, side, sink)
                   : read_table(input, list, side, job, sink, is_ref ? head.ref_format : head.meas_format,
                                is_ref ? head.ref_read_as : head.meas_read_as, is_ref ? unused : no_energy_unc_column);
        return read.status.ok();
      });
  if (pair != PairRead::both) {
    const Side side = pair == PairRead::reference_failed ? Side::reference : Side::measured;
    const ReadOutcome& read = reads[side == Side::reference ? 0 : 1];
    return failed(read.status, side, read.told);
  }
  if (job.require_peaks) {
    PeakRec first;
    if (!list_first(ref, first)) return failed(refusal("'" + job.reference.path + "' yields no peak"), Side::reference);
    if (!list_first(meas, first)) return failed(refusal("'" + job.measured.path + "' yields no peak"), Side::measured);
  }

  JobResult result;
  if (job.judging) {
    result.nothing = why_nothing_to_compare(ref, meas);
    std::vector<std::string> notes;
    if (auto why = prepare_judging(*job.judging, meas, head.judging, notes, no_energy_unc_column || job.text_output)) {
      return failed(refusal(std::move(*why)));
    }
    for (const std::string& note : notes) diagnostics.say(job.measured.path + ": " + note);
  }
  // Nothing reads the widths after the judging: their memory goes before
  // the reconciliation, when the lists are at their largest.
  ref.drop_widths();
  meas.drop_widths();
  head.ref_file = job.reference.name;
  head.meas_file = job.measured.name;
  head.ref_name = std::string(base_name(upper_case(job.reference.name)));
  head.meas_name = std::string(base_name(upper_case(job.measured.name)));
  head.factor = job.factor;
  head.measured_energy_uncertainties = has_energy_uncertainties(meas);

  Coverage coverage(ref, meas);
  Printer* printer = open_printer(head);
  if (printer == nullptr) return failed(Status::failure(Status::Kind::cannot_write, {}, 0), std::nullopt, true);
  printer->set_row_formatting(row_formatting_for(
      static_cast<std::size_t>(ref.count()) + static_cast<std::size_t>(meas.count()), job.row_threads));
  Multiplets multiplets;
  printer->begin(head, multiplets);
  const AbandonOnThrow guard(*printer);
  result.summary = stream_comparison(
      ref, meas, job.factor, &multiplets,
      [&](const Row& row) {
        printer->row(row);
        coverage.see(row, multiplets);
      },
      head.judging);
  // Without energy uncertainties the positions' chi-square measures nothing.
  if (!head.measured_energy_uncertainties) {
    result.summary.groups[static_cast<std::size_t>(SummaryGroup::positions)].available = false;
  }
  printer->finish(result.summary);
  coverage.report(multiplets, diagnostics, job.reference.path, job.measured.path);
  if (!result.nothing && result.summary.group(SummaryGroup::total).count == 0) {
    result.nothing = "no peak was considered";
  }
  return result;
}

}  // namespace pktally
