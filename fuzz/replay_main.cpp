// SPDX-License-Identifier: MIT
// Runs a fuzz harness without libFuzzer: every file named on the command
// line, and every file in a directory named there, is handed to
// LLVMFuzzerTestOneInput once, in name order. A broken check ends the
// process abnormally. Naming no input at all, or only empty directories,
// is an error, so that a corpus that went missing cannot pass unnoticed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_support.h"

namespace {

bool replay(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.string().c_str());
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Named first: a failed check ends the process without a word about the
  // input.
  std::fprintf(stderr, "replay: %s\n", path.string().c_str());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (const char* arg : std::span(argv, static_cast<std::size_t>(argc)).subspan(1)) {
    const std::filesystem::path path(arg);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else {
      inputs.push_back(path);
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs; name files or directories of a corpus\n");
    return 2;
  }
  for (const auto& path : inputs) {
    if (!replay(path)) return 1;
  }
  std::printf("replay: %zu inputs ran without a failed check\n", inputs.size());
  return 0;
}
