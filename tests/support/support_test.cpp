// SPDX-License-Identifier: MIT
// The test support library itself: what the other tests lean on must hold.
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "peaks/peaklist.h"

namespace pktally {
namespace {

PeakRec at(float E, float dE = 0.05F) {
  PeakRec p;
  p.E = E;
  p.dE = dE;
  p.A = 100.0F;
  p.dA = 10.0F;
  p.use = 1;
  return p;
}

TEST(Capture, GivesBackWhatWasPrintedAndGoesOn) {
  const support::Capture capture;
  std::fputs("one\r\n", capture.file());
  EXPECT_EQ(capture.text(), "one\r\n");
  std::fprintf(capture.file(), "%d\n", 2);
  EXPECT_EQ(capture.text(), "one\r\n2\n");
}

TEST(SameBits, TellsSignedZerosApartAndNaNEqualsItself) {
  EXPECT_FALSE(support::same_bits(0.0F, -0.0F));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(support::same_bits(nan, nan));
  PeakRec a = at(661.7F);
  PeakRec b = a;
  EXPECT_TRUE(support::same_peak(a, b));
  b.use = 0;
  EXPECT_FALSE(support::same_peak(a, b));
  b = a;
  b.dA = std::nextafter(a.dA, 20.0F);
  EXPECT_FALSE(support::same_peak(a, b));
  EXPECT_FALSE(support::same_peaks({a}, {a, a}));
}

// The walk tests every element at or below the record, and above it only
// the first one, when it lies strictly closer than the best so far; the last
// one tested that matches wins.
TEST(WalkFindMatch, LastTestedMatchWinsAndTheWalkStopsAtTheFirstThatIsNoCloser) {
  PeakList list;
  for (const float E : {100.0F, 660.0F, 661.65F, 661.8F, 700.0F}) list_insert(list, at(E));
  PeakRec out = at(-1.0F);
  ASSERT_TRUE(support::walk_find_match(at(661.7F), list, out));
  EXPECT_EQ(out.E, 661.65F);  // 661.8 is no closer than 661.65 and stops the walk
  out = at(-1.0F);
  EXPECT_FALSE(support::walk_find_match(at(400.0F), list, out));
  EXPECT_EQ(out.E, -1.0F) << "out written without a match";
  PeakList empty;
  EXPECT_FALSE(support::walk_find_match(at(1.0F), empty, out));
}

#ifndef _WIN32
TEST(RunProgram, FeedsStandardInputAndKeepsStatusOutputAndErrorApart) {
  const support::Outcome run =
      support::run_program("/bin/sh", {"-c", "cat; echo oops >&2; exit 3"}, {.input = "fed\n"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "fed\n");
  EXPECT_EQ(run.err, "oops\n");
  EXPECT_FALSE(run.killed);
  EXPECT_GT(run.max_rss_kib, 0);
}

TEST(RunProgram, RunsInTheDirectoryGiven) {
  const std::string dir = support::temp_dir();
  const support::Outcome run = support::run_program("/bin/sh", {"-c", "pwd -P"}, {.dir = dir});
  EXPECT_EQ(run.out, std::filesystem::canonical(dir).string() + "\n");
  std::filesystem::remove_all(dir);
}

TEST(RunProgram, KillsAProgramThatRunsPastItsLimit) {
  const auto start = std::chrono::steady_clock::now();
  const support::Outcome run =
      support::run_program("/bin/sh", {"-c", "exec sleep 30"}, {.limit = std::chrono::seconds(1)});
  EXPECT_TRUE(run.killed);
  EXPECT_EQ(run.status, 128 + 9);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(RunProgram, AProgramThatCannotBeExecutedEndsWithStatus126) {
  // exec fails in the child, which reports it with status 126.
  EXPECT_EQ(support::run_program("/nonexistent/program", {}).status, 126);
}
#endif

}  // namespace
}  // namespace pktally
