// SPDX-License-Identifier: MIT
#include "tests/support/library_fixture.h"

#include <stdexcept>

namespace tarnix::testing {

// Prepares the files a library test starts from and supplies small helpers for text and fatal
// errors. A negative maxKeyFiles leaves both files created but unopened and the library not
// started.
void LibraryTest::Start(const StartingFiles& files) {
  EXPECT_EQ(CreateKeyFile("KEYS", static_cast<std::int16_t>(files.keyLength)), kOk);
  EXPECT_EQ(CreateDataFile("DATA", static_cast<std::int16_t>(files.recordLength)), kOk);
  if (files.maxKeyFiles < 0) return;
  EXPECT_EQ(InitTARNIX(files.maxKeyFiles, files.maxDataFiles), kOk);
  EXPECT_EQ(OpenKeyFile("KEYS", files.kfile), kOk);
  EXPECT_EQ(OpenDataFile("DATA", files.dfile), kOk);
}

// Padded("AB", 4) gives "AB" and two spaces; Padded("ABCDE", 4) gives "ABCD".
std::string Padded(const std::string& text, int length) {
  std::string out = text.substr(0, static_cast<std::size_t>(length));
  out.resize(static_cast<std::size_t>(length), ' ');
  return out;
}

void ThrowFatal(const char* message) { throw std::runtime_error(message); }

}  // namespace tarnix::testing
