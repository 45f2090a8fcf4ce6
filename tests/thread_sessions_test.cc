// SPDX-License-Identifier: MIT
//
// Sessions in threads: several threads, each with a Session and files of
// its own, working at once with no lock of theirs; two Sessions on one file
// behaving as two programs (the locks keep one out, the reloads show each
// the other's changes); a file opened a second time in one Session refused;
// and objects that outlive their Session. The test command runs these
// under ThreadSanitizer as well (the "threads" label).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "tests/support/status_thrown.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

using std::chrono::milliseconds;

std::string KeyOf(int thread, int i) {
  std::string key = "t" + std::to_string(thread) + "-" + std::to_string(i * 7919 % 100003);
  return key;
}

std::string RecordOf(const std::string& key) {
  std::string record = key;
  record.resize(16, ' ');
  record += "payload of " + key;
  record.resize(48, '.');
  return record;
}

// One thread's work, in its own Session and files: an index and a table
// filled in a shuffled order, looked up, scanned in order and half emptied,
// every answer checked against a std::map of what it should hold. Returns
// the failures it met (empty when none).
std::vector<std::string> Work(int thread, int n) {
  std::vector<std::string> failures;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok && failures.size() < 10) failures.push_back("thread " + std::to_string(thread) + ": " + what);
  };
  try {
    tnx::Session session(2, 1);
    const std::string prefix = "T" + std::to_string(thread);
    tnx::KeyFile index = tnx::KeyFile::Create(session, prefix + ".IDX", 16);
    tnx::DataFile data = tnx::DataFile::Create(session, prefix + ".DAT", 48);
    tnx::KeyFile byKey = tnx::KeyFile::Create(session, prefix + ".KEY", 16);
    tnx::Table table(data, {{&byKey, {0, 16}}});

    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    std::mt19937 random(static_cast<unsigned>(thread + 1));
    std::shuffle(order.begin(), order.end(), random);
    std::map<std::string, std::int32_t> model;
    for (int i : order) {
      const std::string key = KeyOf(thread, i);
      check(index.Insert(key, i + 1), "insert " + key);
      check(table.Insert(RecordOf(key)), "table insert " + key);
      model[key] = i + 1;
    }
    check(!index.Insert(KeyOf(thread, 0), 5), "a second insert of a key");
    std::shuffle(order.begin(), order.end(), random);
    for (int i : order) {
      const std::string key = KeyOf(thread, i);
      check(index.Find(key) == std::optional<std::int32_t>(i + 1), "find " + key);
      check(table.Get(0, key) == std::optional<std::string>(RecordOf(key)), "get " + key);
    }
    auto expected = model.begin();
    for (const tnx::Entry& e : index.Entries()) {
      check(expected != model.end() && e.key == expected->first && e.recno == expected->second,
            "scan at " + e.key);
      if (expected != model.end()) ++expected;
    }
    check(expected == model.end(), "the scan ended early");
    int erased = 0;
    for (auto it = model.begin(); it != model.end(); ++erased) {
      if (erased % 2 == 0) {
        check(index.Erase(it->first), "erase " + it->first);
        check(table.Erase(0, it->first), "table erase " + it->first);
        it = model.erase(it);
      } else {
        ++it;
      }
    }
    check(index.Size() == static_cast<std::int32_t>(model.size()), "the size after the erasures");
    check(data.RecordCount() == static_cast<std::int32_t>(model.size()), "the record count after the erasures");
    expected = model.begin();
    for (const std::string& record : table.Records(0)) {
      check(expected != model.end() && record == RecordOf(expected->first), "table scan at " + record);
      if (expected != model.end()) ++expected;
    }
    check(expected == model.end(), "the table scan ended early");
  } catch (const std::exception& e) {
    check(false, std::string("threw: ") + e.what());
  }
  return failures;
}

using ThreadSessions = InTempDir;

TEST_F(ThreadSessions, ThreadsWorkEachInItsOwnSessionAtOnce) {
  constexpr int kThreads = 6;
  constexpr int kKeys = 1500;
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] { failures[static_cast<std::size_t>(t)] = Work(t, kKeys); });
  }
  for (std::thread& t : threads) t.join();
  for (const std::vector<std::string>& f : failures) {
    for (const std::string& line : f) ADD_FAILURE() << line;
  }
  // Every file was closed with its Session, and checks sound.
  for (int t = 0; t < kThreads; ++t) {
    std::string problem;
    EXPECT_TRUE(CheckKeyFile("T" + std::to_string(t) + ".IDX", problem)) << problem;
    EXPECT_TRUE(CheckKeyFile("T" + std::to_string(t) + ".KEY", problem)) << problem;
  }
}

// The one-argument Create and Open use the Session the calling thread made
// last and has not ended; a thread without one gets Error 233.
TEST_F(ThreadSessions, TheOneArgumentFormsUseTheThreadsOwnSession) {
  tnx::Session mine(1, 1);
  tnx::KeyFile here = tnx::KeyFile::Create("HERE.KEY", 8);
  std::int16_t inOther = -1;
  std::int16_t withoutSession = -1;
  std::thread other([&] {
    withoutSession = static_cast<std::int16_t>(StatusThrown([] { (void)tnx::KeyFile::Open("HERE.KEY"); }));
    tnx::Session theirs(1, 1);
    {
      tnx::Session inner(1, 1);
      tnx::KeyFile a = tnx::KeyFile::Create("INNER.KEY", 8);
      a.Insert("inner", 1);
    }
    // `inner` ended: the thread's current Session is `theirs` again, which
    // may open the file `mine` holds open: that is sharing, not a second open.
    tnx::KeyFile there = tnx::KeyFile::Open("HERE.KEY");
    inOther = there.Number();
  });
  other.join();
  EXPECT_EQ(withoutSession, tarnix::kNotInitialised);
  EXPECT_EQ(inOther, 0);
  EXPECT_TRUE(here.Insert("mine", 1));
}

// Two Sessions on one file are two programs: while one holds the file's
// lock the other's SharedChange gives up with 229, and once the first is
// done the second's reload shows its change. So for a key file used alone,
// for a data file, and for a list of both.
TEST_F(ThreadSessions, TwoSessionsOnOneFileBehaveAsTwoPrograms) {
  tnx::Session first(1, 1);
  tnx::Session second(1, 1);
  tnx::KeyFile::Create(first, "BOTH.KEY", 8).Close();
  tnx::DataFile::Create(first, "BOTH.DAT", 8).Close();
  tnx::KeyFile mine = tnx::KeyFile::Open(first, "BOTH.KEY");
  tnx::KeyFile theirs = tnx::KeyFile::Open(second, "BOTH.KEY");
  tnx::DataFile myData = tnx::DataFile::Open(first, "BOTH.DAT");
  tnx::DataFile theirData = tnx::DataFile::Open(second, "BOTH.DAT");

  {
    tnx::SharedChange change(mine);
    EXPECT_TRUE(mine.Insert("first", 1));
    EXPECT_EQ(StatusThrown([&] { tnx::SharedChange blocked(theirs, milliseconds(20)); }), tarnix::kLocked);
    std::thread waiting([&] {
      // A Session used by one thread at a time: `second` is this thread's
      // for now.
      EXPECT_EQ(StatusThrown([&] { tnx::SharedChange blocked(theirData, milliseconds(0)); }), -1)
          << "the key file's lock leaves the data file free";
    });
    waiting.join();
  }
  {
    tnx::SharedChange change(theirs);
    EXPECT_EQ(theirs.Find("first"), std::optional<std::int32_t>(1)) << "the reload shows the other's change";
    EXPECT_TRUE(theirs.Insert("second", 2));
  }
  {
    tnx::SharedChange change({&mine}, {&myData});
    EXPECT_EQ(mine.Find("second"), std::optional<std::int32_t>(2));
    EXPECT_EQ(mine.Size(), 2);
    EXPECT_EQ(StatusThrown([&] { tnx::SharedChange blocked({&theirs}, {&theirData}, milliseconds(10)); }),
              tarnix::kLocked);
    EXPECT_EQ(StatusThrown([&] { tnx::SharedChange blocked(theirData, milliseconds(10)); }), tarnix::kLocked);
  }
  {
    // The classic reload on the second Session's own library: the layer's
    // number is its library's, not the default one's.
    tnx::SharedChange change(theirs);
    EXPECT_EQ(theirs.Size(), 2);
  }
}

// Within one Session a file is open once, whatever path names it; another
// Session may open it (that is sharing). The classic calls still allow two
// numbers on one file.
TEST_F(ThreadSessions, ASecondOpenOfAFileInOneSessionIsRefusedNamingBothPaths) {
  tnx::Session session(3, 2);
  tnx::KeyFile first = tnx::KeyFile::Create(session, "ONE.KEY", 8);
  tnx::DataFile data = tnx::DataFile::Create(session, "ONE.DAT", 8);
  ASSERT_EQ(::link("ONE.KEY", "HARD.KEY"), 0);
  ASSERT_EQ(::symlink("ONE.KEY", "SOFT.KEY"), 0);
  ASSERT_EQ(::symlink("ONE.DAT", "SOFT.DAT"), 0);
  struct Case {
    const char* path;
    bool data;
  };
  for (const Case c : {Case{"ONE.KEY", false}, Case{"./ONE.KEY", false}, Case{"HARD.KEY", false},
                       Case{"SOFT.KEY", false}, Case{"SOFT.DAT", true}}) {
    SCOPED_TRACE(c.path);
    try {
      if (c.data) {
        (void)tnx::DataFile::Open(session, c.path);
      } else {
        (void)tnx::KeyFile::Open(session, c.path);
      }
      ADD_FAILURE() << "opened a second time";
    } catch (const tnx::Error& e) {
      EXPECT_EQ(e.status(), tarnix::kAlreadyOpen);
      EXPECT_EQ(e.path(), c.path);
      const std::string held = std::string(c.path).find("DAT") != std::string::npos ? "ONE.DAT" : "ONE.KEY";
      EXPECT_NE(std::string(e.what()).find(held), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
  }
  // The refused opens left nothing open: both numbers are still free.
  tnx::KeyFile other = tnx::KeyFile::Create(session, "TWO.KEY", 8);
  tnx::KeyFile third = tnx::KeyFile::Create(session, "THREE.KEY", 8);
  EXPECT_TRUE(first.Insert("still", 1));
  first.Close();
  tnx::KeyFile again = tnx::KeyFile::Open(session, "SOFT.KEY");
  EXPECT_EQ(again.Find("still"), std::optional<std::int32_t>(1));

  tnx::Session another(1, 1);
  EXPECT_NO_THROW((void)tnx::KeyFile::Open(another, "HARD.KEY"));
}

// Files, tables and iterators outlive their Session only as closed objects:
// every use is Error 222, and their destructors do nothing.
TEST_F(ThreadSessions, ObjectsOfASessionThatEndedAreClosed) {
  tnx::Session keeper(1, 1);  // the default library, so that the next ones have their own
  tnx::KeyFile file;
  tnx::KeyFile::Iterator it;
  {
    tnx::Session session(1, 1);
    EXPECT_FALSE(session.IsDefault());
    file = tnx::KeyFile::Create(session, "GONE.KEY", 8);
    file.Insert("a", 1);
    file.Insert("b", 2);
    it = file.Entries().begin();
    ASSERT_EQ(it->key, "a");
  }
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(StatusThrown([&] { (void)file.Find("a"); }), tarnix::kFileNotOpen);
  EXPECT_EQ(StatusThrown([&] { ++it; }), tarnix::kFileNotOpen);
  EXPECT_EQ(StatusThrown([&] { tnx::SharedChange change(file); }), tarnix::kFileNotOpen);
}

}  // namespace
}  // namespace tarnix::testing
