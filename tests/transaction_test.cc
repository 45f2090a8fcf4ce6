// SPDX-License-Identifier: MIT
//
// Transactions of a Session with a journal: what the Session itself sees
// while one runs and what another Session sees, files left byte for byte
// as they were by a rollback or a transaction that was never finished, a
// commit over a data file and two key files that a fresh Session finds
// whole, the lock of a file another Session holds, and the refusals.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/journal.h"
#include "host/journal_hook.h"
#include "library/classic/state.h"
#include "library/classic/transaction.h"
#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "tests/support/sim_host.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

constexpr int kRecordLength = 40;
const char* const kFiles[] = {"T.DAT", "BYNAME.KEY", "BYCODE.KEY"};

tnx::SessionOptions WithJournal() {
  tnx::SessionOptions options;
  options.journal = "T.JNL";
  return options;
}

// Record i: its name (bytes 0..11) and code (12..19) are each one index's key.
std::string Name(int i) { return "name" + std::to_string(i); }
std::string Code(int i) { return "c" + std::to_string(100000 + i); }
std::string Record(int i, const std::string& rest = "first") {
  std::string r = Name(i);
  r.resize(12, ' ');
  r += Code(i);
  r.resize(20, ' ');
  r += rest;
  r.resize(kRecordLength, ' ');
  return r;
}

// The three files opened in a Session, as one table.
struct Files {
  tnx::DataFile data;
  tnx::KeyFile byName;
  tnx::KeyFile byCode;
  tnx::Table table;
  explicit Files(tnx::Session& s)
      : data(tnx::DataFile::Open(s, kFiles[0])),
        byName(tnx::KeyFile::Open(s, kFiles[1])),
        byCode(tnx::KeyFile::Open(s, kFiles[2])),
        table(data, {{&byName, {0, 12}}, {&byCode, {12, 8}}}) {}
};

// Makes the three files with records 0..n-1.
void MakeFiles(int n) {
  tnx::Session s;
  tnx::DataFile::Create(s, kFiles[0], kRecordLength).Close();
  tnx::KeyFile::Create(s, kFiles[1], 12).Close();
  tnx::KeyFile::Create(s, kFiles[2], 8).Close();
  Files f(s);
  for (int i = 0; i < n; ++i) ASSERT_TRUE(f.table.Insert(Record(i)));
}

std::vector<std::vector<unsigned char>> Bytes() {
  std::vector<std::vector<unsigned char>> bytes;
  for (const char* file : kFiles) bytes.push_back(ReadFileBytes(file));
  return bytes;
}

// The same without the headers' working fields (from byte 12 of a data
// file's 32-byte header and of a key file's 62-byte one), which every close
// writes from the program's own position and current record.
std::vector<std::vector<unsigned char>> PersistentBytes() {
  std::vector<std::vector<unsigned char>> bytes = Bytes();
  for (std::size_t f = 0; f < bytes.size(); ++f) {
    const std::size_t end = f == 0 ? 32 : 62;
    for (std::size_t i = 12; i < end && i < bytes[f].size(); ++i) bytes[f][i] = 0;
  }
  return bytes;
}

// Record i added in a transaction whose journal cannot be synced: the
// commit throws Error 217 and leaves every file's bytes as they were, and
// the record is not found.
void ExpectUnsyncedCommitLeavesFiles(host::SimHost& sim, tnx::Session& s, Files& f, int i) {
  const auto bytes = Bytes();
  tnx::Transaction t(s);
  ASSERT_TRUE(f.table.Insert(Record(i)));
  sim.SetCommitFails(true);
  try {
    t.Commit();
    ADD_FAILURE() << "no Error";
  } catch (const tnx::Error& e) {
    EXPECT_EQ(e.status(), kJournalFailed);
  }
  sim.SetCommitFails(false);
  EXPECT_EQ(Bytes(), bytes);
  EXPECT_EQ(f.table.Get(0, Name(i)), std::nullopt);
}

// Every record the table holds, in name order.
std::vector<std::string> Records(tnx::Table& table) {
  std::vector<std::string> records;
  for (const std::string& r : table.Records(0)) records.push_back(r);
  return records;
}

// Changes of every kind, enough of them to split nodes and grow the files:
// inserts, updates (one moving a key), erases, and a classic call's change
// on the default library's numbers when the Session is the default one.
void ChangeMany(tnx::Session& s, Files& f) {
  for (int i = 1000; i < 1300; ++i) ASSERT_TRUE(f.table.Insert(Record(i)));
  for (int i = 0; i < 40; i += 2) ASSERT_TRUE(f.table.Erase(0, Name(i)));
  ASSERT_TRUE(f.table.Update(0, Name(41), Record(41, "second")));
  std::string moved = Record(43);
  moved.replace(12, 8, "moved43 ");
  ASSERT_TRUE(f.table.Update(1, Code(43), moved));
  if (s.IsDefault()) {
    ASSERT_EQ(StoreKey(f.byCode.Number(), "classic", 7), kOk);
  }
}

class TransactionTest : public InTempDir {};

TEST_F(TransactionTest, OwnReadsSeeTheChangesAndAnotherSessionNoneUntilCommit) {
  MakeFiles(50);
  tnx::Session mine(WithJournal());
  tnx::Session other;
  Files a(mine);
  Files b(other);
  const std::vector<std::string> before = Records(b.table);
  const auto bytes = Bytes();

  tnx::Transaction t(mine);
  ChangeMany(mine, a);
  // The Session's own reads: by either index, a scan, the counts, a record by number.
  EXPECT_EQ(a.table.Get(0, Name(1100)), Record(1100));
  EXPECT_EQ(a.table.Get(1, Code(1299)), Record(1299));
  EXPECT_EQ(a.table.Get(0, Name(0)), std::nullopt);
  EXPECT_EQ(a.table.Get(1, "moved43"), std::optional<std::string>(Record(43).replace(12, 8, "moved43 ")));
  EXPECT_EQ(a.table.Get(0, Name(41)), Record(41, "second"));
  EXPECT_EQ(Records(a.table).size(), 50u + 300u - 20u);
  EXPECT_EQ(a.byName.Size(), 330);
  EXPECT_EQ(a.data.Read(1 + 50 + 299), Record(1299));

  // The other Session, and the files themselves, have none of it.
  EXPECT_EQ(Records(b.table), before);
  EXPECT_EQ(b.table.Get(0, Name(1100)), std::nullopt);
  EXPECT_EQ(b.byName.Size(), 50);
  EXPECT_EQ(Bytes(), bytes);

  t.Commit();
  EXPECT_EQ(Records(a.table).size(), 330u);
  tnx::SharedChange reload(b.table);
  EXPECT_EQ(b.table.Get(0, Name(1100)), Record(1100));
  EXPECT_EQ(b.table.Get(0, Name(0)), std::nullopt);
  EXPECT_EQ(b.table.Get(0, Name(41)), Record(41, "second"));
  EXPECT_EQ(Records(b.table), Records(a.table));
}

// A rollback, and a transaction whose object goes out of scope unfinished,
// leave every byte of every file as it was, and the Session answers as
// before it: its headers, buffers and positions are back.
TEST_F(TransactionTest, RollbackAndDestructionLeaveEveryByte) {
  enum class End { kRollback, kDestroy, kSessionEnds };
  for (const End end : {End::kRollback, End::kDestroy, End::kSessionEnds}) {
    SCOPED_TRACE(static_cast<int>(end));
    TempDir dir;
    MakeFiles(200);
    const auto bytes = Bytes();
    const auto persistent = PersistentBytes();
    std::vector<std::string> before;
    {
      tnx::Session s(WithJournal());
      ASSERT_TRUE(s.IsDefault());
      Files f(s);
      before = Records(f.table);
      // A position taken before, to be stepped on from after.
      auto it = f.byName.EntriesFrom(Name(150)).begin();
      ASSERT_EQ((*it).key, Name(150));
      // The Session's end rolls back a transaction of the classic calls.
      std::optional<tnx::Transaction> t;
      if (end == End::kSessionEnds) {
        ASSERT_EQ(BeginTransaction(), kOk);
      } else {
        t.emplace(s);
      }
      ChangeMany(s, f);
      EXPECT_EQ(Bytes(), bytes);
      if (end == End::kRollback) t->Rollback();
      t.reset();
      if (end != End::kSessionEnds) {
        EXPECT_EQ(Bytes(), bytes);
        EXPECT_EQ(Records(f.table), before);
        EXPECT_EQ(f.byName.Size(), 200);
        EXPECT_EQ(f.table.Get(0, Name(0)), Record(0));
        EXPECT_EQ(f.table.Get(0, Name(1100)), std::nullopt);
        EXPECT_EQ((*++it).key, Name(151));
        // And the Session goes on changing the files, outside a transaction.
        ASSERT_TRUE(f.table.Insert(Record(5000)));
        EXPECT_EQ(f.table.Get(1, Code(5000)), Record(5000));
      }
    }
    if (end == End::kSessionEnds) {
      EXPECT_EQ(PersistentBytes(), persistent);
    }
  }
}

TEST_F(TransactionTest, CommitOverADataFileAndTwoKeyFilesStandsInAFreshSession) {
  MakeFiles(100);
  std::vector<std::string> committed;
  {
    tnx::Session s(WithJournal());
    Files f(s);
    {
      tnx::Transaction t(s);
      ChangeMany(s, f);
      t.Commit();
    }
    // A second one, after the first's checkpoint is due: a change outside
    // a transaction between them.
    ASSERT_TRUE(f.table.Insert(Record(7000)));
    tnx::Transaction t(s);
    ASSERT_TRUE(f.table.Erase(1, Code(1001)));
    t.Commit();
    committed = Records(f.table);
  }
  tnx::Session fresh;
  Files f(fresh);
  EXPECT_EQ(Records(f.table), committed);
  EXPECT_EQ(f.table.Get(1, "moved43"), std::optional<std::string>(Record(43).replace(12, 8, "moved43 ")));
  EXPECT_EQ(f.table.Get(0, Name(1001)), std::nullopt);
  EXPECT_EQ(f.table.Get(0, Name(7000)), Record(7000));
  EXPECT_EQ(f.byName.Size(), 100 + 300 - 20 + 1 - 1);
  EXPECT_EQ(f.byCode.Find("classic"), 7);
  std::string problem;
  for (int k = 1; k <= 2; ++k) EXPECT_TRUE(CheckKeyFile(kFiles[k], problem)) << problem;
}

// Two Sessions taking turns at transactions on the same files: each
// commit's first change finds the files grown by the other's last commit,
// whose record shares a 512-byte block with the new one, and keeps every
// byte of it.
TEST_F(TransactionTest, SessionsTakingTurnsAtCommitsKeepEachOthersRecords) {
  MakeFiles(5);
  tnx::Session first(WithJournal());
  tnx::Session second(WithJournal());
  Files a(first);
  Files b(second);
  std::vector<std::string> expected;
  for (int i = 0; i < 5; ++i) expected.push_back(Record(i));
  for (int i = 0; i < 30; ++i) {
    tnx::Transaction t(i % 2 == 0 ? first : second);
    ASSERT_TRUE((i % 2 == 0 ? a : b).table.Insert(Record(2000 + i)));
    t.Commit();
    expected.push_back(Record(2000 + i));
  }
  std::ranges::sort(expected, [](const std::string& x, const std::string& y) { return x.substr(0, 12) < y.substr(0, 12); });
  for (Files* f : {&a, &b}) {
    tnx::SharedChange reload(f->table);
    EXPECT_EQ(Records(f->table), expected);
  }
  tnx::Session fresh;
  Files f(fresh);
  EXPECT_EQ(Records(f.table), expected);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(f.data.Read(6 + i), Record(2000 + i)) << i;
  std::string problem;
  for (int k = 1; k <= 2; ++k) EXPECT_TRUE(CheckKeyFile(kFiles[k], problem)) << problem;
}

// A file another Session holds locked: the call that would change it waits
// for the lock, then answers 229 and changes nothing; the transaction goes
// on, and once the lock is free the same change gets in.
TEST_F(TransactionTest, AFileAnotherHoldsAnswers229AfterTheTimeout) {
  MakeFiles(10);
  tnx::Session mine(WithJournal());
  tnx::Session other;
  Files a(mine);
  Files b(other);
  // The library waits 5 seconds by default; a shorter wait shows the same.
  const auto timeout = std::chrono::milliseconds(300);
  ASSERT_TRUE(mine.IsDefault());
  DefaultLibrary().transactions->lockTimeout = timeout;
  tnx::Transaction t(mine);
  std::optional<tnx::SharedChange> held(std::in_place, b.byCode);
  const auto start = std::chrono::steady_clock::now();
  try {
    a.table.Insert(Record(500));
    ADD_FAILURE() << "no Error";
  } catch (const tnx::Error& e) {
    EXPECT_EQ(e.status(), kLocked);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, timeout);
  held.reset();
  ASSERT_TRUE(a.table.Insert(Record(500)));
  // The transaction holds the locks to its end: the other Session cannot
  // take them now.
  try {
    tnx::SharedChange refused(b.byCode, std::chrono::milliseconds(50));
    ADD_FAILURE() << "no Error";
  } catch (const tnx::Error& e) {
    EXPECT_EQ(e.status(), kLocked);
  }
  t.Commit();
  tnx::SharedChange after(b.table);
  EXPECT_EQ(b.table.Get(1, Code(500)), Record(500));
}

TEST_F(TransactionTest, Refusals) {
  MakeFiles(3);
  {
    tnx::Session none;
    try {
      tnx::Transaction t(none);
      ADD_FAILURE() << "no Error";
    } catch (const tnx::Error& e) {
      EXPECT_EQ(e.status(), kNoJournal);
    }
  }
  {
    tnx::Session s(WithJournal());
    Files f(s);
    tnx::Transaction t(s);
    try {
      tnx::Transaction nested(s);
      ADD_FAILURE() << "no Error";
    } catch (const tnx::Error& e) {
      EXPECT_EQ(e.status(), kTransactionRunning);
    }
    ASSERT_TRUE(f.table.Insert(Record(9)));
    // A file the transaction changed stays open until it ends.
    try {
      f.byCode.Close();
      ADD_FAILURE() << "no Error";
    } catch (const tnx::Error& e) {
      EXPECT_EQ(e.status(), kTransactionRunning);
    }
    EXPECT_EQ(CloseJournal(), kTransactionRunning);
    EXPECT_EQ(BeginTransaction(), kTransactionRunning);
    t.Commit();
    EXPECT_EQ(f.byCode.Find(Code(9)), 4);
    try {
      t.Commit();
      ADD_FAILURE() << "no Error";
    } catch (const tnx::Error& e) {
      EXPECT_EQ(e.status(), kNoTransaction);
    }
    EXPECT_EQ(CommitTransaction(), kNoTransaction);
    EXPECT_EQ(RollbackTransaction(), kNoTransaction);
    EXPECT_EQ(OpenJournal("OTHER.JNL"), kJournalOpen);
  }
  // A file that is not a journal is refused, named, and left as it was.
  WriteFileBytes("NOT.JNL", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
  tnx::SessionOptions options;
  options.journal = "NOT.JNL";
  try {
    tnx::Session refused(options);
    ADD_FAILURE() << "no Error";
  } catch (const tnx::Error& e) {
    EXPECT_EQ(e.status(), kJournalDamaged);
    EXPECT_NE(std::string(e.what()).find("NOT.JNL"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFileBytes("NOT.JNL").size(), 12u);
  // The classic calls without a journal, and before InitTARNIX.
  EXPECT_EQ(OpenJournal("T.JNL"), kNotInitialised);
  ASSERT_EQ(InitTARNIX(2, 2), kOk);
  EXPECT_EQ(BeginTransaction(), kNoJournal);
  EXPECT_EQ(CloseJournal(), kNoJournal);
  ASSERT_EQ(ExitTARNIX(), kOk);
}

// Files name their journal in their side areas, with room for an absolute
// path of kJournalMaxPath bytes: a journal whose path, made absolute, is
// longer is refused at open (216, naming it), nothing made; one that just
// fits is named whole.
TEST_F(TransactionTest, AJournalPathLongerThanTheSideAreasHoldIsRefused) {
  MakeFiles(3);
  namespace fs = std::filesystem;
  const std::string here = fs::current_path().string();
  // A relative path whose absolute one is `length` bytes long.
  auto pathOf = [&](std::size_t length) {
    std::string relative;
    while (here.size() + 1 + relative.size() + 200 < length) {
      relative += std::string(150, 'd') + "/";
      fs::create_directories(relative);
    }
    return relative + std::string(length - here.size() - 1 - relative.size(), 'j');
  };
  const struct {
    std::size_t length;
    bool fits;
  } cases[] = {{host::kJournalMaxPath, true}, {host::kJournalMaxPath + 1, false}, {600, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string journal = pathOf(c.length);
    ASSERT_EQ((here + "/" + journal).size(), c.length);
    tnx::SessionOptions options;
    options.journal = journal;
    if (c.fits) {
      {
        tnx::Session s(options);
        Files f(s);
        tnx::Transaction t(s);
        ASSERT_TRUE(f.table.Insert(Record(500)));
        t.Commit();
      }
      std::string named;
      ASSERT_TRUE(host::JournalNamedBeside(kFiles[0], named));
      EXPECT_EQ(named, here + "/" + journal);
      continue;
    }
    try {
      tnx::Session refused(options);
      ADD_FAILURE() << "no Error";
    } catch (const tnx::Error& e) {
      EXPECT_EQ(e.status(), kJournalUnavailable);
      EXPECT_NE(std::string(e.what()).find(journal), std::string::npos) << e.what();
    }
    ASSERT_EQ(InitTARNIX(2, 2), kOk);
    EXPECT_EQ(OpenJournal(journal), kJournalUnavailable);
    EXPECT_EQ(BeginTransaction(), kNoJournal);
    ASSERT_EQ(ExitTARNIX(), kOk);
    EXPECT_FALSE(fs::exists(journal));
  }
}

// A failed sync of the journal: the commit throws 217 and is rolled back,
// no file changed, and the Session goes on.
TEST_F(TransactionTest, AJournalThatCannotBeSyncedRollsTheCommitBack) {
  MakeFiles(20);
  host::SimHost sim;
  host::SetHost(&sim);
  {
    tnx::Session s(WithJournal());
    Files f(s);
    // A Session's first commit also syncs its files (see below): this
    // one's only sync is then the journal's.
    {
      tnx::Transaction first(s);
      ASSERT_TRUE(f.table.Insert(Record(599)));
      first.Commit();
    }
    ExpectUnsyncedCommitLeavesFiles(sim, s, f, 600);
    ASSERT_TRUE(f.table.Insert(Record(601)));
  }
  host::SetHost(nullptr);
}

// A commit left waiting for its sync (syncCommits off) whose sync then
// fails: the failure is the host's, reported by the call that brought the
// commit in (before it changed anything), and no block of the commit
// reaches a file before its record is durable; once the journal syncs
// again it goes in whole, here as the failed files are closed.
TEST_F(TransactionTest, AWaitingCommitWhoseSyncFailsStaysOutOfTheFiles) {
  MakeFiles(20);
  host::SimHost sim;
  host::SetHost(&sim);
  {
    tnx::SessionOptions options = WithJournal();
    options.syncCommits = false;
    tnx::Session s(options);
    // Nothing brings the commit in by time while the test looks.
    DefaultLibrary().transactions->bringInAfter = std::chrono::microseconds::max();
    std::vector<std::vector<unsigned char>> bytes;
    {
      Files f(s);
      {
        tnx::Transaction t(s);
        ASSERT_TRUE(f.table.Insert(Record(700)));
        t.Commit();
      }
      bytes = Bytes();
      sim.SetCommitFails(true);
      // A change outside a transaction brings the waiting commit in first.
      EXPECT_THROW(f.table.Insert(Record(701)), tnx::Error);
      EXPECT_EQ(Bytes(), bytes);
      sim.SetCommitFails(false);
    }
    EXPECT_NE(Bytes(), bytes);
  }
  host::SetHost(nullptr);
  tnx::Session fresh;
  Files f(fresh);
  EXPECT_TRUE(f.table.Get(0, Name(700)).has_value());
  EXPECT_FALSE(f.table.Get(0, Name(701)).has_value());
}

// A host failure at any file operation of a transaction's calls: the call
// throws; the transaction then cannot commit (217, rolled back), and the
// files are as they were.
TEST_F(TransactionTest, ACallAHostFailureLeftPartWayMakesTheCommitRollBack) {
  MakeFiles(30);
  host::SimHost sim;
  host::SetHost(&sim);
  int failures = 0;
  for (int n = 1; n <= 24; ++n) {
    SCOPED_TRACE(n);
    const auto bytes = Bytes();
    {
      tnx::Session s(WithJournal());
      Files f(s);
      tnx::Transaction t(s);
      ASSERT_TRUE(f.table.Insert(Record(800)));
      bool failed = false;
      sim.FailFileOperationAfter(n);
      try {
        for (int i = 801; i < 900; i += 7) f.table.Insert(Record(i));
      } catch (const tnx::Error& e) {
        EXPECT_EQ(e.status(), 0) << e.what();
        failed = true;
      }
      sim.FailFileOperationAfter(0);
      if (!failed) continue;   // every operation the calls made came before the n-th
      ++failures;
      try {
        t.Commit();
        ADD_FAILURE() << "no Error";
      } catch (const tnx::Error& e) {
        EXPECT_EQ(e.status(), kJournalFailed);
      }
      EXPECT_EQ(Bytes(), bytes);
    }
  }
  host::SetHost(nullptr);
  EXPECT_GT(failures, 3);
}

// A commit syncs the journal once, and with syncCommits off not at all
// (its record is synced later, with those of the commits after it); the
// files it changed are synced later, at a checkpoint.
TEST_F(TransactionTest, ACommitSyncsOnceOrWithoutSyncCommitsNever) {
  MakeFiles(10);
  host::SimHost sim;
  host::SetHost(&sim);
  for (const bool sync : {true, false}) {
    SCOPED_TRACE(sync);
    tnx::SessionOptions options = WithJournal();
    options.syncCommits = sync;
    tnx::Session s(options);
    // Nothing syncs the commits waiting by time while the test counts.
    DefaultLibrary().transactions->bringInAfter = std::chrono::microseconds::max();
    Files f(s);
    // A Session's first commit also syncs its files (see below).
    {
      tnx::Transaction first(s);
      ASSERT_TRUE(f.table.Insert(Record(sync ? 899 : 949)));
      first.Commit();
    }
    for (int i = 0; i < 3; ++i) {
      tnx::Transaction t(s);
      ASSERT_TRUE(f.table.Insert(Record(sync ? 900 + i : 950 + i)));
      ASSERT_TRUE(f.table.Update(0, Name(1), Record(1, sync ? "synced" : "unsynced")));
      sim.ResetCounters();
      t.Commit();
      EXPECT_EQ(sim.counters().commits, sync ? 1 : 0);
    }
  }
  host::SetHost(nullptr);
}

// Changes made in place, outside transactions, reach the disk before a
// commit's record does (the record holds blocks of the files as they left
// them): a Session's first commit syncs each file it has open, and a later
// commit each file changed in place since, by this Session or another,
// and only those. A file that cannot be synced fails the commit (217,
// rolled back).
TEST_F(TransactionTest, ACommitFirstSyncsWhatWasChangedInPlaceSince) {
  MakeFiles(10);
  host::SimHost sim;
  host::SetHost(&sim);
  {
    tnx::Session s(WithJournal());
    tnx::Session other;
    Files f(s);
    Files g(other);
    tnx::KeyFile alone = tnx::KeyFile::Create(other, "ALONE.KEY", 8);
    int next = 700;
    const struct {
      const char* before;
      std::function<void()> change;
      long syncs;   // of files, and the journal's one
    } cases[] = {
        {"nothing: the Session's first commit", [] {}, 3 + 1},
        {"nothing since the last commit", [] {}, 1},
        {"a change of one file outside a transaction", [&] { ASSERT_TRUE(f.byName.Insert("apart", 1)); }, 1 + 1},
        {"another Session's change of the three files",
         [&] {
           tnx::SharedChange change(g.table);
           ASSERT_TRUE(g.table.Insert(Record(next++)));
         },
         3 + 1},
        {"a change of a file the Session has not open", [&] { ASSERT_TRUE(alone.Insert("aside", 2)); }, 1},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.before);
      c.change();
      tnx::Transaction t(s);
      ASSERT_TRUE(f.table.Insert(Record(next++)));
      sim.ResetCounters();
      t.Commit();
      EXPECT_EQ(sim.counters().commits, c.syncs);
    }
    ASSERT_TRUE(f.byCode.Insert("apart", 1));
    ExpectUnsyncedCommitLeavesFiles(sim, s, f, next);
  }
  host::SetHost(nullptr);
}

// After a commit, the first change outside a transaction of a file it
// changed takes the journal's checkpoint first (the files synced), so that
// a replay of the journal cannot put older images over it; later changes
// sync nothing, and neither does a change of a file no commit named.
TEST_F(TransactionTest, TheFirstChangeOutsideATransactionOfACommittedFileTakesTheCheckpointFirst) {
  MakeFiles(10);
  {
    tnx::Session s;
    tnx::KeyFile::Create(s, "ALONE.KEY", 8).Close();
  }
  host::SimHost sim;
  host::SetHost(&sim);
  {
    tnx::Session s(WithJournal());
    Files f(s);
    tnx::KeyFile alone = tnx::KeyFile::Open(s, "ALONE.KEY");
    {
      tnx::Transaction t(s);
      ASSERT_TRUE(f.table.Insert(Record(700)));
      t.Commit();
    }
    sim.ResetCounters();
    ASSERT_TRUE(alone.Insert("apart", 1));
    EXPECT_EQ(sim.counters().commits, 0);
    ASSERT_TRUE(f.table.Insert(Record(701)));
    EXPECT_GE(sim.counters().commits, 3);
    sim.ResetCounters();
    ASSERT_TRUE(f.table.Insert(Record(702)));
    ASSERT_TRUE(f.table.Erase(0, Name(700)));
    EXPECT_EQ(sim.counters().commits, 0);
  }
  host::SetHost(nullptr);
}

// Another Session's commits of a file: a lock of it, outside a
// transaction, takes the journal's checkpoint before the holder changes the
// file in place; the next lock syncs nothing.
TEST_F(TransactionTest, ALockOfAFileAnotherCommittedToTakesTheCheckpointFirst) {
  MakeFiles(10);
  host::SimHost sim;
  host::SetHost(&sim);
  {
    tnx::Session mine(WithJournal());
    tnx::Session other(WithJournal());
    Files a(mine);
    Files b(other);
    {
      tnx::Transaction t(mine);
      ASSERT_TRUE(a.table.Insert(Record(700)));
      t.Commit();
    }
    sim.ResetCounters();
    {
      tnx::SharedChange change(b.table);
      EXPECT_GE(sim.counters().commits, 3);
      ASSERT_TRUE(b.table.Insert(Record(701)));
    }
    sim.ResetCounters();
    {
      tnx::SharedChange change(b.table);
      ASSERT_TRUE(b.table.Erase(0, Name(700)));
    }
    EXPECT_EQ(sim.counters().commits, 0);
  }
  host::SetHost(nullptr);
}

}  // namespace
}  // namespace tarnix::testing
