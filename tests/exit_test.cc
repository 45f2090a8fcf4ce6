// SPDX-License-Identifier: MIT
// ExitTARNIX: every open file closed with its header's working fields
// written back, key files first, and the library back in its program-start state.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/files.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tests/support/library_fixture.h"

namespace tarnix {
namespace {

using testing::ReadFileBytes;

// What every call that takes a file number answers when the library has
// only its program-start tables: number 0 exists and is free, 1 is out of
// range. Prints each mismatch and returns how many there were.
int ProgramStartMismatches() {
  int mismatches = 0;
  auto expect = [&](const char* call, std::int16_t got, std::int16_t want) {
    if (got != want) {
      std::fprintf(stderr, "%s gave %d, expected %d\n", call, got, want);
      ++mismatches;
    }
  };
  std::int16_t length = -7, bfileno = -7;
  std::int32_t count = -7;
  expect("CloseKeyFile(0)", CloseKeyFile(0), kFileNotOpen);
  expect("CloseKeyFile(1)", CloseKeyFile(1), kBadFileNumber);
  expect("CloseDataFile(0)", CloseDataFile(0), kFileNotOpen);
  expect("CloseDataFile(1)", CloseDataFile(1), kBadFileNumber);
  expect("FlushKeyFile(1)", FlushKeyFile(1, 1), kBadFileNumber);
  expect("FlushDataFile(0)", FlushDataFile(0, 0), kFileNotOpen);
  expect("StatKeyFile(1)", StatKeyFile(1, length, count, bfileno), kBadFileNumber);
  expect("StatKeyFile(1) bfileno", bfileno, -7);
  expect("StatKeyFile(0)", StatKeyFile(0, length, count, bfileno), kFileNotOpen);
  expect("StatKeyFile(0) bfileno", bfileno, 0);
  expect("StatDataFile(0)", StatDataFile(0, length, count, bfileno), kFileNotOpen);
  expect("OpenKeyFile", OpenKeyFile("KEYS", 0), kNotInitialised);
  expect("OpenDataFile", OpenDataFile("DATA", 0), kNotInitialised);
  expect("ExitTARNIX", ExitTARNIX(), kNotInitialised);
  return mismatches;
}

class ExitTest : public testing::LibraryTest {
 protected:
  ExitTest() {
    Start({});
    EXPECT_EQ(CreateKeyFile("KEYS2", 12), kOk);
  }
};

// Run in a child process, so that nothing earlier in this program has
// touched the library.
TEST_F(ExitTest, ProgramStartAnswersInAChild) {
  EXPECT_EXIT(std::exit(ProgramStartMismatches()), ::testing::ExitedWithCode(0), "");
}

TEST_F(ExitTest, AfterExitTheLibraryAnswersAsAtProgramStart) {
  EXPECT_EXIT(
      {
        if (InitTARNIX(5, 4) != kOk || OpenKeyFile("KEYS", 5) != kOk || OpenDataFile("DATA", 4) != kOk ||
            ExitTARNIX() != kOk) {
          std::exit(100);
        }
        std::exit(ProgramStartMismatches());
      },
      ::testing::ExitedWithCode(0), "");
}

// Each close writes the working fields of the header (from byte 12 on); a
// persistent field the slot holds differently stays as the file has it.
TEST_F(ExitTest, WritesEveryHeaderBackKeyFilesFirst) {
  ASSERT_EQ(InitTARNIX(3, 2), kOk);
  ASSERT_EQ(OpenDataFile("DATA", 0), kOk);
  ASSERT_EQ(OpenKeyFile("KEYS2", 3), kOk);
  ASSERT_EQ(OpenKeyFile("KEYS", 1), kOk);
  DefaultLibrary().keyFiles[1].header[3] = 6;
  DefaultLibrary().keyFiles[1].header[16] = 6;  // currentSlot
  DefaultLibrary().keyFiles[3].header[16] = 7;
  DefaultLibrary().dataFiles[0].header[13] = 8;  // currentRecord
  const int keys = DefaultLibrary().files.HandleOf(DefaultLibrary().keyFiles[1].hostFile);
  const int keys2 = DefaultLibrary().files.HandleOf(DefaultLibrary().keyFiles[3].hostFile);
  const int data = DefaultLibrary().files.HandleOf(DefaultLibrary().dataFiles[0].hostFile);
  host_.writes.clear();

  ASSERT_EQ(ExitTARNIX(), kOk);
  EXPECT_EQ(ReadFileBytes("KEYS")[3], 1);
  EXPECT_EQ(ReadFileBytes("KEYS")[16], 6);
  EXPECT_EQ(ReadFileBytes("KEYS2")[16], 7);
  EXPECT_EQ(ReadFileBytes("DATA")[13], 8);
  // Key files in ascending number, then data files.
  ASSERT_EQ(host_.writes.size(), 3u);
  EXPECT_EQ(host_.writes[0].handle, keys);
  EXPECT_EQ(host_.writes[1].handle, keys2);
  EXPECT_EQ(host_.writes[2].handle, data);
  EXPECT_EQ(host_.writes[0].size, 50u);
  EXPECT_EQ(host_.writes[2].size, 20u);
  for (const auto& w : host_.writes) EXPECT_EQ(w.offset, 12u);
  EXPECT_EQ(host_.counters().opens, host_.counters().closes);

  // A new InitTARNIX may follow, with fresh tables.
  ASSERT_EQ(InitTARNIX(1, 1), kOk);
  EXPECT_EQ(CloseKeyFile(1), kFileNotOpen);
  EXPECT_EQ(OpenKeyFile("KEYS", 1), kOk);
}

}  // namespace
}  // namespace tarnix
