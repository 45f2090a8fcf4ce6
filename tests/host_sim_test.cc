// SPDX-License-Identifier: MIT
// The simulated host's switches: drives, version, lock answers, failing
// duplication and commit, the countdown to a failing file operation, and
// the counters of forwarded operations.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host/files.h"
#include "host/sim_host.h"
#include "tests/support/temp_dir.h"

namespace tarnix::host {
namespace {

// Drives a simulated host both from above, through the file-number calls such as OpenFile and
// ReadAt, and directly, through its own methods on raw handles. SetUp installs the fixture's host
// as the current one, and HandleOf links the two levels by giving the handle behind a file number.
// Each test gets a new fixture object, so switches and counters start fresh. TearDown uninstalls
// the host before the member is destroyed.
class Simulated : public tarnix::testing::InTempDir {
 protected:
  void SetUp() override { SetHost(&sim_); }
  void TearDown() override { SetHost(nullptr); }
  SimHost sim_;
};

TEST_F(Simulated, StartsAsVersionFiveWithDriveCOnly) {
  EXPECT_EQ(&CurrentHost(), &sim_);
  EXPECT_EQ(sim_.Version(), 500);
  // CurrentDriveIndex counts from 0, so C is 2. DiskFree counts from 1 and keeps 0 for the current
  // drive, so A is 1 and E is 5.
  EXPECT_EQ(sim_.CurrentDriveIndex(), 2);
  DiskFigures c;
  ASSERT_TRUE(sim_.DiskFree(0, c));
  EXPECT_EQ(c.sectorsPerCluster, 8);
  EXPECT_EQ(c.freeClusters, 60000);
  EXPECT_EQ(c.bytesPerSector, 512);
  EXPECT_EQ(c.totalClusters, 65000);
  DiskFigures none;
  // Covers letters with no drive (1, 4 and 26) and numbers outside the alphabet (27 and -1).
  for (int drive : {1, 4, 26, 27, -1}) EXPECT_FALSE(sim_.DiskFree(drive, none)) << drive;
}

TEST_F(Simulated, DrivesComeAndGoWithTheirDirectories) {
  std::filesystem::create_directory("share");
  // The drive is added as 'e' and later addressed as 'E': letter case does not matter.
  sim_.SetDrive('e', DiskFigures{1, 10, 256, 20}, "share");
  DiskFigures e;
  ASSERT_TRUE(sim_.DiskFree(5, e));
  EXPECT_EQ(e.bytesPerSector, 256);
  sim_.SetFreeClusters('E', 3);
  ASSERT_TRUE(sim_.DiskFree(5, e));
  EXPECT_EQ(e.freeClusters, 3);

  OpenFile(1, "E:KEY.I", ShareMode::kExclusive);
  CloseFile(1);
  // Asks the file system directly, bypassing the host, to prove that E: was redirected into the
  // share directory.
  EXPECT_EQ(access("share/KEY.I", F_OK), 0);
  EXPECT_TRUE(sim_.PathExists("E:KEY.I"));

  sim_.RemoveDrive('E');
  EXPECT_FALSE(sim_.DiskFree(5, e));
  EXPECT_FALSE(sim_.PathExists("E:KEY.I"));
  // C is still the current drive after its removal, so drive 0 has nothing to report.
  sim_.RemoveDrive('C');
  EXPECT_FALSE(sim_.DiskFree(0, e));
}

TEST_F(Simulated, CountersCountForwardedOperationsAndBytes) {
  OpenFile(1, "COUNT.DAT", ShareMode::kShared);
  std::uint8_t buffer[512] = {};
  WriteAt(1, 0, buffer, 62);
  // WriteNext continues at offset 62, where the first write ended, so the file becomes 62 + 450 =
  // 512 bytes long.
  WriteNext(1, buffer, 450);
  ReadAt(1, 0, buffer, 512);
  // This read starts at the end of the file, yet bytesRead below reaches 1024: the counter adds
  // the bytes asked for, not those delivered.
  ReadAt(1, 512, buffer, 512);
  FileLength(1);
  sim_.Lock(HandleOf(1), 0, 0, 32);
  int err = 0;
  sim_.Commit(HandleOf(1), err);
  CloseFile(1);

  const SimHost::Counters& n = sim_.counters();
  EXPECT_EQ(n.opens, 1);
  EXPECT_EQ(n.writes, 2);
  EXPECT_EQ(n.bytesWritten, 512);
  EXPECT_EQ(n.reads, 2);
  EXPECT_EQ(n.bytesRead, 1024);
  EXPECT_EQ(n.lengths, 1);
  EXPECT_EQ(n.locks, 1);
  EXPECT_EQ(n.commits, 1);
  EXPECT_EQ(n.closes, 1);
  sim_.ResetCounters();
  EXPECT_EQ(sim_.counters().reads, 0);
  EXPECT_EQ(sim_.counters().bytesWritten, 0);
}

TEST_F(Simulated, TheCountdownFailsExactlyTheNthFileOperation) {
  int err = 0;
  const int handle = sim_.Open("FAIL.DAT", ShareMode::kShared, err);
  ASSERT_GE(handle, 0);
  std::uint8_t byte = 0;
  // The count includes the failing call: the write is the first, the read the second, and Length,
  // the third, fails.
  sim_.FailFileOperationAfter(3);
  EXPECT_TRUE(sim_.WriteAt(handle, 0, &byte, 1, err));
  EXPECT_TRUE(sim_.ReadAt(handle, 0, &byte, 1, err));
  // Cleared so that EIO can only have come from the failing call.
  err = 0;
  EXPECT_EQ(sim_.Length(handle, err), -1);
  EXPECT_EQ(err, EIO);
  EXPECT_EQ(sim_.Length(handle, err), 1);  // disarmed after firing
  EXPECT_EQ(sim_.counters().lengths, 1);   // the failed one was not forwarded

  sim_.FailFileOperationAfter(1);
  // A count of 1 fails the very next operation, and opening a file counts as one.
  EXPECT_EQ(sim_.Open("FAIL.DAT", ShareMode::kShared, err), -1);
  sim_.FailFileOperationAfter(2);
  sim_.FailFileOperationAfter(0);  // disarmed before it fires
  EXPECT_TRUE(sim_.Close(handle, err));
}

TEST_F(Simulated, LockDuplicateAndCommitAnswerAsSet) {
  int err = 0;
  const int handle = sim_.Open("LOCK.DAT", ShareMode::kShared, err);
  ASSERT_GE(handle, 0);

  for (int code : {kErrInvalidHandle, kErrLockViolation, kErrInvalidFunction}) {
    // A set code is returned for both values of the second argument and stays in force until it is
    // changed, unlike the countdown, which disarms itself.
    sim_.SetLockResult(code);
    EXPECT_EQ(sim_.Lock(handle, 0, 0, 32), code);
    EXPECT_EQ(sim_.Lock(handle, 1, 0, 32), code);
  }
  sim_.SetLockResult(0);
  EXPECT_EQ(sim_.Lock(handle, 0, 0, 32), 0);  // forwarded to the real locks
  // With the result back at 0 the real locking decides, and it rejects the bad handle by itself.
  EXPECT_EQ(sim_.Lock(-1, 0, 0, 32), kErrInvalidHandle);

  sim_.SetDuplicateFails(true);
  EXPECT_EQ(sim_.Duplicate(handle, err), -1);
  sim_.SetDuplicateFails(false);
  // The duplicate is a handle of its own: it is committed and closed separately, and the first
  // handle is still open to be closed after it.
  const int copy = sim_.Duplicate(handle, err);
  ASSERT_GE(copy, 0);

  sim_.SetCommitFails(true);
  EXPECT_FALSE(sim_.Commit(copy, err));
  sim_.SetCommitFails(false);
  EXPECT_TRUE(sim_.Commit(copy, err));
  EXPECT_TRUE(sim_.Close(copy, err));
  EXPECT_TRUE(sim_.Close(handle, err));
}

}  // namespace
}  // namespace tarnix::host
