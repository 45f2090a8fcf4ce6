// SPDX-License-Identifier: MIT
// Real kills. A child process makes random changes to one set of files: keyed
// records through "K0" over "D0", and an index of numbers of its own in
// "K1". It writes a line to a log before each call and another when the
// call has returned. The parent kills it with SIGKILL at a random moment,
// opens the files again (which rolls back the call in flight) and checks
// them against the log: the checker finds nothing at all, every call that
// returned is there, and the call in flight is there wholly or not at all.
// The child writes through the mapping, as programs do by default, and
// spinning processes load the machine meanwhile, so that kills land inside
// the copies of nodes and records too. The kill may cut the log's last
// line short (a write that crosses a page of the file need not land whole);
// the parent reads such a line for what it still tells and cuts it off
// before the next child writes. The next child goes on with the same files.
// A second test kills a program that makes its changes in transactions.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "tarnix/tarnix_files.h"
#include "tests/support/crash_workload.h"
#include "tests/support/library_fixture.h"
#include "tests/support/spinners.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

constexpr int kItems = 300;
constexpr int kKeyLength = 24;
constexpr int kIndexKeyLength = 10;
constexpr int kRecordLength = 40;

std::string Key(int item) { return "key " + std::to_string(item); }
std::string IndexKey(int item) { return "ix" + std::to_string(item); }
std::string Record(int item, int version) {
  std::string r = "record " + std::to_string(item) + " v" + std::to_string(version);
  r.resize(kRecordLength, '-');
  return r;
}

// One line of the log, written whole by one write(2).
void Log(int fd, const std::string& line) {
  const std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(91);
}

// One random call of the child, logged: "B A item version" adds a keyed
// record, "B D item" deletes one, "B U item version" finds and rewrites
// one, "B S item number" stores an index entry, "B X item" deletes one;
// "E status record" follows when the call has returned.
void RandomCall(int log, std::mt19937& rng, int version) {
  const int item = static_cast<int>(rng() % kItems);
  const unsigned what = rng() % 10;
  std::int16_t status = 0;
  std::int32_t recno = 0;
  std::string rec;
  if (what < 4) {
    Log(log, "B A " + std::to_string(item) + " " + std::to_string(version));
    status = AddKeyRecord(0, 0, Key(item), Record(item, version));
    GetPosition(0, recno);
  } else if (what < 6) {
    Log(log, "B D " + std::to_string(item));
    status = DeleteKeyRecord(0, 0, Key(item));
  } else if (what < 7) {
    Log(log, "B U " + std::to_string(item) + " " + std::to_string(version));
    status = GetEqual(0, 0, Key(item), rec);
    if (status == kOk) status = UpdateRecord(0, Record(item, version));
  } else if (what < 9) {
    Log(log, "B S " + std::to_string(item) + " " + std::to_string(version));
    status = StoreKey(1, IndexKey(item), version);
  } else {
    Log(log, "B X " + std::to_string(item));
    status = DeleteKey(1, IndexKey(item));
  }
  Log(log, "E " + std::to_string(status) + " " + std::to_string(recno));
}

// The child: random calls until it is killed.
[[noreturn]] void Changer(unsigned seed) {
  const int log = open("LOG", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (log < 0 || InitTARNIX(1, 0) != kOk || OpenKeyFile("K0", 0) != kOk || OpenKeyFile("K1", 1) != kOk ||
      OpenDataFile("D0", 0) != kOk) {
    _exit(92);
  }
  std::mt19937 rng(seed);
  for (int version = static_cast<int>(seed) * 100000;; ++version) RandomCall(log, rng, version);
}

// The child with a journal: random transactions of one to five random
// calls until it is killed, every fifth rolled back, and now and then a
// call outside any transaction. "T" begins a transaction, "c" comes before
// CommitTransaction and "C status" after it, "r" before RollbackTransaction
// and "R" after. Odd rounds start the library as a Session whose commits do
// not wait for the journal's sync, even ones with InitTARNIX and
// OpenJournal (commits synced): a kill loses neither.
[[noreturn]] void TransactionChanger(unsigned seed) {
  const int log = open("LOG", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  std::optional<tnx::Session> session;
  if (seed % 2 == 1) {
    session.emplace(tnx::SessionOptions{.maxKeyFiles = 2, .maxDataFiles = 1, .journal = "J", .syncCommits = false});
  } else if (InitTARNIX(2, 1) != kOk || OpenJournal("J") != kOk) {
    _exit(93);
  }
  if (log < 0 || OpenKeyFile("K0", 0) != kOk || OpenKeyFile("K1", 1) != kOk || OpenDataFile("D0", 0) != kOk) {
    _exit(92);
  }
  std::mt19937 rng(seed);
  for (int version = static_cast<int>(seed) * 100000;;) {
    if (rng() % 10 == 0) {
      RandomCall(log, rng, version++);
      continue;
    }
    Log(log, "T");
    if (BeginTransaction() != kOk) _exit(94);
    for (int calls = 1 + static_cast<int>(rng() % 5); calls > 0; --calls) RandomCall(log, rng, version++);
    if (rng() % 5 == 0) {
      Log(log, "r");
      if (RollbackTransaction() != kOk) _exit(95);
      Log(log, "R");
    } else {
      Log(log, "c");
      const std::int16_t status = CommitTransaction();
      Log(log, "C " + std::to_string(status));
    }
  }
}

struct Keyed {
  std::uint32_t recno;
  std::string record;
};

// What the log says the files hold.
struct Model {
  std::map<int, Keyed> keyed;
  std::map<int, std::int32_t> index;
};

struct Begun {
  char kind = 0;
  int item = 0;
  int value = 0;
};

Begun ParseBegin(const std::string& line) {
  std::istringstream in(line.substr(2));
  Begun b;
  in >> b.kind >> b.item;
  in >> b.value;
  return b;
}

// What the rounds so far found and did, for a failure message.
std::string history;

// Applies a call that returned with `status` (and `recno` for an add).
void Apply(Model& m, const Begun& b, int status, std::uint32_t recno) {
  SCOPED_TRACE(history);
  const bool held = m.keyed.count(b.item) != 0;
  const bool indexed = m.index.count(b.item) != 0;
  switch (b.kind) {
    case 'A':
      ASSERT_EQ(status, held ? kDuplicateKey : kOk) << "add of item " << b.item;
      if (!held) m.keyed[b.item] = {recno, Record(b.item, b.value)};
      break;
    case 'D':
      ASSERT_TRUE(held ? status == kOk : status == kKeyNotFound || status == kEmptyKeyFile)
          << "delete of item " << b.item << ": " << status;
      m.keyed.erase(b.item);
      break;
    case 'U':
      ASSERT_TRUE(held ? status == kOk : status == kKeyNotFound || status == kEmptyKeyFile)
          << "update of item " << b.item << ": " << status;
      if (held) m.keyed[b.item].record = Record(b.item, b.value);
      break;
    case 'S':
      ASSERT_EQ(status, indexed ? kDuplicateKey : kOk) << "store of item " << b.item;
      if (!indexed) m.index[b.item] = b.value;
      break;
    case 'X':
      ASSERT_TRUE(indexed ? status == kOk : status == kKeyNotFound || status == kEmptyKeyFile)
          << "index delete of item " << b.item << ": " << status;
      m.index.erase(b.item);
      break;
  }
}

// What the open files answer for every item.
Model Observed() {
  Model seen;
  for (int item = 0; item < kItems; ++item) {
    std::string rec;
    const std::int16_t found = GetEqual(0, 0, Key(item), rec);
    if (found == kOk) {
      std::int32_t recno = 0;
      GetPosition(0, recno);
      seen.keyed[item] = {static_cast<std::uint32_t>(recno), rec};
    } else {
      EXPECT_TRUE(found == kKeyNotFound || found == kEmptyKeyFile) << "item " << item << ": " << found;
    }
    std::int32_t number = 0;
    const std::int16_t retrieved = RetrieveEqual(1, IndexKey(item), number);
    if (retrieved == kOk) {
      seen.index[item] = number;
    } else {
      EXPECT_TRUE(retrieved == kKeyNotFound || retrieved == kEmptyKeyFile) << "index item " << item;
    }
  }
  return seen;
}

bool SameKeyed(const Model& a, const Model& b, int item) {
  const auto x = a.keyed.find(item), y = b.keyed.find(item);
  if ((x == a.keyed.end()) != (y == b.keyed.end())) return false;
  return x == a.keyed.end() || (x->second.recno == y->second.recno && x->second.record == y->second.record);
}

bool SameIndexed(const Model& a, const Model& b, int item) {
  const auto x = a.index.find(item), y = b.index.find(item);
  if ((x == a.index.end()) != (y == b.index.end())) return false;
  return x == a.index.end() || x->second == y->second;
}

// The lines the log gained since `logRead` bytes, whole ones only; `cut`
// gets a last line the kill cut short. The log is cut back to its whole
// lines, so that the next child's first line starts a line of its own.
std::string NewLogLines(std::size_t& logRead, std::string& cut) {
  std::ifstream in("LOG", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t whole = text.rfind('\n') + 1;
  cut = text.substr(whole);
  if (truncate("LOG", static_cast<off_t>(whole)) != 0) ADD_FAILURE() << "cannot cut the log";
  std::string lines = text.substr(logRead, whole - logRead);
  logRead = whole;
  return lines;
}

// The model once the call `begun` on `model` is wholly done. An add takes
// the record number the files show (0, none, where they show none).
Model AfterCall(const Model& model, const Model& seen, const Begun& begun) {
  Model after = model;
  if (begun.kind == 'A' && !model.keyed.count(begun.item)) {
    const auto shown = seen.keyed.find(begun.item);
    after.keyed[begun.item] = {shown == seen.keyed.end() ? 0u : shown->second.recno, Record(begun.item, begun.value)};
  } else if (begun.kind == 'D' || begun.kind == 'X') {
    after.keyed.erase(begun.kind == 'D' ? begun.item : -1);
    after.index.erase(begun.kind == 'X' ? begun.item : -1);
  } else if (begun.kind == 'U' && model.keyed.count(begun.item)) {
    after.keyed[begun.item].record = Record(begun.item, begun.value);
  } else if (begun.kind == 'S' && !model.index.count(begun.item)) {
    after.index[begun.item] = begun.value;
  }
  return after;
}

// Runs child(round) in a child process while spinning processes load the
// machine, kills it with SIGKILL after `wait` and waits for it.
void KillAfter(void (*child)(unsigned), unsigned round, std::chrono::microseconds wait) {
  const std::vector<pid_t> load = Spinners(3);
  const pid_t pid = fork();
  if (pid == 0) child(round);
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(wait);
  kill(pid, SIGKILL);
  StopSpinners(load);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
}

// The files the children change, and their log, there from the start: a
// child killed before it opened the log leaves nothing to read, not a
// missing file.
void MakeFiles() {
  ASSERT_EQ(CreateKeyFile("K0", kKeyLength), kOk);
  ASSERT_EQ(CreateKeyFile("K1", kIndexKeyLength), kOk);
  ASSERT_EQ(CreateDataFile("D0", kRecordLength), kOk);
  ASSERT_TRUE(std::ofstream("LOG", std::ios::binary | std::ios::app).good());
}

class CrashKill : public InTempDir {};

TEST_F(CrashKill, KilledProgramsLeaveFilesTheNextOneGoesOnWith) {
  MakeFiles();
  ASSERT_FALSE(HasFatalFailure());
  Model model;
  std::size_t logRead = 0;
  std::mt19937 rng(5);
  int inFlightSeen = 0;
  for (unsigned round = 1; round <= 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    KillAfter(Changer, round, std::chrono::microseconds(2000 + rng() % 30000));
    ASSERT_FALSE(HasFatalFailure());

    // The log's new whole lines: calls that returned, and at most one in
    // flight at the end. After them may stand a line the kill cut short: a
    // begin line, for a call that never began, or an end line, for a call
    // that returned (its status lost).
    std::string cut;
    std::istringstream lines(NewLogLines(logRead, cut));
    std::string line;
    Begun begun;
    bool inFlight = false;
    while (std::getline(lines, line)) {
      if (line[0] == 'B') {
        begun = ParseBegin(line);
        inFlight = true;
      } else {
        int callStatus = 0;
        std::uint32_t recno = 0;
        std::istringstream(line.substr(2)) >> callStatus >> recno;
        Apply(model, begun, callStatus, recno);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        inFlight = false;
      }
    }
    ASSERT_TRUE(cut.empty() || cut[0] == (inFlight ? 'E' : 'B')) << "the log ends in \"" << cut << "\"";
    const bool returned = !cut.empty() && cut[0] == 'E';

    RecoverCrashFiles(".");
    std::vector<std::string> problems;
    bool twice = false;
    CheckCrashFiles(".", false, problems, twice);
    std::string listed;
    for (const std::string& p : problems) listed += p + "\n";
    ASSERT_TRUE(problems.empty()) << listed << history;

    ASSERT_EQ(InitTARNIX(1, 0), kOk);
    ASSERT_EQ(OpenKeyFile("K0", 0), kOk);
    ASSERT_EQ(OpenKeyFile("K1", 1), kOk);
    ASSERT_EQ(OpenDataFile("D0", 0), kOk);
    const Model seen = Observed();
    ASSERT_EQ(ExitTARNIX(), kOk);
    for (int item = 0; item < kItems; ++item) {
      const bool touched = inFlight && begun.item == item;
      if (!touched) {
        ASSERT_TRUE(SameKeyed(seen, model, item)) << "keyed item " << item;
        ASSERT_TRUE(SameIndexed(seen, model, item)) << "index item " << item;
      }
    }
    if (!inFlight) continue;
    // Wholly there or not at all, and wholly there if it returned; the
    // model takes whichever the files show.
    const Model after = AfterCall(model, seen, begun);
    const bool keyedCall = begun.kind == 'A' || begun.kind == 'D' || begun.kind == 'U';
    const bool asBefore = keyedCall ? SameKeyed(seen, model, begun.item) : SameIndexed(seen, model, begun.item);
    const bool asAfter = keyedCall ? SameKeyed(seen, after, begun.item) : SameIndexed(seen, after, begun.item);
    ASSERT_TRUE(asAfter || (asBefore && !returned))
        << "the call in flight on item " << begun.item << " (" << begun.kind << ") "
        << (returned ? "returned but is not wholly there" : "stands half done");
    ++inFlightSeen;
    if (asAfter) model = after;
    history += "\nround " + std::to_string(round) + ": " + begun.kind + " " + std::to_string(begun.item) +
               " in flight, " + (asAfter ? "done" : "not done") + (returned ? " (returned, end line cut)" : "");
  }
  // Most kills fall between calls; some must have caught one in flight.
  EXPECT_GT(inFlightSeen, 0);
  EXPECT_GT(model.keyed.size() + model.index.size(), 20u);
}

// Kills of a program that changes its files in transactions, with the
// journal "J". After each kill the files, opened again with the journal,
// hold exactly the transactions whose Commit returned and the calls outside
// transactions that returned; of the transaction being committed, all or
// nothing; of one still running or being rolled back, nothing; of a call
// outside a transaction in flight, all or nothing. The checker finds
// nothing.
TEST_F(CrashKill, KilledTransactionsLeaveExactlyTheCommittedOnes) {
  MakeFiles();
  ASSERT_FALSE(HasFatalFailure());
  Model model;
  std::size_t logRead = 0;
  std::mt19937 rng(7);
  int inCommit = 0, inTransaction = 0, committed = 0;
  for (unsigned round = 1; round <= 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    KillAfter(TransactionChanger, round, std::chrono::microseconds(10000 + rng() % 60000));
    ASSERT_FALSE(HasFatalFailure());

    // The model follows the log: a transaction's calls go to a copy of the
    // model, which its commit makes the model and its rollback drops.
    std::string cut;
    std::istringstream lines(NewLogLines(logRead, cut));
    std::string line;
    Begun begun;
    bool inFlight = false, running = false, committing = false;
    Model transaction;
    while (std::getline(lines, line)) {
      switch (line[0]) {
        case 'T':
          running = true;
          transaction = model;
          break;
        case 'B':
          begun = ParseBegin(line);
          inFlight = true;
          break;
        case 'E': {
          int callStatus = 0;
          std::uint32_t recno = 0;
          std::istringstream(line.substr(2)) >> callStatus >> recno;
          Apply(running ? transaction : model, begun, callStatus, recno);
          ASSERT_FALSE(::testing::Test::HasFatalFailure());
          inFlight = false;
          break;
        }
        case 'c':
          committing = true;
          break;
        case 'C':
          ASSERT_EQ(line, "C 0") << "a commit failed";
          model = transaction;
          running = committing = false;
          ++committed;
          break;
        case 'r':
          break;
        case 'R':
          running = false;
          break;
        default:
          FAIL() << "a log line \"" << line << "\"";
      }
    }
    // A cut line that ends a call or a commit tells that it returned.
    const bool returned = !cut.empty() && (cut[0] == 'E' || cut[0] == 'C');
    if (!cut.empty() && cut[0] == 'C') {
      model = transaction;
      running = committing = false;
    }

    ASSERT_EQ(InitTARNIX(1, 0), kOk);
    ASSERT_EQ(OpenJournal("J"), kOk);
    ASSERT_EQ(OpenKeyFile("K0", 0), kOk);
    ASSERT_EQ(OpenKeyFile("K1", 1), kOk);
    ASSERT_EQ(OpenDataFile("D0", 0), kOk);
    const Model seen = Observed();
    ASSERT_EQ(CloseJournal(), kOk);
    ASSERT_EQ(ExitTARNIX(), kOk);
    std::vector<std::string> problems;
    bool twice = false;
    CheckCrashFiles(".", false, problems, twice);
    std::string listed;
    for (const std::string& p : problems) listed += p + "\n";
    ASSERT_TRUE(problems.empty()) << listed << history;

    // Which states the files may show: the model; the transaction being
    // committed, whole; a call outside a transaction that was in flight,
    // whole.
    std::vector<Model> allowed = {model};
    if (running && committing) allowed.push_back(transaction);
    if (!running && inFlight) allowed.push_back(AfterCall(model, seen, begun));
    if (returned && !running && inFlight) allowed.erase(allowed.begin());
    auto same = [&](const Model& m) {
      for (int item = 0; item < kItems; ++item) {
        if (!SameKeyed(seen, m, item) || !SameIndexed(seen, m, item)) return false;
      }
      return true;
    };
    std::size_t shown = 0;
    while (shown < allowed.size() && !same(allowed[shown])) ++shown;
    ASSERT_LT(shown, allowed.size()) << (running ? committing ? "the transaction being committed stands in part"
                                                              : "a transaction that did not commit shows"
                                                 : "the files lost or gained a change")
                                     << history;
    model = allowed[shown];
    inTransaction += running ? 1 : 0;
    inCommit += running && committing ? 1 : 0;
    history += "\nround " + std::to_string(round) + ": killed " +
               (running ? committing ? "in a commit" : "in a transaction" : inFlight ? "in a call" : "between calls");
  }
  std::printf("%d commits; of 40 kills %d inside a transaction, %d of them in its commit\n", committed,
              inTransaction, inCommit);
  // Most kills fall inside a transaction; some must have caught a commit.
  EXPECT_GT(committed, 40);
  EXPECT_GT(inTransaction, 5);
  EXPECT_GT(inCommit, 0);
}

}  // namespace
}  // namespace tarnix::testing
