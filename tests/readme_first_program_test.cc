// SPDX-License-Identifier: MIT
// The README's first program is examples/first_program.cc as it stands
// (the example's test runs it), from its first #include on.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first code block under the heading "## A first program".
std::string ReadmeFirstProgram() {
  std::istringstream in(ReadFile(std::string(TARNIX_SOURCE_DIR) + "/README.md"));
  std::string line;
  std::string block;
  bool inSection = false;
  bool inBlock = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## A first program";
    if (!inSection) continue;
    if (line.rfind("```", 0) == 0) {
      if (inBlock) break;
      inBlock = true;
      continue;
    }
    if (inBlock) block += line + "\n";
  }
  return block;
}

TEST(Readme, TheFirstProgramIsTheExample) {
  const std::string example = ReadFile(std::string(TARNIX_SOURCE_DIR) + "/examples/first_program.cc");
  const std::size_t code = example.find("#include");
  ASSERT_NE(code, std::string::npos);
  EXPECT_EQ(ReadmeFirstProgram(), example.substr(code));
}

}  // namespace
