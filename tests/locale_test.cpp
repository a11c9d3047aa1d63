// SPDX-License-Identifier: MIT
// Numbers are read with a full stop as the decimal point whatever the C
// locale says. The program never sets a locale, but the reader is used by
// code that may (a host program, a library), and C libraries differ in what
// they read under one: strtod would take "2,5" in a German locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "peaks/decimal.h"
#include "peaks/peakfile.h"
#include "peaks/peaklist.h"
#include "test_util.h"

namespace pktally {
namespace {

// Switches the whole C locale to one that writes a decimal comma, and back to
// "C" when it goes out of scope.
class CommaLocale {
 public:
  CommaLocale() {
    // POSIX names, then Windows names.
    for (const char* name : {"de_DE.UTF-8", "de_DE", "fr_FR.UTF-8", "German_Germany.1252", "French_France.1252"}) {
      if (std::setlocale(LC_ALL, name) != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
        name_ = name;
        return;
      }
    }
    std::setlocale(LC_ALL, "C");
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;
  ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  std::string name_;
};

TEST(Locale, NumbersAreReadWithAFullStopUnderADecimalCommaLocale) {
  const CommaLocale locale;
  if (locale.name().empty()) GTEST_SKIP() << "no locale with a decimal comma is installed";

  float f = 0;
  ASSERT_TRUE(decimal_to_float("2.5", f));
  EXPECT_EQ(f, 2.5F);
  ASSERT_TRUE(decimal_to_float("1.0000000596046447753906250001", f));
  EXPECT_EQ(f, 0x1.000002p0F);
  double d = 0;
  ASSERT_TRUE(decimal_to_double("-661.657e-1", d));
  EXPECT_EQ(d, -66.1657);
  EXPECT_EQ(decimal_prefix("2,5"), 1U);
  EXPECT_EQ(parse_factor("2.5"), 2.5F);
  EXPECT_EQ(parse_factor("2,5"), 2.0F);

  // A whole peak file reads as it does in the "C" locale.
  const std::string path = testing::temp_dir() + "/peaks.txt";
  testing::write_file(path, "661.657 0.05 1000.5 10 1\n1173,2 0.05 500 10 1\n1332.5e0 .05 +500 1e1 1\n");
  const auto read = [&path](std::string& warned) {
    PeakList list;
    testing::Capture warnings;
    EXPECT_TRUE(read_peaks(FileName{path, "PEAKS.TXT"}, list, true, Diagnostics("pktally", warnings.file())).ok());
    warned = warnings.text();
    return testing::records(list);
  };
  std::string warned_here;
  const std::vector<PeakRec> here = read(warned_here);
  std::setlocale(LC_ALL, "C");
  std::string warned_in_c;
  const std::vector<PeakRec> in_c = read(warned_in_c);
  ASSERT_EQ(here.size(), in_c.size()) << locale.name();
  for (std::size_t i = 0; i < here.size(); ++i) {
    EXPECT_EQ(here[i].E, in_c[i].E);
    EXPECT_EQ(here[i].dE, in_c[i].dE);
    EXPECT_EQ(here[i].A, in_c[i].A);
    EXPECT_EQ(here[i].dA, in_c[i].dA);
    EXPECT_EQ(here[i].use, in_c[i].use);
  }
  EXPECT_EQ(warned_here, warned_in_c);
  ASSERT_EQ(here.size(), 2U);
  EXPECT_EQ(here[0].E, 661.657F);
  EXPECT_EQ(here[0].A, 1000.5F);
  EXPECT_EQ(here[1].E, 1332.5F);
  EXPECT_EQ(here[1].dE, 0.05F);
}

}  // namespace
}  // namespace pktally
