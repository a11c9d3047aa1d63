// SPDX-License-Identifier: MIT
#include "suite/suite.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <system_error>
#include <thread>

#include "diagnostics.h"
#include "exit_status.h"
#include "interrupt.h"
#include "job.h"
#include "output_file.h"
#include "suite/index.h"
#include "suite/ranking.h"
#include "suite/sha256.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdint>
#include <random>
#else
#include <unistd.h>
#endif

namespace pktally {

// Every worker holds one temporary report at a time, and the summary files
// are written after the workers end: all of them must be removable on a
// signal.
static_assert(kMaxJobs + 8 <= kTempSlots, "the temporary files of a suite must all be registered");

namespace {

constexpr const char* kProgram = "pktally-report";

// What a row holds per byte of its two peak files, at most: the lists, the
// rows and the report being formed. Measured on two 10^6-peak lists (45 MB):
// 270 MB for text, JSON and CSV reports, 780 MB for an HTML page (17x).
constexpr std::uintmax_t kMemoryPerInputByte = 18;
constexpr std::uintmax_t kMemoryPerRow = std::uintmax_t{16} << 20U;

// The memory the program may still take, in bytes; 0 when unknown.
std::uintmax_t available_memory() {
#ifdef __linux__
  // MemAvailable counts the page cache that can be given back, which the
  // free pages alone do not.
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uintmax_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024U;
  }
#endif
#if defined(_SC_AVPHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && size > 0) return static_cast<std::uintmax_t>(pages) * static_cast<std::uintmax_t>(size);
#endif
  return 0;
}

// The two peak files of the largest row together, in bytes (a file that
// cannot be sized counts nothing: its row fails before it holds much).
std::uintmax_t largest_row_bytes(const Manifest& manifest, const SuiteOptions& options) {
  std::uintmax_t largest = 0;
  for (const ManifestRow& row : manifest.rows) {
    std::uintmax_t bytes = 0;
    for (const std::string* name : {&row.reference, &row.measured}) {
      std::error_code ec;
      const std::uintmax_t size = std::filesystem::file_size(resolve_manifest_path(options.manifest, *name), ec);
      if (!ec) bytes += size;
    }
    largest = std::max(largest, bytes);
  }
  return largest;
}

// The run's start, UTC, as 2026-12-20T16:40:54Z.
std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  if (gmtime_s(&utc, &now) != 0) return {};
#else
  if (gmtime_r(&now, &utc) == nullptr) return {};
#endif
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

// The SHA-256 of the file's bytes; empty when it cannot be read.
std::string file_sha256(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return {};
  return sha256_hex(bytes.view());
}

constexpr std::array<const char*, 3> kSummaryFiles = {"index.json", "index.csv", "index.html"};

// Collects what a row's readers write as warnings, so that the lines of one
// row reach standard error together and never between another row's.
class WarningBuffer {
 public:
  WarningBuffer() {
#ifdef _WIN32
    // Not tmpfile(): the Windows C library can hand two threads one file.
    // A name of our own instead, created exclusively, gone when closed.
    std::random_device entropy;
    std::mt19937_64 draw((static_cast<std::uint64_t>(entropy()) << 32U) ^ entropy());
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    for (int attempt = 0; attempt < 100 && file_ == nullptr && !ec; ++attempt) {
      const std::string name = "pktally-warnings-" + std::to_string(draw()) + ".tmp";
      const int fd = _wopen((folder / name).wstring().c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY,
                            _S_IREAD | _S_IWRITE);
      if (fd >= 0) {
        file_ = _fdopen(fd, "w+b");
        if (file_ == nullptr) _close(fd);
      } else if (errno != EEXIST) {
        break;
      }
    }
#else
    file_ = open_memstream(&data_, &size_);
#endif
  }
  WarningBuffer(const WarningBuffer&) = delete;
  WarningBuffer& operator=(const WarningBuffer&) = delete;
  WarningBuffer(WarningBuffer&&) = delete;
  WarningBuffer& operator=(WarningBuffer&&) = delete;
  ~WarningBuffer() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(data_);  // NOLINT(cppcoreguidelines-no-malloc): open_memstream's buffer
  }

  // Where warnings go; null (warnings dropped) when no buffer could be made.
  [[nodiscard]] std::FILE* file() const { return file_; }

  // The warnings, one line each.
  std::vector<std::string> lines() {
    std::string text;
    if (file_ != nullptr) {
      std::fflush(file_);
#ifdef _WIN32
      std::rewind(file_);
      char chunk[4096];
      std::size_t got = 0;
      while ((got = std::fread(chunk, 1, sizeof chunk, file_)) > 0) text.append(chunk, got);
#else
      text.assign(data_, size_);
#endif
    }
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }

 private:
  std::FILE* file_ = nullptr;
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

std::string output_path(const SuiteOptions& options, const std::string& name) {
  return join_path(options.output_dir, name);
}

// A report left in the folder by an earlier run would sit beside an index
// that says the row failed.
void remove_stale_report(const SuiteOptions& options, const std::string& name) {
  std::error_code ec;
  std::filesystem::remove(output_path(options, name), ec);
}

// Writes through render_to into the file, complete or not at all. Returns
// the reason on failure.
template <class Render>
std::optional<std::string> write_output(const std::string& path, Render&& render_to) {
  OutputFile file(path);
  if (file.file() == nullptr) return file.status().message();
  render_to(file.file());
  if (!file.commit()) return file.status().message();
  return std::nullopt;
}

bool is_terminal(std::FILE* f) {
#ifdef _WIN32
  return _isatty(_fileno(f)) != 0;
#else
  return isatty(fileno(f)) != 0;
#endif
}

// The progress line on a terminal: "[ 12/200] LABEL", rewritten in place.
class Progress {
 public:
  Progress(std::FILE* err, bool on, std::size_t total)
      : err_(err), on_(on), total_(total), width_(std::to_string(total).size()) {}

  void show(std::size_t done, std::string label) {
    if (!on_) return;
    // A line longer than the terminal would wrap, and a carriage return
    // would then blank only its last part.
    if (label.size() > kMaxShown) label = label.substr(0, kMaxShown - 3) + "...";
    const std::string count = std::to_string(done);
    // Built by appending: GCC 12 warns falsely (-Wrestrict) about a literal
    // added to a temporary string once this is inlined.
    std::string line(1, '[');
    line.append(width_ - count.size(), ' ').append(count).append("/").append(std::to_string(total_)).append("] ");
    line += label;
    std::string text(1, '\r');
    text += line;
    if (line.size() < shown_) text.append(shown_ - line.size(), ' ').append("\r").append(line);
    shown_ = line.size();
    std::fputs(text.c_str(), err_);
    std::fflush(err_);
  }

  // Blanks the line, so that other text can be written from its start.
  void clear() {
    if (!on_ || shown_ == 0) return;
    const std::string blank = "\r" + std::string(shown_, ' ') + "\r";
    std::fputs(blank.c_str(), err_);
    std::fflush(err_);
    shown_ = 0;
  }

 private:
  static constexpr std::size_t kMaxShown = 56;
  std::FILE* err_;
  bool on_;
  std::size_t total_;
  std::size_t width_;
  std::size_t shown_ = 0;  // characters of the line now on the terminal
};

// Why a row's comparison failed, as the index records it: a table whose
// header its reader refused (and has said why at its line) "cannot use
// 'FILE': reason", anything else as the program says it.
std::string row_reason(const Status& status) {
  if (status.kind == Status::Kind::invalid && !status.file.empty()) {
    return "cannot use '" + status.file + "': " + status.reason;
  }
  return status.message();
}

SpectrumResult failed_spectrum(const ManifestRow& row, std::string reason) {
  SpectrumResult result;
  result.row = row;
  result.reason = std::move(reason);
  return result;
}

SpectrumResult failed_spectrum(SpectrumResult result, std::string reason) {
  result.ok = false;
  result.reason = std::move(reason);
  result.report.clear();
  return result;
}

std::string same_file_key(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? std::filesystem::absolute(path, ec).lexically_normal().string() : canonical.string();
}

// Reports and summary files that would replace the manifest or a peak file
// it names: the run would destroy its own inputs, or read a file half
// written. One message per clash, naming the manifest line of the report.
std::vector<std::string> overwritten_inputs(const Manifest& manifest, const SuiteOptions& options) {
  std::map<std::string, std::string> inputs;  // the file, what it is
  inputs.emplace(same_file_key(options.manifest), "the manifest");
  for (const ManifestRow& row : manifest.rows) {
    const std::string line = " of line " + std::to_string(row.line);
    inputs.emplace(same_file_key(resolve_manifest_path(options.manifest, row.reference)), "the reference file" + line);
    inputs.emplace(same_file_key(resolve_manifest_path(options.manifest, row.measured)), "the measured file" + line);
  }
  std::vector<std::string> clashes;
  const auto check = [&](const std::string& name, const std::string& where) {
    const std::string path = output_path(options, name);
    const auto it = inputs.find(same_file_key(path));
    if (it != inputs.end()) clashes.push_back(where + "'" + path + "' would replace " + it->second);
  };
  for (const ManifestRow& row : manifest.rows) {
    check(row.label + "." + std::string(options.format->extension),
          options.manifest + ":" + std::to_string(row.line) + ": the report ");
  }
  for (const char* name : kSummaryFiles) check(name, "the summary ");
  return clashes;
}

}  // namespace

std::uintmax_t row_memory(std::uintmax_t row_bytes) {
  const std::uintmax_t most = std::numeric_limits<std::uintmax_t>::max();
  if (row_bytes > (most - kMemoryPerRow) / kMemoryPerInputByte) return most;
  return kMemoryPerRow + kMemoryPerInputByte * row_bytes;
}

unsigned default_jobs(unsigned cores, std::uintmax_t row_bytes, std::uintmax_t available) {
  unsigned jobs = std::clamp(cores, 1U, kMaxJobs);
  if (available != 0) {
    const std::uintmax_t fit = available / row_memory(row_bytes);
    if (fit < jobs) jobs = static_cast<unsigned>(std::max<std::uintmax_t>(fit, 1));
  }
  return jobs;
}

namespace {

// The rows run at a time without -j (see default_jobs), said on err when
// memory lowers it below one per core.
unsigned jobs_by_default(const Manifest& manifest, const SuiteOptions& options, std::FILE* err) {
  const unsigned cores = std::max(std::thread::hardware_concurrency(), 1U);
  const std::uintmax_t row_bytes = largest_row_bytes(manifest, options);
  const std::uintmax_t available = available_memory();
  const unsigned jobs = default_jobs(cores, row_bytes, available);
  if (jobs < std::min<std::size_t>(cores, manifest.rows.size())) {
    Diagnostics(kProgram, err)
        .say("running " + std::to_string(jobs) + " rows at a time, not one per core (" + std::to_string(cores) +
             "): the largest row may need " + std::to_string(row_memory(row_bytes) >> 20U) + " MiB and " +
             std::to_string(available >> 20U) + " MiB of memory are available; -j sets the number");
  }
  return jobs;
}

// Starts up to jobs threads running work. The system may refuse threads (a
// limit on processes or on memory): the suite then runs on those that
// started, or here, on this thread, when none did; either is said on err.
template <class Work>
void start_workers(std::vector<std::jthread>& workers, unsigned jobs, Work& work, std::FILE* err) {
  workers.reserve(jobs);
  std::string refused;
  try {
    for (unsigned t = 0; t < jobs; ++t) workers.emplace_back(work);
  } catch (const std::system_error& e) {
    refused = e.code().message();
  } catch (const std::bad_alloc&) {
    refused = "out of memory";
  }
  if (workers.empty() && jobs > 0) {
    Diagnostics(kProgram, err).say("no thread could be started (" + refused + "); running one row at a time");
    work();
  } else if (workers.size() < jobs) {
    Diagnostics(kProgram, err)
        .say("only " + std::to_string(workers.size()) + " of " + std::to_string(jobs) + " threads could be started (" +
             refused + "); running " + std::to_string(workers.size()) + " rows at a time");
  }
}

}  // namespace

namespace {

// Feeds the row's report and adds every row to the suite's pooled sums.
class PoolingPrinter : public Printer {
 public:
  // outcomes, when given, collects what became of each reference peak.
  PoolingPrinter(Printer& report, SquaredZSums& sums, ReferenceOutcomes* outcomes)
      : report_(report), sums_(sums), outcomes_(outcomes) {}

  void begin(const ReportHead& head, const Multiplets& merges) override {
    energy_uncertainties_ = head.measured_energy_uncertainties;
    if (outcomes_ != nullptr) outcomes_->begin(merges, energy_uncertainties_);
    report_.begin(head, merges);
  }
  void row(const Row& row) override {
    count_row(sums_, row, energy_uncertainties_);
    if (outcomes_ != nullptr) outcomes_->add(row);
    report_.row(row);
  }
  void finish(const Summary& summary) override { report_.finish(summary); }

 private:
  Printer& report_;
  SquaredZSums& sums_;
  ReferenceOutcomes* outcomes_;
  bool energy_uncertainties_ = true;
};

}  // namespace

SpectrumResult run_spectrum(const ManifestRow& row, const SuiteOptions& options) {
  SpectrumResult result;
  result.row = row;
  const std::string report = row.label + "." + std::string(options.format->extension);
  result.report = report;

  WarningBuffer warnings;
  const auto fail = [&](std::string reason) {
    remove_stale_report(options, report);
    result.warnings = warnings.lines();
    return failed_spectrum(std::move(result), std::move(reason));
  };

  std::string factor_problem;
  result.factor =
      row.factor.empty() ? std::optional<float>(kDefaultFactor) : parse_factor_option(row.factor, &factor_problem);
  if (!result.factor) return fail(factor_problem);

  ComparisonJob job;
  // The reports name the files as the manifest does, so that they do not
  // depend on the folder the suite was run from.
  job.reference.path = resolve_manifest_path(options.manifest, row.reference);
  job.reference.name = row.reference;
  job.measured.path = resolve_manifest_path(options.manifest, row.measured);
  job.measured.name = row.measured;
  for (JobInput* input : {&job.reference, &job.measured}) {
    input->format = options.input_format;
    input->columns = options.columns;
  }
  job.factor = *result.factor;
  job.judging = options.judging;
  job.text_output = options.format == &text_format();
  // A list without peaks is no comparison: the row fails, and its peaks are
  // not pooled.
  job.require_peaks = true;

  const std::string path = output_path(options, report);
  std::optional<OutputFile> file;
  std::unique_ptr<Printer> printer;
  std::optional<PoolingPrinter> pooling;
  ReferenceOutcomes outcomes;
  const JobResult outcome = run_job(job, kProgram, warnings.file(), [&](const ReportHead&) -> Printer* {
    file.emplace(path);
    if (file->file() == nullptr) return nullptr;
    printer = options.format->make(file->file(), report_program_line());
    pooling.emplace(*printer, result.sums, options.keep_reference_outcomes ? &outcomes : nullptr);
    return &*pooling;
  });
  // open_printer made no printer: the output could not be opened.
  if (!outcome.status.ok() && file && file->file() == nullptr) return fail(file->status().message());
  if (!outcome.status.ok()) {
    result.reason_told = outcome.told;
    return fail(row_reason(outcome.status));
  }
  pooling.reset();
  printer.reset();
  if (!file->commit()) return fail(file->status().message());
  result.ok = true;
  result.summary = outcome.summary;
  // A group that measures nothing has no chi-square in the suite's summary.
  for (GroupResult& g : result.summary.groups) {
    if (!g.available) g.chi.reset();
  }
  result.peaks = outcomes.take();
  result.warnings = warnings.lines();
  return result;
}

int run_suite(const SuiteOptions& options, std::FILE* err) {
  SuiteResult result;
  return run_suite(options, err, result);
}

int run_suite(const SuiteOptions& options, std::FILE* err, SuiteResult& result) {
  Manifest manifest;
  if (const std::vector<Status> faults = read_manifest(options.manifest, manifest); !faults.empty()) {
    for (const Status& fault : faults) Diagnostics(kProgram, err).report(fault);
    // A manifest that cannot be read is a failed input; one that can be read
    // but not used is a bad argument.
    return faults.front().kind == Status::Kind::cannot_read ? kReportFailure : kReportBadArgument;
  }
  {
    std::error_code ec;
    std::filesystem::create_directories(options.output_dir, ec);
    if (ec || !std::filesystem::is_directory(options.output_dir, ec)) {
      Diagnostics(kProgram, err)
          .say("cannot make the folder '" + options.output_dir +
               "': " + (ec ? ec.message() : std::string("a file of that name exists")));
      return kReportFailure;
    }
  }
  if (const std::vector<std::string> errors = overwritten_inputs(manifest, options); !errors.empty()) {
    for (const std::string& e : errors) Diagnostics(kProgram, err).say(e);
    return kReportBadArgument;
  }

  // The summary of an earlier run would stand beside reports of this one
  // should this run be stopped: it goes first, and the new one is written
  // when every row is done.
  for (const char* name : kSummaryFiles) {
    std::error_code ec;
    std::filesystem::remove(output_path(options, name), ec);
  }

  const std::size_t n = manifest.rows.size();
  result.manifest = options.manifest;
  result.format = options.format;
  result.tag_names = manifest.tag_names;
  result.started = utc_now();
  result.manifest_sha256 = file_sha256(options.manifest);
  result.spectra.assign(n, SpectrumResult{});

  // Rows grouped by program keep their reference peaks for the side-by-side
  // summary; others need only their sums.
  SuiteOptions row_options = options;
  const std::optional<std::size_t> program = program_tag(manifest.tag_names);
  row_options.keep_reference_outcomes = program.has_value();

  unsigned jobs = options.jobs != 0 ? options.jobs : jobs_by_default(manifest, options, err);
  jobs = std::min(jobs, kMaxJobs);
  if (jobs > n) jobs = static_cast<unsigned>(n);

  // Each worker takes the next row and fills in that row's result only; the
  // coordinating thread writes the warnings and the progress line.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> done(n, 0);
  std::size_t finished = 0;
  std::size_t last = 0;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < n; i = next++) {
      SpectrumResult spectrum;
      try {
        spectrum = run_spectrum(manifest.rows[i], row_options);
        // The summary's entries too are made here, on the row's thread.
        spectrum.index_json = index_json_line(spectrum);
        spectrum.index_csv = index_csv_lines(spectrum, program);
      } catch (const std::bad_alloc&) {
        spectrum = failed_spectrum(manifest.rows[i], "out of memory");
      } catch (const std::exception& e) {
        spectrum = failed_spectrum(manifest.rows[i], e.what());
      }
      const std::lock_guard lock(mutex);
      result.spectra[i] = std::move(spectrum);
      done[i] = 1;
      ++finished;
      last = i;
      changed.notify_one();
    }
  };

  Progress progress(err, options.progress.value_or(is_terminal(err)), n);
  {
    std::vector<std::jthread> workers;
    start_workers(workers, jobs, work, err);

    std::size_t written = 0;  // rows whose warnings have been written
    std::size_t shown = 0;    // the finished count on the progress line
    std::unique_lock lock(mutex);
    while (written < n) {
      changed.wait(lock, [&] { return finished != shown || done[written] != 0; });
      bool cleared = false;
      while (written < n && done[written] != 0) {
        const std::vector<std::string>& lines = result.spectra[written].warnings;
        if (!lines.empty() && !cleared) {
          progress.clear();
          cleared = true;
        }
        for (const std::string& line : lines) Diagnostics(kProgram, err).relay(line);
        const SpectrumResult& s = result.spectra[written];
        if (!s.ok) {
          if (!cleared) progress.clear();
          cleared = true;
          // A table's refusal has been said at the line of its header, just
          // above: the row's line names the file, not the reason again.
          const std::string why = s.reason_told ? s.reason.substr(0, s.reason.find("': ") + 1) : s.reason;
          Diagnostics(kProgram, err).about_line(options.manifest, s.row.line, s.row.label + ": " + why);
        }
        ++written;
      }
      if (finished != shown || cleared) {
        shown = finished;
        progress.show(shown, result.spectra[last].row.label);
      }
    }
  }
  progress.clear();

  SquaredZSums sums;
  for (const SpectrumResult& s : result.spectra) {
    if (s.ok) sums.add(s.sums);
  }
  result.pooled = pool(sums);
  result.programs = compare_programs(result);

  bool written = true;
  const auto write_index = [&](const char* name, void (*writer)(std::FILE*, const SuiteResult&)) {
    if (auto why = write_output(output_path(options, name), [&](std::FILE* out) { writer(out, result); })) {
      Diagnostics(kProgram, err).say(*why);
      written = false;
    }
  };
  write_index("index.json", write_index_json);
  write_index("index.csv", write_index_csv);
  if (options.format->name == "html") write_index("index.html", write_index_html);

  if (!written || result.failed() != 0) return kReportFailure;
  if (options.check && result.any_out_of_band()) return kReportOutOfBand;
  return kReportOk;
}

}  // namespace pktally
