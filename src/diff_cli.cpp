// SPDX-License-Identifier: MIT
#include "diff_cli.h"

#include <cmath>
#include <future>
#include <string>

#include "diagnostics.h"
#include "diff/diff.h"
#include "diff/diff_output.h"
#include "exit_status.h"
#include "output_file.h"
#include "render/render.h"
#include "report_options.h"

namespace pktally {

namespace {

constexpr const char* kProgram = "pktally-report diff";

// A threshold as an option gives it: a finite decimal number, not negative.
bool parse_threshold(const std::string& text, double& value) {
  // After "2.5x", used is 3 while the text has 4 characters, so the size test on the return line
  // turns down trailing characters that std::stod itself ignores.
  std::size_t used = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    // std::stod throws for text that does not start with a number, the empty text included, and
    // for one out of double's range such as "1e999". "inf" and "nan" do parse, and are left to the
    // isfinite test.
    return false;
  }
  // value is already overwritten when this is false ("-1" leaves -1 in it), so a caller must not
  // use it after a failure.
  return used == text.size() && std::isfinite(value) && value >= 0.0;
}

}  // namespace

// Settles the options first, then loads both runs, asks whether they can be compared, and only
// then compares, renders and writes. Each stage returns its own status on failure, so nothing is
// written to out or the output file before a comparison exists.
int run_diff_cli(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  DiffCommandOptions given;
  if (const std::optional<int> status = parse_diff_options(argc, argv, out, err, given)) return *status;
  const std::string& old_path = given.old_path;
  const std::string& new_path = given.new_path;
  const std::string& z_text = given.z_text;
  const std::string& tolerance_text = given.tolerance_text;
  const std::string& format_name = given.format;
  const std::string& output = given.output;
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

  // The two runs are read side by side: reading is most of a diff's time.
  // NEW's faults are named only when OLD could be read, as one after the
  // other would.
  std::future<diff::Loaded> reading_new =
      std::async(std::launch::async, [&new_path] { return diff::load_run(new_path); });
  // OLD is read on this thread while the other reads NEW. The lambda holds new_path by reference;
  // that stays valid even if this call throws, because the future's destructor waits for the task
  // and runs before given is destroyed.
  const diff::Loaded old_run = diff::load_run(old_path);
  const diff::Loaded new_run = reading_new.get();
  if (!old_run.status.ok()) {
    diagnostics.say("OLD: " + old_run.status.message());
    return kReportFailure;
  }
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
    // The null test comes first, so commit is called only on a file that was opened.
    if (file.file() == nullptr || !file.commit()) {
      diagnostics.report(file.status());
      return kReportFailure;
    }
  }
  // Reached only once the output step is past, so a file that cannot be committed gives 1 even
  // when the result is worse.
  return result.worse() ? kDiffWorse : kReportOk;
}

}  // namespace pktally
