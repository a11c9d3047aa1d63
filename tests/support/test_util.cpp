// SPDX-License-Identifier: MIT
#include "test_util.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pktally::testing {

// Only the directory is set in the Run; its other members keep their defaults, so standard input
// is empty and the program is killed after 300 seconds.
Outcome run_pktally(const std::vector<std::string>& args, const std::string& dir) {
  return support::run_program(PKTALLY_EXECUTABLE, args, {.dir = dir});
}

Outcome run_pktally_report(const std::vector<std::string>& args, const std::string& dir) {
  return support::run_program(PKTALLY_REPORT_EXECUTABLE, args, {.dir = dir});
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // A failed open also ends here, since writing to an unopened stream leaves it failed.
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace pktally::testing
