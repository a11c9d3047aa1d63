// Reading peak list files: which lines become peaks, with which fields, and
// which are warned about.
#include "peaks/peakfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "peaks/decimal.h"
#include "test_util.h"

namespace pktally {
namespace {

using testing::Capture;
using testing::dump;

struct ReadCase {
  const char* name;
  bool reference;
  std::string text;
  std::string peaks;     // dump of the list: "E dE A dA use" per peak
  std::string warnings;  // standard error, exactly
};

std::string warning(int line, const char* message) {
  return "pktally: REF.TXT:" + std::to_string(line) + ": " + message + "\n";
}
const char* const kFewer = "fewer than four numbers; no peak read";
const char* const kRange = "number beyond the single-precision range; no peak read";
const char* const kSame = "peak within 0.01 keV of a peak read earlier; dropped";

const std::vector<ReadCase> kReadCases = {
    {"empty file", true, "", "", ""},
    {"use field 1 above the threshold", true, "662 0.1 900 30 1\n", "662 0.100000001 900 30 1\n", ""},
    {"use field 0", true, "662 0.1 900 30 0\n", "662 0.100000001 900 30 0\n", ""},
    {"below the threshold energy", true, "99.5 0.1 900 30 1\n", "99.5 0.100000001 900 30 0\n", ""},
    {"100.000001 is stored as 100, not above it", true, "100.000001 0.1 900 30 1\n", "100 0.100000001 900 30 0\n", ""},
    {"100.00001 is stored above 100", true, "100.00001 0.1 900 30 1\n", "100.000008 0.100000001 900 30 1\n", ""},
    {"use field: only its first character counts", true,
     "200 0 1 1 1.0\n300 0 1 1 10\n400 0 1 1 2\n500 0 1 1 -1\n600 0 1 1 1x\n",
     "200 0 1 1 1\n300 0 1 1 1\n400 0 1 1 0\n500 0 1 1 0\n600 0 1 1 1\n", ""},
    {"four numbers and no use field are not in use, whatever the line before", true, "200 0 1 1 1\n300 0 1 1\n",
     "200 0 1 1 1\n300 0 1 1 0\n", ""},
    {"a measured line ignores everything after its fourth number", false, "662 0.1 900 30 1 junk 1e99\n",
     "662 0.100000001 900 30 0\n", ""},
    {"blank lines, headings and comments add nothing, silently", true,
     "Energy dE Area dArea use\n\n   \t\n# comment\n662 0.1 900 30 1\n*** end\n", "662 0.100000001 900 30 1\n", ""},
    {"signs, leading points and exponents", true, "+1.5e2 .5 -3 2E+1 1\n", "150 0.5 -3 20 1\n", ""},
    {"text starting with digits is an incomplete line", true, "662 0.1 900 30 1\n1332abc\n",
     "662 0.100000001 900 30 1\n", warning(2, kFewer)},
    {"two numbers after a complete line add no peak", true, "662 0.1 900 30 1\n1173.2 0.1\n",
     "662 0.100000001 900 30 1\n", warning(2, kFewer)},
    {"an incomplete first line", true, "662 0.1\n700 0.1 5 1 1\n", "700 0.100000001 5 1 1\n", warning(1, kFewer)},
    {"a decimal comma ends the number", true, "662 0.1 900,5 30 1\n", "", warning(1, kFewer)},
    {"no infinities, NaNs or hexadecimal", true, "inf 1 1 1 1\nnan 1 1 1 1\n0x10 1 1 1 1\n", "", warning(3, kFewer)},
    {"an exponent marker without digits is text", true, "662e 0.1 900 30 1\n", "", warning(1, kFewer)},
    {"a number beyond single precision", true, "1e39 0.1 900 30 1\n3.4028235e38 0 1 1 1\n", "3.40282347e+38 0 1 1 1\n",
     warning(1, kRange)},
    {"tiny numbers round to subnormals or zero", true, "200 1e-45 -0 1e-50 1\n", "200 1.40129846e-45 -0 0 1\n", ""},
    {"200.00 and 200.01 are one peak, the first", true, "200.00 0 1 1 1\n200.01 0 2 2 1\n", "200 0 1 1 1\n",
     warning(2, kSame)},
    {"100.00 and 100.01 are two peaks", false, "100.00 0 1 1\n100.01 0 2 2\n", "100 0 1 1 0\n100.010002 0 2 2 0\n", ""},
    {"any order; the list sorts", false, "300 0 1 1\n100 0 1 1\n200 0 1 1\n", "100 0 1 1 0\n200 0 1 1 0\n300 0 1 1 0\n",
     ""},
    {"a long line is one line", true, std::string(200, ' ') + "662" + std::string(100, ' ') + "0.1 900 30 1\n",
     "662 0.100000001 900 30 1\n", ""},
    {"carriage return and line feed", true, "662 0.1 900 30 1\r\n700 0.1 5 1 1\r\n",
     "662 0.100000001 900 30 1\n700 0.100000001 5 1 1\n", ""},
    {"a lone carriage return ends a line", true, "662 0.1 900 30 1\r700 0.1 5 1 1\r\r\n800 0 1 1 1",
     "662 0.100000001 900 30 1\n700 0.100000001 5 1 1\n800 0 1 1 1\n", ""},
    {"a carriage return is counted as a line end in warnings", true, "662 0.1 900 30 1\r\r700 0.1\n",
     "662 0.100000001 900 30 1\n", warning(3, kFewer)},
    {"no final line feed", true, "662 0.1 900 30 1", "662 0.100000001 900 30 1\n", ""},
    {"Ctrl-Z ends the text, mid-line too", true,
     "662 0.1 900 30 1\n700 0.1 5 1 1\x1a"
     "800 0 1 1 1\n",
     "662 0.100000001 900 30 1\n700 0.100000001 5 1 1\n", ""},
    {"a byte order mark at the start is skipped", true,
     "\xEF\xBB\xBF"
     "662 0.1 900 30 1\n",
     "662 0.100000001 900 30 1\n", ""},
    {"a NUL byte ends a number like any other text", false, std::string("662 0.1\0 900 30\n", 16), "",
     "pktally: REF.TXT:1: fewer than four numbers; no peak read\n"},
    {"correct rounding straight to single precision", false, "1.0000000596046447753906250001 0 0 0\n",
     "1.00000012 0 0 0 0\n", ""},
};

// Reads text handed over in pieces of `piece` bytes (0: all at once).
std::pair<std::string, std::string> read_text(const ReadCase& c, std::size_t piece) {
  PeakList list;
  Capture warnings;
  PeakReader reader(list, c.reference, "REF.TXT", warnings.file());
  const std::string_view text = c.text;
  if (piece == 0) {
    reader.feed(text);
  } else {
    for (std::size_t i = 0; i < text.size(); i += piece) {
      if (!reader.feed(text.substr(i, piece))) break;
    }
  }
  reader.finish();
  return {dump(list), warnings.text()};
}

TEST(PeakReader, Lines) {
  for (const ReadCase& c : kReadCases) {
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      const auto [peaks, warnings] = read_text(c, piece);
      EXPECT_EQ(peaks, c.peaks) << c.name << " (pieces of " << piece << ")";
      EXPECT_EQ(warnings, c.warnings) << c.name << " (pieces of " << piece << ")";
    }
  }
}

TEST(DecimalPrefix, LongestLeadingNumber) {
  const std::vector<std::pair<std::string_view, std::size_t>> cases = {
      {"12.5e3x", 6}, {"-.5", 3},  {"5.", 2},  {"+", 0},   {".", 0},    {"-e5", 0},
      {"1e+", 1},     {"1e-7", 4}, {"2,5", 1}, {"inf", 0}, {"0x10", 1}, {"", 0},
  };
  for (const auto& [text, length] : cases) EXPECT_EQ(decimal_prefix(text), length) << text;
}

class PeakFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::temp_dir(); }
  std::string dir_;
};

TEST_F(PeakFile, OpensAsTypedThenUpperCased) {
  testing::write_file(dir_ + "/lower.ref", "662 0.1 900 30 1\n");
  testing::write_file(dir_ + "/UPPER.REF", "700 0.1 900 30 1\n");
  PeakList a;
  EXPECT_EQ(read_peaks({dir_ + "/lower.ref", "SHOWN"}, a, true, nullptr), ReadStatus::ok);
  EXPECT_EQ(a.count(), 1);
  PeakList b;
  EXPECT_EQ(read_peaks({dir_ + "/upper.ref", dir_ + "/UPPER.REF"}, b, true, nullptr), ReadStatus::ok);
  EXPECT_EQ(dump(b), "700 0.100000001 900 30 1\n");
  PeakList c;
  EXPECT_EQ(read_peaks({dir_ + "/missing", dir_ + "/MISSING"}, c, true, nullptr), ReadStatus::cannot_open);
}

TEST_F(PeakFile, DirectoryCannotBeOpened) {
  PeakList list;
  EXPECT_EQ(read_peaks({dir_, dir_}, list, true, nullptr), ReadStatus::cannot_open);
}

TEST_F(PeakFile, ReadErrorIsReported) {
  // Reading this process's memory from address 0 fails with an I/O error.
  PeakList list;
  EXPECT_EQ(read_peaks({"/proc/self/mem", "/PROC/SELF/MEM"}, list, true, nullptr), ReadStatus::cannot_read);
}

TEST_F(PeakFile, WarningsNameTheShownFileAndLine) {
  testing::write_file(dir_ + "/w.ref", "662 0.1 900 30 1\n\n662.001 1 1 1 1\n");
  PeakList list;
  Capture warnings;
  EXPECT_EQ(read_peaks({dir_ + "/w.ref", "DATA/W.REF"}, list, true, warnings.file()), ReadStatus::ok);
  EXPECT_EQ(warnings.text(), "pktally: DATA/W.REF:3: peak within 0.01 keV of a peak read earlier; dropped\n");
}

}  // namespace
}  // namespace pktally
