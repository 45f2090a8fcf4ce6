// SPDX-License-Identifier: MIT
// tnx recover and the journal in tnx check: a commit a killed program left
// in its journal is told by check of the file it changes and brought in by
// recover; journals that cannot be trusted, or are in use, are refused.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/host.h"
#include "host/journal.h"
#include "host/side_area.h"
#include "tests/support/tnx_run.h"

namespace tarnix::testing {
namespace {

class TnxJournal : public ToolTest {
 protected:
  std::string At(const std::string& name) const { return dir_.path() + "/" + name; }

  // In a child that dies before applying it: a commit through the journal
  // J that writes `bytes` at `offset` of DATA.
  void LeaveCommit(std::uint64_t offset, const std::string& bytes) {
    const pid_t child = fork();
    if (child == 0) {
      host::Host& h = host::CurrentHost();
      int err = 0;
      const std::string data = At("DATA");
      const int fd = h.OpenExisting(data.c_str(), host::ShareMode::kShared, err);
      if (fd < 0 || !host::AttachSideArea(fd, data.c_str(), false)) _exit(2);
      host::Journal j;
      std::int16_t status = 0;
      std::string message;
      if (!j.Open(At("J"), status, message)) _exit(3);
      struct stat st = {};
      fstat(fd, &st);
      host::JournalFile f{data, {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                          static_cast<std::uint64_t>(st.st_size), fd};
      host::JournalBlock b{0, offset, static_cast<std::uint32_t>(bytes.size()),
                           reinterpret_cast<const std::uint8_t*>(bytes.data())};
      std::uint64_t seq = 0;
      if (!j.Append(std::span(&f, 1), std::span(&b, 1), true, seq, status)) _exit(4);
      _exit(0);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  }
};

TEST_F(TnxJournal, CheckTellsOfACommitTheFileLacksAndRecoverBringsItIn) {
  KeyedFiles(20);
  const std::string before = Slurp("DATA");
  const std::size_t at = before.find("N007919 rec 1");
  ASSERT_NE(at, std::string::npos);
  LeaveCommit(at + 8, "REC");
  const std::string journal = At("J");

  TnxResult r = Tnx("check DATA");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "DATA: the journal " + journal + " holds 1 commit the file may lack: run tnx recover " + journal +
                       "\n");
  r = Tnx("check DATA --json");
  EXPECT_EQ(r.status, 1);
  const nlohmann::json object = nlohmann::json::parse(r.out);
  EXPECT_EQ(object["journal"], journal);
  EXPECT_EQ(object["unapplied_commits"], 1);
  EXPECT_EQ(object["sound"], false);
  EXPECT_EQ(Slurp("DATA"), before);  // check changes nothing

  r = Tnx("recover J");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "J: 1 commit brought into " + At("DATA") + "; checkpoint taken\n");
  EXPECT_EQ(r.err, "");
  EXPECT_NE(Slurp("DATA").find("N007919 REC 1"), std::string::npos);

  r = Tnx("check DATA KEYS --data DATA --key-at KEYS=0:8");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  r = Tnx("recover J");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "J: nothing to bring in: its files hold every commit; checkpoint taken\n");

  // A journal named but gone is said, and is no problem of the file; one
  // that is no journal cannot be asked.
  std::rename("J", "J.OLD");
  r = Tnx("check DATA");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "tnx: DATA: the journal " + journal + " its side file names is gone: nothing to bring in from it\n");
  WriteText("J", "not a journal at all");
  r = Tnx("check DATA");
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("cannot be read, or is not a journal"), std::string::npos) << r.err;
}

TEST_F(TnxJournal, RecoverRefusesWhatIsNoJournalOrIsInUse) {
  KeyedFiles(5);
  LeaveCommit(40, "x");
  {
    std::string damaged = Slurp("J");
    damaged[30] ^= 1;
    damaged[512 + 30] ^= 1;
    WriteText("BAD", damaged);
  }
  struct Case {
    const char* args;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"recover NONE", 2, "cannot open"},
      {"recover DATA", 2, "is not a journal"},
      {"recover BAD", 1, "has a damaged header"},
      {"recover", 2, "JOURNAL is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const TnxResult r = Tnx(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // A program has the journal open (and brought the commit in itself).
  host::Journal open;
  std::int16_t status = 0;
  std::string message;
  ASSERT_TRUE(open.Open(At("J"), status, message)) << message;
  const TnxResult r = Tnx("recover J");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("in use by another program"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tarnix::testing
