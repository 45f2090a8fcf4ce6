// SPDX-License-Identifier: MIT
// The simulated host's switches: drives, version, lock answers, failing
// duplication and commit, the countdown to a failing file operation, the
// counters of forwarded operations, and its two failure models: a write
// torn by a kill and a power loss.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/files.h"
#include "tests/support/sim_host.h"
#include "tests/support/temp_dir.h"

namespace tarnix::host {
namespace {

// The numbered files of these tests: a table of their own, reporting
// through the process's failure reporting.
FileTable& Files() {
  static FileTable table(ProcessFailures());
  return table;
}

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
  sim_.SetDrive('e', DiskFigures{1, 10, 256, 20}, "share");
  DiskFigures e;
  ASSERT_TRUE(sim_.DiskFree(5, e));
  EXPECT_EQ(e.bytesPerSector, 256);
  sim_.SetFreeClusters('E', 3);
  ASSERT_TRUE(sim_.DiskFree(5, e));
  EXPECT_EQ(e.freeClusters, 3);

  Files().OpenFile(1, "E:KEY.I", ShareMode::kExclusive);
  Files().CloseFile(1);
  EXPECT_EQ(access("share/KEY.I", F_OK), 0);
  EXPECT_TRUE(sim_.PathExists("E:KEY.I"));

  sim_.RemoveDrive('E');
  EXPECT_FALSE(sim_.DiskFree(5, e));
  EXPECT_FALSE(sim_.PathExists("E:KEY.I"));
  sim_.RemoveDrive('C');
  EXPECT_FALSE(sim_.DiskFree(0, e));
}

TEST_F(Simulated, CountersCountForwardedOperationsAndBytes) {
  Files().OpenFile(1, "COUNT.DAT", ShareMode::kShared);
  std::uint8_t buffer[512] = {};
  Files().WriteAt(1, 0, buffer, 62);
  Files().WriteNext(1, buffer, 450);
  Files().ReadAt(1, 0, buffer, 512);
  Files().ReadAt(1, 512, buffer, 512);
  Files().FileLength(1);
  sim_.Lock(Files().HandleOf(1), 0, 0, 32);
  int err = 0;
  sim_.Commit(Files().HandleOf(1), err);
  Files().CloseFile(1);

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

std::string Contents(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// A torn write leaves exactly the bytes its shape names new and the rest
// old, and nothing of the program runs after it: the child's next write
// never happens, and it ends with the kill's status.
TEST_F(Simulated, ATornWriteLeavesItsChosenPiecesAndEndsTheRun) {
  struct Case {
    const char* name;
    SimHost::TornShape shape;
    std::uint64_t offset;  // of the torn write
    std::string expected;  // the file afterwards
  };
  const std::string old(512, 'o');
  const std::string neu(512, 'n');
  const auto piece = [](char c, std::size_t pieces) { return std::string(pieces * SimHost::kPiece, c); };
  const Case cases[] = {
      {"no piece", {}, 0, old},
      {"pieces 0 and 2", {.pieces = 0b101}, 0, piece('n', 1) + piece('o', 1) + piece('n', 1) + piece('o', 5)},
      {"every piece but the last", {.pieces = 0x7f}, 0, piece('n', 7) + piece('o', 1)},
      {"a prefix of 100 bytes", {.prefix = 100}, 0, std::string(100, 'n') + std::string(412, 'o')},
      {"the whole write as a prefix", {.prefix = 512}, 0, neu},
      // Past the end of the file, what was not written is not there.
      {"piece 1 of a growing write", {.pieces = 0b10}, 512, old + std::string(64, '\0') + piece('n', 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream("TORN.DAT", std::ios::binary | std::ios::trunc) << old;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      SimHost child;
      SetHost(&child);
      int err = 0;
      const int handle = child.Open("TORN.DAT", ShareMode::kShared, err);
      child.TearWriteAfter(2, c.shape);
      child.WriteAt(handle, 0, old.data(), 64, err);  // write 1: whole
      child.WriteAt(handle, c.offset, neu.data(), neu.size(), err);
      child.WriteAt(handle, 0, "after", 5, err);  // never made
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), SimHost::kKilledExit);
    EXPECT_EQ(Contents("TORN.DAT"), c.expected);
  }
}

// The power-loss model: pieces of the writes since the last commit, cut at
// the granularity asked for, and the disk after losing any of them.
TEST_F(Simulated, APowerLossKeepsTheDurableBytesAndAnyChosenPendingPieces) {
  {
    std::ofstream("POWER.DAT", std::ios::binary | std::ios::trunc) << std::string(1024, 'a');
  }
  sim_.TrackDurability(true);
  int err = 0;
  const int handle = sim_.Open("POWER.DAT", ShareMode::kShared, err);
  ASSERT_GE(handle, 0);
  const std::string b(1000, 'b'), c(200, 'c'), d(600, 'd');
  ASSERT_TRUE(sim_.WriteAt(handle, 0, b.data(), b.size(), err));
  ASSERT_TRUE(sim_.Commit(handle, err));  // b is durable now
  const std::string durable = Contents("POWER.DAT");
  ASSERT_TRUE(sim_.WriteAt(handle, 400, c.data(), c.size(), err));   // straddles 512
  ASSERT_TRUE(sim_.WriteAt(handle, 4000, d.data(), d.size(), err));  // grows the file, straddles 4096
  ASSERT_TRUE(sim_.WriteAt(handle, 450, b.data(), 10, err));         // over part of c

  using Piece = SimHost::PendingPiece;
  const std::vector<Piece> sectors = sim_.PendingPieces("POWER.DAT", 512);
  const std::vector<Piece> expectedSectors = {{400, 112, 0}, {512, 88, 0}, {4000, 96, 1}, {4096, 504, 1},
                                              {450, 10, 2}};
  EXPECT_EQ(sectors, expectedSectors);
  const std::vector<Piece> pages = sim_.PendingPieces("POWER.DAT", 4096);
  const std::vector<Piece> expectedPages = {{400, 200, 0}, {4000, 96, 1}, {4096, 504, 1}, {450, 10, 2}};
  EXPECT_EQ(pages, expectedPages);
  const std::vector<Piece> wide = sim_.PendingPieces("POWER.DAT", 8192);
  EXPECT_EQ(wide.size(), 3u);

  // Nothing kept: the durable bytes; everything in order: the file as it is.
  EXPECT_EQ(sim_.AfterPowerLoss("POWER.DAT", {}), durable);
  EXPECT_EQ(sim_.AfterPowerLoss("POWER.DAT", sectors), Contents("POWER.DAT"));

  // Only the second piece of the growing write: the gap before it is zero.
  std::string grown = durable + std::string(4096 - durable.size(), '\0') + std::string(504, 'd');
  EXPECT_EQ(sim_.AfterPowerLoss("POWER.DAT", {sectors[3]}), grown);

  // Half of a write: its first sector only.
  std::string half = durable;
  half.replace(400, 112, c.substr(0, 112));
  EXPECT_EQ(sim_.AfterPowerLoss("POWER.DAT", {sectors[0]}), half);

  // The later write reached the disk before the earlier one it overlaps.
  std::string reordered = durable;
  reordered.replace(400, 200, c);
  EXPECT_EQ(sim_.AfterPowerLoss("POWER.DAT", {sectors[4], sectors[0], sectors[1]}), reordered);
  EXPECT_EQ(sim_.AfterPowerLoss("POWER.DAT", {sectors[4], pages[0]}), reordered);
  reordered.replace(450, 10, b.substr(0, 10));
  EXPECT_EQ(sim_.AfterPowerLoss("POWER.DAT", {pages[0], sectors[4]}), reordered);

  // A commit makes them all durable; closing alone does not.
  ASSERT_TRUE(sim_.WriteAt(handle, 0, c.data(), 1, err));
  ASSERT_TRUE(sim_.CommitOpen(handle, err));
  EXPECT_TRUE(sim_.PendingPieces("POWER.DAT", 512).empty());
  EXPECT_EQ(sim_.AfterPowerLoss("POWER.DAT", {}), Contents("POWER.DAT"));
  ASSERT_TRUE(sim_.WriteAt(handle, 0, d.data(), 1, err));
  EXPECT_TRUE(sim_.Close(handle, err));
  EXPECT_EQ(sim_.PendingPieces("POWER.DAT", 512).size(), 1u);
}

}  // namespace
}  // namespace tarnix::host
