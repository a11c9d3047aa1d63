// SPDX-License-Identifier: MIT
#include "report_cli.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli.h"
#include "diff_cli.h"
#include "formats/peaktable.h"
#include "formats/source.h"
#include "job.h"
#include "judging.h"
#include "output_file.h"
#include "peaks/decimal.h"
#include "peaks/peakfile.h"
#include "render/render.h"
#include "render/row_chunks.h"
#include "report_options.h"
#include "suite/suite.h"

namespace pktally {

namespace {

constexpr const char* kProgram = "pktally-report";

// With --check, a run that compared nothing ends with its own status.
int nothing_compared(const ReportOptions& options, std::FILE* err, const std::string& why, int status) {
  if (!options.check) return status;
  Diagnostics(kProgram, err).say("--check: nothing was compared: " + why);
  return kReportNothingCompared;
}

// How one file is to be read.
struct ReadChoice {
  InputFormat format = InputFormat::automatic;
  ColumnChoice columns;
  bool columns_given = false;
  std::string columns_option;  // the option that gave them, for messages
};

// The choice for one side: its own option when given, else the common one.
// Prints why an option is wrong and returns false.
bool read_choice(const std::string& format_text, const char* format_option, const std::string& columns_text,
                 const char* columns_option, ReadChoice& choice, std::FILE* err) {
  const std::optional<InputFormat> format = parse_input_format(format_text);
  if (!format) {
    Diagnostics(kProgram, err).say("unknown input format '" + format_text + "' (" + format_option + ")");
    return false;
  }
  choice.format = *format;
  choice.columns_given = !columns_text.empty();
  choice.columns_option = columns_option;
  std::string column_error;
  if (choice.columns_given && !parse_column_choice(columns_text, choice.columns, &column_error)) {
    Diagnostics(kProgram, err).say(std::string(columns_option) + " '" + columns_text + "': " + column_error);
    return false;
  }
  return true;
}

int run(const ReportOptions& options, std::FILE* out, std::FILE* err) {
  const Diagnostics diagnostics(kProgram, err);
  std::string factor_problem;
  const std::optional<float> factor = parse_factor_option(options.factor_text, &factor_problem);
  if (!factor) {
    diagnostics.say(factor_problem);
    return kReportBadArgument;
  }
  const OutputFormat* format = find_output_format(options.format);
  if (format == nullptr) {
    diagnostics.say("unknown format '" + options.format + "'");
    return kReportBadArgument;
  }
  ReadChoice ref_choice;
  ReadChoice meas_choice;
  const bool ref_format = !options.ref_format.empty();
  const bool meas_format = !options.meas_format.empty();
  const bool ref_columns = !options.ref_columns.empty();
  const bool meas_columns = !options.meas_columns.empty();
  if (!read_choice(ref_format ? options.ref_format : options.input_format,
                   ref_format ? "--ref-format" : "--input-format", ref_columns ? options.ref_columns : options.columns,
                   ref_columns ? "--ref-columns" : "--columns", ref_choice, err) ||
      !read_choice(meas_format ? options.meas_format : options.input_format,
                   meas_format ? "--meas-format" : "--input-format",
                   meas_columns ? options.meas_columns : options.columns, meas_columns ? "--meas-columns" : "--columns",
                   meas_choice, err)) {
    return kReportBadArgument;
  }
  // The report must not take the place of a list it is made from.
  for (const auto& [input, role] : {std::pair{&options.reference, "reference"}, {&options.measured, "measured"}}) {
    if (!options.output.empty() && same_regular_file(options.output, *input)) {
      diagnostics.say("the report '" + options.output + "' would replace the " + role + " file '" + *input + "'");
      return kReportBadArgument;
    }
  }
  ComparisonJob job;
  for (const auto& [input, typed, choice] : {std::tuple{&job.reference, &options.reference, &ref_choice},
                                             std::tuple{&job.measured, &options.measured, &meas_choice}}) {
    input->path = input->name = *typed;
    input->format = choice->format;
    input->columns = choice->columns;
    if (choice->columns_given) input->columns_option = choice->columns_option;
  }
  job.factor = *factor;
  job.judging = options.judging;
  job.tell_reading = true;
  job.text_output = format == &text_format();
  job.row_threads = kDefaultRowThreads;

  // The output is opened once both lists are read, so that an input that
  // fails leaves no output behind and touches no file.
  std::optional<OutputFile> file;
  std::unique_ptr<Printer> printer;
  const JobResult result = run_job(job, kProgram, err, [&](const ReportHead&) -> Printer* {
    std::FILE* to = out;
    if (options.output.empty()) {
#ifdef _WIN32
      // Data and pictures carry their own line ends (CSV's are CR LF); only
      // the text report gets the CR LF of a Windows text stream, as
      // pktally's does.
      if (format != &text_format()) _setmode(_fileno(out), _O_BINARY);
#endif
    } else {
      file.emplace(options.output);
      if (file->file() == nullptr) {
        diagnostics.report(file->status());
        return nullptr;
      }
      to = file->file();
    }
    printer = format->make(to, report_program_line());
    return printer.get();
  });
  if (!result.status.ok()) {
    if (!result.told) diagnostics.report(result.status);
    if (!result.unread) return kReportFailure;
    return nothing_compared(
        options, err,
        result.unread == Side::reference ? "the reference list cannot be read" : "the measured list cannot be read",
        kReportFailure);
  }
  printer.reset();
  if (file && !file->commit()) {
    diagnostics.report(file->status());
    return kReportFailure;
  }
  if (options.check && result.nothing) return nothing_compared(options, err, *result.nothing, kReportOk);
  if (options.check && result.summary.any_out_of_band()) return kReportOutOfBand;
  return kReportOk;
}

}  // namespace

int run_report_cli(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  // What changed between two results is a command of its own, with its own
  // options; a peak list named diff is still read as ./diff.
  if (argc >= 2 && std::strcmp(argv[1], "diff") == 0) return run_diff_cli(argc - 1, argv + 1, out, err);
  ReportOptions options;
  if (const std::optional<int> status = parse_report_options(argc, argv, out, err, options)) return *status;
  if (!options.suite_manifest.empty()) {
    // A manifest's rows pair many files: one format and one choice of
    // columns serve them all.
    for (const auto& [given, name] : {std::pair<bool, const char*>{!options.ref_format.empty(), "--ref-format"},
                                      {!options.meas_format.empty(), "--meas-format"},
                                      {!options.ref_columns.empty(), "--ref-columns"},
                                      {!options.meas_columns.empty(), "--meas-columns"}}) {
      if (given) {
        Diagnostics(kProgram, err)
            .say(std::string(name) +
                 " has no effect with --suite: every row is read with --input-format and --columns");
      }
    }
    SuiteOptions run_options;
    run_options.manifest = options.suite_manifest;
    if (!options.output.empty()) run_options.output_dir = options.output;
    if (const OutputFormat* f = find_output_format(options.format)) run_options.format = f;
    run_options.input_format = parse_input_format(options.input_format).value_or(InputFormat::automatic);
    std::string column_error;
    if (!options.columns.empty() && !parse_column_choice(options.columns, run_options.columns, &column_error)) {
      Diagnostics(kProgram, err).say("--columns '" + options.columns + "': " + column_error);
      return kReportBadArgument;
    }
    run_options.jobs = options.suite_jobs;
    run_options.check = options.check;
    run_options.judging = options.judging;
    return run_suite(run_options, err);
  }
  return run(options, out, err);
}

}  // namespace pktally
