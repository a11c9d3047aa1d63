// SPDX-License-Identifier: MIT
// Rows formatted in chunks on other threads come out as the same bytes, in
// the same order, as rows formatted one at a time as they come: in the seam
// itself, and through every printer that writes its rows in order, on the
// golden cases, the shipped example and a pair of lists large enough for a
// job to format in chunks of its own accord.
#include "render/row_chunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "job.h"
#include "render/printers.h"
#include "render/render.h"
#include "render/text_report.h"
#include "test_util.h"

namespace pktally {
namespace {

namespace fs = std::filesystem;
using testing::Capture;

// Equal texts; else where they part, line and text, without printing
// megabytes of report.
::testing::AssertionResult same_text(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  const auto [at, unused] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  const std::size_t offset = static_cast<std::size_t>(at - got.begin());
  const std::size_t line = static_cast<std::size_t>(std::count(got.begin(), at, '\n')) + 1;
  const std::size_t start = got.rfind('\n', offset == 0 ? 0 : offset - 1);
  const std::size_t from = start == std::string::npos || offset == 0 ? 0 : start + 1;
  return ::testing::AssertionFailure() << "differ at byte " << offset << ", line " << line << " (" << got.size()
                                       << " bytes against " << want.size()
                                       << "):\n  got:  " << got.substr(from, got.find('\n', offset) - from)
                                       << "\n  want: " << want.substr(from, want.find('\n', offset) - from);
}

// Each row's place and energy, so that a row missing, doubled or out of
// place shows.
void numbered(std::span<const Row> rows, std::size_t first, std::string& out) {
  for (const Row& row : rows) {
    out += std::to_string(first++) + ' ' + std::to_string(row.ref.E) + '\n';
  }
}

std::vector<Row> some_rows(std::size_t n) {
  std::vector<Row> rows(n);
  for (std::size_t i = 0; i < n; ++i) rows[i].ref.E = static_cast<float>(100 + 3 * i);
  return rows;
}

std::string through_chunks(const std::vector<Row>& rows, const RowFormatting& how, const FormatRows& format) {
  Capture out;
  {
    RowChunks chunks(out.file(), format);
    chunks.set(how);
    for (const Row& row : rows) chunks.add(row);
    chunks.finish();
  }
  return out.text();
}

TEST(RowChunks, SameBytesInOrderWhateverTheChunksAndThreads) {
  struct Case {
    std::size_t rows;
    unsigned threads;
    std::size_t chunk_rows;
  };
  const Case cases[] = {
      {0, 2, 3},      // no row at all
      {1, 2, 3},      // less than a chunk: formatted at the end, here
      {3, 1, 3},      // exactly one chunk
      {7, 1, 1},      // a chunk a row, one thread
      {100, 2, 3},    // a partial chunk at the end
      {1000, 3, 7},   // many chunks, every thread busy
      {999, 4, 64},   // more threads than needed
      {50, 3, 4096},  // all in the one partial chunk
  };
  for (const Case& c : cases) {
    const std::vector<Row> rows = some_rows(c.rows);
    const std::string one_at_a_time = through_chunks(rows, RowFormatting{}, numbered);
    EXPECT_TRUE(same_text(through_chunks(rows, RowFormatting{c.threads, c.chunk_rows}, numbered), one_at_a_time))
        << c.rows << " rows, " << c.threads << " threads, chunks of " << c.chunk_rows;
    EXPECT_EQ(static_cast<std::size_t>(std::count(one_at_a_time.begin(), one_at_a_time.end(), '\n')), c.rows);
  }
}

TEST(RowChunks, ChunksGoToOtherThreadsNoMoreAtOnceThanAllowed) {
  struct Seen {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::atomic<int> busy{0};
    std::atomic<int> most{0};
  };
  const auto watching = [](Seen& seen) {
    return [&seen](std::span<const Row> rows, std::size_t first, std::string& out) {
      const int now = ++seen.busy;
      int most = seen.most.load();
      while (now > most && !seen.most.compare_exchange_weak(most, now)) {
      }
      {
        const std::lock_guard lock(seen.mutex);
        seen.threads.push_back(std::this_thread::get_id());
      }
      // Long enough for the next chunks to be handed out meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      numbered(rows, first, out);
      --seen.busy;
    };
  };
  const std::thread::id here = std::this_thread::get_id();

  Seen many;
  through_chunks(some_rows(200), RowFormatting{3, 5}, watching(many));
  EXPECT_EQ(many.threads.size(), 40U);  // every chunk formatted once
  EXPECT_GT(std::count_if(many.threads.begin(), many.threads.end(), [&](std::thread::id t) { return t != here; }), 0);
  // Three formatting threads, and the comparing thread when it would
  // otherwise wait; the same threads for every chunk, not one a chunk.
  EXPECT_LE(many.most.load(), 4);
  std::vector<std::thread::id> distinct = many.threads;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_LE(distinct.size(), 4U);

  // A comparison smaller than a chunk starts no thread.
  Seen few;
  through_chunks(some_rows(4), RowFormatting{3, 5}, watching(few));
  ASSERT_EQ(few.threads.size(), 1U);
  EXPECT_EQ(few.threads.front(), here);
}

TEST(RowChunks, WritesAsTheRowsComeHoldingAFewChunks) {
  Capture out;
  RowChunks chunks(out.file(), numbered);
  const unsigned threads = 2;
  const std::size_t chunk_rows = 4;
  chunks.set(RowFormatting{threads, chunk_rows});
  for (const Row& row : some_rows(40)) chunks.add(row);
  // At most chunks_in_hand() chunks are handed out and not written; all
  // before them are written.
  const std::string before_finish = out.text();
  EXPECT_GE(static_cast<std::size_t>(std::count(before_finish.begin(), before_finish.end(), '\n')),
            40 - RowChunks::chunks_in_hand(threads) * chunk_rows);
  chunks.finish();
  EXPECT_TRUE(same_text(out.text(), through_chunks(some_rows(40), RowFormatting{}, numbered)));
}

TEST(RowChunks, AFaultOnAFormattingThreadReachesTheComparingThread) {
  const auto failing = [](std::span<const Row> rows, std::size_t first, std::string& out) {
    if (first <= 13 && 13 < first + rows.size()) throw std::runtime_error("row 13");
    numbered(rows, first, out);
  };
  const auto run = [&] {
    Capture out;
    RowChunks chunks(out.file(), failing);
    chunks.set(RowFormatting{2, 4});
    for (const Row& row : some_rows(100)) chunks.add(row);
    chunks.finish();
  };
  // The chunks still in flight are waited for as the seam goes.
  EXPECT_THROW(run(), std::runtime_error);
}

TEST(RowChunks, AbandonedChunksAreWaitedFor) {
  std::atomic<int> started{0};
  std::atomic<int> done{0};
  const auto slow = [&](std::span<const Row> rows, std::size_t first, std::string& out) {
    ++started;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    numbered(rows, first, out);
    ++done;
  };
  Capture out;
  RowChunks chunks(out.file(), slow);
  chunks.set(RowFormatting{3, 2});
  for (const Row& row : some_rows(7)) chunks.add(row);
  chunks.abandon();
  // No thread is left reading what the rows refer to; nothing more is
  // written.
  EXPECT_EQ(started.load(), 3);
  EXPECT_EQ(done.load(), 3);
  EXPECT_EQ(out.text(), "");
}

// Hands the rows to a printer formatted as the test says, whatever the job
// would choose for lists of this size.
class Forcing : public Printer {
 public:
  Forcing(Printer& inner, const RowFormatting& how) : inner_(inner), how_(how) {}
  void begin(const ReportHead& head, const Multiplets& merges) override {
    inner_.set_row_formatting(how_);
    inner_.begin(head, merges);
  }
  void row(const Row& row) override { inner_.row(row); }
  void finish(const Summary& summary) override { inner_.finish(summary); }
  void abandon() noexcept override { inner_.abandon(); }

 private:
  Printer& inner_;
  RowFormatting how_;
};

// The printers whose rows are written in order: pktally's report, and
// pktally-report's text, CSV and JSON.
struct Output {
  const char* name;
  bool pktally;  // pktally's own reading and judging, and its report
  std::function<std::unique_ptr<Printer>(std::FILE*)> make;
};

const Output kOutputs[] = {
    {"pktally", true, [](std::FILE* out) { return std::make_unique<TextPrinter>(out, false); }},
    {"text", false, [](std::FILE* out) { return make_text_printer(out, report_program_line()); }},
    {"csv", false, [](std::FILE* out) { return make_csv_printer(out, report_program_line()); }},
    {"json", false, [](std::FILE* out) { return make_json_printer(out, report_program_line()); }},
};

// The output of one comparison of the two files. With `how`, the rows are
// formatted so; without, as the job chooses with `row_threads`.
std::string compare(const Output& output, const fs::path& ref, const fs::path& meas, float factor,
                    const std::optional<RowFormatting>& how, unsigned row_threads = 0) {
  ComparisonJob job;
  job.reference.path = job.reference.name = ref.string();
  job.measured.path = job.measured.name = meas.string();
  job.factor = factor;
  job.row_threads = row_threads;
  if (output.pktally) {
    job.classic_reader = true;
    job.text_output = true;
  } else {
    job.judging = JudgingRequest{};
  }
  Capture out;
  Capture err;
  const std::unique_ptr<Printer> printer = output.make(out.file());
  std::optional<Forcing> forcing;
  if (how) forcing.emplace(*printer, *how);
  const JobResult result =
      run_job(job, output.pktally ? "pktally" : "pktally-report", err.file(), [&](const ReportHead&) -> Printer* {
        if (forcing) return &*forcing;
        return printer.get();
      });
  EXPECT_TRUE(result.status.ok()) << result.status.reason;
  return out.text();
}

// A printer that fails part way through the rows, as one out of memory
// would.
class FailingPrinter : public Printer {
 public:
  void begin(const ReportHead& /*head*/, const Multiplets& /*merges*/) override {}
  void row(const Row& /*row*/) override {
    if (++rows == 3) throw std::runtime_error("no memory left");
  }
  void finish(const Summary& /*summary*/) override { finished = true; }
  void abandon() noexcept override { abandoned = true; }

  int rows = 0;
  bool finished = false;
  bool abandoned = false;
};

TEST(ChunkedPrinters, AJobThatFailsPartWayAbandonsItsPrinter) {
  const fs::path examples = fs::path(PKTALLY_SOURCE_DIR) / "examples";
  ComparisonJob job;
  job.reference.path = job.reference.name = (examples / "calib.ref").string();
  job.measured.path = job.measured.name = (examples / "calib.pks").string();
  job.row_threads = 3;
  Capture err;
  FailingPrinter printer;
  EXPECT_THROW(run_job(job, "pktally-report", err.file(), [&](const ReportHead&) { return &printer; }),
               std::runtime_error);
  // Before the job's head and merges go, which its rows being formatted
  // may read.
  EXPECT_TRUE(printer.abandoned);
  EXPECT_FALSE(printer.finished);
}

struct Pair {
  std::string name;
  fs::path ref;
  fs::path meas;
  float factor = kDefaultFactor;
  fs::path expected;  // pktally's report, where recorded
};

std::vector<Pair> recorded_pairs() {
  const fs::path source = PKTALLY_SOURCE_DIR;
  std::vector<Pair> pairs;
  for (const auto& entry : fs::directory_iterator(source / "tests" / "golden")) {
    if (!entry.is_directory()) continue;
    const fs::path dir = entry.path();
    Pair pair{dir.filename().string(), dir / "ref.txt", dir / "meas.txt", kDefaultFactor, dir / "expected.txt"};
    if (fs::exists(dir / "factor")) pair.factor = std::stof(testing::read_file((dir / "factor").string()));
    pairs.push_back(pair);
  }
  pairs.push_back({"shipped example", source / "examples" / "calib.ref", source / "examples" / "calib.pks",
                   kDefaultFactor, source / "tests" / "example" / "expected.txt"});
  return pairs;
}

TEST(ChunkedPrinters, RecordedCasesSameBytesAsOneRowAtATime) {
  const RowFormatting ways[] = {{1, 1}, {2, 2}, {3, 5}};
  for (const Pair& pair : recorded_pairs()) {
    for (const Output& output : kOutputs) {
      const std::string one_at_a_time = compare(output, pair.ref, pair.meas, pair.factor, RowFormatting{});
      if (output.pktally) {
        EXPECT_TRUE(same_text(one_at_a_time, testing::read_file(pair.expected.string()))) << pair.name;
      }
      for (const RowFormatting& how : ways) {
        EXPECT_TRUE(same_text(compare(output, pair.ref, pair.meas, pair.factor, how), one_at_a_time))
            << pair.name << ", " << output.name << ", " << how.threads << " threads, chunks of " << how.chunk_rows;
      }
    }
  }
}

// Two lists of 20,000 peaks as an analysis reports them: most peaks found
// near their energy, some missed, close neighbours reported as one peak of
// both areas, false hits between, some peaks not in use, and peaks up where
// the resolution curve no longer reaches.
void write_large_pair(const fs::path& ref, const fs::path& meas) {
  std::mt19937 random(22);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  struct Peak {
    double E;
    double A;
  };
  std::vector<Peak> truth;
  double E = 40.0;
  for (int i = 0; i < 20000; ++i) {
    const double gap = unit(random) < 0.08 ? 0.3 + 0.5 * unit(random) : 1.5 + 3.0 * unit(random);
    E += gap * (i > 17000 ? 10.0 : 1.0);
    truth.push_back({E, 50.0 + 5000.0 * unit(random)});
  }
  std::string ref_text;
  std::string meas_text;
  char line[160];
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const Peak& p = truth[i];
    std::snprintf(line, sizeof line, "%.4f 0.01 %.0f %.1f %d\n", p.E, p.A, std::sqrt(p.A), unit(random) < 0.03 ? 0 : 1);
    ref_text += line;
  }
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const Peak& p = truth[i];
    if (unit(random) < 0.05) continue;  // missed
    double found_E = p.E + (unit(random) - 0.5) * 0.2;
    double area = p.A * (0.9 + 0.2 * unit(random));
    if (i + 1 < truth.size() && truth[i + 1].E - p.E < 0.9 && unit(random) < 0.7) {
      // A close pair reported as one peak.
      area += truth[i + 1].A;
      found_E = (p.E * p.A + truth[i + 1].E * truth[i + 1].A) / (p.A + truth[i + 1].A);
      ++i;
    }
    std::snprintf(line, sizeof line, "%.3f %.3f %.0f %.1f\n", found_E, 0.01 + 0.03 * unit(random), area,
                  std::sqrt(area) * 1.5);
    meas_text += line;
    if (unit(random) < 0.04) {  // a false hit beside it
      std::snprintf(line, sizeof line, "%.3f 0.020 %.0f %.1f\n", found_E + 1.2, 30.0 + 100.0 * unit(random), 9.0);
      meas_text += line;
    }
  }
  testing::write_file(ref.string(), ref_text);
  testing::write_file(meas.string(), meas_text);
}

TEST(ChunkedPrinters, ALargeComparisonIsFormattedInChunksToTheSameBytes) {
  const fs::path dir = testing::temp_dir();
  const fs::path ref = dir / "ref.txt";
  const fs::path meas = dir / "meas.txt";
  write_large_pair(ref, meas);
  for (const Output& output : kOutputs) {
    const std::string one_at_a_time = compare(output, ref, meas, kDefaultFactor, std::nullopt, 0);
    // Large enough for the job to format in chunks, some thousands of rows
    // of every kind.
    ASSERT_GT(std::count(one_at_a_time.begin(), one_at_a_time.end(), '\n'), 20000) << output.name;
    if (output.name == std::string_view("json")) {
      for (const char* role : {"match", "miss", "false_hit", "multiplet"}) {
        EXPECT_NE(one_at_a_time.find("\"role\":\"" + std::string(role) + '"'), std::string::npos) << role;
      }
    }
    EXPECT_TRUE(same_text(compare(output, ref, meas, kDefaultFactor, std::nullopt, 3), one_at_a_time)) << output.name;
    EXPECT_TRUE(same_text(compare(output, ref, meas, kDefaultFactor, RowFormatting{2, 1000}), one_at_a_time))
        << output.name;
  }
  // The program itself, which chooses its threads.
  const testing::Outcome run = testing::run_pktally({ref.string(), meas.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string report = compare(kOutputs[0], ref, meas, kDefaultFactor, std::nullopt, 0);
  EXPECT_TRUE(same_text(run.out.substr(run.out.find("\n\n") + 2), report));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pktally
