// SPDX-License-Identifier: MIT
#include "diff_cli.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <string>

#include "diagnostics.h"
#include "diff/diff.h"
#include "diff/diff_output.h"
#include "exit_status.h"
#include "output_file.h"
#include "render/render.h"

namespace pktally {

namespace {

constexpr const char* kProgram = "pktally-report diff";

// A threshold as an option gives it: a finite decimal number, not negative.
bool parse_threshold(const std::string& text, double& value) {
  std::size_t used = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  return used == text.size() && std::isfinite(value) && value >= 0.0;
}

}  // namespace

int run_diff_cli(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  CLI::App app{
      "Compares two results of pktally-report (two JSON documents of single comparisons, or two folders written by "
      "--suite) and lists, per spectrum, what changed: reference peaks newly missed or found, new and gone false "
      "hits, rows that changed role or group, z-scores that moved, and every chi-square with its band verdict.",
      "pktally-report diff"};
  // GNU options only: on Windows too, /data/run.json is a file, not an option.
  app.allow_windows_style_options(false);
  std::string old_path;
  std::string new_path;
  std::string z_text = "2";
  std::string tolerance_text = "0.5";
  std::string format_name = "text";
  std::string output;
  app.add_option("OLD", old_path, "The earlier result: a JSON file or a suite's folder")->required();
  app.add_option("NEW", new_path, "The later result, of the same kind")->required();
  app.add_option("--z-change", z_text, "List z-scores that moved by more than Z (default 2)")->type_name("Z");
  app.add_option("--hit-tolerance", tolerance_text,
                 "Take false hits of the two runs within KEV of each other as one (default 0.5)")
      ->type_name("KEV");
  app.add_option("--format", format_name, "Output format: text, json or markdown (default text)")
      ->check(CLI::IsMember({"text", "json", "markdown", "md"}));
  app.add_option("-o,--output", output, "Write to FILE (complete or not at all) instead of standard output")
      ->type_name("FILE");
  app.footer(
      "Exit status: 0 when nothing got worse, 3 when something did (a chi-square newly out of its band, a newly\n"
      "missed reference peak, a new false hit, a spectrum that newly failed), 1 when a result cannot be read or\n"
      "the two cannot be compared, 2 for a bad option.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), out);
    return kReportOk;
  } catch (const CLI::ParseError& e) {
    const Diagnostics diagnostics(kProgram, err);
    diagnostics.say(e.what());
    diagnostics.plain(std::string("Try '") + kProgram + " --help' for more information.");
    return kReportBadArgument;
  }
  const Diagnostics diagnostics(kProgram, err);
  diff::DiffOptions options;
  if (!parse_threshold(z_text, options.z_change)) {
    diagnostics.say("--z-change '" + z_text + "' is not a non-negative number");
    return kReportBadArgument;
  }
  if (!parse_threshold(tolerance_text, options.hit_tolerance_keV)) {
    diagnostics.say("--hit-tolerance '" + tolerance_text + "' is not a non-negative number");
    return kReportBadArgument;
  }
  const diff::DiffFormat format = diff::parse_diff_format(format_name).value_or(diff::DiffFormat::text);

  const diff::Loaded old_run = diff::load_run(old_path);
  if (!old_run.status.ok()) {
    diagnostics.say("OLD: " + old_run.status.message());
    return kReportFailure;
  }
  const diff::Loaded new_run = diff::load_run(new_path);
  if (!new_run.status.ok()) {
    diagnostics.say("NEW: " + new_run.status.message());
    return kReportFailure;
  }
  if (const auto why = diff::refusal(old_run.run, new_run.run)) {
    diagnostics.say("cannot compare '" + old_path + "' with '" + new_path + "': " + *why);
    return kReportFailure;
  }
  const diff::DiffResult result = diff::compare_runs(old_run.run, new_run.run, options);
  std::string text;
  switch (format) {
    case diff::DiffFormat::text:
      text = diff::diff_text(result);
      break;
    case diff::DiffFormat::json:
      text = diff::diff_json(result, report_program_line());
      break;
    case diff::DiffFormat::markdown:
      text = diff::diff_markdown(result);
      break;
  }
  if (output.empty()) {
    std::fwrite(text.data(), 1, text.size(), out);
  } else {
    OutputFile file(output);
    if (file.file() != nullptr) std::fwrite(text.data(), 1, text.size(), file.file());
    if (file.file() == nullptr || !file.commit()) {
      diagnostics.report(file.status());
      return kReportFailure;
    }
  }
  return result.worse() ? kDiffWorse : kReportOk;
}

}  // namespace pktally
