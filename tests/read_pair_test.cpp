// SPDX-License-Identifier: MIT
// The two lists of a comparison read side by side: what each read prints
// comes out in the order of reads one after the other.
#include "read_pair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace pktally {
namespace {

namespace fs = std::filesystem;

using testing::Capture;

struct PairCase {
  const char* name;
  bool large_reference;
  bool large_measured;
  bool reference_ok;
  PairRead result;
  std::string out;
  std::string err;
  bool side_by_side;  // the reference read ran on a thread of its own, the measured one on the caller's
};

TEST(ReadPair, PrintsAsOneReadAfterTheOther) {
  const std::string dir = testing::temp_dir();
  const auto file = [&](const std::string& name, bool large) {
    const std::string path = dir + "/" + name;
    testing::write_file(path, "1 2 3 4\n");
    if (large) fs::resize_file(path, kSideBySideBytes);
    return path;
  };
  const std::vector<PairCase> cases = {
      {"both large", true, true, true, PairRead::both, "R\nM\n", "r1\nr2\nm1\n", true},
      {"both large, the reference fails", true, true, false, PairRead::reference_failed, "R\n", "r1\nr2\n", true},
      {"one large", true, false, true, PairRead::both, "R\nM\n", "r1\nr2\nm1\n", false},
      {"one large, the reference fails", false, true, false, PairRead::reference_failed, "R\n", "r1\nr2\n", false},
  };
  for (const PairCase& c : cases) {
    const std::string ref = file("ref.txt", c.large_reference);
    const std::string meas = file("meas.txt", c.large_measured);
    EXPECT_EQ(reads_side_by_side(ref, meas), c.side_by_side) << c.name;
    Capture out;
    Capture err;
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id measured_on{};
    std::thread::id reference_on{};
    const PairRead result = read_pair(ref, meas, ReadStreams{out.file(), err.file()}, [&](Side side, ReadStreams to) {
      if (side == Side::measured) {
        measured_on = std::this_thread::get_id();
        std::fputs("m1\n", to.err);
        std::fputs("M\n", to.out);
        return true;
      }
      // The measured read, when it runs beside, is done long before.
      reference_on = std::this_thread::get_id();
      std::fputs("r1\n", to.err);
      if (c.side_by_side) std::this_thread::sleep_for(std::chrono::milliseconds(30));
      std::fputs("r2\n", to.err);
      std::fputs("R\n", to.out);
      return c.reference_ok;
    });
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(out.text(), c.out) << c.name;
    EXPECT_EQ(err.text(), c.err) << c.name;
    EXPECT_EQ(reference_on != caller, c.side_by_side) << c.name;
    // One read after the other skips the measured read when the reference one fails.
    EXPECT_EQ(measured_on, c.side_by_side || c.reference_ok ? caller : std::thread::id{}) << c.name;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pktally
