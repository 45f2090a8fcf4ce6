// SPDX-License-Identifier: MIT
// A fresh directory for one test, made the current directory while the
// fixture lives (the current directory is drive C: to the library), and
// removed afterwards. Before it is removed, every key file and data file
// the test left in it is run through the checker (tarnix/tarnix_files.h),
// once the library has been shut down (every file closed, its header
// written): a test whose files are not sound fails, unless it declared
// that it leaves damaged files behind.
#ifndef TARNIX_TESTS_SUPPORT_TEMP_DIR_H
#define TARNIX_TESTS_SUPPORT_TEMP_DIR_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarnix::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Declares that the running test leaves damaged (or half-written) files in
// its directory on purpose, so that they are not checked.
void LeavesDamagedFiles();

// Every byte of a file, or an empty vector when it cannot be read.
std::vector<unsigned char> ReadFileBytes(const std::string& path);

// Writes bytes to a file, replacing it.
void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// A test fixture that runs each test in its own TempDir.
class InTempDir : public ::testing::Test {
 protected:
  TempDir dir_;
};

}  // namespace tarnix::testing

#endif  // TARNIX_TESTS_SUPPORT_TEMP_DIR_H
