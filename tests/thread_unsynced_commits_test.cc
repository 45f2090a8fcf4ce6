// SPDX-License-Identifier: MIT
//
// Commits made without a sync (syncCommits off): their blocks wait in the
// Session, their files locked, until one sync of the journal makes their
// records durable, and only then reach the files. The Session's own reads
// see them, a transaction stacked on them rolls back to them, another
// Session sees them whole once they are in, and a Session gone idle brings
// them in by itself within moments, so that others do not wait on its
// locks. The test command runs these under ThreadSanitizer as well (the
// "threads" label).
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "library/classic/state.h"
#include "library/classic/transaction.h"
#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "tests/support/sim_host.h"
#include "tests/support/status_thrown.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr int kRecordLength = 24;

// A record: its key (bytes 0..7), then a note.
std::string Key(int i) { return "k" + std::to_string(100000 + i); }
std::string Record(int i, const std::string& note = "one") {
  std::string r = Key(i);
  r.resize(8, ' ');
  r += note;
  r.resize(kRecordLength, ' ');
  return r;
}

tnx::SessionOptions Unsynced(const fs::path& dir) {
  return {.maxKeyFiles = 2, .maxDataFiles = 1, .journal = (dir / "J").string(), .syncCommits = false};
}

// A data file and its index in `dir`, open in a Session as one table.
struct Files {
  tnx::DataFile data;
  tnx::KeyFile index;
  tnx::Table table;
  Files(tnx::Session& s, const fs::path& dir)
      : data(tnx::DataFile::Open(s, (dir / "D").string())),
        index(tnx::KeyFile::Open(s, (dir / "K").string())),
        table(data, {{&index, {0, 8}}}) {}
};

void MakeFiles(const fs::path& dir, int n) {
  fs::create_directories(dir);
  tnx::Session s(1, 1);
  tnx::DataFile::Create(s, (dir / "D").string(), kRecordLength).Close();
  tnx::KeyFile::Create(s, (dir / "K").string(), 8).Close();
  Files f(s, dir);
  for (int i = 0; i < n; ++i) ASSERT_TRUE(f.table.Insert(Record(i)));
}

std::vector<std::string> Records(tnx::Table& table) {
  std::vector<std::string> records;
  for (const std::string& r : table.Records(0)) records.push_back(r);
  return records;
}

// The files' bytes, without the headers' working fields (from byte 12 of
// the data file's 32-byte header and of the key file's 62-byte one), which
// a close writes from the Session's own position.
std::vector<std::vector<unsigned char>> PersistentBytes(const fs::path& dir) {
  std::vector<std::vector<unsigned char>> bytes;
  for (const auto& [name, header] : {std::pair{"D", 32}, std::pair{"K", 62}}) {
    bytes.push_back(ReadFileBytes((dir / name).string()));
    for (int i = 12; i < header && i < static_cast<int>(bytes.back().size()); ++i) bytes.back()[i] = 0;
  }
  return bytes;
}

// The transactions of the default library, which the first Session of a
// test is.
Transactions& DefaultTransactions() { return *DefaultLibrary().transactions; }

class UnsyncedCommits : public InTempDir {
 protected:
  // Nothing brings the commits waiting in by time, to the test's end.
  void BringInOnlyAtSyncs() {
    if (!kept_) kept_ = DefaultTransactions().bringInAfter;
    DefaultTransactions().bringInAfter = std::chrono::microseconds::max();
  }
  void TearDown() override {
    if (kept_ && DefaultLibrary().transactions != nullptr) DefaultTransactions().bringInAfter = *kept_;
  }

 private:
  std::optional<std::chrono::microseconds> kept_;
};

// Three commits wait (nothing brings them in by time): the Session reads
// them, no byte of them is in the files, another Session sees none of them
// and cannot lock their files; the next commit that syncs makes all four
// durable with one sync and brings them in together.
TEST_F(UnsyncedCommits, WaitInTheSessionUntilOneSyncThenReachTheFilesTogether) {
  MakeFiles("T", 20);
  host::SimHost sim;
  host::SetHost(&sim);
  {
    tnx::Session mine(Unsynced("T"));
    ASSERT_TRUE(mine.IsDefault());
    BringInOnlyAtSyncs();
    tnx::Session other(1, 1);
    Files a(mine, "T");
    Files b(other, "T");
    const std::vector<std::string> before = Records(b.table);
    const auto bytes = PersistentBytes("T");
    for (int i = 100; i < 103; ++i) {
      tnx::Transaction t(mine);
      ASSERT_TRUE(a.table.Insert(Record(i)));
      ASSERT_TRUE(a.table.Update(0, Key(i - 100), Record(i - 100, "changed")));
      t.Commit();
      // The first commit syncs the files themselves, once: what was made
      // in place before it reaches the disk before its record.
      if (i == 100) sim.ResetCounters();
    }
    EXPECT_EQ(sim.counters().commits, 0);
    EXPECT_EQ(PersistentBytes("T"), bytes) << "a commit not yet durable reached the files";
    EXPECT_EQ(Records(b.table), before);
    EXPECT_EQ(StatusThrown([&] { tnx::SharedChange held(b.table, milliseconds(30)); }), kLocked);
    std::vector<std::string> mineSees = Records(a.table);
    ASSERT_EQ(mineSees.size(), 23u);
    EXPECT_EQ(a.table.Get(0, Key(101)), Record(101));
    EXPECT_EQ(a.table.Get(0, Key(2)), Record(2, "changed"));

    DefaultTransactions().syncCommits = true;
    {
      tnx::Transaction t(mine);
      ASSERT_TRUE(a.table.Erase(0, Key(5)));
      t.Commit();
    }
    EXPECT_EQ(sim.counters().commits, 1) << "one sync for the commits waiting and the one that syncs";
    std::erase(mineSees, Record(5));
    EXPECT_EQ(Records(a.table), mineSees);
    tnx::SharedChange change(b.table, milliseconds(30));
    EXPECT_EQ(Records(b.table), mineSees);
  }
  host::SetHost(nullptr);
}

// A transaction stacked on commits still waiting, with changes of its own
// to their blocks and to new ones, rolls back to them byte for byte: once
// they are in, the files are those of the same commits without it, and
// until then their files stay locked.
TEST_F(UnsyncedCommits, ARollbackOnCommitsWaitingReturnsToThemByteForByte) {
  for (const bool stacked : {false, true}) {
    const fs::path dir = stacked ? "stacked" : "plain";
    MakeFiles(dir, 30);
    tnx::Session mine(Unsynced(dir));
    BringInOnlyAtSyncs();
    Files f(mine, dir);
    for (int round = 0; round < 3; ++round) {
      tnx::Transaction t(mine);
      for (int i = 0; i < 40; ++i) ASSERT_TRUE(f.table.Insert(Record(1000 + 40 * round + i)));
      ASSERT_TRUE(f.table.Erase(0, Key(round)));
      t.Commit();
    }
    const std::vector<std::string> committed = Records(f.table);
    if (stacked) {
      tnx::Transaction t(mine);
      for (int i = 0; i < 200; ++i) ASSERT_TRUE(f.table.Insert(Record(5000 + i)));
      for (int i = 3; i < 30; ++i) ASSERT_TRUE(f.table.Erase(0, Key(i)));
      ASSERT_TRUE(f.table.Update(0, Key(1001), Record(1001, "rolled back")));
      t.Rollback();
      EXPECT_EQ(Records(f.table), committed);
      // The commits still hold their files.
      tnx::Session other(1, 1);
      Files o(other, dir);
      EXPECT_EQ(StatusThrown([&] { tnx::SharedChange held(o.table, milliseconds(30)); }), kLocked);
    }
    // A change outside a transaction brings them in first, then goes on.
    ASSERT_TRUE(f.table.Insert(Record(9000)));
    ASSERT_TRUE(f.table.Erase(0, Key(9000)));
    EXPECT_EQ(Records(f.table), committed);
  }
  EXPECT_EQ(PersistentBytes("stacked"), PersistentBytes("plain"));
}

// A writer's unsynced transactions, each adding a pair of records, and a
// reader in another thread taking the table's locks again and again: the
// reader never finds half a pair, and finds every pair once the writer has
// gone idle without closing anything, holding no lock the reader waits for
// past its timeout.
TEST_F(UnsyncedCommits, AnotherSessionSeesThemWholeAndAnIdleSessionLetsGoOfTheLocks) {
  MakeFiles(".", 0);
  constexpr std::size_t kPairs = 150;
  std::atomic<bool> writerReady{false};
  std::atomic<bool> writerGone{false};
  std::atomic<bool> readerDone{false};
  std::string writerProblem;
  std::string readerProblem;
  std::thread writer([&] {
    try {
      tnx::Session mine(Unsynced("."));
      Files f(mine, ".");
      writerReady = true;
      for (int i = 0; i < static_cast<int>(kPairs) && writerProblem.empty(); ++i) {
        tnx::Transaction t(mine);
        if (!f.table.Insert(Record(2 * i, "first of a pair")) || !f.table.Insert(Record(2 * i + 1, "second"))) {
          writerProblem = "an insert answered false";
        }
        t.Commit();
      }
      // Idle, everything open, until the reader has seen everything.
      while (!readerDone) std::this_thread::sleep_for(milliseconds(1));
    } catch (const std::exception& e) {
      writerProblem = e.what();
    }
    writerGone = true;
  });
  std::thread reader([&] {
    while (!writerReady && !writerGone) std::this_thread::sleep_for(milliseconds(1));
    try {
      tnx::Session other(1, 1);
      Files f(other, ".");
      for (std::size_t seen = 0; seen < 2 * kPairs && !writerGone;) {
        // With the default timeout: the writer lets go of its locks soon.
        const tnx::SharedChange change(f.table);
        seen = Records(f.table).size();
        if (seen % 2 != 0) {
          readerProblem = "half a pair: " + std::to_string(seen) + " records";
          break;
        }
      }
    } catch (const std::exception& e) {
      readerProblem = e.what();
    }
    readerDone = true;
  });
  reader.join();
  writer.join();
  EXPECT_EQ(writerProblem, "");
  EXPECT_EQ(readerProblem, "");
}

// A transaction that finds a file held by another, who may be waiting for
// the files of this Session's commits still waiting, lets go of those
// first: the other program gets them, ends and lets go of its own file, and
// neither waits out its timeout.
TEST_F(UnsyncedCommits, ATransactionWaitingForAFileLetsGoOfTheFilesOfItsCommitsWaitingFirst) {
  MakeFiles(".", 10);
  {
    tnx::Session s(1, 0);
    tnx::KeyFile::Create(s, "OTHER.KEY", 8).Close();
  }
  tnx::Session mine(Unsynced("."));
  Files f(mine, ".");
  tnx::KeyFile alone = tnx::KeyFile::Open(mine, "OTHER.KEY");
  std::atomic<bool> holding{false};
  std::atomic<bool> committed{false};
  std::string otherProblem;
  std::thread other([&] {
    try {
      tnx::Session s(2, 1);
      Files o(s, ".");
      tnx::KeyFile held = tnx::KeyFile::Open(s, "OTHER.KEY");
      const tnx::SharedChange first(held);
      holding = true;
      while (!committed) std::this_thread::sleep_for(milliseconds(1));
      // The table's files are those of the commit waiting in `mine`.
      const tnx::SharedChange second(o.table);
      if (o.table.Get(0, Key(500)) != Record(500)) otherProblem = "the commit is not in the files";
    } catch (const std::exception& e) {
      otherProblem = e.what();
    }
    holding = true;
  });
  while (!holding) std::this_thread::sleep_for(milliseconds(1));
  {
    tnx::Transaction t(mine);
    ASSERT_TRUE(f.table.Insert(Record(500)));
    t.Commit();
  }
  committed = true;
  tnx::Transaction t(mine);
  EXPECT_NO_THROW(alone.Insert(Key(1), 1)) << "the file the other holds";
  t.Commit();
  other.join();
  EXPECT_EQ(otherProblem, "");
}

}  // namespace
}  // namespace tarnix::testing
