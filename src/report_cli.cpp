// SPDX-License-Identifier: MIT
#include "report_cli.h"

#include <CLI/CLI.hpp>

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
#include "suite/suite.h"

namespace pktally {

namespace {

constexpr const char* kProgram = "pktally-report";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Why the factor must be above 0, for the messages that refuse one.
constexpr std::string_view kFactorMeaning =
    "the factor is the reference spectrum's counting time divided by the measured one's, and must be above 0";

struct Options {
  std::string reference;
  std::string measured;
  std::string factor_text = "20";
  std::string format = "text";
  std::string output;
  bool check = false;
  std::string input_format = "auto";
  std::string columns;
  // Per file, in place of the two above.
  std::string ref_format;
  std::string meas_format;
  std::string ref_columns;
  std::string meas_columns;
  JudgingRequest judging;
};

// With --check, a run that compared nothing ends with its own status.
int nothing_compared(const Options& options, std::FILE* err, const std::string& why, int status) {
  if (!options.check) return status;
  std::fprintf(err, "%s: --check: nothing was compared: %s\n", kProgram, why.c_str());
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
    std::fprintf(err, "%s: unknown input format '%s' (%s)\n", kProgram, format_text.c_str(), format_option);
    return false;
  }
  choice.format = *format;
  choice.columns_given = !columns_text.empty();
  choice.columns_option = columns_option;
  std::string column_error;
  if (choice.columns_given && !parse_column_choice(columns_text, choice.columns, &column_error)) {
    std::fprintf(err, "%s: %s '%s': %s\n", kProgram, columns_option, columns_text.c_str(), column_error.c_str());
    return false;
  }
  return true;
}

int run(const Options& options, std::FILE* out, std::FILE* err) {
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
      std::fprintf(err, "%s: the report '%s' would replace the %s file '%s'\n", kProgram, options.output.c_str(), role,
                   input->c_str());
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
        diagnostics.say("cannot write '" + options.output + "': " + file->error());
        return nullptr;
      }
      to = file->file();
    }
    printer = format->make(to, report_program_line());
    return printer.get();
  });
  switch (result.outcome) {
    case JobOutcome::ok:
      break;
    case JobOutcome::cannot_open:
    case JobOutcome::cannot_read:
    case JobOutcome::bad_table:
    case JobOutcome::no_peaks:
      if (!result.told) diagnostics.say(result.reason);
      return nothing_compared(
          options, err,
          result.side == Side::reference ? "the reference list cannot be read" : "the measured list cannot be read",
          kReportFailure);
    case JobOutcome::bad_judging:
      diagnostics.say(result.reason);
      return kReportFailure;
    case JobOutcome::no_printer:
      return kReportFailure;
  }
  printer.reset();
  if (file && !file->commit()) {
    diagnostics.say("cannot write '" + options.output + "': " + file->error());
    return kReportFailure;
  }
  if (options.check && result.nothing) return nothing_compared(options, err, *result.nothing, kReportOk);
  if (options.check && result.summary.any_out_of_band()) return kReportOutOfBand;
  return kReportOk;
}

}  // namespace

std::optional<float> parse_factor_option(std::string_view text, std::string* problem) {
  const auto refuse = [&](const std::string& why) -> std::optional<float> {
    if (problem != nullptr) *problem = "factor '" + std::string(text) + "' " + why;
    return std::nullopt;
  };
  std::string_view number = text;
  while (!number.empty() && is_blank(number.front())) number.remove_prefix(1);
  while (!number.empty() && is_blank(number.back())) number.remove_suffix(1);
  const std::size_t n = decimal_prefix(number);
  if (n == 0 || n != number.size()) return refuse("is not a decimal number (such as 20 or 2.5)");
  const std::string_view digits = number.substr(0, number.find_first_of("eE"));
  const bool zero = digits.find_first_of("123456789") == std::string_view::npos;
  if (zero) return refuse("is 0: " + std::string(kFactorMeaning));
  if (number.front() == '-') return refuse("is negative: " + std::string(kFactorMeaning));
  double value = 0.0;
  const float factor = decimal_to_double(number, value) ? narrow(value) : HUGE_VALF;
  if (!std::isfinite(factor)) return refuse("is beyond the single-precision range (at most 3.40282347e38)");
  // Below the smallest normal single-precision number a factor keeps few
  // digits or none; a counting time 10^38 times another's is no measurement.
  if (factor == 0.0F) return refuse("rounds to 0 in single precision: " + std::string(kFactorMeaning));
  if (factor < std::numeric_limits<float>::min()) {
    return refuse("is below the single-precision range (at least 1.17549435e-38)");
  }
  return factor;
}

int run_report_cli(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  // What changed between two results is a command of its own, with its own
  // options; a peak list named diff is still read as ./diff.
  if (argc >= 2 && std::strcmp(argv[1], "diff") == 0) return run_diff_cli(argc - 1, argv + 1, out, err);
  CLI::App app{
      "Compares a measured peak list with a reference peak list and reports the pairs, their z-scores and the\n"
      "reduced chi-squares of the peak groups, as text (the report of pktally), JSON, CSV, an SVG figure or an HTML "
      "page.",
      kProgram};
  // GNU options only: on Windows too, /data/run.ref is a file, not an option.
  app.allow_windows_style_options(false);
  Options options;
  app.add_option("REFERENCE", options.reference, "Reference peak list: the true energies and areas")->required();
  app.add_option("MEASURED", options.measured, "Measured peak list: what the analysis program reported")->required();
  app.add_option("-f,--factor", options.factor_text,
                 "Counting-time factor: the reference spectrum's counting time divided by the measured one's, a "
                 "decimal number above 0 such as 20 (the default), 2.5 or 0.5; the reference area uncertainties "
                 "are scaled by its square root")
      ->type_name("F");
  // The choices and their help come from the table of formats.
  std::vector<std::string> output_names;
  std::string output_help = "Output format (default text):";
  for (const OutputFormat& f : output_formats()) {
    output_names.emplace_back(f.name);
    output_help.append("\n  ").append(f.name).append(": ").append(f.description);
  }
  app.add_option("--format", options.format, output_help)->check(CLI::IsMember(output_names))->type_name("FORMAT");
  app.add_option("-o,--output", options.output, "Write to FILE (complete or not at all) instead of standard output")
      ->type_name("FILE");
  // The choices and their help come from the table of dialects.
  std::vector<std::string> format_names = {"auto"};
  std::string format_help =
      "How the peak lists are written (default auto: hdtv, interspec, csv and text-table look at the file in that "
      "order, and a file none of them claims is plain):";
  for (const InputFormat f :
       {InputFormat::plain, InputFormat::csv, InputFormat::interspec, InputFormat::text_table, InputFormat::hdtv}) {
    const Dialect& d = dialect_of(f);
    format_names.emplace_back(d.name);
    format_help.append("\n  ").append(d.name).append(": ").append(d.description);
  }
  app.add_option("--input-format", options.input_format, format_help)->check(CLI::IsMember(format_names));
  app.add_option("--ref-format", options.ref_format, "The same for the reference list alone")
      ->check(CLI::IsMember(format_names))
      ->type_name("FORMAT");
  app.add_option("--meas-format", options.meas_format, "The same for the measured list alone")
      ->check(CLI::IsMember(format_names))
      ->type_name("FORMAT");
  app.add_option("--columns", options.columns,
                 "Header names of the columns of table lists: energy=NAME,energy-unc=NAME,area=NAME,area-unc=NAME,"
                 "use=NAME,fwhm=NAME (any of them; NAME may be #N, the Nth column)")
      ->type_name("COLUMNS");
  app.add_option("--ref-columns", options.ref_columns, "The same for the reference list alone")->type_name("COLUMNS");
  app.add_option("--meas-columns", options.meas_columns, "The same for the measured list alone")->type_name("COLUMNS");
  app.add_flag("--check", options.check,
               "Exit with status 3 when any chi-square is outside its acceptance band, 4 when nothing was compared");
  // How the comparison judges: the detector, the energy uncertainties, the
  // pairing. Each option's text is checked where it is parsed.
  std::vector<std::string> judging_errors;
  const auto judging_option = [&](const char* name, const char* help, const char* type,
                                  std::optional<std::string> (*parse)(std::string_view, JudgingRequest&)) {
    app.add_option_function<std::string>(
           name,
           [&judging_errors, &options, parse](const std::string& text) {
             if (auto why = parse(text, options.judging)) judging_errors.push_back(*why);
           },
           help)
        ->type_name(type);
  };
  judging_option("--fwhm",
                 "The detector's resolution: FWHM(E) = sqrt(A + B*E + C*E^2) keV, or 'measured' to fit A, B, C "
                 "(non-negative) to the measured list's FWHM column (default: the fixed germanium curve)",
                 "A,B,C|measured", parse_fwhm_option);
  judging_option("--fwhm-factor", "Multiplier of FWHM(E1) in the energy criterion (default 1.0)", "X",
                 parse_fwhm_factor_option);
  judging_option("--energy-unc",
                 "Measured energy uncertainties: 'file' as the list gives them (default), or 'fwhm' to estimate "
                 "those it lacks as FWHM/(2.3548*sqrt(A))",
                 "file|fwhm", parse_energy_unc_option);
  judging_option("--energy-unc-floor",
                 "Energy uncertainties (keV) take part in the energy z-score only above this (default 0.01; 0: "
                 "any positive one)",
                 "KEV", parse_energy_unc_floor_option);
  judging_option("--pairing",
                 "How rows are formed: 'assignment' (default; every peak in exactly one row, as the "
                 "reconciliation assigned it) or 'classic' (pktally's rows and statistics)",
                 "assignment|classic", parse_pairing_option);
  // Suites: every row of a manifest compared and reported into a folder.
  std::string suite_manifest;
  unsigned suite_jobs = 0;
  CLI::Option* suite = app.add_option_function<std::string>(
                              "--suite",
                              [&](const std::string& manifest) {
                                suite_manifest = manifest;
                                app.get_option("REFERENCE")->required(false);
                                app.get_option("MEASURED")->required(false);
                              },
                              "Compare every row of MANIFEST (a CSV file: label,reference,measured,factor), writing "
                              "LABEL.EXT per row and index.json, index.csv into the folder -o names (default: the "
                              "current one); exit status 1 when a row failed")
                           ->type_name("MANIFEST")
                           ->excludes(app.get_option("REFERENCE"))
                           ->excludes(app.get_option("MEASURED"))
                           ->excludes(app.get_option("--factor"));
  app.add_option("-j,--jobs", suite_jobs,
                 "With --suite: run N rows at a time, at most " + std::to_string(kMaxJobs) +
                     " (default: one per core, fewer when memory is short)")
      ->type_name("N")
      ->check(
          [](const std::string& text) {
            const bool digits =
                !text.empty() && text.size() <= 6 && text.find_first_not_of("0123456789") == std::string::npos;
            const unsigned long n = digits ? std::stoul(text) : 0;
            return n >= 1 && n <= kMaxJobs
                       ? std::string()
                       : "'" + text + "' is not a whole number of threads from 1 to " + std::to_string(kMaxJobs);
          },
          "")
      ->needs(suite);
  app.set_version_flag("--version", std::string(report_program_line()));
  app.footer(
      "Exit status: 0 after a report, 1 when a file cannot be read or the output cannot be written,\n"
      "2 for a bad option or argument, 3 with --check when a chi-square is outside its band,\n"
      "4 with --check when nothing was compared.\n"
      "What changed between two results: pktally-report diff OLD NEW (see pktally-report diff --help).");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), out);
    return kReportOk;
  } catch (const CLI::CallForVersion&) {
    std::fprintf(out, "%s\n", report_program_line());
    return kReportOk;
  } catch (const CLI::ParseError& e) {
    Diagnostics(kProgram, err).say(e.what());
    std::fprintf(err, "Try '%s --help' for more information.\n", kProgram);
    return kReportBadArgument;
  }
  if (!judging_errors.empty()) {
    for (const std::string& why : judging_errors) Diagnostics(kProgram, err).say(why);
    return kReportBadArgument;
  }
  if (!suite_manifest.empty()) {
    // A manifest's rows pair many files: one format and one choice of
    // columns serve them all.
    for (const auto& [given, name] : {std::pair<bool, const char*>{!options.ref_format.empty(), "--ref-format"},
                                      {!options.meas_format.empty(), "--meas-format"},
                                      {!options.ref_columns.empty(), "--ref-columns"},
                                      {!options.meas_columns.empty(), "--meas-columns"}}) {
      if (given) {
        std::fprintf(err, "%s: %s has no effect with --suite: every row is read with --input-format and --columns\n",
                     kProgram, name);
      }
    }
    SuiteOptions run_options;
    run_options.manifest = suite_manifest;
    if (!options.output.empty()) run_options.output_dir = options.output;
    if (const OutputFormat* f = find_output_format(options.format)) run_options.format = f;
    run_options.input_format = parse_input_format(options.input_format).value_or(InputFormat::automatic);
    std::string column_error;
    if (!options.columns.empty() && !parse_column_choice(options.columns, run_options.columns, &column_error)) {
      Diagnostics(kProgram, err).say("--columns '" + options.columns + "': " + column_error);
      return kReportBadArgument;
    }
    run_options.jobs = suite_jobs;
    run_options.check = options.check;
    run_options.judging = options.judging;
    return run_suite(run_options, err);
  }
  return run(options, out, err);
}

}  // namespace pktally
