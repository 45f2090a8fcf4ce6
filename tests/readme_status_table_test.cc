// SPDX-License-Identifier: MIT
// The README's table of status codes says what the library's own table
// says: every code with its name and text, in order, and no other.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnix/status.h"

namespace tarnix {
namespace {

// The rows of the table under the heading "## Status codes", as written.
std::vector<std::string> ReadmeStatusRows() {
  std::ifstream in(std::string(TARNIX_SOURCE_DIR) + "/README.md");
  std::vector<std::string> rows;
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## Status codes";
    if (!inSection || line.rfind("| ", 0) != 0 || line.rfind("| status ", 0) == 0) continue;
    rows.push_back(line);
  }
  return rows;
}

TEST(Readme, TheStatusTableIsTheLibrarys) {
  std::vector<std::string> expected;
  for (int code = -32768; code <= 32767; ++code) {
    const auto status = static_cast<std::int16_t>(code);
    if (std::strcmp(StatusName(status), "Unknown") == 0) continue;
    expected.push_back("| " + std::to_string(code) + " | `k" + StatusName(status) + "` | " + StatusText(status) +
                       " |");
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ReadmeStatusRows(), expected);
}

}  // namespace
}  // namespace tarnix
