// A fresh directory for one test, made the current directory while the
// fixture lives (the current directory is drive C: to the library), and
// removed afterwards.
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

// Every byte of a file, or an empty vector when it cannot be read.
std::vector<unsigned char> ReadFileBytes(const std::string& path);

// A test fixture that runs each test in its own TempDir.
class InTempDir : public ::testing::Test {
 protected:
  TempDir dir_;
};

}  // namespace tarnix::testing

#endif  // TARNIX_TESTS_SUPPORT_TEMP_DIR_H
