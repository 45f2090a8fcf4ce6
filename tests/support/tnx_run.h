// SPDX-License-Identifier: MIT
// Running the tnx executable from a test (the tool's tests define TNX_PATH
// to it): its exit status, its standard output and its standard error; and
// the fixture of the tool's tests.
#ifndef TARNIX_TESTS_SUPPORT_TNX_RUN_H
#define TARNIX_TESTS_SUPPORT_TNX_RUN_H

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {

struct TnxResult {
  int status = -1;  // the exit status; -1 when a signal ended the tool
  std::string out;
  std::string err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs tnx with the arguments (a shell word list) and standard input from
// `in` when given.
inline TnxResult Tnx(const std::string& args, const std::string& in = "") {
  std::string command = std::string(TNX_PATH) + " " + args + " >tnx.out 2>tnx.err";
  if (!in.empty()) command += " <" + in;
  const int raw = std::system(command.c_str());
  TnxResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = Slurp("tnx.out");
  r.err = Slurp("tnx.err");
  std::remove("tnx.out");
  std::remove("tnx.err");
  return r;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A test of the tool in a directory of its own, the library started for
// the files the test makes.
class ToolTest : public InTempDir {
 protected:
  ToolTest() { EXPECT_EQ(InitTARNIX(3, 3), kOk); }
  ~ToolTest() override { ExitTARNIX(); }

  // The i-th key of a scattered order: N and six digits.
  static std::string Name(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "N%06d", (i * 7919) % 100000);
    return text;
  }

  // KEYS (key length 8) and DATA (record length 24, the key at 0), with
  // `n` keyed records added in a scattered order, every fifth of them then
  // deleted with its record.
  void KeyedFiles(int n) {
    ASSERT_EQ(CreateKeyFile("KEYS", 8), kOk);
    ASSERT_EQ(CreateDataFile("DATA", 24), kOk);
    ASSERT_EQ(OpenKeyFile("KEYS", 0), kOk);
    ASSERT_EQ(OpenDataFile("DATA", 0), kOk);
    for (int i = 0; i < n; ++i) ASSERT_EQ(AddKeyRecord(0, 0, Name(i), Name(i) + " rec " + std::to_string(i)), kOk);
    for (int i = 0; i < n; i += 5) ASSERT_EQ(DeleteKeyRecord(0, 0, Name(i)), kOk);
    ASSERT_EQ(CloseKeyFile(0), kOk);
    ASSERT_EQ(CloseDataFile(0), kOk);
  }
};

}  // namespace tarnix::testing

#endif  // TARNIX_TESTS_SUPPORT_TNX_RUN_H
