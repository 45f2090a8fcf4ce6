// SPDX-License-Identifier: MIT
// A program killed while it brought a commit into a file leaves a mark in
// the file's side area; the next program to open or lock the file brings
// the commit in whole from the journal first, and clears the mark.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "host/host.h"
#include "host/journal.h"
#include "host/journal_hook.h"
#include "host/side_area.h"
#include "tarnix/tarnix.h"
#include "tests/support/journal_fixture.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

class JournalHook : public InTempDir {
 protected:
  JournalHook() { EXPECT_EQ(InitTARNIX(2, 2), kOk); }
  ~JournalHook() override { ExitTARNIX(); }
  std::string At(const std::string& name) const { return dir_.path() + "/" + name; }

  // In a child: DATA opened as the library opens it (with its side area),
  // a commit that writes `bytes` at `offset` appended to J, its first
  // `applied` bytes written, and then the child dies.
  static void DieApplying(const std::string& data, const std::string& journal, std::uint64_t offset,
                          const std::string& bytes, std::size_t applied) {
    const pid_t child = fork();
    if (child == 0) {
      host::Host& h = host::CurrentHost();
      int err = 0;
      const int fd = h.OpenExisting(data.c_str(), host::ShareMode::kShared, err);
      if (fd < 0 || !host::AttachSideArea(fd, data.c_str(), false)) _exit(2);
      host::Journal j;
      std::int16_t status = 0;
      std::string message;
      if (!j.Open(journal, status, message)) _exit(3);
      struct stat st = {};
      fstat(fd, &st);
      host::JournalFile f{data, {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                          static_cast<std::uint64_t>(st.st_size), fd};
      host::JournalBlock b{0, offset, static_cast<std::uint32_t>(bytes.size()),
                           reinterpret_cast<const std::uint8_t*>(bytes.data())};
      std::uint64_t seq = 0;
      if (!j.Append(std::span(&f, 1), std::span(&b, 1), true, seq, status)) _exit(4);
      h.WriteAt(fd, offset, bytes.data(), applied, err);
      _exit(0);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  }

  static std::uint64_t MarkOf(const std::string& data) {
    const std::string side = FileText(data + host::kSideAreaSuffix);
    std::uint64_t seq = ~std::uint64_t{0};
    if (side.size() >= 112) std::memcpy(&seq, side.data() + host::detail::journal_mark::kApplying, sizeof seq);
    return seq;
  }
};

TEST_F(JournalHook, AnOpenOrALockAfterAKilledApplyBringsTheCommitInWhole) {
  for (const bool byLock : {false, true}) {
    SCOPED_TRACE(byLock ? "lock" : "open");
    const std::string name = byLock ? "LOCKED.DAT" : "OPENED.DAT";
    const std::string data = At(name);
    const std::string journal = At(byLock ? "LOCKED.J" : "OPENED.J");
    ASSERT_EQ(CreateDataFile(name, 24), kOk);
    ASSERT_EQ(CreateKeyFile(name + ".K", 8), kOk);
    ASSERT_EQ(OpenDataFile(name, 0), kOk);
    ASSERT_EQ(OpenKeyFile(name + ".K", 0), kOk);
    ASSERT_EQ(AddKeyRecord(0, 0, "ONE", "first record here......"), kOk);
    ASSERT_EQ(AddKeyRecord(0, 0, "TWO", "second record here....."), kOk);
    ASSERT_EQ(CloseKeyFile(0), kOk);
    const std::size_t at = FileText(data).find("second record");
    ASSERT_NE(at, std::string::npos);
    if (!byLock) {
      ASSERT_EQ(CloseDataFile(0), kOk);
    }

    DieApplying(data, journal, at, "SECOND RECORD", 3);
    EXPECT_NE(MarkOf(data), 0u);
    EXPECT_NE(FileText(data).find("SECond record"), std::string::npos);  // in part

    if (byLock) {
      ASSERT_EQ(LockDataHeader(0), kOk);
      ASSERT_EQ(UnlockDataHeader(0), kOk);
    } else {
      ASSERT_EQ(OpenDataFile(name, 0), kOk);
    }
    EXPECT_NE(FileText(data).find("SECOND RECORD here"), std::string::npos);
    EXPECT_EQ(MarkOf(data), 0u);
    std::string record;
    ASSERT_EQ(GetDirect(0, 2, record), kOk);
    EXPECT_EQ(record.substr(0, 18), "SECOND RECORD here");
    ASSERT_EQ(CloseDataFile(0), kOk);
    // The recovery took a checkpoint: the journal holds nothing for it.
    host::RecoveryReport report;
    std::int16_t status = 0;
    ASSERT_TRUE(host::RecoverJournal(journal, report, status)) << report.message;
    EXPECT_EQ(report.commitsApplied, 0);
  }
}

// A mark whose journal is gone can bring nothing in: the open clears it,
// and the file stays as the killed program left it.
TEST_F(JournalHook, AMarkWhoseJournalIsGoneIsCleared) {
  const std::string data = At("GONE.DAT"), journal = At("GONE.J");
  ASSERT_EQ(CreateDataFile("GONE.DAT", 24), kOk);
  DieApplying(data, journal, 0, "X", 0);
  ASSERT_NE(MarkOf(data), 0u);
  std::remove(journal.c_str());
  ASSERT_EQ(OpenDataFile("GONE.DAT", 0), kOk);
  EXPECT_EQ(MarkOf(data), 0u);
  ASSERT_EQ(CloseDataFile(0), kOk);
}

}  // namespace
}  // namespace tarnix::testing
