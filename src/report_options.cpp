// SPDX-License-Identifier: MIT
#include "report_options.h"

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "exit_status.h"
#include "formats/source.h"
#include "render/render.h"
#include "suite/suite.h"

namespace pktally {

namespace {

// Turns two command lines, the comparison's and diff's, into plain option structs with CLI11. Each
// parser binds the struct's fields to a CLI::App, runs it once and translates the outcome: an exit
// status when help, the version or an error ends the run, nothing when the caller should go on.
// Factor and column texts are stored as typed and interpreted by the caller, while the judging
// options are parsed by callbacks whose errors are gathered and told after the parse. Those
// callbacks refer to local variables, so an App must be built and parsed within one function.
constexpr const char* kReportProgram = "pktally-report";
constexpr const char* kDiffProgram = "pktally-report diff";

}  // namespace

std::optional<int> parse_report_options(int argc, const char* const* argv, std::FILE* out, std::FILE* err,
                                        ReportOptions& options) {
  // The name is passed explicitly, so the usage line in the help does not depend on how argv[0]
  // was typed.
  CLI::App app{
      "Compares a measured peak list with a reference peak list and reports the pairs, their z-scores and the\n"
      "reduced chi-squares of the peak groups, as text (the report of pktally), JSON, CSV, an SVG figure or an HTML "
      "page.",
      kReportProgram};
  // GNU options only: on Windows too, /data/run.ref is a file, not an option.
  app.allow_windows_style_options(false);
  // Both positionals are required by default; the --suite callback further down lifts that while
  // the command line is being parsed.
  app.add_option("REFERENCE", options.reference, "Reference peak list: the true energies and areas")->required();
  app.add_option("MEASURED", options.measured, "Measured peak list: what the analysis program reported")->required();
  // Bound as text without a check: the caller hands it to parse_factor_option, which words the
  // error for a bad factor.
  app.add_option("-f,--factor", options.factor_text,
                 "Counting-time factor: the reference spectrum's counting time divided by the measured one's, a "
                 "decimal number above 0 such as 20 (the default), 2.5 or 0.5; the reference area uncertainties "
                 "are scaled by its square root")
      ->type_name("F");
  // The choices and their help come from the table of formats.
  std::vector<std::string> output_names;
  std::string output_help = "Output format (default text):";
  // One loop fills both the accepted names and the help, so a format added to output_formats()
  // shows up in the two together.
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
  // This list is written out by hand: a format left out of it is missing from the help and refused
  // by all three format options. "auto" is not a dialect, which is why it is put into format_names
  // beforehand.
  for (const InputFormat f :
       {InputFormat::plain, InputFormat::csv, InputFormat::interspec, InputFormat::text_table, InputFormat::hdtv}) {
    const Dialect& d = dialect_of(f);
    format_names.emplace_back(d.name);
    format_help.append("\n  ").append(d.name).append(": ").append(d.description);
  }
  app.add_option("--input-format", options.input_format, format_help)->check(CLI::IsMember(format_names));
  // Stays empty when not given, and the caller then falls back to --input-format. The check cannot
  // let an empty name through, so empty has that one meaning.
  app.add_option("--ref-format", options.ref_format, "The same for the reference list alone")
      ->check(CLI::IsMember(format_names))
      ->type_name("FORMAT");
  app.add_option("--meas-format", options.meas_format, "The same for the measured list alone")
      ->check(CLI::IsMember(format_names))
      ->type_name("FORMAT");
  // Not checked here. The caller reads the text with parse_column_choice and ends with the
  // bad-argument status when that fails.
  app.add_option("--columns", options.columns,
                 "Header names of the columns of table lists: energy=NAME,energy-unc=NAME,area=NAME,area-unc=NAME,"
                 "use=NAME,fwhm=NAME (any of them; NAME may be #N, the Nth column)")
      ->type_name("COLUMNS");
  app.add_option("--ref-columns", options.ref_columns, "The same for the reference list alone")->type_name("COLUMNS");
  app.add_option("--meas-columns", options.meas_columns, "The same for the measured list alone")->type_name("COLUMNS");
  // For a single comparison this affects the exit status alone: the report is already committed
  // when the caller looks at the flag, so a run that ends with 3 still leaves its report.
  app.add_flag("--check", options.check,
               "Exit with status 3 when any chi-square is outside its acceptance band, 4 when nothing was compared");
  // How the comparison judges: the detector, the energy uncertainties, the
  // pairing. Each option's text is checked where it is parsed.
  std::vector<std::string> judging_errors;
  // Registers one judging option whose text goes through its own parse function into
  // options.judging. The callback runs later, inside app.parse, so it must copy parse, a parameter
  // that is gone by then; options and judging_errors outlive the parse and are held by reference.
  // An option that is not given runs no callback and leaves the request's default in place.
  const auto judging_option = [&](const char* name, const char* help, const char* type,
                                  std::optional<std::string> (*parse)(std::string_view, JudgingRequest&)) {
    app.add_option_function<std::string>(
           name,
           [&judging_errors, &options, parse](const std::string& text) {
             // A returned string is the reason for refusal. It is stored, not thrown, so that
             // several bad judging options are all told in one run.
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
  CLI::Option* suite = app.add_option_function<std::string>(
                              "--suite",
                              [&](const std::string& manifest) {
                                // The excludes() calls below look options up by name, and
                                // get_option throws for an unknown one, so the two positionals and
                                // --factor must be registered before this option.
                                options.suite_manifest = manifest;
                                // CLI11 runs option callbacks before it checks for required
                                // options, so lifting the requirement here is still in time.
                                // Without it a suite run would be refused for lacking the two
                                // lists that it must not be given.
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
  // needs(suite) refuses -j without --suite. As the check also refuses 0, a suite_jobs of 0 can
  // only mean that the option was not given.
  app.add_option("-j,--jobs", options.suite_jobs,
                 "With --suite: run N rows at a time, at most " + std::to_string(kMaxJobs) +
                     " (default: one per core, fewer when memory is short)")
      ->type_name("N")
      ->check(
          [](const std::string& text) {
            // The length limit keeps std::stoul from throwing on overflow: six digits reach at
            // most 999999, which fits any unsigned long. A sign, a space or a decimal point makes
            // digits false.
            const bool digits =
                !text.empty() && text.size() <= 6 && text.find_first_not_of("0123456789") == std::string::npos;
            // Text that is not a short run of digits becomes 0 and so fails the range test: "-1",
            // "2.5" and "1000000" are all refused with the same message as "0".
            const unsigned long n = digits ? std::stoul(text) : 0;
            // A CLI11 check answers with an empty string to accept and with the error text to
            // refuse.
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
  // Help and version requests also arrive as exceptions, of classes derived from CLI::ParseError.
  // Their handlers must come first, or a request for help would be told as an error and end with
  // the bad-argument status.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), out);
    return kReportOk;
  } catch (const CLI::CallForVersion&) {
    std::fprintf(out, "%s\n", report_program_line());
    return kReportOk;
  } catch (const CLI::ParseError& e) {
    Diagnostics(kReportProgram, err).say(e.what());
    Diagnostics(kReportProgram, err).plain(std::string("Try '") + kReportProgram + " --help' for more information.");
    return kReportBadArgument;
  }
  // Reached only when the parse itself succeeded; after a CLI::ParseError the gathered judging
  // errors are not printed.
  if (!judging_errors.empty()) {
    for (const std::string& why : judging_errors) Diagnostics(kReportProgram, err).say(why);
    return kReportBadArgument;
  }
  return std::nullopt;
}

// Works like parse_report_options but without callbacks: the two thresholds stay text for the
// caller to interpret. It is called with "diff" in the place of the program name, which the parse
// skips.
std::optional<int> parse_diff_options(int argc, const char* const* argv, std::FILE* out, std::FILE* err,
                                      DiffCommandOptions& options) {
  // Naming the App matters here, since argv[0] is just "diff" and the usage line would otherwise
  // show that.
  CLI::App app{
      "Compares two results of pktally-report (two JSON documents of single comparisons, or two folders written by "
      "--suite) and lists, per spectrum, what changed: reference peaks newly missed or found, new and gone false "
      "hits, rows that changed role or group, z-scores that moved, and every chi-square with its band verdict.",
      "pktally-report diff"};
  // GNU options only: on Windows too, /data/run.json is a file, not an option.
  app.allow_windows_style_options(false);
  app.add_option("OLD", options.old_path, "The earlier result: a JSON file or a suite's folder")->required();
  app.add_option("NEW", options.new_path, "The later result, of the same kind")->required();
  app.add_option("--z-change", options.z_text, "List z-scores that moved by more than Z (default 2)")->type_name("Z");
  app.add_option("--hit-tolerance", options.tolerance_text,
                 "Take false hits of the two runs within KEV of each other as one (default 0.5)")
      ->type_name("KEV");
  // "md" is accepted though the help does not list it, and it is stored as typed, so code that
  // reads options.format has to know both spellings.
  app.add_option("--format", options.format, "Output format: text, json or markdown (default text)")
      ->check(CLI::IsMember({"text", "json", "markdown", "md"}));
  app.add_option("-o,--output", options.output, "Write to FILE (complete or not at all) instead of standard output")
      ->type_name("FILE");
  app.footer(
      "Exit status: 0 when nothing got worse, 3 when something did (a chi-square newly out of its band, a newly\n"
      "missed reference peak, a new false hit, a spectrum that newly failed), 1 when a result cannot be read or\n"
      "the two cannot be compared, 2 for a bad option.");
  // No version flag is registered for diff, so help is the one request that needs a handler ahead
  // of the general one.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), out);
    return kReportOk;
  } catch (const CLI::ParseError& e) {
    const Diagnostics diagnostics(kDiffProgram, err);
    diagnostics.say(e.what());
    diagnostics.plain(std::string("Try '") + kDiffProgram + " --help' for more information.");
    return kReportBadArgument;
  }
  return std::nullopt;
}

}  // namespace pktally
