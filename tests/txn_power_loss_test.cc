// SPDX-License-Identifier: MIT
// Power lost at any moment of a program that changes its files only in
// transactions. The program's files are those of the crash workload
// (tests/support/crash_workload.h: "D0" with its records, "K0" indexing
// them with AddKeyRecord, "K1" a second index of the same records with
// AddKey) and one journal, "J". Its transactions grow the files, shrink
// them, grow and shrink them again, so that nodes split up to a new root
// and merge back, records are released and reused; some transactions are
// rolled back.
//
// A child process runs the program on the simulated host, which keeps for
// every file what its disk holds (the bytes as last synced) and the writes
// made since. At one of its writes the child makes the disks a power loss
// may leave: every file's synced bytes with a choice of the writes not yet
// synced, cut at 512 bytes or at a page, kept in any order (none of them,
// all of them, random halves, shuffled), and ends. For each such disk the
// test puts the bytes back into the same files (recovery finds its files by
// path and identity), starts the library with the journal on a machine
// that restarted, which brings in what the journal holds, and checks: the checker finds nothing; every
// transaction whose Commit returned stands whole, the one whose Commit was
// running stands whole or not at all, and nothing of any other is there.
// The sweep covers every write of the program, spread over the shards.
//
// Three programs are swept, each a row of kSweeps: the one above through
// the classic calls; the same kind of program with groups of calls made
// outside any transaction between its transactions, in place (a power loss
// may leave any part of such calls until a commit follows them, so the
// moments between the first of them and that commit's end are not
// checked; after it, they stand with the commit); and transactions of a
// tnx::Table over the same three files, through the layer's Session with a
// journal.
//
// A fourth row runs the first program with its commits made without a sync
// but for every fifth, and at most three waiting to be brought in (no
// thread brings them in: the program's writes come in the same order every
// run). A power loss may then lose the commits made since the journal's
// last sync, but only from some point on: the files hold the first k
// committed transactions for some k, each whole, k at least the number
// committed when the journal was last synced; after a kill (every write
// kept, the same boot), all of them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/classic/state.h"
#include "library/classic/transaction.h"
#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "tests/support/crash_workload.h"
#include "tests/support/sim_host.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kJournal = "J";
constexpr const char* kTracked[] = {"D0", "K0", "K1", "J"};

// --- The program -------------------------------------------------------------

// A step of a program: calls in a transaction that commits or rolls back,
// or calls made outside any transaction.
enum class End { kCommit, kRollback, kOutside };

struct Step {
  std::vector<CrashCall> calls;
  End end = End::kCommit;
};

// Steps of one to six changes each (a record with both its keys added, or
// removed; now and then a record found and rewritten), every fifth or so
// transaction rolled back, driving the number of records held to each of
// `targets` in turn. With `outside`, about one step in `outside` is made
// outside a transaction. Each step finds the record it rewrites and adds
// the second key right after the record, so none depends on the current
// record another left.
std::vector<Step> Program(std::initializer_list<int> targets, unsigned outside) {
  std::vector<Step> program;
  std::mt19937 rng(29);
  CrashModel held;
  int version = 0;
  for (const int target : targets) {
    while (held.Held() != target) {
      Step step;
      step.end = rng() % 5 != 0 ? End::kCommit : End::kRollback;
      if (outside != 0 && rng() % outside == 0) step.end = End::kOutside;
      CrashModel model = held;
      auto add = [&](const CrashCall& call) {
        step.calls.push_back(call);
        model.Apply(call);
      };
      const int changes = 1 + static_cast<int>(rng() % 6);
      for (int c = 0; c < changes && model.Held() != target; ++c) {
        ChangeToward(target, model, rng, version, rng() % 4 == 0, add);
      }
      if (step.end != End::kRollback) held = model;
      program.push_back(step);
    }
  }
  return program;
}

// What the files hold once the first `count` committed transactions are
// in, with the calls made outside transactions before the last of them.
std::vector<ItemState> AfterCommitted(const std::vector<Step>& program, int count) {
  CrashModel model;
  for (const Step& step : program) {
    if (count == 0) break;
    if (step.end == End::kRollback) continue;
    for (const CrashCall& call : step.calls) model.Apply(call);
    if (step.end == End::kCommit) --count;
  }
  return model.items();
}

// The program's calls through the layer: a Table over D0 whose records
// carry their K0 key, then their K1 key, then the crash workload's record.
constexpr int kTableRecordLength = 2 * kCrashKeyLength + kCrashRecordLength;

std::string TableRecord(int item, const std::string& record) {
  return CrashKey(0, item) + CrashKey(1, item) + record;
}

// A record with both its keys is one Insert, removed by one Erase; a find
// and rewrite is one Update. The other calls are part of those.
bool RunTableCall(tnx::Table& table, const CrashCall& call) {
  switch (call.kind) {
    case CallKind::kAddKeyRecord:
      return table.Insert(TableRecord(call.item, CrashRecord(call.item, call.version)));
    case CallKind::kDeleteKeyRecord:
      return table.Erase(0, CrashKey(0, call.item));
    case CallKind::kUpdate:
      return table.Update(0, CrashKey(0, call.item), TableRecord(call.item, CrashRecord(call.item, call.version)));
    default:
      return true;
  }
}

// The programs swept, and how many shards share each one's writes.
struct Sweep {
  const char* name;
  std::vector<Step> (*program)();
  bool table;   // through tnx::Table and tnx::Transaction
  int shards;
  bool unsynced = false;   // commits without a sync but every kSyncedEvery-th
};

constexpr int kSyncedEvery = 5;
constexpr int kMostWaiting = 3;

const Sweep kSweeps[] = {
    {"Transactions", [] { return Program({42, 4, 36, 0, 12}, 0); }, false, 8},
    {"BesideCallsOutside", [] { return Program({36, 3, 24, 0, 10}, 4); }, false, 4},
    {"TableTransactions", [] { return Program({24, 2, 12}, 0); }, true, 3},
    {"UnsyncedTransactions", [] { return Program({42, 4, 36, 0, 12}, 0); }, false, 4, true},
};

// --- Disks a power loss may leave ---------------------------------------------

// Every regular file of a directory, by name.
using Disk = std::map<std::string, std::string>;

std::string Bytes(const fs::path& path) {
  std::string bytes(fs::file_size(path), '\0');
  std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Writes `bytes` into the file at `path` in place (the file keeps its
// identity, which the journal names), leaving holes where whole pages are
// zero: a preallocated journal is mostly zeros.
bool PutInPlace(const fs::path& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || ftruncate(fd, 0) != 0) return false;
  constexpr std::size_t kBlock = 4096;
  const std::string zeros(kBlock, '\0');
  bool ok = true;
  for (std::size_t at = 0; at < bytes.size() && ok; at += kBlock) {
    const std::size_t n = std::min(kBlock, bytes.size() - at);
    if (bytes.compare(at, n, zeros, 0, n) == 0) continue;
    ok = pwrite(fd, bytes.data() + at, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  }
  ok = ok && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  return close(fd) == 0 && ok;
}

Disk ReadDisk(const fs::path& dir) {
  Disk disk;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) disk[entry.path().filename().string()] = Bytes(entry.path());
  }
  return disk;
}

bool WriteDisk(const fs::path& dir, const Disk& disk) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && disk.count(entry.path().filename().string()) == 0) fs::remove(entry.path());
  }
  for (const auto& [name, bytes] : disk) {
    if (!PutInPlace(dir / name, bytes)) return false;
  }
  return true;
}

// Where the program stood at the moment of the power loss.
struct Progress {
  int committed = 0;        // transactions whose Commit returned
  bool committing = false;  // inside CommitTransaction
  bool outside = false;     // calls made in place since the last Commit returned
  int durable = 0;          // of the committed, those whose records the journal has synced
};

// The choices of pending pieces a disk may have kept, for one file. Kind 0:
// none; 1: all, in order; 2 and 3: a random half at 512 bytes, shuffled; 4
// and 5: the same at the page size; 6: the pieces of the first writes, in
// order, up to a random one.
constexpr int kDisks = 7;

std::vector<host::SimHost::PendingPiece> Kept(const host::SimHost& sim, const std::string& file, int kind,
                                              std::mt19937& rng) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<host::SimHost::PendingPiece> pieces = sim.PendingPieces(file, kind == 4 || kind == 5 ? page : 512);
  if (kind == 0) return {};
  if (kind == 1) return pieces;
  if (kind == 6) {
    const std::size_t writes = pieces.empty() ? 0 : pieces.back().write + 1;
    const std::size_t upTo = writes == 0 ? 0 : rng() % (writes + 1);
    std::erase_if(pieces, [&](const auto& p) { return p.write >= upTo; });
    return pieces;
  }
  std::vector<host::SimHost::PendingPiece> kept;
  for (const auto& piece : pieces) {
    if (rng() % 2 == 0) kept.push_back(piece);
  }
  std::shuffle(kept.begin(), kept.end(), rng);
  return kept;
}

// --- The child ----------------------------------------------------------------

constexpr int kStopped = 40;   // the disks of the stop are made
constexpr int kInPlace = 41;   // stopped after calls made in place that no commit followed yet
constexpr int kFinished = 0;   // the program ended before the write asked for
constexpr int kFailed = 50;    // a call of the program failed (+ its place, mod 50)

host::SimHost* gSim = nullptr;
long gStopAt = 0;
Progress gProgress;
fs::path gDisks;

// Makes the disks a power loss at this moment may leave, each in its own
// directory under gDisks with the program's progress, and ends the child.
[[noreturn]] void PowerLoss() {
  // Calls made in place may stand in any part until a commit follows
  // them: nothing is promised of the files then.
  if (gProgress.outside) _exit(kInPlace);
  std::mt19937 rng(static_cast<unsigned>(gStopAt));
  const Disk now = ReadDisk(".");
  for (int kind = 0; kind < kDisks; ++kind) {
    const fs::path dir = gDisks / ("disk" + std::to_string(kind));
    fs::create_directories(dir);
    for (const auto& [name, bytes] : now) {
      // The side files are not modelled: they stay as the program left them.
      const bool tracked = gSim->Tracks(name);
      const std::string lost = tracked ? gSim->AfterPowerLoss(name, Kept(*gSim, name, kind, rng)) : bytes;
      if (!PutInPlace(dir / name, lost)) _exit(91);
    }
    std::ofstream(dir / "progress") << gProgress.committed << ' ' << gProgress.committing << ' '
                                    << gProgress.durable;
  }
  _exit(kStopped);
}

void AtWrite(long writes) {
  if (writes == gStopAt) PowerLoss();
}

[[noreturn]] void Fail(int place, const std::string& what) {
  std::fprintf(stderr, "the program's call %d %s\n", place, what.c_str());
  _exit(kFailed + place % 50);
}

void Check(std::int16_t status, int place) {
  if (status != kOk) Fail(place, "answered " + std::to_string(status));
}

// Runs the steps, each call by `call` (false: it failed), between the
// begin, commit and rollback `around` makes of a transaction, and notes
// the progress.
template <typename Call, typename Around>
void RunSteps(const std::vector<Step>& program, Call call, Around around) {
  int place = 10;
  for (const Step& step : program) {
    if (step.end == End::kOutside) {
      gProgress.outside = true;
    } else {
      around(step.end, false, place++);
    }
    for (const CrashCall& c : step.calls) {
      if (!call(c)) Fail(place, "failed");
      ++place;
    }
    if (step.end == End::kCommit) {
      gProgress.committing = true;
      around(step.end, true, place++);
      gProgress.committing = false;
      gProgress.outside = false;
      ++gProgress.committed;
    } else if (step.end == End::kRollback) {
      around(step.end, true, place++);
    }
  }
}

void RunClassic(const std::vector<Step>& program, bool unsynced) {
  Check(InitTARNIX(1, 0), 1);
  Check(OpenJournal(kJournal), 2);
  Check(OpenKeyFile("K0", 0), 3);
  Check(OpenKeyFile("K1", 1), 4);
  Check(OpenDataFile("D0", 0), 5);
  Transactions& transactions = *DefaultLibrary().transactions;
  if (unsynced) {
    transactions.bringInAfter = std::chrono::microseconds::max();
    transactions.mostWaitingCommits = kMostWaiting;
  }
  int waiting = 0;
  RunSteps(
      program, [](const CrashCall& c) { return RunCrashCall(c) == kOk; },
      [&](End end, bool ending, int place) {
        if (!ending || end != End::kCommit) {
          Check(!ending ? BeginTransaction() : RollbackTransaction(), place);
          return;
        }
        const bool sync = !unsynced || gProgress.committed % kSyncedEvery == 0;
        transactions.syncCommits = sync;
        Check(CommitTransaction(), place);
        // A commit that syncs, or the one that reaches the most left
        // waiting, makes every record so far durable.
        if (sync || ++waiting == kMostWaiting) {
          gProgress.durable = gProgress.committed + 1;
          waiting = 0;
        }
      });
  Check(CloseKeyFile(0), 6);
  Check(CloseKeyFile(1), 7);
  Check(CloseDataFile(0), 8);
  Check(CloseJournal(), 9);
  gProgress.durable = gProgress.committed;
  Check(ExitTARNIX(), 10);
}

void RunTable(const std::vector<Step>& program) {
  try {
    tnx::SessionOptions options;
    options.journal = kJournal;
    tnx::Session session(options);
    tnx::DataFile data = tnx::DataFile::Open(session, "D0");
    tnx::KeyFile k0 = tnx::KeyFile::Open(session, "K0");
    tnx::KeyFile k1 = tnx::KeyFile::Open(session, "K1");
    tnx::Table table(data, {{&k0, {0, kCrashKeyLength}}, {&k1, {kCrashKeyLength, kCrashKeyLength}}});
    std::optional<tnx::Transaction> running;
    RunSteps(
        program, [&](const CrashCall& c) { return RunTableCall(table, c); },
        [&](End end, bool ending, int) {
          if (!ending) {
            running.emplace(session);
          } else {
            end == End::kCommit ? running->Commit() : running->Rollback();
            running.reset();
          }
        });
  } catch (const tnx::Error& e) {
    Fail(0, std::string("threw ") + e.what());
  }
}

[[noreturn]] void RunProgram(const Sweep& sweep, const std::vector<Step>& program, long stopAt,
                             const fs::path& disks) {
  gStopAt = stopAt;
  gDisks = disks;
  gSim = new host::SimHost;
  gSim->TrackDurability(true);
  gSim->SkipRealCommits(true);
  gSim->AfterEachWrite(AtWrite);
  host::SetHost(gSim);
  if (sweep.table) {
    RunTable(program);
  } else {
    RunClassic(program, sweep.unsynced);
  }
  // The power lost after the end: what the last checkpoint left.
  if (stopAt > gSim->counters().writes) PowerLoss();
  std::ofstream("../writes") << gSim->counters().writes;
  _exit(kFinished);
}

int RunChild(const Sweep& sweep, const std::vector<Step>& program, long stopAt, const fs::path& dir,
             const fs::path& disks) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(90);
    RunProgram(sweep, program, stopAt, disks);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// --- The sweep ----------------------------------------------------------------

struct Shard {
  int sweep;   // into kSweeps
  int index;
};

class PowerLossSweep : public ::testing::TestWithParam<Shard> {
 protected:
  // The recovered files of one disk, against the program. `restarted`:
  // the library starts on a machine that restarted (the disk after a power
  // loss), otherwise on the same boot (what a kill leaves).
  void Verify(const fs::path& run, const Progress& progress, bool restarted) {
    host::SimHost machine;
    machine.SetBootId(restarted ? "a boot after the power loss" : "");
    host::SetHost(&machine);
    VerifyOn(run, progress, restarted);
    host::SetHost(nullptr);
  }

  void VerifyOn(const fs::path& run, const Progress& progress, bool restarted) {
    ASSERT_EQ(InitTARNIX(1, 0), kOk);
    ASSERT_EQ(OpenJournal((run / kJournal).string()), kOk) << "the journal is refused";
    ASSERT_EQ(OpenKeyFile((run / "K0").string(), 0), kOk);
    ASSERT_EQ(OpenKeyFile((run / "K1").string(), 1), kOk);
    ASSERT_EQ(OpenDataFile((run / "D0").string(), 0), kOk);
    const std::vector<ItemState> seen = Observe();
    EXPECT_EQ(CloseJournal(), kOk);
    ASSERT_EQ(ExitTARNIX(), kOk);

    std::vector<std::string> problems;
    bool twice = false;
    CheckCrashFiles(run.string(), true, problems, twice);
    std::string listed;
    for (const std::string& p : problems) listed += p + "\n";
    ASSERT_TRUE(problems.empty()) << listed;

    const std::vector<ItemState> before = Expected(progress.committed);
    if (seen == before) return;
    if (sweep_.unsynced && restarted) {
      // The commits since the journal's last sync may be lost, from some
      // point on.
      for (int k = progress.durable; k < progress.committed; ++k) {
        if (seen == Expected(k)) return;
      }
    }
    ASSERT_TRUE(progress.committing) << progress.committed << " transactions committed (" << progress.durable
                                     << " of them synced), but the files hold:\n"
                                     << Differences(seen, before);
    const std::vector<ItemState> after = Expected(progress.committed + 1);
    ASSERT_TRUE(seen == after) << "the transaction being committed stands in part; against the transactions "
                                  "before it:\n"
                               << Differences(seen, before) << "against it whole:\n"
                               << Differences(seen, after);
  }

  // The items the files hold after `count` commits, their records as the
  // sweep's program writes them.
  std::vector<ItemState> Expected(int count) const {
    std::vector<ItemState> items = AfterCommitted(program_, count);
    if (sweep_.table) {
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].key0) items[i].record = TableRecord(static_cast<int>(i), items[i].record);
      }
    }
    return items;
  }

  const Sweep& sweep_ = kSweeps[GetParam().sweep];
  std::vector<Step> program_ = sweep_.program();
};

TEST_P(PowerLossSweep, EveryCommittedTransactionStandsAndNothingElse) {
  TempDir dir;
  const fs::path run = fs::absolute("run");
  const fs::path disks = fs::absolute("disks");
  fs::create_directory(run);
  // The files and the journal exist before the program starts: a power
  // loss is swept over the program's transactions, not over its creates.
  ASSERT_EQ(InitTARNIX(1, 0), kOk);
  ASSERT_EQ(CreateKeyFile((run / "K0").string(), kCrashKeyLength), kOk);
  ASSERT_EQ(CreateKeyFile((run / "K1").string(), kCrashKeyLength), kOk);
  ASSERT_EQ(CreateDataFile((run / "D0").string(), sweep_.table ? kTableRecordLength : kCrashRecordLength), kOk);
  ASSERT_EQ(OpenJournal((run / kJournal).string()), kOk);
  ASSERT_EQ(CloseJournal(), kOk);
  ASSERT_EQ(ExitTARNIX(), kOk);
  const Disk start = ReadDisk(run);
  for (const char* file : kTracked) ASSERT_EQ(start.count(file), 1u) << file;

  // A first run to its end gives the number of writes.
  ASSERT_EQ(RunChild(sweep_, program_, 0, run, disks), kFinished);
  long total = 0;
  std::ifstream("writes") >> total;
  ASSERT_GT(total, 200);

  int checked = 0;
  for (long n = 1 + GetParam().index; n <= total + 1; n += sweep_.shards) {
    SCOPED_TRACE("power lost after write " + std::to_string(n) + " of " + std::to_string(total));
    ASSERT_TRUE(WriteDisk(run, start));
    fs::remove_all(disks);
    const int stopped = RunChild(sweep_, program_, n, run, disks);
    if (stopped == kInPlace) continue;
    ASSERT_EQ(stopped, kStopped);
    for (int kind = 0; kind < kDisks; ++kind) {
      SCOPED_TRACE("disk " + std::to_string(kind));
      const fs::path made = disks / ("disk" + std::to_string(kind));
      Progress progress;
      std::ifstream(made / "progress") >> progress.committed >> progress.committing >> progress.durable;
      fs::remove(made / "progress");
      ASSERT_TRUE(WriteDisk(run, ReadDisk(made)));
      // Every write kept, in order, is what a kill leaves: recovered on the
      // same boot as well.
      Verify(run, progress, kind != 1);
      if (HasFatalFailure()) return;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
  fs::remove_all(disks);
}

INSTANTIATE_TEST_SUITE_P(Sweeps, PowerLossSweep,
                         ::testing::ValuesIn([] {
                           std::vector<Shard> shards;
                           for (int s = 0; s < static_cast<int>(std::size(kSweeps)); ++s) {
                             for (int i = 0; i < kSweeps[s].shards; ++i) shards.push_back({s, i});
                           }
                           return shards;
                         }()),
                         [](const ::testing::TestParamInfo<Shard>& info) {
                           return std::string(kSweeps[info.param.sweep].name) + "Shard" +
                                  std::to_string(info.param.index);
                         });

}  // namespace
}  // namespace tarnix::testing
