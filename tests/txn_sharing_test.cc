// SPDX-License-Identifier: MIT
// Programs running transactions at the same time on one data file indexed by
// two key files, all naming one journal. Each transaction adds or removes
// one or two records with both their keys; about one in six is rolled back.
// A transaction takes the locks of each file it changes at its first change
// and holds them to its end, so a program waits in its call while another's
// transaction holds a file; a call that still finds a file held after the
// timeout answers 229 and the program rolls the transaction back and tries
// it again. Two programs make their calls through the classic calls, one
// through the C++ layer's Table and Transaction. Afterwards the files hold
// exactly what every program committed and nothing it rolled back, and the
// checker finds nothing.
#include <time.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "tarnix/tarnix_files.h"
#include "tests/sharing_peer.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

constexpr int kPrograms = 3;
constexpr int kTransactionsEach = 150;
constexpr int kKeyLength = 7;
constexpr int kRecordLength = 24;
constexpr const char* kJournal = "J";

std::string KeyOf(int program, int n) {
  char key[16];
  std::snprintf(key, sizeof key, "%c%06d", 'a' + program, n * 7919 % 1000000);
  return key;
}
// A record holds its key at 0 and its second index's key, the same
// characters reversed, at 7.
std::string SecondKeyOf(const std::string& key) { return std::string(key.rbegin(), key.rend()); }
std::string RecordOf(const std::string& key) {
  std::string r = key + SecondKeyOf(key) + ":" + key;
  r.resize(kRecordLength, '.');
  return r;
}

void Pause() {
  const timespec t{0, 200 * 1000};  // 0.2 ms
  nanosleep(&t, nullptr);
}

// The changes of one transaction: keys to add (not held) and keys to
// remove (held), drawn from what the program holds.
struct Change {
  std::vector<std::string> add, remove;
};

Change Draw(int program, const std::set<std::string>& mine, int& next, std::mt19937& rng) {
  Change change;
  std::set<std::string> taken;
  for (int n = 1 + static_cast<int>(rng() % 2); n > 0; --n) {
    if (!mine.empty() && rng() % 3 == 0) {
      auto it = mine.begin();
      std::advance(it, static_cast<long>(rng() % mine.size()));
      if (taken.insert(*it).second) change.remove.push_back(*it);
    } else {
      change.add.push_back(KeyOf(program, next++));
    }
  }
  return change;
}

// One transaction through the classic calls: 0 when committed or rolled
// back as asked, 229 when a file stayed held (rolled back), another status
// when a call failed.
std::int16_t ClassicTransaction(const Change& change, bool commit) {
  if (const std::int16_t s = BeginTransaction(); s != kOk) return s;
  std::int16_t status = kOk;
  for (const std::string& key : change.add) {
    if (status == kOk) status = AddKeyRecord(0, 0, key, RecordOf(key));
    if (status == kOk) status = AddKey(1, 0, SecondKeyOf(key));
  }
  for (const std::string& key : change.remove) {
    if (status == kOk) status = DeleteKeyRecord(0, 0, key);
    if (status == kOk) status = DeleteKey(1, SecondKeyOf(key));
  }
  if (status != kOk || !commit) {
    const std::int16_t rolled = RollbackTransaction();
    return status != kOk ? status : rolled;
  }
  return CommitTransaction();
}

// The same through the layer. Each Table change in a transaction takes
// all the table's files first, in the table's order, before its checks read
// an index: the checks read the files as the other programs left them.
std::int16_t LayerTransaction(tnx::Session& session, tnx::Table& table, const Change& change, bool commit) {
  try {
    tnx::Transaction transaction(session);
    for (const std::string& key : change.add) {
      if (!table.Insert(RecordOf(key))) return 1;
    }
    for (const std::string& key : change.remove) {
      if (!table.Erase(0, key)) return 2;
    }
    if (commit) transaction.Commit();
    // Otherwise the transaction rolls back as it goes.
    return kOk;
  } catch (const tnx::Error& e) {
    return static_cast<std::int16_t>(e.status() != 0 ? e.status() : 3);
  }
}

// One program's run: its transactions, then the keys it holds, one string
// each, the number of commits and of transactions tried again; a nonzero
// exit status names the first failure.
int RunProgram(int program, const Channel& ch) {
  std::optional<tnx::Session> session;
  std::optional<tnx::DataFile> data;
  std::optional<tnx::KeyFile> first, second;
  std::optional<tnx::Table> table;
  const bool layer = program == 1;
  try {
    if (layer) {
      session.emplace(tnx::SessionOptions{.journal = kJournal});
      data.emplace(tnx::DataFile::Open(*session, "D"));
      first.emplace(tnx::KeyFile::Open(*session, "K"));
      second.emplace(tnx::KeyFile::Open(*session, "L"));
      table.emplace(*data, std::vector<tnx::Table::Index>{{&*first, {0, kKeyLength}}, {&*second, {kKeyLength, kKeyLength}}});
    } else if (InitTARNIX(2, 1) != kOk || OpenJournal(kJournal) != kOk || OpenKeyFile("K", 0) != kOk ||
               OpenKeyFile("L", 1) != kOk || OpenDataFile("D", 0) != kOk) {
      return 10;
    }
  } catch (const tnx::Error&) {
    return 11;
  }
  ch.Receive();  // start together
  std::mt19937 rng(4321u + static_cast<unsigned>(program));
  std::set<std::string> mine;
  int next = 0, commits = 0, retries = 0;
  for (int t = 0; t < kTransactionsEach; ++t) {
    const Change change = Draw(program, mine, next, rng);
    const bool commit = rng() % 6 != 0;
    std::int16_t status;
    while ((status = layer ? LayerTransaction(*session, *table, change, commit) : ClassicTransaction(change, commit)) ==
           229) {
      ++retries;
      Pause();
    }
    if (status != kOk) return 20 + status % 100;
    if (commit) {
      for (const std::string& key : change.add) mine.insert(key);
      for (const std::string& key : change.remove) mine.erase(key);
      ++commits;
    }
    if (rng() % 4 == 0) Pause();  // give the others a turn now and then
  }
  if (layer) {
    table.reset();
    second->Close();
    first->Close();
    data->Close();
    session.reset();
  } else if (CloseDataFile(0) != kOk || CloseKeyFile(1) != kOk || CloseKeyFile(0) != kOk || CloseJournal() != kOk ||
             ExitTARNIX() != kOk) {
    return 30;
  }
  ch.Send(static_cast<std::int32_t>(mine.size()));
  for (const std::string& k : mine) ch.SendString(k);
  ch.Send(commits);
  ch.Send(retries);
  return 0;
}

// The records an index gives in key order, each checked against its key.
std::set<std::string> Held(std::int16_t keyFile) {
  std::set<std::string> held;
  std::string key, record;
  std::int16_t status = GetFirst(keyFile, 0, key, record);
  for (; status == kOk; status = GetNext(keyFile, 0, key, record)) {
    const std::string first = keyFile == 0 ? key : SecondKeyOf(key);
    EXPECT_EQ(record, RecordOf(first)) << key;
    EXPECT_TRUE(held.insert(first).second) << first << " twice";
  }
  EXPECT_TRUE(status == kEndOfFile || status == kEmptyKeyFile) << status;
  return held;
}

TEST(TransactionSharing, ProgramsRunningTransactionsOnTheSameFilesLoseNothing) {
  TempDir dir;
  ASSERT_EQ(CreateKeyFile("K", kKeyLength), kOk);
  ASSERT_EQ(CreateKeyFile("L", kKeyLength), kOk);
  ASSERT_EQ(CreateDataFile("D", kRecordLength), kOk);

  const ProgramsReport report = RunPrograms(kPrograms, RunProgram);
  ASSERT_TRUE(report.failure.empty()) << report.failure;
  const std::set<std::string>& expected = report.keys;
  const int commits = report.first, retries = report.second;
  EXPECT_GT(commits, kPrograms * kTransactionsEach / 2);
  // How often a program found a file held past the timeout (not a
  // condition: the programs may happen to run one after another).
  RecordProperty("commits", commits);
  RecordProperty("retried", retries);
  std::printf("%d transactions committed, %d tried again\n", commits, retries);

  {
    files::KeyFile k, l;
    files::DataFile d;
    std::string error;
    ASSERT_TRUE(k.Open("K", error) && l.Open("L", error) && d.Open("D", error)) << error;
    std::vector<files::Problem> problems = files::Check(k);
    for (const auto& more : {files::Check(l), files::Check(d), files::CheckRecords({&k, &l}, d, nullptr)}) {
      problems.insert(problems.end(), more.begin(), more.end());
    }
    for (const files::Problem& p : problems) ADD_FAILURE() << files::KindName(p.kind) << ": " << p.file << ": " << p.message;
  }

  ASSERT_EQ(InitTARNIX(1, 0), kOk);
  ASSERT_EQ(OpenJournal(kJournal), kOk);
  ASSERT_EQ(OpenKeyFile("K", 0), kOk);
  ASSERT_EQ(OpenKeyFile("L", 1), kOk);
  ASSERT_EQ(OpenDataFile("D", 0), kOk);
  EXPECT_EQ(Held(0), expected);
  EXPECT_EQ(Held(1), expected);
  std::int16_t length = 0, bfileno = 0;
  std::int32_t count = 0;
  ASSERT_EQ(StatKeyFile(0, length, count, bfileno), kOk);
  EXPECT_EQ(count, static_cast<std::int32_t>(expected.size()));
  ASSERT_EQ(StatDataFile(0, length, count, bfileno), kOk);
  EXPECT_EQ(count, static_cast<std::int32_t>(expected.size()));
  EXPECT_EQ(CloseJournal(), kOk);
  ASSERT_EQ(ExitTARNIX(), kOk);
}

}  // namespace
}  // namespace tarnix::testing
