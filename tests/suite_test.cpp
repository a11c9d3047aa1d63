// SPDX-License-Identifier: MIT
// Suites: the manifest and its errors, unsafe labels, rows that fail, the exit
// statuses, the same files for every number of threads, the pooled
// chi-square, the summary files, and the progress line on a terminal.
#include "suite/suite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "formats/csvsplit.h"
#include "report_cli.h"
#include "suite/index.h"
#include "suite/manifest.h"
#include "suite/pooled.h"
#include "suite/sha256.h"
#include "test_util.h"

namespace pktally {
namespace {

namespace fs = std::filesystem;
using testing::Capture;
using testing::read_file;
using testing::temp_dir;
using testing::write_file;

// What one call of report() gave back. The status starts at -1, a value that no test expects, so
// an Outcome that was never filled in cannot pass for a run.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// pktally-report run in this process on the arguments after its name.
Outcome report(std::vector<std::string> args) {
  // The arguments come by value because the program's name is put in front of them here, in the
  // place where a main function expects argv[0].
  args.insert(args.begin(), "pktally-report");
  // The pointers lead into the strings of args, so args must not grow or change between this loop
  // and the call; a reallocation would leave them dangling.
  std::vector<const char*> argv;
  argv.reserve(args.size());
  for (const std::string& a : args) argv.push_back(a.c_str());
  Capture out;
  Capture err;
  Outcome o;
  // Both streams are Captures, so nothing reaches the real standard output or error, and the tests
  // can compare the texts byte for byte.
  o.status = run_report_cli(static_cast<int>(argv.size()), argv.data(), out.file(), err.file());
  o.out = out.text();
  o.err = err.text();
  return o;
}

// The files of a folder, name to content.
std::map<std::string, std::string> folder(const std::string& dir) {
  // A map, so the names come out sorted whatever order the directory iterator gives. The expected
  // lists of reports in kRunCases are written in that order and compared as whole vectors.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[entry.path().filename().string()] = read_file(entry.path().string());
  }
  return files;
}

// Peak lists whose one or three high peaks give area z-scores of exactly 2
// (one peak) or 1 and -3 (two peaks): the area uncertainties 30 and 40
// combine to 50, the significance 10000 / (30 sqrt 20) = 74.5 makes them high
// peaks, and equal energies with 0.05 keV uncertainties give energy z = 0.
constexpr const char* kRefOne = "1000.0 0.05 10000 30 1\n";
constexpr const char* kMeasOne = "1000.0 0.05 10100 40\n";  // z = 100 / 50 = 2
constexpr const char* kRefTwo = "1000.0 0.05 10000 30 1\n1500.0 0.05 10000 30 1\n";
// The area differences are 50 and -150 against the combined uncertainty of 50. The two signs
// differ, but the chi-square takes squares, 1 + 9, so the sign shows only where a z-score itself
// is tested.
constexpr const char* kMeasTwo = "1000.0 0.05 10050 40\n1500.0 0.05 9850 40\n";  // z = 1, -3

// A folder with the four lists above and a manifest of the given rows.
struct SuiteDir {
  // Must stay declared above manifest, whose initializer reads it; members are initialized in the
  // order of their declaration.
  std::string dir = temp_dir();
  std::string manifest = dir + "/manifest.csv";

  // The rows come without the header, each with four fields and a line end of its own. A test that
  // needs other columns passes an empty string and writes the manifest anew afterwards.
  explicit SuiteDir(const std::string& rows) {
    write_file(dir + "/one.ref", kRefOne);
    write_file(dir + "/one.pks", kMeasOne);
    write_file(dir + "/two.ref", kRefTwo);
    write_file(dir + "/two.pks", kMeasTwo);
    write_file(manifest, "label,reference,measured,factor\n" + rows);
  }
  // Only names the folder and does not make it. Most runs have to create it themselves, and its
  // absence after a run shows that nothing was written.
  [[nodiscard]] std::string out() const { return dir + "/out"; }
};

// --- the manifest ------------------------------------------------------------

struct ManifestCase {
  const char* name;
  std::string text;
  std::vector<std::string> errors;  // empty: the manifest is good
  // Compared only when errors is empty, so the faulty cases can leave it out.
  std::vector<std::string> labels = {};
};

const std::vector<ManifestCase> kManifestCases = {
    {"good, empty factor", "label,reference,measured,factor\na,r.ref,m.pks,\nb,r.ref,m.pks,10\n", {}, {"a", "b"}},
    {"CRLF, byte order mark, blank lines, blanks around fields, header in capitals",
     "\xEF\xBB\xBFLabel, Reference ,MEASURED,factor\r\n\r\n  a ,r.ref, m.pks ,\r\n   \r\n",
     {},
     {"a"}},
    {"quoted path with a comma and a quote",
     "label,reference,measured,factor\na,\"dir,1/r \"\"x\"\".ref\",m.pks,20\n",
     {},
     {"a"}},
    {"empty file",
     "",
     {"m.csv:1: the manifest is empty; its header must name the columns label, reference and measured"}},
    {"header only", "label,reference,measured,factor\n", {"m.csv:2: the manifest names no spectra"}},
    {"header without reference: other names are tags",
     "label,ref,measured,factor\na,r,m,\n",
     {"m.csv:1: the header names no 'reference' column (it needs label, reference and measured; factor and further "
      "columns are optional)"}},
    {"header without measured, one column only",
     "label\na\n",
     {"m.csv:1: the header names no 'reference' column (it needs label, reference and measured; factor and further "
      "columns are optional)"}},
    {"header without factor", "label,reference,measured\na,r,m\n", {}, {"a"}},
    {"columns in another order, with tags", "program,Measured,reference,factor,label\nx,m,r,,a\n", {}, {"a"}},
    {"semicolons (a decimal-comma spreadsheet)",
     "label;reference;measured;factor;program\na;r;m;2,5;x\nb;r;m;;y\n",
     {},
     {"a", "b"}},
    {"tabs", "label\treference\tmeasured\tprogram\n\n a \t\"r,1\"\tm\t x\n", {}, {"a"}},
    {"a column named twice",
     "label,reference,measured,program,Program\n",
     {"m.csv:1: the column 'Program' is named twice (columns 4 and 5; names are compared regardless of case)"}},
    {"a column without a name", "label,reference,measured,,factor\n", {"m.csv:1: column 4 of the header has no name"}},
    {"fields counted against the header",
     "label,reference,measured,program\na,r,m\nb,r,m,x\nc,r,m,x,20\n",
     {"m.csv:2: expected 4 fields (label,reference,measured,program), found 3",
      "m.csv:4: expected 4 fields (label,reference,measured,program), found 5"}},
    {"too few and too many fields, each named",
     "label,reference,measured,factor\na,r,m\nb,r,m,20\nc,r,m,20,x\n",
     {"m.csv:2: expected 4 fields (label,reference,measured,factor), found 3",
      "m.csv:4: expected 4 fields (label,reference,measured,factor), found 5"}},
    {"line of a row after a quoted line end",
     "label,reference,measured,factor\na,\"r\nx\",m,\nb,r,m,20,x\n",
     {"m.csv:4: expected 4 fields (label,reference,measured,factor), found 5"}},
    {"unterminated quote",
     "label,reference,measured,factor\na,\"r,m,\n",
     {"m.csv:2: a quoted field is not closed before the end of the file"}},
    {"files not named",
     "label,reference,measured,factor\na,,m,\nb,r,,\n",
     {"m.csv:2: the reference file is not named", "m.csv:3: the measured file is not named"}},
    {"duplicate labels, regardless of case",
     "label,reference,measured,factor\nrun1,r,m,\nx,r,m,\nRUN1,r,m,\n",
     {"m.csv:4: the label 'RUN1' is already used on line 2 (labels are compared regardless of case)"}},
    {"unsafe label named with its line",
     "label,reference,measured,factor\nok,r,m,\n../up,r,m,\n",
     {"m.csv:3: unsafe label '../up': the label holds a path separator '/'"}},
    {"control character shown as a code",
     "label,reference,measured,factor\n\"a\x01\",r,m,\n",
     {"m.csv:2: unsafe label 'a\\x01': the label holds byte 0x01, not one of A-Z a-z 0-9 . _ + -"}},
};

// Goes through the table above with a fresh manifest and fault list for each case, so that rows or
// faults of one case cannot show up in the next.
TEST(Manifest, ParsesOrNamesEveryFaultWithItsLine) {
  for (const ManifestCase& c : kManifestCases) {
    Manifest manifest;
    std::vector<Status> faults;
    const bool ok = parse_manifest(c.text, "m.csv", manifest, faults);
    // The return value and the list of faults must agree: true exactly when the case expects no
    // error.
    EXPECT_EQ(ok, c.errors.empty()) << c.name;
    std::vector<std::string> errors;
    for (const Status& f : faults) {
      EXPECT_EQ(f.kind, Status::Kind::invalid) << c.name;
      errors.push_back(f.file + ":" + std::to_string(f.line) + ": " + f.reason);
    }
    EXPECT_EQ(errors, c.errors) << c.name;
    if (c.errors.empty()) {
      std::vector<std::string> labels;
      for (const ManifestRow& row : manifest.rows) labels.push_back(row.label);
      EXPECT_EQ(labels, c.labels) << c.name;
    }
  }
}

TEST(Manifest, KeepsFieldsAsWrittenAndTheirLines) {
  Manifest manifest;
  std::vector<Status> errors;
  // ASSERT and not EXPECT here and on the row count, because rows[0] is read below and must exist.
  ASSERT_TRUE(parse_manifest("label,reference,measured,factor\n\na,\"dir,1/r \"\"x\"\".ref\", /abs/m.pks , 7.5 \n",
                             "m.csv", manifest, errors));
  ASSERT_EQ(manifest.rows.size(), 1U);
  EXPECT_EQ(manifest.rows[0].line, 3);
  EXPECT_EQ(manifest.rows[0].reference, "dir,1/r \"x\".ref");
  EXPECT_EQ(manifest.rows[0].measured, "/abs/m.pks");
  // The factor is kept as text, trimmed but not converted. That is why a bad factor is a failure
  // of its row when the suite runs and not a fault of the manifest.
  EXPECT_EQ(manifest.rows[0].factor, "7.5");
  EXPECT_TRUE(manifest.rows[0].tags.empty());
}

// The header is separated by semicolons and has its known columns out of order, with a tag before
// and after them. The quoted value 'HPGe; 40%' holds the separator and must still be one field.
TEST(Manifest, FurtherColumnsAreTagsInHeaderOrder) {
  Manifest manifest;
  std::vector<Status> errors;
  ASSERT_TRUE(parse_manifest("Program;label;measured;reference;detector\nfitter 2.1; a ;m.pks;r.ref;\"HPGe; 40%\"\n",
                             "m.csv", manifest, errors))
      << errors.front().message();
  // Known column names are matched regardless of case, but a tag keeps the spelling of the header:
  // 'Program' stays capitalized.
  EXPECT_EQ(manifest.tag_names, (std::vector<std::string>{"Program", "detector"}));
  ASSERT_EQ(manifest.rows.size(), 1U);
  const ManifestRow& row = manifest.rows[0];
  EXPECT_EQ(row.label, "a");
  EXPECT_EQ(row.reference, "r.ref");
  EXPECT_EQ(row.measured, "m.pks");
  EXPECT_EQ(row.factor, "");  // no factor column: the default
  using Tags = std::vector<std::pair<std::string, std::string>>;
  // Name and value pairs in the order of the header, not sorted by name or grouped by where the
  // known columns stand.
  EXPECT_EQ(row.tags, (Tags{{"Program", "fitter 2.1"}, {"detector", "HPGe; 40%"}}));
}

// The folder of the manifest is joined in front as text: '..' stays in the path and is not folded
// away. An absolute path passes unchanged, and a manifest named without a folder adds nothing, not
// even './'.
TEST(Manifest, PathsAreRelativeToTheManifestsFolder) {
  EXPECT_EQ(resolve_manifest_path("suites/a/manifest.csv", "r.ref"), "suites/a/r.ref");
  EXPECT_EQ(resolve_manifest_path("suites/a/manifest.csv", "../r.ref"), "suites/a/../r.ref");
  EXPECT_EQ(resolve_manifest_path("suites/a/manifest.csv", "/data/r.ref"), "/data/r.ref");
  EXPECT_EQ(resolve_manifest_path("manifest.csv", "r.ref"), "r.ref");
}

// A label becomes the name of a report file, so the cases cover what a file name must not do:
// leave the folder, look like an option, hide itself, or clash with the summary or a device.
struct LabelCase {
  std::string label;
  const char* problem;  // nullptr: safe
};

// The good cases sit next to the bad ones: a label of exactly kMaxLabelLength characters passes
// and one more fails; 'index2', 'COM0' and 'console' pass although 'index', 'COM1' and 'CON' do
// not. A device name counts up to the first dot and in either case, as 'con.run' and 'lpt9.x'
// show. A printable character is quoted in the message and any other byte is given in hex, the
// first offending one only.
const std::vector<LabelCase> kLabelCases = {
    {"run1", nullptr},
    {"Co-60_v2.1+b", nullptr},
    {"index2", nullptr},
    {"COM0", nullptr},
    {"console", nullptr},
    {std::string(kMaxLabelLength, 'a'), nullptr},
    {"", "the label is empty"},
    {std::string(kMaxLabelLength + 1, 'a'), "the label is longer than 128 characters"},
    {".", "the label begins with a dot"},
    {"..", "the label begins with a dot"},
    {".hidden", "the label begins with a dot"},
    {"-rf", "the label begins with a dash"},
    {"a/b", "the label holds a path separator '/'"},
    {"a\\b", "the label holds a path separator '\\'"},
    {"a b", "the label holds ' ', not one of A-Z a-z 0-9 . _ + -"},
    {"a:b", "the label holds ':', not one of A-Z a-z 0-9 . _ + -"},
    {"a*b", "the label holds '*', not one of A-Z a-z 0-9 . _ + -"},
    {"tab\t", "the label holds byte 0x09, not one of A-Z a-z 0-9 . _ + -"},
    {"nul\0x", "the label holds byte 0x00, not one of A-Z a-z 0-9 . _ + -"},
    {"caf\xC3\xA9", "the label holds byte 0xC3, not one of A-Z a-z 0-9 . _ + -"},
    {"index", "the label 'index' is the name of the suite's summary"},
    {"INDEX", "the label 'index' is the name of the suite's summary"},
    {"CON", "the label is a device name that Windows reserves"},
    {"con.run", "the label is a device name that Windows reserves"},
    {"Nul", "the label is a device name that Windows reserves"},
    {"aux", "the label is a device name that Windows reserves"},
    {"prn", "the label is a device name that Windows reserves"},
    {"COM1", "the label is a device name that Windows reserves"},
    {"lpt9.x", "the label is a device name that Windows reserves"},
};

TEST(Manifest, UnsafeLabels) {
  // A std::string made from a plain literal ends at the first NUL, so the table entry with the NUL
  // arrives here as 'nul'. The entry 'Nul' differs in its capital and is left alone.
  for (const LabelCase& c : kLabelCases) {
    // The embedded NUL case needs its length.
    const std::string label = c.label == "nul" ? std::string("nul\0x", 5) : c.label;
    const auto problem = label_problem(label);
    if (c.problem == nullptr) {
      // If a safe label is refused, the reason given is printed with it.
      EXPECT_FALSE(problem) << "'" << label << "': " << problem.value_or("");
    } else {
      // '(safe)' stands for an empty optional, so a label wrongly let through fails with a
      // readable text and the empty value is never read.
      EXPECT_EQ(problem.value_or("(safe)"), c.problem) << "'" << label << "'";
    }
  }
}

// --- runs end to end ----------------------------------------------------------

struct RunCase {
  const char* name;
  std::string rows;
  std::vector<std::string> options;
  int status;
  // Sorted by name, as folder() returns them, and complete: a file too many fails the case too.
  // Empty also stands for an output folder that was never made.
  std::vector<std::string> reports;  // the files the folder holds afterwards
  // Compared whole, so an empty string asserts that the run was silent.
  std::string err;                   // standard error, with DIR for the suite's folder
};

const std::vector<RunCase> kRunCases = {
    {"all rows ok",
     "a,one.ref,one.pks,\nb,two.ref,two.pks,20\n",
     {},
     0,
     {"a.txt", "b.txt", "index.csv", "index.json"},
     ""},
    {"json reports", "a,one.ref,one.pks,\n", {"--format", "json"}, 0, {"a.json", "index.csv", "index.json"}, ""},
    {"csv reports", "a,one.ref,one.pks,\n", {"--format", "csv"}, 0, {"a.csv", "index.csv", "index.json"}, ""},
    {"svg reports", "a,one.ref,one.pks,\n", {"--format", "svg"}, 0, {"a.svg", "index.csv", "index.json"}, ""},
    {"markdown reports", "a,one.ref,one.pks,\n", {"--format", "markdown"}, 0, {"a.md", "index.csv", "index.json"}, ""},
    {"html reports and the summary page",
     "a,one.ref,one.pks,\n",
     {"--format", "html"},
     0,
     {"a.html", "index.csv", "index.html", "index.json"},
     ""},
    {"--check, every chi-square in its band",
     "a,one.ref,one.pks,\n",
     {"--check"},
     0,
     {"a.txt", "index.csv", "index.json"},
     ""},
    // Each spectrum's chi-square of 4 lies in the band of one pair, [0, 5.01];
    // the pooled 4 of three pairs lies above 1 + 4.01 / sqrt(3) = 3.32.
    {"--check, only the pooled chi-square out of its band",
     "a,one.ref,one.pks,\nb,one.ref,one.pks,\nc,one.ref,one.pks,\n",
     {"--check"},
     3,
     {"a.txt", "b.txt", "c.txt", "index.csv", "index.json"},
     ""},
    {"without --check an out-of-band suite is fine",
     "a,one.ref,one.pks,\nb,one.ref,one.pks,\nc,one.ref,one.pks,\n",
     {},
     0,
     {"a.txt", "b.txt", "c.txt", "index.csv", "index.json"},
     ""},
    {"a missing file fails its row only",
     "a,one.ref,one.pks,\nb,one.ref,nothing.pks,\n",
     {},
     1,
     {"a.txt", "index.csv", "index.json"},
     "pktally-report: DIR/manifest.csv:3: b: cannot open 'DIR/nothing.pks': No such file or directory\n"},
    {"a failed row outweighs --check",
     "a,one.ref,one.pks,\nb,one.ref,one.pks,\nc,one.ref,one.pks,\nd,x,y,\n",
     {"--check"},
     1,
     {"a.txt", "b.txt", "c.txt", "index.csv", "index.json"},
     "pktally-report: DIR/manifest.csv:5: d: cannot open 'DIR/x': No such file or directory\n"},
    {"a bad factor fails its row",
     "a,one.ref,one.pks,abc\nb,one.ref,one.pks,-1\nc,one.ref,one.pks,1e3\n",
     {},
     1,
     {"c.txt", "index.csv", "index.json"},
     "pktally-report: DIR/manifest.csv:2: a: factor 'abc' is not a decimal number (such as 20 or 2.5)\n"
     "pktally-report: DIR/manifest.csv:3: b: factor '-1' is negative: the factor is the reference spectrum's counting "
     "time divided by the measured one's, and must be above 0\n"},
    // The index quotes the reason and doubles its quote.
    {"a quote in a factor",
     "a,one.ref,one.pks,1\"5\n",
     {},
     1,
     {"index.csv", "index.json"},
     "pktally-report: DIR/manifest.csv:2: a: factor '1\"5' is not a decimal number (such as 20 or 2.5)\n"},
    // The table's reader says why at the header's line; the row's line
    // names the file it could not use, and the reason is not said twice.
    {"a table without an energy column is told once",
     "a,bad.csv,one.pks,\nb,one.ref,one.pks,\n",
     {},
     1,
     {"b.txt", "index.csv", "index.json"},
     "pktally-report: DIR/bad.csv:1: no energy column (looked for energy, E, centroid, mean); name it with "
     "energy=NAME\n"
     "pktally-report: DIR/manifest.csv:2: a: cannot use 'DIR/bad.csv'\n"},
    {"a folder is no peak list",
     "a,one.ref,.,\n",
     {},
     1,
     {"index.csv", "index.json"},
     "pktally-report: DIR/manifest.csv:2: a: cannot open 'DIR/.': Is a directory\n"},
    {"warnings of a row's files, whole and in manifest order",
     "a,warn.ref,one.pks,\nb,one.ref,warn.pks,\n",
     {"-j", "2"},
     0,
     {"a.txt", "b.txt", "index.csv", "index.json"},
     "pktally-report: DIR/warn.ref:2: fewer than four numbers; no peak read\n"
     "pktally-report: DIR/warn.pks:1: fewer than four numbers; no peak read\n"},
    {"an unsafe label: nothing runs",
     "a,one.ref,one.pks,\nCON,one.ref,one.pks,\n",
     {},
     2,
     {},
     "pktally-report: DIR/manifest.csv:3: unsafe label 'CON': the label is a device name that Windows reserves\n"},
    // A terminal's escape sequence (clear the screen), a byte that is no
    // UTF-8, a right-to-left override and a C1 control in a file name.
    {"a file name that would drive the terminal is shown in codes",
     "a,one.ref,m\x1B[2Jx\xFF\xE2\x80\xAE\xC2\x85.pks,\n",
     {},
     1,
     {"index.csv", "index.json"},
     "pktally-report: DIR/manifest.csv:2: a: cannot open 'DIR/m\\x1B[2Jx\\xFF\\xE2\\x80\\xAE\\xC2\\x85.pks': No such "
     "file or directory\n"},
    {"a bad manifest row: nothing runs",
     "a,one.ref,one.pks,\nb,one.ref\n",
     {},
     2,
     {},
     "pktally-report: DIR/manifest.csv:3: expected 4 fields (label,reference,measured,factor), found 2\n"},
};

// Replaces each occurrence of from, going left to right, and goes on searching behind the inserted
// text. A replacement that itself contains from is therefore not replaced again, and the loop
// ends. The string from must not be empty, because find would then succeed for ever.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The records of a CSV text read strictly: a field is either bare, without
// quotes or line ends, or quoted whole with each quote inside doubled; lines
// end in LF or CR LF. Nothing for any other text (the splitter the program
// reads with keeps a quote inside a bare field as an inch mark, and so
// would pass a field left unquoted).
std::optional<std::vector<std::vector<std::string>>> strict_csv(std::string_view text) {
  // Each turn of the outer loop reads one field and then what follows it: a comma goes on with the
  // same record, a line end or the end of the text closes it.
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::size_t i = 0;
  // The index never passes text.size(): both inner loops stop there at the latest. This matters
  // further down, where substr would throw for a start beyond the end.
  while (i < text.size()) {
    std::string field;
    if (text[i] == '"') {
      // Starts behind the opening quote. Commas and line ends met in here are part of the field.
      for (++i;; ++i) {
        if (i >= text.size()) return std::nullopt;  // never closed
        if (text[i] != '"') {
          field += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          // Of a doubled quote the second one is kept and the loop's own step then passes it: the
          // text \"a\"\"b\" gives a\"b.
          field += text[++i];
        } else {
          // Steps behind the closing quote, so that the checks below see the separator that has to
          // follow.
          ++i;
          break;
        }
      }
    } else {
      // A bare field may be empty: for 'a,,b' the loop stops at once on the second comma and an
      // empty string is recorded.
      for (; i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r'; ++i) {
        if (text[i] == '"') return std::nullopt;  // a bare quote
        field += text[i];
      }
    }
    record.push_back(std::move(field));
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    // Tested before the single LF, since a CR is accepted only together with the LF behind it. At
    // the end of the text substr gives an empty string, which matches nothing, and the record is
    // closed without a line end.
    if (text.substr(i, 2) == "\r\n") {
      i += 2;
    } else if (i < text.size() && text[i] == '\n') {
      ++i;
    } else if (i < text.size()) {
      return std::nullopt;  // text after a closing quote, or a CR alone
    }
    records.push_back(std::move(record));
    // A moved-from vector is valid but its content is unspecified, so it is emptied before the
    // next record uses it.
    record.clear();
  }
  return records;
}

// Runs the whole program once for each case of kRunCases, each in a folder of its own, and checks
// four things: the exit status, both output streams, the files left behind and the form of
// index.csv.
TEST(Suite, RunsRowsAndExitsWithTheirStatus) {
  for (const RunCase& c : kRunCases) {
    const SuiteDir suite(c.rows);
    // The files behind the cases about warnings and the missing energy column. The line with three
    // numbers is the second in warn.ref and the first in warn.pks, which is where the expected
    // messages get their line numbers; bad.csv has a channel column and none for the energy.
    write_file(suite.dir + "/warn.ref", "1000.0 0.05 10000 30 1\n200 1 2\n");
    write_file(suite.dir + "/warn.pks", "1 2 3\n1000.0 0.05 10100 40\n");
    write_file(suite.dir + "/bad.csv", "channel,area,area_unc\n1,5000,100\n");
    std::vector<std::string> args = {"--suite", suite.manifest, "-o", suite.out()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = report(args);
    EXPECT_EQ(o.status, c.status) << c.name << "\n" << o.err;
    EXPECT_EQ(o.out, "") << c.name;
    // The temporary folder has a new name in every run, so it is put back to DIR before the
    // comparison. All paths in the messages begin with it.
    EXPECT_EQ(replaced(o.err, suite.dir, "DIR"), c.err) << c.name;
    std::vector<std::string> files;
    // When the manifest is refused the folder is not made, and iterating over a missing one would
    // throw. The list then stays empty, as those cases expect.
    if (fs::exists(suite.out())) {
      for (const auto& [name, text] : folder(suite.out())) files.push_back(name);
    }
    EXPECT_EQ(files, c.reports) << c.name;
    // Read with strict_csv and not with the program's own splitter, so that a reason holding a
    // quote, such as factor '1\"5', must really have been quoted and its quote doubled.
    if (fs::exists(suite.out() + "/index.csv")) {
      const std::string csv = read_file(suite.out() + "/index.csv");
      const auto records = strict_csv(csv);
      ASSERT_TRUE(records) << c.name << "\n" << csv;
      // Lines of every kind, including those of failed rows, must have as many fields as the
      // header.
      for (const auto& record : *records) EXPECT_EQ(record.size(), records->front().size()) << c.name;
    }
  }
}

// Follows the two tag columns from the manifest into index.json, index.csv and index.html. Row a
// succeeds and row b names a file that is not there, so the tags of a failed row are covered as
// well.
TEST(Suite, TheManifestsFurtherColumnsAreTagsInEveryIndex) {
  const SuiteDir suite("");
  // Semicolons, no factor column, a tag with a comma and markup, a failed row.
  // (A column named program would group the rows: see the Programs tests.)
  write_file(
      suite.manifest,
      "label;analysis;reference;measured;status\na;<fit> & co, 2.1;one.ref;one.pks;x\nb;\"p;2\";one.ref;gone.pks;\n");
  // The html format is chosen because only it adds index.html to the two other summaries.
  const Outcome o = report({"--suite", suite.manifest, "-o", suite.out(), "--format", "html"});
  EXPECT_EQ(o.status, 1) << o.err;  // b fails

  const auto index = nlohmann::json::parse(read_file(suite.out() + "/index.json"));
  EXPECT_EQ(index["spectra"][0]["tags"], (nlohmann::json{{"analysis", "<fit> & co, 2.1"}, {"status", "x"}}));
  EXPECT_EQ(index["spectra"][0]["status"], "ok");
  // The manifest has no factor column, so 20 is the default.
  EXPECT_EQ(index["spectra"][0]["factor"], 20);
  EXPECT_EQ(index["spectra"][1]["tags"], (nlohmann::json{{"analysis", "p;2"}, {"status", ""}}));

  // index.csv: a column per tag after the summary's own, named apart from them.
  std::vector<std::vector<std::string>> lines;
  const std::string csv = read_file(suite.out() + "/index.csv");
  // The splitter undoes the quoting of index.csv, so a tag value with a comma comes back as one
  // field and can be compared with the manifest's text.
  CsvSplitter splitter(csv, ',');
  CsvRecord record;
  while (splitter.next(record)) lines.push_back(record.fields);
  // The header, nine groups of spectrum a, a single line for the failed b, and nine groups of the
  // pooled suite: 20 lines.
  ASSERT_EQ(lines.size(), 1U + 9U + 1U + 9U);
  const std::vector<std::string>& header = lines[0];
  // Fifteen columns of the summary itself and then the two tags. The prefix 'tag:' keeps a tag
  // apart from a column of the same name: this manifest has a tag 'status', and the summary has a
  // status too.
  ASSERT_EQ(header.size(), 17U);
  EXPECT_EQ(header[15], "tag:analysis");
  EXPECT_EQ(header[16], "tag:status");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].size(), 17U) << i;
    const std::string scope_label = lines[i][0] + " " + lines[i][1];
    const std::string tags = lines[i][15] + "|" + lines[i][16];
    if (scope_label == "spectrum a") {
      EXPECT_EQ(tags, "<fit> & co, 2.1|x");
    } else if (scope_label == "spectrum b") {
      EXPECT_EQ(tags, "p;2|");
    } else {
      // The pooled lines belong to no single row of the manifest, so their tag fields are there
      // but empty.
      EXPECT_EQ(tags, "|") << scope_label;
    }
  }

  const std::string html = read_file(suite.out() + "/index.html");
  EXPECT_NE(html.find("<th class=\"tag\">analysis</th><th class=\"tag\">status</th>"), std::string::npos);
  EXPECT_NE(html.find("</a></td><td class=\"tag\">&lt;fit&gt; &amp; co, 2.1</td><td class=\"tag\">x</td>"),
            std::string::npos)
      << html;
  // The failed row shows its label as plain text and not as a link, since there is no report to
  // lead to; the reason takes the place of the group cells.
  EXPECT_NE(html.find("<td>b</td><td class=\"tag\">p;2</td><td class=\"tag\"></td><td class=\"reason\""),
            std::string::npos);
  // The pooled row gets empty tag cells so that its values stay under the right column headings.
  EXPECT_NE(html.find("<td>pooled</td><td class=\"tag\"></td><td class=\"tag\"></td><td"), std::string::npos);
}

// Row b fails on a missing file and row c on its factor, two different points of failure that must
// both end in the summary. Failed entries keep their place in manifest order and carry null where
// there is no report or no usable factor.
TEST(Suite, FailedRowsAreInTheSummaryWithTheirReason) {
  const SuiteDir suite("a,one.ref,one.pks,\nb,one.ref,missing.pks,\nc,one.ref,one.pks,x\n");
  ASSERT_EQ(report({"--suite", suite.manifest, "-o", suite.out()}).status, 1);
  const auto index = nlohmann::json::parse(read_file(suite.out() + "/index.json"));
  ASSERT_EQ(index["spectra"].size(), 3U);
  EXPECT_EQ(index["failed_count"], 2);
  EXPECT_EQ(index["spectra"][0]["status"], "ok");
  EXPECT_EQ(index["spectra"][0]["report"], "a.txt");
  EXPECT_EQ(index["spectra"][1]["status"], "failed");
  // The reason stands alone here. On standard error the same text follows the manifest's name,
  // line and label.
  EXPECT_EQ(index["spectra"][1]["reason"], "cannot open '" + suite.dir + "/missing.pks': No such file or directory");
  EXPECT_TRUE(index["spectra"][1]["report"].is_null());
  EXPECT_EQ(index["spectra"][2]["reason"], "factor 'x' is not a decimal number (such as 20 or 2.5)");
  EXPECT_TRUE(index["spectra"][2]["factor"].is_null());
  // The pooled values are those of the one row that ran.
  EXPECT_EQ(index["pooled"]["groups"][0]["count"], 1);
}

// Two runs into the same folder: the first succeeds and writes a.txt, the second fails for the
// same label. A report left in place would look like the result of the second run.
TEST(Suite, AFailedRowRemovesItsReportOfAnEarlierRun) {
  const SuiteDir suite("a,one.ref,one.pks,\n");
  ASSERT_EQ(report({"--suite", suite.manifest, "-o", suite.out()}).status, 0);
  // Without this check the last one would also pass if the first run had never written the file.
  ASSERT_TRUE(fs::exists(suite.out() + "/a.txt"));
  write_file(suite.manifest, "label,reference,measured,factor\na,one.ref,gone.pks,\n");
  ASSERT_EQ(report({"--suite", suite.manifest, "-o", suite.out()}).status, 1);
  EXPECT_FALSE(fs::exists(suite.out() + "/a.txt"));
}

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;  // MANIFEST for the manifest's path
  int status;
  // Only the beginning is given, because some messages go on with text that depends on the system
  // or the option parser. An empty string therefore asserts nothing about standard error.
  std::string err_start;
};

TEST(Suite, BadArgumentsAndManifests) {
  const SuiteDir suite("a,one.ref,one.pks,\n");
  // An ordinary file under the name that one case gives as its output folder, so the folder cannot
  // be made.
  write_file(suite.dir + "/file", "");
  const std::vector<ArgumentCase> cases = {
      {"-j 0",
       {"--suite", "MANIFEST", "-j", "0"},
       2,
       "pktally-report: --jobs: '0' is not a whole number of threads from 1 to 1024\n"},
      {"-j -2",
       {"--suite", "MANIFEST", "-j", "-2"},
       2,
       "pktally-report: --jobs: '-2' is not a whole number of threads from 1 to 1024\n"},
      {"-j 1.5",
       {"--suite", "MANIFEST", "-j", "1.5"},
       2,
       "pktally-report: --jobs: '1.5' is not a whole number of threads from 1 to 1024\n"},
      {"-j above the most",
       {"--suite", "MANIFEST", "-j", "1025"},
       2,
       "pktally-report: --jobs: '1025' is not a whole number of threads from 1 to 1024\n"},
      {"-j far above the most",
       {"--suite", "MANIFEST", "-j", "40000"},
       2,
       "pktally-report: --jobs: '40000' is not a whole number of threads from 1 to 1024\n"},
      {"-j at the most, capped at the rows", {"--suite", "MANIFEST", "-j", "1024"}, 0, ""},
      {"-j without --suite", {"-j", "2", "r", "m"}, 2, "pktally-report: --jobs requires --suite\n"},
      {"--suite with files", {"--suite", "MANIFEST", "r", "m"}, 2, "pktally-report: "},
      {"--suite with a factor", {"--suite", "MANIFEST", "-f", "3"}, 2, "pktally-report: "},
      {"no manifest file",
       {"--suite", suite.dir + "/none.csv"},
       1,
       "pktally-report: cannot read '" + suite.dir + "/none.csv': No such file or directory\n"},
      {"the output folder is a file",
       {"--suite", "MANIFEST", "-o", suite.dir + "/file"},
       1,
       "pktally-report: cannot make the folder '" + suite.dir + "/file': "},
  };
  for (const ArgumentCase& c : cases) {
    std::vector<std::string> args = c.args;
    // Only an argument that is exactly MANIFEST is replaced; the path is not known until the
    // SuiteDir exists, and the paths of the other files are built into the cases directly.
    for (std::string& a : args) {
      if (a == "MANIFEST") a = suite.manifest;
    }
    // The default output folder is the current one. Cases without -o get the suite's own, so that
    // the one which succeeds does not leave reports where the tests were started.
    if (std::find(args.begin(), args.end(), "-o") == args.end()) {
      args.insert(args.end(), {"-o", suite.out()});
    }
    const Outcome o = report(args);
    EXPECT_EQ(o.status, c.status) << c.name << "\n" << o.err;
    EXPECT_EQ(o.err.substr(0, c.err_start.size()), c.err_start) << c.name << "\n" << o.err;
  }
}

// Outputs that would fall on an input must be noticed before anything is written. The output
// folders are spelled '.' and 'sub/..', so the paths differ as text and the clash shows only when
// they are seen to name the same file.
TEST(Suite, RefusesToWriteOverItsOwnInputs) {
  struct Case {
    const char* name;
    std::string rows;
    std::string format;
    std::string out;  // relative to the suite's folder
    std::string err;  // DIR for the suite's folder
  };
  // The name of a report is the label plus the format's ending, so label m with csv gives m.csv,
  // the very file the row measures. The summary's name is fixed, so there the clash comes from a
  // reference file called index.json.
  const std::vector<Case> cases = {
      {"a report over a measured file", "m,one.ref,m.csv,\n", "csv", ".",
       "pktally-report: DIR/manifest.csv:2: the report 'DIR/./m.csv' would replace the measured file of line 2\n"},
      {"a report over the manifest", "manifest,one.ref,one.pks,\n", "csv", "sub/..",
       "pktally-report: DIR/manifest.csv:2: the report 'DIR/sub/../manifest.csv' would replace the manifest\n"},
      {"the summary over a reference file", "a,index.json,one.pks,\n", "text", ".",
       "pktally-report: the summary 'DIR/./index.json' would replace the reference file of line 2\n"},
  };
  for (const Case& c : cases) {
    const SuiteDir suite(c.rows);
    write_file(suite.dir + "/m.csv", "energy,energy_unc,area,area_unc\n1000,0.05,10100,40\n");
    write_file(suite.dir + "/index.json", kRefOne);
    // The folder has to exist, or the path 'sub/..' would not lead back to the suite's folder.
    fs::create_directory(suite.dir + "/sub");
    // Names and contents before the run. Comparing both afterwards finds a new file as well as an
    // input that was changed.
    const auto before = folder(suite.dir);
    const Outcome o = report({"--suite", suite.manifest, "-o", suite.dir + "/" + c.out, "--format", c.format});
    EXPECT_EQ(o.status, 2) << c.name;
    EXPECT_EQ(replaced(o.err, suite.dir, "DIR"), c.err) << c.name;
    EXPECT_TRUE(folder(suite.dir) == before) << c.name;  // nothing written, nothing replaced
  }
}

// The only run here without -o. The current folder belongs to the whole process, so the test must
// not leave it changed for the tests that follow.
TEST(Suite, WritesIntoTheCurrentFolderByDefault) {
  const SuiteDir suite("a,one.ref,one.pks,\n");
  const fs::path before = fs::current_path();
  // Made beforehand because the process can only change into a folder that exists.
  fs::create_directory(suite.out());
  fs::current_path(suite.out());
  const Outcome o = report({"--suite", suite.manifest});
  // Put back before the checks, so that a failed one cannot leave the process in the temporary
  // folder.
  fs::current_path(before);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(fs::exists(suite.out() + "/a.txt"));
  EXPECT_TRUE(fs::exists(suite.out() + "/index.json"));
}

// --- the same files for every number of threads --------------------------------

// A suite of many rows of different sizes, a failed row, rows with
// warnings, plain and CSV files.
std::string many_rows(const std::string& dir) {
  std::string rows;
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same files in every
  // run, so a failure can be repeated.
  unsigned state = 12345U;
  // Takes 16 bits from the middle of the state and divides by 65536, giving a value from 0 up to
  // but not including 1. Each statement below that depends on the order draws only once, since the
  // two operands of an addition may be evaluated in either order.
  const auto draw = [&] {
    state = state * 1103515245U + 12345U;
    return static_cast<double>((state >> 8U) & 0xFFFFU) / 65536.0;
  };
  for (int i = 0; i < 40; ++i) {
    std::string ref;
    // Every third row has its measured list as a CSV table, which needs this header; the others
    // are plain columns. The ending of the file name below follows the same test and has to stay
    // in step with it.
    std::string meas = i % 3 == 0 ? "energy,energy_unc,area,area_unc\n" : "";
    // From 5 to 64 peaks: i = 0 gives 5, i = 8 gives 61 and i = 9 falls back to 8. Neighbouring
    // rows thus take different times and can finish out of order on several threads.
    const int peaks = 5 + (i * 7) % 60;
    for (int p = 0; p < peaks; ++p) {
      // Steps of 40 keV with less than 10 keV of jitter, so the energies rise and neighbours stay
      // more than 30 keV apart; no measured peak can fall near two references.
      const double e = 120.0 + 40.0 * p + 10.0 * draw();
      const double a = 100.0 + 20000.0 * draw();
      const double da = 3.0 + 0.05 * std::sqrt(a) * (1.0 + draw());
      char line[200];
      std::snprintf(line, sizeof line, "%.4f 0.02 %.0f %.1f 1\n", e, a, da);
      ref += line;
      // About one peak in ten is left out of the measured list only, as its reference line is
      // already written.
      if (draw() < 0.1) continue;  // a miss
      const double me = e + 0.05 * (draw() - 0.5);
      // At most two reference uncertainties away from the reference area, in either direction.
      const double ma = a + 4.0 * da * (draw() - 0.5);
      std::snprintf(line, sizeof line, i % 3 == 0 ? "%.4f,0.03,%.0f,%.1f\n" : "%.4f 0.03 %.0f %.1f\n", me, ma,
                    2.0 * da);
      meas += line;
    }
    // Three numbers are too few for a peak. Rows 0, 7, 14, 21, 28 and 35 get this line, so
    // warnings come from rows spread over the suite.
    if (i % 7 == 0) ref += "77 1 2\n";  // a warning
    const std::string n = std::to_string(i);
    write_file(dir + "/r" + n + ".ref", ref);
    write_file(dir + "/m" + n + (i % 3 == 0 ? ".csv" : ".pks"), meas);
    // Even rows leave the factor empty and use the default, odd rows give 12.5.
    rows +=
        "s" + n + ",r" + n + ".ref,m" + n + (i % 3 == 0 ? ".csv" : ".pks") + "," + (i % 2 == 0 ? "" : "12.5") + "\n";
  }
  // The reference exists and the measured file does not, so exactly one row fails and every run of
  // this suite ends with status 1.
  rows += "broken,r1.ref,absent.pks,\n";
  return rows;
}

// index.json less the line that names the run (its start differs).
std::string without_run(const std::string& text) {
  // Takes out the line break together with the line it begins, so the rest joins up again. It
  // relies on the run object being written on one line with an indent of two blanks. Files without
  // such a line come back unchanged.
  static const std::regex run("\n  \"run\": [^\n]*");
  return std::regex_replace(text, run, "");
}

// Runs the same manifest with one thread and with eight, in every output format, and compares
// status, messages and each file. A result that depended on the order in which threads finish
// would show up as a difference.
TEST(Suite, SameFilesForEveryNumberOfThreads) {
  const SuiteDir suite("");
  const std::string& dir = suite.dir;
  // many_rows writes the peak lists into the folder as it builds the rows, so this one statement
  // makes both the files and the manifest that names them.
  write_file(suite.manifest, "label,reference,measured,factor\n" + many_rows(dir));
  for (const OutputFormat& f : output_formats()) {
    const std::string format(f.name);
    const std::string one = dir + "/j1-" + format;
    const std::string eight = dir + "/j8-" + format;
    // The manifest names files relative to its own folder.
    const Outcome a = report({"--suite", suite.manifest, "-o", one, "-j", "1", "--format", format});
    const Outcome b = report({"--suite", suite.manifest, "-o", eight, "-j", "8", "--format", format});
    EXPECT_EQ(a.status, 1) << format;  // the broken row
    EXPECT_EQ(b.status, 1) << format;
    EXPECT_EQ(a.err, b.err) << format;
    // Row 0 has a warning, so the comparison of the two error texts above is not one of two empty
    // strings.
    EXPECT_NE(a.err.find("r0.ref:"), std::string::npos) << format;
    const auto files_one = folder(one);
    const auto files_eight = folder(eight);
    // 40 reports (none for the broken row) and the summary files
    EXPECT_EQ(files_one.size(), std::string(format) == "html" ? 43U : 42U) << format;
    for (const auto& [name, text] : files_one) {
      const auto other = files_eight.find(name);
      ASSERT_NE(other, files_eight.end()) << name;
      // Only the run's start may differ between the two folders; everything else has to be equal
      // to the byte.
      EXPECT_EQ(without_run(text), without_run(other->second)) << format << " " << name;
    }
  }
}

TEST(Suite, WarningsComeWholeInManifestOrder) {
  // The first row is far larger than the others, so that on eight threads
  // the later rows finish first; their warnings must still come after its.
  const SuiteDir suite("");
  // 20000 peaks against one in each of the other rows. The warning sits in the last line of the
  // reference file, so it is not found until the whole list has been read.
  std::string big_ref;
  std::string big_meas;
  for (int p = 0; p < 20000; ++p) {
    char line[100];
    std::snprintf(line, sizeof line, "%.2f 0.05 10000 30 1\n", 150.0 + 0.5 * p);
    big_ref += line;
    std::snprintf(line, sizeof line, "%.2f 0.05 10100 40\n", 150.0 + 0.5 * p);
    big_meas += line;
  }
  write_file(suite.dir + "/big.ref", big_ref + "1 2 3\n");
  write_file(suite.dir + "/big.pks", big_meas);
  std::string rows = "label,reference,measured,factor\nbig,big.ref,big.pks,\n";
  std::string expected = "pktally-report: " + suite.dir + "/big.ref:20001: fewer than four numbers; no peak read\n";
  for (int i = 1; i < 8; ++i) {
    const std::string n = std::to_string(i);
    write_file(suite.dir + "/w" + n + ".pks", "1000.0 0.05 10100 40\n" + n + "\n");
    rows += "w" + n + ",one.ref,w" + n + ".pks,\n";
    expected += "pktally-report: " + suite.dir + "/w" + n + ".pks:2: fewer than four numbers; no peak read\n";
  }
  write_file(suite.manifest, rows);
  const Outcome o = report({"--suite", suite.manifest, "-o", suite.out(), "-j", "8"});
  // Lines that are skipped with a warning do not fail a row.
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, expected);
}

// --- the pooled chi-square -------------------------------------------------------

// A measured list without energy uncertainties has no positions to pool,
// though its matches are pooled as any.
TEST(Pooled, PositionsOnlyWhereTheMeasuredListHasEnergyUncertainties) {
  // The same two matches are compared twice, with only the measured energy uncertainty changed.
  // Without it the positions group has no pairs, while the matches stay at two.
  for (const float dE : {0.0F, 0.05F}) {
    PeakList ref;
    PeakList meas;
    list_insert(ref, testing::peak(1000.0F, 0.05F, 1000.0F, 20.0F));
    list_insert(ref, testing::peak(2000.0F, 0.05F, 1000.0F, 20.0F));
    list_insert(meas, testing::peak(1000.02F, dE, 1040.0F, 20.0F, 0));
    list_insert(meas, testing::peak(2000.0F, dE, 980.0F, 20.0F, 0));
    Comparison c;
    compare_lists(ref, meas, 20.0F, c);
    const SquaredZSums sums = squared_z_sums(c);
    EXPECT_EQ(sums[SummaryGroup::matches].count, 2) << "dE " << dE;
    EXPECT_EQ(sums[SummaryGroup::positions].count, dE > 0.0F ? 2 : 0) << "dE " << dE;
    // A group without pairs gets no chi-square at all, not one of zero, which would read as a
    // perfect agreement.
    EXPECT_EQ(pool(sums)[index_of(SummaryGroup::positions)].chi.has_value(), dE > 0.0F) << "dE " << dE;
  }
}

// Calls run_suite directly instead of the command line, so the numbers can be checked in the
// result before they are formatted.
TEST(Suite, PooledChiSquareOfAHandComputedSuite) {
  // Spectrum a: one high peak, z = 2: chi-square 4 of 1 pair.
  // Spectrum b: two high peaks, z = 1 and -3: chi-square (1 + 9) / 2 = 5 of 2.
  // Pooled: (4 + 1 + 9) / 3 = 14/3, not the mean 4.5 of the two chi-squares;
  // band for 3 pairs [1 - 1/sqrt(3), 1 + 4.01/sqrt(3)] = [0.42265, 3.31517].
  const SuiteDir suite("a,one.ref,one.pks,\nb,two.ref,two.pks,\n");
  SuiteOptions options;
  options.manifest = suite.manifest;
  options.output_dir = suite.out();
  SuiteResult result;
  Capture err;
  EXPECT_EQ(run_suite(options, err.file(), result), kReportOk);
  ASSERT_EQ(result.pooled.size(), static_cast<std::size_t>(kSummaryGroups));
  for (const SummaryGroup id : {SummaryGroup::high_peaks, SummaryGroup::matches, SummaryGroup::total}) {
    const PooledGroup& g = result.pooled[static_cast<std::size_t>(id)];
    EXPECT_EQ(g.count, 3) << name_of(id);
    ASSERT_TRUE(g.chi) << name_of(id);
    // Compared exactly: the squares 4, 1 and 9 and their sum 14 are whole numbers without
    // rounding, which leaves only the one division.
    EXPECT_EQ(g.chi->value, 14.0 / 3.0) << name_of(id);
    EXPECT_NEAR(g.chi->lower, 1.0 - 1.0 / std::sqrt(3.0), 1e-15) << name_of(id);
    EXPECT_NEAR(g.chi->upper, 1.0 + 4.01 / std::sqrt(3.0), 1e-15) << name_of(id);
    // 14/3 is about 4.67 and the upper limit about 3.32.
    EXPECT_FALSE(g.chi->in_band) << name_of(id);
  }
  const PooledGroup& positions = result.pooled[static_cast<std::size_t>(SummaryGroup::positions)];
  EXPECT_EQ(positions.count, 3);
  // The energies in the two lists are equal, so all three pairs count and each adds zero.
  EXPECT_EQ(positions.chi->value, 0.0);
  for (const SummaryGroup id : {SummaryGroup::high_continuum, SummaryGroup::low_continuum, SummaryGroup::annihilation,
                                SummaryGroup::misses, SummaryGroup::false_hits}) {
    const PooledGroup& g = result.pooled[static_cast<std::size_t>(id)];
    EXPECT_EQ(g.count, 0) << name_of(id);
    // Groups that no peak of the suite falls into have a count of zero and no value.
    EXPECT_FALSE(g.chi) << name_of(id);
  }
  // The reference-uncertainty value: the scaled uncertainty of 30 sqrt(20)
  // stored in single precision, each z-score rounded to single precision.
  const double scaled = static_cast<float>(std::sqrt(20.0) * 30.0);
  // The square root of 900 + 18000, about 137.5. The z-scores are then about 0.727, 0.364 and
  // -1.091, and the mean of their squares is about 0.617.
  const double combined = std::sqrt(30.0 * 30.0 + scaled * scaled);
  const auto sq = [](double z) { return static_cast<double>(static_cast<float>(z)) * static_cast<float>(z); };
  // The brackets fix the order of the sum: spectrum a first, then the two peaks of b. The next
  // check is exact, and another order could round differently in the last bit.
  const double expected_ref = ((sq(100.0 / combined) + sq(50.0 / combined)) + sq(-150.0 / combined)) / 3.0;
  EXPECT_EQ(result.pooled[0].chi_ref->value, expected_ref);
}

// The areas are equal, so only the energies matter. Between 4 and 8 neighbouring single-precision
// numbers lie about 4.8e-7 apart, far more than the 3.5e-9 that separate this value from 5.01, so
// the two cannot be told apart there.
TEST(Suite, PooledBandIsJudgedInDouble) {
  // An energy z-score whose square is 5.0099999965: just inside the band of
  // one pair, [0, 5.01], in double, on its edge once rounded to single
  // precision, which the spectrum's own statistics do.
  const SuiteDir suite("edge,edge.ref,edge.pks,\n");
  write_file(suite.dir + "/edge.ref", "1000 0.1 500 20 1\n");
  write_file(suite.dir + "/edge.pks", "1000.25146 0.0512022451 500 20\n");
  SuiteOptions options;
  options.manifest = suite.manifest;
  options.output_dir = suite.out();
  SuiteResult result;
  Capture err;
  ASSERT_EQ(run_suite(options, err.file(), result), kReportOk) << err.text();
  const auto at = static_cast<std::size_t>(SummaryGroup::positions);
  ASSERT_TRUE(result.pooled[at].chi);
  // The tolerance is smaller than the distance to the edge of the band, so a value that had been
  // rounded up to 5.01 would not pass.
  EXPECT_NEAR(result.pooled[at].chi->value, 5.0099999965, 1e-9);
  EXPECT_TRUE(result.pooled[at].chi->in_band);
  ASSERT_TRUE(result.spectra[0].summary.groups[at].chi);
  // The same pair judged by the spectrum's own statistics falls out of the band. The two verdicts
  // are expected to differ, and code that pooled the rounded values would lose this.
  EXPECT_FALSE(result.spectra[0].summary.groups[at].chi->in_band);
}

TEST(Suite, PooledOverOneSpectrumIsItsOwnChiSquare) {
  // Every group of a real list: the pooled value of a one-spectrum suite
  // counts the same pairs as the spectrum's statistics, and differs from
  // them only by their single-precision sums.
  const std::string dir = temp_dir();
  write_file(dir + "/manifest.csv", "label,reference,measured,factor\ncalib," PKTALLY_SOURCE_DIR
                                    "/examples/calib.ref," PKTALLY_SOURCE_DIR "/examples/calib.pks,\n");
  SuiteOptions options;
  options.manifest = dir + "/manifest.csv";
  options.output_dir = dir + "/out";
  SuiteResult result;
  Capture err;
  ASSERT_EQ(run_suite(options, err.file(), result), kReportOk) << err.text();
  const Summary& summary = result.spectra[0].summary;
  // Counts the groups that were really compared. The check after the loop wants all of them, or
  // the conditions inside could skip a group unnoticed.
  int groups_with_values = 0;
  // The summary's groups and the pooled ones are walked with one index, so both must keep the same
  // order of groups.
  for (std::size_t i = 0; i < summary.groups.size(); ++i) {
    const GroupResult& g = summary.groups[i];
    const PooledGroup& p = result.pooled[i];
    EXPECT_EQ(p.count, g.count) << name_of(g.id);
    EXPECT_EQ(p.chi.has_value(), g.chi.has_value()) << name_of(g.id);
    EXPECT_EQ(p.chi_ref.has_value(), g.chi_ref.has_value()) << name_of(g.id);
    if (g.chi) {
      ++groups_with_values;
      // A relative tolerance, since the spectrum adds up in single precision and the pooled sums
      // do not. The limits of the band depend only on the number of pairs and are compared
      // exactly.
      EXPECT_NEAR(p.chi->value, g.chi->value, 1e-5 * g.chi->value) << name_of(g.id);
      EXPECT_EQ(p.chi->lower, g.chi->lower) << name_of(g.id);
      EXPECT_EQ(p.chi->upper, g.chi->upper) << name_of(g.id);
    }
    if (g.chi_ref) {
      EXPECT_NEAR(p.chi_ref->value, g.chi_ref->value, 1e-5 * g.chi_ref->value) << name_of(g.id);
    }
  }
  EXPECT_EQ(groups_with_values, kSummaryGroups);
}

// --- the summary files -------------------------------------------------------------

TEST(SuiteIndex, NamesItsRunByStartAndManifestDigest) {
  const SuiteDir suite("a,one.ref,one.pks,\n");
  // The clock is read before and after the run, in whole seconds like the time in the file. The
  // start must lie between the two, ends included, because a fast run can begin and end within one
  // second.
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(report({"--suite", suite.manifest, "-o", suite.out()}).status, 0);
  const std::time_t after = std::time(nullptr);
  const auto index = nlohmann::json::parse(read_file(suite.out() + "/index.json"));
  // The digest is taken over the bytes of the manifest as they stand on disk, so a change in
  // blanks or line ends changes it too.
  EXPECT_EQ(index["run"]["manifest_sha256"], sha256_hex(read_file(suite.manifest)));
  const std::string started = index["run"]["started"];
  std::tm tm{};
  ASSERT_EQ(std::sscanf(started.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                        &tm.tm_min, &tm.tm_sec),
            6)
      << started;
  // The struct counts years from 1900 and months from 0, while the text has the calendar's
  // numbers: 2024-03 becomes 124 and 2.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
#ifdef _WIN32
  const std::time_t at = _mkgmtime(&tm);
#else
  // Reads the fields as UTC, which the Z at the end of the text stands for. The usual mktime would
  // take them as local time and shift the result by the time zone.
  const std::time_t at = timegm(&tm);
#endif
  EXPECT_LE(before, at) << started;
  EXPECT_LE(at, after) << started;
  // Another manifest, another digest.
  write_file(suite.manifest, read_file(suite.manifest) + "b,one.ref,one.pks,\n");
  ASSERT_EQ(report({"--suite", suite.manifest, "-o", suite.out()}).status, 0);
  const auto again = nlohmann::json::parse(read_file(suite.out() + "/index.json"));
  EXPECT_EQ(again["run"]["manifest_sha256"], sha256_hex(read_file(suite.manifest)));
  // One more row in the manifest must give another digest, or the name would not tell two suites
  // apart.
  EXPECT_NE(again["run"]["manifest_sha256"], index["run"]["manifest_sha256"]);
}

// A summary left by an earlier run would speak of other reports than those
// beside it: every one goes before the run writes its own.
TEST(SuiteIndex, AnEarlierRunsSummaryIsRemoved) {
  // The first run writes the html format and the second the default one, which has no index.html.
  // The second run thus has to remove a file that it does not itself replace.
  const SuiteDir suite("a,one.ref,one.pks,\n");
  ASSERT_EQ(report({"--suite", suite.manifest, "-o", suite.out(), "--format", "html"}).status, 0);
  ASSERT_TRUE(fs::exists(suite.out() + "/index.html"));
  ASSERT_EQ(report({"--suite", suite.manifest, "-o", suite.out()}).status, 0);
  EXPECT_FALSE(fs::exists(suite.out() + "/index.html")) << "the HTML summary of the earlier run is left";
  EXPECT_TRUE(fs::exists(suite.out() + "/index.json"));
}

TEST(Sha256, KnownDigestsAcrossBlockBoundaries) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // The length still fits the last block (55), needs one more (56), a
      // whole block (64), and a long message (10^6).
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // SHA-256 fills its last 64-byte block with one marker byte and an 8-byte length. 55 bytes just
  // fit, 55 + 1 + 8 = 64, and 56 need a second block. In the same way 119 bytes fill two blocks
  // exactly, 119 + 1 + 8 = 128.
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.message), c.digest) << c.message.size() << " bytes";
}

TEST(SuiteJobs, DefaultIsBoundedByCoresTheMostAndMemory) {
  constexpr std::uintmax_t kMiB = std::uintmax_t{1} << 20U;
  const std::uintmax_t most = std::numeric_limits<std::uintmax_t>::max();
  // The number of rows that fit is the available memory divided by row_memory of the row's bytes,
  // held between 1 and the number of cores. Zero stands for unknown, both for the cores and for
  // the memory.
  const struct {
    const char* name;
    unsigned cores;
    std::uintmax_t row_bytes;
    std::uintmax_t available;
    unsigned jobs;
  } cases[] = {
      {"memory unknown", 8, 45 * kMiB, 0, 8},
      {"memory plenty", 8, 1 * kMiB, 64 * 1024 * kMiB, 8},
      {"a 10^6-peak row on 1 GiB", 8, 45 * kMiB, 1024 * kMiB, 1},
      {"three rows fit", 8, 10 * kMiB, 3 * row_memory(10 * kMiB) + 1, 3},
      {"not even one row fits", 8, 100 * kMiB, 100 * kMiB, 1},
      {"cores unknown", 0, 0, 0, 1},
      {"more cores than the most", 4096, 0, 0, kMaxJobs},
      {"a row too large to count", 8, most, 1024 * kMiB, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(default_jobs(c.cores, c.row_bytes, c.available), c.jobs) << c.name;
  EXPECT_EQ(row_memory(0), 16 * kMiB);
  // Memory for a row is 16 MiB plus 18 times the size of its files. For 45 MiB that makes 826 MiB,
  // so 1 GiB holds one such row; for 10 MiB it is 196 MiB.
  EXPECT_EQ(row_memory(45 * kMiB), (16 + 18 * 45) * kMiB);
  // The estimate stops at the largest number instead of wrapping round. A wrapped one would be
  // small and allow many threads for a huge row.
  EXPECT_EQ(row_memory(most), most);
}

TEST(SuiteIndex, JsonParsesAndCsvIsRfc4180) {
  // Row c names a file that does not exist, with a comma and quotes in its name. The name returns
  // in the reason, so that field of index.csv needs both quoting and doubled quotes.
  const SuiteDir suite("a,one.ref,one.pks,\nb,two.ref,two.pks,\nc,one.ref,\"odd, \"\"name\"\".pks\",\n");
  ASSERT_EQ(report({"--suite", suite.manifest, "-o", suite.out()}).status, 1);
  const auto index = nlohmann::json::parse(read_file(suite.out() + "/index.json"));
  EXPECT_EQ(index["schema_version"], kSuiteIndexVersion);
  EXPECT_EQ(index["spectra_count"], 3);
  const auto& b = index["spectra"][1];
  EXPECT_EQ(b["label"], "b");
  EXPECT_EQ(b["manifest_line"], 3);
  EXPECT_EQ(b["groups"][0]["group"], "high_peaks");
  EXPECT_EQ(b["groups"][0]["count"], 2);
  // The squares of 1 and -3 over two pairs: (1 + 9) / 2 = 5.
  EXPECT_EQ(b["groups"][0]["chisqr"]["value"], 5.0);
  EXPECT_EQ(b["groups"][0]["chisqr"]["in_band"], false);
  EXPECT_EQ(index["pooled"]["groups"][0]["chisqr"]["value"], 14.0 / 3.0);
  EXPECT_EQ(index["any_out_of_band"], true);

  const std::string csv = read_file(suite.out() + "/index.csv");
  // Every line ends in CR LF, and no bare LF or CR is left.
  EXPECT_EQ(replaced(replaced(csv, "\r\n", ""), "\n", "").find('\r'), std::string::npos);
  // Once the pairs of CR and LF are taken out, no LF may be left, not even inside a quoted field.
  EXPECT_EQ(replaced(csv, "\r\n", "").find('\n'), std::string::npos);
  CsvSplitter splitter(csv, ',');
  CsvRecord record;
  std::vector<std::vector<std::string>> records;
  while (splitter.next(record)) {
    EXPECT_FALSE(record.unterminated);
    EXPECT_EQ(record.fields.size(), 15U) << record.line;
    records.push_back(record.fields);
  }
  // A header, 9 groups each of a and b, the failed c, 9 pooled groups.
  ASSERT_EQ(records.size(), 1U + 9U + 9U + 1U + 9U);
  EXPECT_EQ(records[0][0], "scope");
  // The columns from the scope up to the verdict for b's high peaks. The limits are 1 - 1/sqrt 2
  // and 1 + 4.01/sqrt 2, written with all the digits needed to read the same double back.
  const std::vector<std::string> b_high = {
      "spectrum",          "b",    "ok", "", "b.txt", "high_peaks", "2", "5", "0.29289321881345254" /* 1 - 1/sqrt 2 */,
      "3.835498192558055", "false"};
  // Record 0 is the header, 1 to 9 are a's groups and 10 to 18 b's. The failed c has the single
  // record 19, and the pooled groups begin at 20.
  EXPECT_EQ(std::vector<std::string>(records[10].begin(), records[10].begin() + 11), b_high);
  EXPECT_EQ(records[19][2], "failed");
  // (Windows refuses a quote in a file name with another reason.)
  EXPECT_EQ(records[19][3].rfind("cannot open '" + suite.dir + "/odd, \"name\".pks': ", 0), 0U);
  EXPECT_EQ(records[19][3], index["spectra"][2]["reason"]);
  EXPECT_EQ(records[20][0], "suite");
  EXPECT_EQ(records[20][7], "4.666666666666667");
}

// The same name in the summary table: a strict CSV reader that takes UTF-8
// only (Python's csv) reads it, with U+FFFD where the name had the escape,
// the byte that is no UTF-8 and the controls.
TEST(SuiteIndex, CsvHoldsNoControlsAndOnlyUtf8) {
  const SuiteDir suite("a,one.ref,m\x1B[2Jx\xFF\xE2\x80\xAE\xC2\x85.pks,\nb,one.ref,one.pks,\n");
  ASSERT_EQ(report({"--suite", suite.manifest, "-o", suite.out()}).status, 1);
  const std::string csv = read_file(suite.out() + "/index.csv");
  // The UTF-8 form of U+FFFD. A whole character is replaced by one of these, not each of its
  // bytes: the three bytes of the override and the two of the C1 control give one each. With the
  // stray byte 0xFF that makes three in a row behind the x.
  const std::string R = "\xEF\xBF\xBD";
  EXPECT_NE(csv.find("a,failed,cannot open '" + suite.dir + "/m" + R + "[2Jx" + R + R + R + ".pks': "),
            std::string::npos)
      << csv;
#ifdef _WIN32
  GTEST_SKIP() << "Python's csv is tried on the build machine";
#endif
  const std::string python = "/usr/bin/python3";
  // Skipping ends the test here. The check of the text above has already been made by then, so
  // only the second opinion of another reader is lost.
  if (!fs::exists(python)) GTEST_SKIP() << "no " << python;
  // Reads with strict UTF-8 and strict CSV, either of which ends the script with an error. It then
  // prints the number of records and the number of forbidden characters: controls other than a
  // tab, the range 127 to 159, and the marks that change the direction of text.
  const std::string script =
      "import csv, sys\n"
      "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8', errors='strict'), strict=True))\n"
      "bad = [c for r in rows for f in r for c in f if (ord(c) < 32 and c != '\\t') or 127 <= ord(c) <= 159\n"
      "       or c in '\\u061c\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d\\u202e\\u2066\\u2067\\u2068\\u2069']\n"
      "print(len(rows), len(bad))\n";
  const testing::Outcome read = support::run_program(python, {"-c", script, suite.out() + "/index.csv"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, "20 0\n") << read.err;  // a header, the failed a, 9 groups of b, 9 pooled
}

TEST(SuiteIndex, HtmlLinksEveryReportAndEscapesText) {
  // Filled in by hand and given straight to the writer, without a run. This allows a manifest name
  // with markup, and a reason with both kinds of quotes, that need not exist as files.
  SuiteResult suite;
  suite.manifest = "<m>&.csv";
  SpectrumResult ok;
  ok.row.label = "a+b";
  ok.ok = true;
  ok.report = "a+b.html";
  MatchStats stats;
  // Two pairs with a sum of 10 give the chi-square of 5 that the marked cell below must show.
  stats[SummaryGroup::high_peaks] = {.count = 2, .sum = 10.0F, .sum_ref = 0.0F};
  ok.summary = summarize(stats);
  SpectrumResult failed;
  failed.row.label = "c";
  failed.reason = "cannot open '<x>.pks': \"gone\"";
  suite.spectra = {ok, failed};
  // Pooling sums that are all empty gives groups without values, so the pooled row must cope with
  // having nothing to show.
  suite.pooled = pool(SquaredZSums{});
  Capture out;
  write_index_html(out.file(), suite);
  const std::string html = out.text();
  EXPECT_NE(html.find("<a href=\"a+b.html\">a+b</a>"), std::string::npos);
  EXPECT_NE(html.find("cannot open &#39;&lt;x&gt;.pks&#39;: &quot;gone&quot;"), std::string::npos);
  EXPECT_NE(html.find("&lt;m&gt;&amp;.csv"), std::string::npos);
  // Out of the band of two pairs, [0.29, 3.84]: marked, the band in the tooltip.
  EXPECT_NE(html.find(R"(<td class="out" title="5, band 0.2929 to 3.835 for 2">5 (2) *</td>)"), std::string::npos)
      << html;
  EXPECT_NE(html.find(R"(<td class="none">&ndash; (0)</td>)"), std::string::npos);
  // The raw tag must appear nowhere in the page. The check for the escaped form would not notice a
  // second, unescaped copy.
  EXPECT_EQ(html.find("<x>"), std::string::npos);
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0U);
  // The closing tag and its line end are 8 characters, so nothing may follow them.
  EXPECT_EQ(html.substr(html.size() - 8), "</html>\n");
}

// --- programs side by side ----------------------------------------------------

// Three programs on the two-peak spectrum, and a row of one on another
// reference file. Energies 0.05 keV apart with 0.05 keV uncertainties give
// energy z-scores of 1/sqrt 2, so the positions stay in band.
//   wide:  z = 1 and -3: high peaks 5 for 2 pairs, out of [0.29, 3.84], and
//          so the matches; nothing missed.
//   lean, lean2: the 1000 keV peak with z = 2 (4, in [0, 5.01]); the 1500
//          keV peak missed.
struct ProgramSuite {
  SuiteDir dir{""};
  // Extra rows need four fields in the order of the header below. They come after the three
  // standing rows, so the programs are met as wide, lean, lean2, the order by which the tests
  // index them.
  explicit ProgramSuite(const std::string& extra_rows = "") {
    write_file(dir.dir + "/wide.pks", "1000.05 0.05 10050 40\n1500.05 0.05 9850 40\n");
    write_file(dir.dir + "/lean.pks", "1000.05 0.05 10100 40\n");
    // The column name Program is what makes the rows be compared by program. The reference is
    // spelled ./two.ref in one row, which must still count as the same spectrum as two.ref.
    write_file(dir.manifest,
               "label,reference,measured,Program\n"
               "w,two.ref,wide.pks,wide\n"
               "l,two.ref,lean.pks,lean\n"
               "l2,./two.ref,lean.pks,lean2\n" +
                   extra_rows);
  }
};

// The bands are weighed before the misses: lean misses a peak that wide finds, yet comes first
// because wide has two groups out of band. lean and lean2 have equal results and share a rank.
TEST(Programs, RankedByBandsThenMissesAndFalseHitsWithTiesShared) {
  const ProgramSuite suite;
  SuiteResult result;
  SuiteOptions options;
  options.manifest = suite.dir.manifest;
  options.output_dir = suite.dir.out();
  options.jobs = 2;
  Capture err;
  ASSERT_EQ(run_suite(options, err.file(), result), 0) << err.text();
  ASSERT_TRUE(result.programs);
  const ProgramComparison& c = *result.programs;
  EXPECT_EQ(c.column, "Program");
  ASSERT_TRUE(c.ranked) << c.unranked_reason;
  ASSERT_EQ(c.programs.size(), 3U);
  // The summaries stay in the order in which the manifest first names the programs. Their standing
  // is kept apart, in rank and ranked_order.
  const ProgramSummary& wide = c.programs[0];
  const ProgramSummary& lean = c.programs[1];
  EXPECT_EQ(wide.name, "wide");
  EXPECT_EQ(wide.out_of_band, 2);  // high peaks and matches
  EXPECT_EQ(wide.matches, 2);
  EXPECT_EQ(wide.misses, 0);
  EXPECT_EQ(lean.out_of_band, 0);
  EXPECT_EQ(lean.matches, 1);
  EXPECT_EQ(lean.misses, 1);
  EXPECT_EQ(wide.pooled[0].chi->value, 5.0);
  EXPECT_EQ(lean.pooled[0].chi->value, 4.0);
  // Rank 3 and not 2, as the two programs that share rank 1 both count as ahead.
  EXPECT_EQ(wide.rank, 3);
  EXPECT_EQ(lean.rank, 1);
  EXPECT_EQ(c.programs[2].rank, 1);
  // Indices into programs, best first: lean, lean2, wide. The two that are level keep their order
  // in the manifest.
  EXPECT_EQ(c.ranked_order, (std::vector<std::size_t>{1, 2, 0}));

  // Two peaks of one spectrum (./two.ref is two.ref), each with a row of
  // every program.
  ASSERT_EQ(c.peaks.size(), 2U);
  const ProgramPeak& high = c.peaks[1];
  EXPECT_EQ(high.line, 2U);
  EXPECT_EQ(high.energy, 1500.0F);
  // The first index is that of the program in c.programs, the second counts its rows on this
  // spectrum; here every program has one row.
  ASSERT_EQ(high.by_program[0].size(), 1U);
  EXPECT_EQ(high.by_program[0][0].outcome->role, Role::match);
  EXPECT_EQ(high.by_program[0][0].outcome->z_area, -3.0);
  EXPECT_EQ(high.by_program[1][0].outcome->role, Role::miss);
  // A missed peak has no measured area, so its z-score is absent and not zero.
  EXPECT_FALSE(high.by_program[1][0].outcome->z_area);
  EXPECT_EQ(c.peaks[0].by_program[1][0].outcome->z_area, 2.0);

  // The same in the files, in long form: best first.
  const auto index = nlohmann::json::parse(read_file(suite.dir.out() + "/index.json"));
  const auto& programs = index["programs"]["programs"];
  ASSERT_EQ(programs.size(), 3U);
  EXPECT_EQ(programs[0]["program"], "lean");
  EXPECT_EQ(programs[2]["program"], "wide");
  EXPECT_EQ(programs[2]["rank"], 3);
  EXPECT_EQ(programs[0]["missed"], nlohmann::json::parse(R"([{"label":"l","reference":"two.ref","line":2,)"
                                                         R"("energy":1500,"group":"miss"}])"));
  EXPECT_EQ(programs[2]["missed"], nlohmann::json::array());
  const auto& peaks = index["programs"]["peaks"];
  // Two peaks times three programs. The entries go peak by peak and best program first within
  // each, so 0 to 2 are the 1000 keV peak and 3 to 5 the 1500 keV one, with lean at 3 and wide at
  // 5.
  ASSERT_EQ(peaks.size(), 6U);
  EXPECT_EQ(peaks[3]["program"], "lean");
  EXPECT_EQ(peaks[3]["energy"], 1500);
  EXPECT_EQ(peaks[3]["role"], "miss");
  EXPECT_EQ(peaks[5]["z_area"], -3);

  std::vector<std::vector<std::string>> lines;
  const std::string csv = read_file(suite.dir.out() + "/index.csv");
  CsvSplitter splitter(csv, ',');
  CsvRecord record;
  while (splitter.next(record)) lines.push_back(record.fields);
  // A header, 9 groups of each spectrum and of the suite, 9 per program, 6 peaks.
  ASSERT_EQ(lines.size(), 1U + 27U + 9U + 27U + 6U);
  // The summary's fifteen columns, one tag and eight columns for the programs, which puts the
  // column 'program' at index 16.
  ASSERT_EQ(lines[0].size(), 15U + 1U + 8U);
  EXPECT_EQ(lines[0][16], "program");
  for (const auto& line : lines) EXPECT_EQ(line.size(), lines[0].size()) << line[0];
  EXPECT_EQ(lines[1][16], "wide");  // a spectrum's line names its program
  const std::vector<std::string> program_line = {"program", "", "", "", "", "high_peaks", "1", "4"};
  EXPECT_EQ(std::vector<std::string>(lines[37].begin(), lines[37].begin() + 8), program_line);
  EXPECT_EQ(std::vector<std::string>(lines[37].begin() + 16, lines[37].begin() + 18),
            (std::vector<std::string>{"lean", "1"}));
  const std::vector<std::string> miss_line = {"lean", "", "two.ref", "2", "1500", "miss", "", ""};
  // The peak lines begin at 1 + 27 + 9 + 27 = 64, so 67 is the fourth of them, lean on the 1500
  // keV peak. Its last two fields are empty because a miss has no z-scores.
  EXPECT_EQ(lines[67][0], "peak");
  EXPECT_EQ(lines[67][1], "l");
  EXPECT_EQ(std::vector<std::string>(lines[67].begin() + 16, lines[67].end()), miss_line);
}

TEST(Programs, NotRankedWhenTheyRanOnOtherSpectra) {
  // lean2 runs one.ref as well, and a row of wide fails.
  const ProgramSuite suite("o,one.ref,one.pks,lean2\ngone,two.ref,absent.pks,wide\n");
  SuiteResult result;
  SuiteOptions options;
  options.manifest = suite.dir.manifest;
  options.output_dir = suite.dir.out();
  options.format = find_output_format("html");
  Capture err;
  // The status is 1 because of wide's failed row. The comparison of the programs is still made
  // from the rows that ran.
  ASSERT_EQ(run_suite(options, err.file(), result), 1);
  ASSERT_TRUE(result.programs);
  const ProgramComparison& c = *result.programs;
  EXPECT_FALSE(c.ranked);
  EXPECT_NE(c.unranked_reason.find("did not run on the same spectra"), std::string::npos) << c.unranked_reason;
  // Without a ranking no program may carry a rank, not even those that ran on the same spectra as
  // each other.
  for (const ProgramSummary& p : c.programs) EXPECT_FALSE(p.rank) << p.name;
  EXPECT_EQ(c.programs[0].failed, 1U);
  // one.ref's peak has a row of lean2 only; wide's failed row gives none.
  ASSERT_EQ(c.peaks.size(), 3U);
  // The peak of one.ref comes third, after the two of two.ref. A program that never ran on that
  // spectrum has an empty list there, which is different from a miss.
  EXPECT_TRUE(c.peaks[2].by_program[0].empty());
  EXPECT_EQ(c.peaks[2].by_program[2].size(), 1U);
  // wide has two rows on two.ref, but the failed one gives no outcomes, so only one entry remains.
  EXPECT_EQ(c.peaks[0].by_program[0].size(), 1U);

  const std::string html = read_file(suite.dir.out() + "/index.html");
  EXPECT_NE(html.find("Not ranked: the programs did not run on the same spectra"), std::string::npos);
  EXPECT_NE(html.find(R"(<span class="miss" title="l: miss, miss">miss</span>)"), std::string::npos) << html;
  // The cell shows the real minus sign U+2212 and two decimals, while the tooltip has a plain
  // hyphen and the short form of the number.
  EXPECT_NE(html.find("<span class=\"z3\" title=\"w: match, high_peak, area z -3\">\u22123.00</span>"),
            std::string::npos);
  // The dash marks a peak for which a program has no row, so that the empty list above is not
  // shown as a miss.
  EXPECT_NE(html.find(R"(<td class="none">&ndash;</td>)"), std::string::npos);
}

// Without a program column nothing of the programs is written or kept.
TEST(Programs, NoneWithoutAProgramColumn) {
  const SuiteDir suite("a,two.ref,two.pks,\n");
  SuiteResult result;
  SuiteOptions options;
  options.manifest = suite.manifest;
  options.output_dir = suite.out();
  options.format = find_output_format("html");
  Capture err;
  ASSERT_EQ(run_suite(options, err.file(), result), 0);
  EXPECT_FALSE(result.programs);
  // The outcomes of the single peaks are needed only to compare programs and would cost memory for
  // every row, so they must stay empty here.
  EXPECT_TRUE(result.spectra[0].peaks.empty());
  EXPECT_FALSE(nlohmann::json::parse(read_file(suite.out() + "/index.json")).contains("programs"));
  EXPECT_EQ(read_file(suite.out() + "/index.html").find("Programs side by side"), std::string::npos);
}

// --- the progress line ----------------------------------------------------------

TEST(SuiteProgress, NothingButWarningsWhenNotATerminal) {
  const SuiteDir suite("a,one.ref,one.pks,\nb,two.ref,two.pks,\n");
  // Standard error is a Capture here and not a terminal. Neither row has a warning, so any text at
  // all would come from the progress line.
  const Outcome o = report({"--suite", suite.manifest, "-o", suite.out()});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
}

#ifndef _WIN32  // a terminal of our own needs a pseudo-terminal
// The lines a terminal shows after the text: a carriage return goes back to
// the start of the line, a line feed to the next one, other characters
// overwrite; blanks at the end of a line do not show.
std::vector<std::string> screen(const std::string& text) {
  std::vector<std::string> lines(1);
  // The column at which the next character lands. A carriage return sets it to 0 but leaves the
  // text on the line, so a shorter text written over a longer one leaves the old end visible, as
  // on a real screen.
  std::size_t column = 0;
  for (const char c : text) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      // Grows the line with blanks up to the column, so that the assignment below stays inside the
      // string.
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  // For a line of blanks only, find_last_not_of returns npos, and npos + 1 wraps to 0, so the
  // whole line is erased. A progress line that was blanked thus counts as empty.
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

TEST(SuiteProgress, KeptOnATerminalAndClearedAtTheEnd) {
  const SuiteDir suite("a,one.ref,one.pks,\nbb,two.ref,two.pks,\n");
  // The first line has two numbers and gives the only warning. It belongs to the last row, so a
  // progress line may already be on the screen when it has to be written.
  write_file(suite.dir + "/w.pks", "1 2\n1000.0 0.05 10100 40\n");
  write_file(suite.manifest,
             "label,reference,measured,factor\na,one.ref,one.pks,\nbb,two.ref,two.pks,\nc,one.ref,w.pks,\n");
  // The test holds the master side and reads what the program writes to the other one. O_NOCTTY
  // keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  // The other side can only be opened after grantpt and unlockpt, so these calls must stay in this
  // order before fopen.
  ASSERT_EQ(unlockpt(master), 0);
  std::FILE* terminal = std::fopen(ptsname(master), "w");
  ASSERT_NE(terminal, nullptr);
  SuiteOptions options;
  options.manifest = suite.manifest;
  options.output_dir = suite.out();
  options.jobs = 1;
  EXPECT_EQ(run_suite(options, terminal), kReportOk);
  // Closing writes out what the stream still holds in its buffer, so it has to come before the
  // reading below.
  std::fclose(terminal);
  std::string seen;
  char buffer[4096];
  // Without this the last read would wait for more output that never comes. Now it returns an
  // error or zero once all is read, and either ends the loop.
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t got = 0; (got = read(master, buffer, sizeof buffer)) > 0;)
    seen.append(buffer, static_cast<std::size_t>(got));
  close(master);
  // What stays on the screen: the warning, whole on its line, and an empty
  // last line. How many progress lines were written in between depends on
  // how the threads met, but each began at the start of the line.
  EXPECT_EQ(screen(seen),
            std::vector<std::string>(
                {"pktally-report: " + suite.dir + "/w.pks:1: fewer than four numbers; no peak read", ""}));
  // The last state must have been drawn: three of three rows and the label of the last one.
  EXPECT_NE(seen.find("\r[3/3] c"), std::string::npos) << seen;
  // The warning begins a line: at the start, or after the progress line was
  // blanked.
  const std::size_t warning = seen.find("pktally-report: ");
  ASSERT_NE(warning, std::string::npos) << seen;
  EXPECT_TRUE(warning == 0 || seen[warning - 1] == '\r') << seen;
  // Every bracket in the output is taken for the start of a progress line, and each must follow a
  // carriage return so that it overwrites the one before.
  for (std::size_t at = seen.find('['); at != std::string::npos; at = seen.find('[', at + 1)) {
    EXPECT_EQ(seen[at - 1], '\r') << seen;
  }
}
#endif

}  // namespace
}  // namespace pktally
