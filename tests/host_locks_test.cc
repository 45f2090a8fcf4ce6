// SPDX-License-Identifier: MIT
// Byte-range locks, handle duplication and commit on the POSIX host. Two
// opens of one file in this process stand for two programs sharing it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <gtest/gtest.h>

#include "host/in_use.h"
#include "host/posix_host.h"
#include "tests/support/temp_dir.h"

namespace tarnix::host {
namespace {

// Checks locking, duplicating, committing and closing directly on PosixHost handles, without the
// numbered-file layer. Most tests let one handle take a range and then try the other handle on it,
// since a lock shows only through the refusal it causes. Lock returns its result as a code, while
// the other calls report failure through their return value and an error argument.
constexpr int kLock = 0;
constexpr int kUnlock = 1;
// From offset 0 this length covers bytes 0 to 2147483646; the byte at 2147483647 is the first one
// outside.
constexpr std::uint32_t kWholeFile = 2147483647;

// Locks have to belong to each open rather than to the process: classic POSIX record locks would
// never make two handles of one process contend.
class TwoOpens : public tarnix::testing::InTempDir {
 protected:
  void SetUp() override {
    int err = 0;
    first_ = host_.Open("SHARED.DAT", ShareMode::kShared, err);
    second_ = host_.Open("SHARED.DAT", ShareMode::kShared, err);
    ASSERT_GE(first_, 0);
    ASSERT_GE(second_, 0);
  }
  void TearDown() override {
    int err = 0;
    host_.Close(first_, err);
    host_.Close(second_, err);
  }
  PosixHost host_;
  int first_ = -1;
  int second_ = -1;
};

TEST_F(TwoOpens, OverlappingRangesContendUntilReleased) {
  EXPECT_EQ(host_.Lock(first_, kLock, 0, 32), 0);            // a data file's header
  EXPECT_EQ(host_.Lock(first_, kLock, 0, 32), 0);            // the holder may lock again
  EXPECT_EQ(host_.Lock(second_, kLock, 0, 32), kErrLockViolation);
  // Byte 31 is the last of the 32 locked ones, so a single shared byte is enough for a refusal.
  EXPECT_EQ(host_.Lock(second_, kLock, 31, 1), kErrLockViolation);
  EXPECT_EQ(host_.Lock(second_, kLock, 32, kWholeFile), 0);  // all records: no overlap with the header
  // Bytes 64 to 79 lie in the range the second handle has just locked, so holding the header does
  // not help the first.
  EXPECT_EQ(host_.Lock(first_, kLock, 64, 16), kErrLockViolation);

  EXPECT_EQ(host_.Lock(first_, kUnlock, 0, 32), 0);
  EXPECT_EQ(host_.Lock(second_, kLock, 0, 32), 0);
  EXPECT_EQ(host_.Lock(second_, kUnlock, 0, 32), 0);
  EXPECT_EQ(host_.Lock(second_, kUnlock, 32, kWholeFile), 0);
  EXPECT_EQ(host_.Lock(first_, kLock, 64, 16), 0);
}

TEST_F(TwoOpens, TheWholeFileRangeCoversFarOffsets) {
  EXPECT_EQ(host_.Lock(first_, kLock, 0, kWholeFile), 0);
  EXPECT_EQ(host_.Lock(second_, kLock, 2147483646, 1), kErrLockViolation);
  EXPECT_EQ(host_.Lock(second_, kLock, 2147483647, 1), 0);  // just past it
  EXPECT_EQ(host_.Lock(first_, kUnlock, 0, kWholeFile), 0);
  EXPECT_EQ(host_.Lock(second_, kLock, 0, 1), 0);
}

TEST_F(TwoOpens, ModesAboveOneUnlock) {
  EXPECT_EQ(host_.Lock(first_, kLock, 0, 10), 0);
  EXPECT_EQ(host_.Lock(first_, 7, 0, 10), 0);
  // The second handle gets the range only if mode 7 really released it.
  EXPECT_EQ(host_.Lock(second_, kLock, 0, 10), 0);
}

TEST_F(TwoOpens, CommittingThroughADuplicateKeepsTheFileOpenAndItsLocks) {
  ASSERT_EQ(host_.Lock(first_, kLock, 0, kWholeFile), 0);
  int err = 0;
  ASSERT_TRUE(host_.WriteAt(first_, 0, "header", 6, err));
  const int copy = host_.Duplicate(first_, err);
  ASSERT_GE(copy, 0);
  EXPECT_NE(copy, first_);
  EXPECT_TRUE(host_.Commit(copy, err));
  // With classic POSIX record locks, closing any descriptor of a file drops the process's locks on
  // it. Here the original's lock must outlive the copy.
  EXPECT_TRUE(host_.Close(copy, err));

  // The original handle still works and still holds its lock.
  char got[6];
  EXPECT_TRUE(host_.ReadAt(first_, 0, got, sizeof got, err));
  EXPECT_EQ(host_.Length(first_, err), 6);
  EXPECT_EQ(host_.Lock(second_, kLock, 0, 1), kErrLockViolation);
}

TEST_F(TwoOpens, AFileOpenedExclusivelyRefusesOthersLocksUntilClosed) {
  int err = 0;
  const int creating = host_.Open("NEW.DAT", ShareMode::kExclusive, err);
  ASSERT_GE(creating, 0);
  // The second open itself succeeds; exclusive mode shows only when the other handle asks for a
  // lock.
  const int other = host_.Open("NEW.DAT", ShareMode::kShared, err);
  ASSERT_GE(other, 0);
  EXPECT_EQ(host_.Lock(other, kLock, 0, 32), kErrLockViolation);
  EXPECT_EQ(host_.Lock(other, kLock, 0, kWholeFile), kErrLockViolation);
  EXPECT_TRUE(host_.Close(creating, err));
  EXPECT_EQ(host_.Lock(other, kLock, 0, kWholeFile), 0);
  EXPECT_TRUE(host_.Close(other, err));

  // Shared and compatibility opens take no lock.
  for (ShareMode mode : {ShareMode::kShared, ShareMode::kCompatibility}) {
    const int plain = host_.Open("SHARED.DAT", mode, err);
    // The lock is tried while the plain open is still held, so a lock taken by that open would be
    // noticed.
    EXPECT_EQ(host_.Lock(first_, kLock, 0, 32), 0);
    EXPECT_EQ(host_.Lock(first_, kUnlock, 0, 32), 0);
    EXPECT_TRUE(host_.Close(plain, err));
  }
}

TEST(Locks, BadHandlesAnswerInvalidHandle) {
  PosixHost host;
  EXPECT_EQ(host.Lock(-1, kLock, 0, 32), kErrInvalidHandle);
  // Yields a descriptor number that was valid and is now closed. Nothing may be opened between
  // here and the checks, or the number could be handed out again.
  int closed = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(closed, 0);
  close(closed);
  EXPECT_EQ(host.Lock(closed, kUnlock, 0, 32), kErrInvalidHandle);

  int err = 0;
  EXPECT_EQ(host.Duplicate(closed, err), -1);
  EXPECT_EQ(err, EBADF);
  // Reset so that EBADF must come from the next call and not from the one before.
  err = 0;
  EXPECT_FALSE(host.Commit(closed, err));
  EXPECT_EQ(err, EBADF);
  err = 0;
  EXPECT_FALSE(host.Close(closed, err));
  EXPECT_EQ(err, EBADF);
}

// Every open marks the file in use until it is closed, in every share
// mode, a duplicate of the handle sharing the mark; the mark leaves every
// range the lock calls can name free, and a file being created is held
// alone by its whole-file lock.
TEST_F(TwoOpens, EveryOpenMarksTheFileInUseUntilClosed) {
  int err = 0;
  const int rewriter = open("SHARED.DAT", O_RDWR | O_CLOEXEC);
  ASSERT_GE(rewriter, 0);
  EXPECT_EQ(TakeInUseAlone(rewriter, err), 0);  // both opens hold the mark
  // The mark is past every range a lock call can name: the largest is free.
  EXPECT_EQ(host_.Lock(first_, kLock, 0xFFFFFFFFu - 1, 0xFFFFFFFFu), 0);
  EXPECT_EQ(host_.Lock(first_, kUnlock, 0xFFFFFFFFu - 1, 0xFFFFFFFFu), 0);
  const int copy = host_.Duplicate(first_, err);
  ASSERT_GE(copy, 0);
  EXPECT_TRUE(host_.Close(first_, err));
  EXPECT_TRUE(host_.Close(second_, err));
  EXPECT_EQ(TakeInUseAlone(rewriter, err), 0);  // the duplicate still holds the first open's mark
  EXPECT_TRUE(host_.Close(copy, err));
  first_ = second_ = -1;
  EXPECT_EQ(TakeInUseAlone(rewriter, err), 1);
  close(rewriter);

  for (ShareMode mode : {ShareMode::kShared, ShareMode::kCompatibility, ShareMode::kExclusive}) {
    const int handle = host_.Open("SHARED.DAT", mode, err);
    ASSERT_GE(handle, 0);
    const int other = open("SHARED.DAT", O_RDWR | O_CLOEXEC);
    EXPECT_EQ(TakeInUseAlone(other, err), 0) << static_cast<int>(mode);
    EXPECT_EQ(MarkedInUse(other, err), 1) << static_cast<int>(mode);
    EXPECT_TRUE(host_.Close(handle, err));
    EXPECT_EQ(MarkedInUse(other, err), 0) << static_cast<int>(mode);
    close(other);
  }
}

}  // namespace
}  // namespace tarnix::host
