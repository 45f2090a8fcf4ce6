// SPDX-License-Identifier: MIT
// The numbered-file layer: lowest free numbers, positioned and sequential
// transfers, zero fill past the end, and fatal errors naming the file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/fatal.h"
#include "host/files.h"
#include "tests/support/sim_host.h"
#include "tests/support/temp_dir.h"

namespace tarnix::host {
namespace {

// The numbered files of these tests: a table of their own, reporting
// through the process's failure reporting.
FileTable& Files() {
  // The table is built on the first call and lives until the process ends, so every test in this
  // process shares it. A test must therefore close each number it opened: others count on 1 being
  // the lowest free one.
  static FileTable table(ProcessFailures());
  return table;
}

using tarnix::testing::InTempDir;
using tarnix::testing::ReadFileBytes;
using tarnix::testing::TempDir;

// The stream truncates what was there, and its destructor closes it on return, so the bytes are in
// the file before the caller opens it by number.
void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Opens path under the lowest free number and returns the number.
int OpenLowest(const char* path) {
  // Asking for the lowest number does not reserve it. Only the open takes it, so the two calls
  // belong together, with no other open in between.
  const int number = Files().LowestFreeFile();
  Files().OpenFile(number, path, ShareMode::kShared);
  return number;
}

class NumberedFiles : public InTempDir {};

TEST_F(NumberedFiles, NumbersAreTakenLowestFirstAndFreedByClose) {
  const int a = OpenLowest("A.DAT");
  const int b = OpenLowest("B.DAT");
  const int c = OpenLowest("C.DAT");
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
  EXPECT_STREQ(Files().PathOf(b), "B.DAT");
  EXPECT_GE(Files().HandleOf(b), 0);

  Files().CloseFile(b);
  EXPECT_EQ(Files().HandleOf(b), -1);
  EXPECT_STREQ(Files().PathOf(b), "");
  // The hole left by b is offered before the unused 4, and asking leaves it free for the open that
  // follows.
  EXPECT_EQ(Files().LowestFreeFile(), 2);
  EXPECT_EQ(OpenLowest("D.DAT"), 2);
  EXPECT_STREQ(Files().PathOf(2), "D.DAT");

  Files().CloseFile(1);
  Files().CloseFile(2);
  Files().CloseFile(3);
  EXPECT_EQ(Files().LowestFreeFile(), 1);
  // Looking up a number outside the range gives the same answers as a closed one, -1 and an empty
  // path, whereas opening 256 is a fatal error.
  for (int outside : {-1, 0, 256}) {
    EXPECT_EQ(Files().HandleOf(outside), -1);
    EXPECT_STREQ(Files().PathOf(outside), "");
  }
}

TEST_F(NumberedFiles, AllNumbersInUseLeavesNoneFree) {
  // The same name serves for every number, since shared opens of one file can stand side by side.
  for (int n = 1; n <= kMaxFileNumber; ++n) ASSERT_EQ(OpenLowest("MANY.DAT"), n);
  // Numbers start at 1, so 0 is free to mean that none is left.
  EXPECT_EQ(Files().LowestFreeFile(), 0);
  Files().CloseFile(200);
  EXPECT_EQ(Files().LowestFreeFile(), 200);
  // Number 200 was closed above. The rest are closed here so that the shared table is empty again
  // for the next test.
  for (int n = 1; n <= kMaxFileNumber; ++n) {
    if (n != 200) Files().CloseFile(n);
  }
  EXPECT_EQ(Files().LowestFreeFile(), 1);
}

TEST_F(NumberedFiles, OpenCreatesAMissingFileEmptyAndKeepsAnExistingOne) {
  const int created = OpenLowest("NEW.DAT");
  EXPECT_EQ(Files().FileLength(created), 0);
  Files().CloseFile(created);
  EXPECT_TRUE(ReadFileBytes("NEW.DAT").empty());
  EXPECT_EQ(access("NEW.DAT", F_OK), 0);

  WriteWholeFile("OLD.DAT", "contents");
  const int kept = OpenLowest("OLD.DAT");
  EXPECT_EQ(Files().FileLength(kept), 8);
  char got[8];
  Files().ReadAt(kept, 0, got, sizeof got);
  // The buffer has no terminating zero, so the string is built with an explicit length.
  EXPECT_EQ(std::string(got, sizeof got), "contents");
  Files().CloseFile(kept);
}

TEST_F(NumberedFiles, ReadPastTheEndFillsZeroBytesNeverStaleOnes) {
  WriteWholeFile("SHORT.DAT", "0123456789");
  const int f = OpenLowest("SHORT.DAT");

  struct Case {
    std::uint64_t offset;
    std::size_t dataBytes;  // bytes that come from the file
  };
  // From offset 4 the file gives six bytes, '4' to '9', and the other 26 must be zero. Offsets 10,
  // exactly at the end, and 5000, far past it, give 32 zeros. The 0xAA fill is neither a digit nor
  // zero, so a byte the read left untouched fails the check.
  for (const Case c : {Case{0, 10}, Case{4, 6}, Case{10, 0}, Case{5000, 0}}) {
    SCOPED_TRACE(c.offset);
    std::vector<std::uint8_t> buffer(32, 0xAA);  // dirty from an earlier use
    Files().ReadAt(f, c.offset, buffer.data(), buffer.size());
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      const std::uint8_t expected = i < c.dataBytes ? static_cast<std::uint8_t>('0' + c.offset + i) : 0;
      ASSERT_EQ(buffer[i], expected) << "byte " << i;
    }
  }
  EXPECT_EQ(Files().FileLength(f), 10);  // reading does not grow the file
  Files().CloseFile(f);
}

TEST_F(NumberedFiles, WriteNextFollowsThePreviousWriteAndStartsAtZero) {
  const int f = OpenLowest("SEQ.DAT");
  Files().WriteNext(f, "ab", 2);  // at 0 after opening
  const std::vector<std::uint8_t> header(62, 'H');
  // A positioned write moves the sequential position too. These 62 bytes replace "ab" and leave
  // the position at 62; 450 more bring it to 512, and the last 512 end the file at 1024.
  Files().WriteAt(f, 0, header.data(), header.size());
  const std::vector<std::uint8_t> middle(450, 'M');
  Files().WriteNext(f, middle.data(), middle.size());  // at 62
  const std::vector<std::uint8_t> node(512, 'N');
  Files().WriteNext(f, node.data(), node.size());  // at 512
  EXPECT_EQ(Files().FileLength(f), 1024);
  Files().CloseFile(f);

  const auto bytes = ReadFileBytes("SEQ.DAT");
  ASSERT_EQ(bytes.size(), 1024u);
  EXPECT_EQ(bytes[61], 'H');
  EXPECT_EQ(bytes[62], 'M');
  EXPECT_EQ(bytes[511], 'M');
  EXPECT_EQ(bytes[512], 'N');
  EXPECT_EQ(bytes[1023], 'N');

  // A fresh open starts again at 0.
  const int again = OpenLowest("SEQ.DAT");
  Files().WriteNext(again, "zz", 2);
  Files().CloseFile(again);
  const auto after = ReadFileBytes("SEQ.DAT");
  EXPECT_EQ(after[0], 'z');
  // Only bytes 0 and 1 were replaced. The old 'H' at 2 shows that reopening moved the position
  // back without emptying the file.
  EXPECT_EQ(after[2], 'H');
}

TEST_F(NumberedFiles, WritesGrowTheFileAndReadsSeeThem) {
  const int f = OpenLowest("GROW.DAT");
  Files().WriteAt(f, 100000, "end", 3);
  EXPECT_EQ(Files().FileLength(f), 100003);
  char got[5] = {};
  Files().ReadAt(f, 99999, got, 4);
  // Byte 99999 lies in the gap that was never written and reads as zero. That leading zero would
  // end a string comparison at once, hence memcmp over all four bytes.
  EXPECT_EQ(std::memcmp(got, "\0end", 4), 0);
  Files().CloseFile(f);
}

TEST_F(NumberedFiles, DeleteRemovesAFileAndAcceptsAMissingOne) {
  WriteWholeFile("GONE.DAT", "x");
  Files().DeleteFile("GONE.DAT");
  EXPECT_NE(access("GONE.DAT", F_OK), 0);
  Files().DeleteFile("GONE.DAT");  // already gone: nothing to do
}

// --- Fatal errors -------------------------------------------------------------

struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throwing leaves the fatal path before it can end the process, which it does when a handler
// returns.
[[noreturn]] void ThrowingHandler(const char* message) { throw FatalError(message); }

// Runs the action with the throwing handler in place and returns the message it was given, or the
// placeholder text if the action came back normally. The previous handler is restored on both
// paths, but an exception of another type would pass through and leave the throwing one installed.
std::string FatalMessageOf(void (*action)()) {
  const FatalHandler previous = SetFatalHandler(ThrowingHandler);
  std::string message = "(no fatal error)";
  try {
    action();
  } catch (const FatalError& e) {
    message = e.what();
  }
  SetFatalHandler(previous);
  return message;
}

TEST_F(NumberedFiles, FailuresReachTheHandlerNamingOperationPathAndError) {
  SimHost sim;
  // The simulated host must be in place before file 1 is opened, because the later failures are
  // injected through it and have to hit that file's operations.
  SetHost(&sim);
  WriteWholeFile("KEYONE.I", std::string(600, 'k'));
  Files().OpenFile(1, "KEYONE.I", ShareMode::kShared);

  struct Case {
    const char* name;
    void (*action)();
    const char* expected;
  };
  // Case holds plain function pointers, to which only lambdas without captures convert, so the
  // buffer they use has static storage.
  static std::uint8_t buffer[16];
  static SimHost* s = &sim;
  // The order matters: read and write need file 1 open, so the close comes last. Number 9 was
  // never opened and has no path, so the message names the number instead. An error code of 0
  // leaves off the colon and the system's text.
  const Case cases[] = {
      {"open in a missing directory", [] { Files().OpenFile(2, "NODIR/X.DAT", ShareMode::kExclusive); },
       "TARNIX: open failed on NODIR/X.DAT: No such file or directory"},
      {"read", [] { s->FailFileOperationAfter(1); Files().ReadAt(1, 0, buffer, sizeof buffer); },
       "TARNIX: read failed on KEYONE.I: Input/output error"},
      {"write", [] { s->FailFileOperationAfter(1); Files().WriteAt(1, 0, buffer, sizeof buffer); },
       "TARNIX: write failed on KEYONE.I: Input/output error"},
      {"read of a number not open", [] { Files().ReadAt(9, 0, buffer, sizeof buffer); },
       "TARNIX: read failed on host file 9: Bad file descriptor"},
      {"open of a number out of range", [] { Files().OpenFile(256, "X.DAT", ShareMode::kShared); },
       "TARNIX: open failed on X.DAT: Bad file descriptor"},
      {"without a system error", [] { Fatal("check", "KEYONE.I", 0); }, "TARNIX: check failed on KEYONE.I"},
      {"close", [] { s->FailFileOperationAfter(1); Files().CloseFile(1); },
       "TARNIX: close failed on KEYONE.I: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FatalMessageOf(c.action), c.expected);
  }
  // The failed close still freed the number.
  EXPECT_EQ(Files().HandleOf(1), -1);
  EXPECT_EQ(Files().LowestFreeFile(), 1);
  // The simulated host is a local of this test and must not stay installed once it is destroyed.
  SetHost(nullptr);
}

// EXPECT_EXIT runs the statement in a child process, so the exit does not end the test run, and
// matches the text against what the child wrote to standard error.
TEST(FatalHandlerDeathTest, DefaultHandlerPrintsTheMessageAndExitsWithStatusOne) {
  TempDir dir;
  EXPECT_EXIT(Files().OpenFile(1, "missing/dir/KEY.I", ShareMode::kShared), ::testing::ExitedWithCode(1),
              "TARNIX: open failed on missing/dir/KEY.I: No such file or directory");
}

// The handler that does nothing is installed inside the child process, so the tests that follow
// keep their own.
TEST(FatalHandlerDeathTest, AHandlerThatReturnsStillEndsTheProgram) {
  TempDir dir;
  EXPECT_EXIT(
      {
        SetFatalHandler([](const char*) {});
        Files().OpenFile(1, "missing/dir/KEY.I", ShareMode::kShared);
      },
      ::testing::ExitedWithCode(1), "open failed on missing/dir/KEY.I");
}

}  // namespace
}  // namespace tarnix::host
