// SPDX-License-Identifier: MIT
// The side area's log of old images: a call a killed program left armed is
// rolled back by the next program that opens or locks one of its files, both
// files of a two-file call together and a grown file cut back, and both
// files' change counters raised; a live program's call is left alone; a call
// that ended leaves nothing to undo.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "host/change_counters.h"
#include "host/posix_host.h"
#include "host/side_area.h"
#include "tests/support/temp_dir.h"

namespace tarnix::host {
namespace {

std::string Contents(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void Fill(const char* path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The change counter of the file at path, as a reader without locks takes it.
std::uint64_t Count(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  ChangeCounter* counter = ChangeCounterOf(fd);
  close(fd);
  EXPECT_NE(counter, nullptr);
  return counter != nullptr ? CounterValue(counter) : 0;
}

class SideArea : public tarnix::testing::InTempDir {
 protected:
  int Open(const char* path) {
    int err = 0;
    const int handle = host_.Open(path, ShareMode::kShared, err);
    EXPECT_GE(handle, 0);
    EXPECT_TRUE(AttachSideArea(handle, path, false));
    return handle;
  }
  void Close(int handle) {
    int err = 0;
    EXPECT_TRUE(host_.Close(handle, err));
  }
  // A logged write, as the library's transfers make them.
  void Change(int handle, std::uint64_t offset, const std::string& bytes) {
    BeforeChange(handle, offset, bytes.size());
    int err = 0;
    ASSERT_TRUE(host_.WriteAt(handle, offset, bytes.data(), bytes.size(), err));
  }

  // A child that changes A (a node's worth, and a growing write) and B in
  // one call, tells the parent through a pipe, and waits to be killed.
  pid_t ChangeBothAndWait() {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      const int a = Open("A"), b = Open("B");
      // As a changing call marks its files' counters before it writes.
      BeginChange(ChangeCounterOf(a));
      BeginChange(ChangeCounterOf(b));
      Change(a, 512, std::string(512, 'n'));
      Change(b, 0, std::string(12, 'n'));
      Change(a, 1024, std::string(512, 'g'));  // A grows
      Change(a, 512, std::string(512, 'm'));   // the same node again
      if (write(ready[1], "x", 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    return pid;
  }

  void Kill(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  PosixHost host_;
  const std::string oldA_ = std::string(512, 'h') + std::string(512, 'o');
  const std::string oldB_ = std::string(100, 'b');
};

TEST_F(SideArea, AKilledCallOverTwoFilesIsRolledBackFromEitherFile) {
  for (const char* first : {"A", "B"}) {
    SCOPED_TRACE(std::string("opened first: ") + first);
    Fill("A", oldA_);
    Fill("B", oldB_);
    const pid_t pid = ChangeBothAndWait();
    // While the program lives, its call is its own: opening leaves it.
    const int live = Open(first);
    EXPECT_EQ(Contents("A").size(), 1536u);
    EXPECT_EQ(Contents("B").substr(0, 12), std::string(12, 'n'));
    Close(live);

    Kill(pid);
    // A reader without locks settles the dead program's counters...
    const std::uint64_t seenA = Count("A"), seenB = Count("B");
    const int h = Open(first);
    EXPECT_EQ(Contents("A"), oldA_);  // the node as it was, the growth cut off
    EXPECT_EQ(Contents("B"), oldB_);
    // ... and learns of the rollback from both of them.
    for (const std::uint64_t count : {Count("A") - seenA, Count("B") - seenB}) EXPECT_EQ(count, 2u);
    Close(h);
  }
}

// A call over the same two files as the program's call before: the other
// file names the log again, so opening it alone rolls the killed call back,
// and the call before stands.
TEST_F(SideArea, AKilledCallAfterACallOverTheSameTwoFilesIsRolledBackFromTheOtherFile) {
  Fill("A", oldA_);
  Fill("B", oldB_);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const int a = Open("A"), b = Open("B");
    Change(a, 512, std::string(512, '1'));
    Change(b, 0, std::string(12, '1'));
    EndChange();
    Change(a, 512, std::string(512, '2'));
    Change(b, 0, std::string(12, '2'));
    if (write(ready[1], "x", 1) != 1) _exit(1);
    for (;;) pause();
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  Kill(pid);
  const int h = Open("B");
  EXPECT_EQ(Contents("A"), std::string(512, 'h') + std::string(512, '1'));
  EXPECT_EQ(Contents("B"), std::string(12, '1') + std::string(88, 'b'));
  Close(h);
}

TEST_F(SideArea, ALockRollsBackAKilledCallOfAFileHeldOpen) {
  Fill("A", oldA_);
  Fill("B", oldB_);
  const int held = Open("B");  // open before the other program's call
  const pid_t pid = ChangeBothAndWait();
  Kill(pid);
  EXPECT_NE(Contents("B"), oldB_);
  const std::uint64_t seenA = Count("A"), seenB = Count("B");
  RecoverSideArea(held);  // what a lock of the file does
  EXPECT_EQ(Contents("A"), oldA_);
  EXPECT_EQ(Contents("B"), oldB_);
  for (const std::uint64_t count : {Count("A") - seenA, Count("B") - seenB}) EXPECT_EQ(count, 2u);
  Close(held);
}

TEST_F(SideArea, ACallThatEndedLeavesNothingToUndo) {
  Fill("A", oldA_);
  Fill("B", oldB_);
  const pid_t pid = fork();
  if (pid == 0) {
    const int a = Open("A"), b = Open("B");
    Change(a, 512, std::string(512, 'n'));
    Change(b, 0, std::string(12, 'n'));
    EndChange();
    _exit(0);  // no close: as a kill right after the call
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const int a = Open("A"), b = Open("B");
  EXPECT_EQ(Contents("A"), std::string(512, 'h') + std::string(512, 'n'));
  EXPECT_EQ(Contents("B"), std::string(12, 'n') + std::string(88, 'b'));
  Close(a);
  Close(b);
}

// A program that opened a file before another grew it knows a shorter
// length than the file has. A write of its own at or past that length is
// no growth of the file: the rollback of its killed call puts back what it
// overwrote and keeps the other program's bytes; only bytes past the true
// end are cut.
TEST_F(SideArea, AKilledWritePastWhatItsProgramKnewKeepsAnotherProgramsGrowth) {
  const std::string grown = oldA_ + std::string(1024, 'p');
  const struct {
    const char* name;
    std::uint64_t offset;
  } cases[] = {
      {"wholly past the known length, inside the true one", 1024},
      {"straddling the known length", 768},
      {"ending at the true end", 1536},
      {"past the true end", 2048},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fill("A", oldA_);
    int opened[2], go[2], written[2];
    ASSERT_EQ(pipe(opened), 0);
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(written), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      char byte = 0;
      const int a = Open("A");  // knows 1,024 bytes
      if (write(opened[1], "x", 1) != 1 || read(go[0], &byte, 1) != 1) _exit(1);
      Change(a, c.offset, std::string(512, 'c'));
      if (write(written[1], "x", 1) != 1) _exit(1);
      for (;;) pause();
    }
    char byte = 0;
    ASSERT_EQ(read(opened[0], &byte, 1), 1);
    const int other = Open("A");  // the other program grows the file by a whole call
    Change(other, 1024, std::string(1024, 'p'));
    EndChange();
    ASSERT_EQ(Contents("A"), grown);
    ASSERT_EQ(write(go[1], "x", 1), 1);
    ASSERT_EQ(read(written[0], &byte, 1), 1);
    EXPECT_NE(Contents("A"), grown);
    Kill(pid);
    for (int* p : {opened, go, written}) {
      close(p[0]);
      close(p[1]);
    }
    const int h = Open("A");
    const std::string after = Contents("A");
    EXPECT_EQ(after.size(), grown.size());
    EXPECT_TRUE(after == grown) << "the bytes before the call's write are not all back";
    Close(h);
    Close(other);
  }
}

// A file just created owns nothing an old side file beside it holds.
TEST_F(SideArea, ACreatedFileTakesNothingFromAnOldSideFile) {
  Fill("A", oldA_);
  Fill("B", oldB_);
  const pid_t pid = ChangeBothAndWait();
  Kill(pid);
  Fill("A", "new file");
  int err = 0;
  const int h = host_.Open("A", ShareMode::kShared, err);
  ASSERT_TRUE(AttachSideArea(h, "A", true));
  EXPECT_EQ(Contents("A"), "new file");
  Close(h);
}

}  // namespace
}  // namespace tarnix::host
