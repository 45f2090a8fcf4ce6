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
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tests/support/crash_workload.h"
#include "tests/support/sim_host.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kJournal = "J";
constexpr const char* kTracked[] = {"D0", "K0", "K1", "J"};

// --- The program -------------------------------------------------------------

struct Transaction {
  std::vector<CrashCall> calls;
  bool commit = true;
};

// Transactions of one to six changes each (a record with both its keys
// added, or removed; now and then a record found and rewritten), every
// fifth or so rolled back, driving the number of records held to 42, 4, 36,
// 0 and 12 in turn. Each transaction finds the record it rewrites and adds
// the second key right after the record, so none depends on the current
// record another left.
std::vector<Transaction> Program() {
  std::vector<Transaction> program;
  std::mt19937 rng(29);
  CrashModel committed;
  int version = 0;
  for (const int target : {42, 4, 36, 0, 12}) {
    while (committed.Held() != target) {
      Transaction t;
      t.commit = rng() % 5 != 0;
      CrashModel model = committed;
      auto add = [&](const CrashCall& call) {
        t.calls.push_back(call);
        model.Apply(call);
      };
      const int changes = 1 + static_cast<int>(rng() % 6);
      for (int c = 0; c < changes && model.Held() != target; ++c) {
        ChangeToward(target, model, rng, version, rng() % 4 == 0, add);
      }
      if (t.commit) committed = model;
      program.push_back(t);
    }
  }
  return program;
}

// What the files hold once the first `count` committed transactions are in.
std::vector<ItemState> AfterCommitted(const std::vector<Transaction>& program, int count) {
  CrashModel model;
  for (const Transaction& t : program) {
    if (count == 0) break;
    if (!t.commit) continue;
    for (const CrashCall& call : t.calls) model.Apply(call);
    --count;
  }
  return model.items();
}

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
constexpr int kFinished = 0;   // the program ended before the write asked for
constexpr int kFailed = 50;    // a call of the program failed (+ its place, mod 50)

host::SimHost* gSim = nullptr;
long gStopAt = 0;
Progress gProgress;
fs::path gDisks;

// Makes the disks a power loss at this moment may leave, each in its own
// directory under gDisks with the program's progress, and ends the child.
[[noreturn]] void PowerLoss() {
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
    std::ofstream(dir / "progress") << gProgress.committed << ' ' << gProgress.committing;
  }
  _exit(kStopped);
}

void AtWrite(long writes) {
  if (writes == gStopAt) PowerLoss();
}

[[noreturn]] void RunProgram(const std::vector<Transaction>& program, long stopAt, const fs::path& disks) {
  gStopAt = stopAt;
  gDisks = disks;
  gSim = new host::SimHost;
  gSim->TrackDurability(true);
  gSim->SkipRealCommits(true);
  gSim->AfterEachWrite(AtWrite);
  host::SetHost(gSim);
  auto check = [](std::int16_t status, int place) {
    if (status != kOk) {
      std::fprintf(stderr, "the program's call %d answered %d\n", place, status);
      _exit(kFailed + place % 50);
    }
  };
  check(InitTARNIX(1, 0), 1);
  check(OpenJournal(kJournal), 2);
  check(OpenKeyFile("K0", 0), 3);
  check(OpenKeyFile("K1", 1), 4);
  check(OpenDataFile("D0", 0), 5);
  int place = 10;
  for (const Transaction& t : program) {
    check(BeginTransaction(), place++);
    for (const CrashCall& call : t.calls) check(RunCrashCall(call), place++);
    if (t.commit) {
      gProgress.committing = true;
      check(CommitTransaction(), place++);
      gProgress.committing = false;
      ++gProgress.committed;
    } else {
      check(RollbackTransaction(), place++);
    }
  }
  check(CloseKeyFile(0), 6);
  check(CloseKeyFile(1), 7);
  check(CloseDataFile(0), 8);
  check(CloseJournal(), 9);
  check(ExitTARNIX(), 10);
  // The power lost after the end: what the last checkpoint left.
  if (stopAt > gSim->counters().writes) PowerLoss();
  std::ofstream("../writes") << gSim->counters().writes;
  _exit(kFinished);
}

int RunChild(const std::vector<Transaction>& program, long stopAt, const fs::path& dir, const fs::path& disks) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(90);
    RunProgram(program, stopAt, disks);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// --- The sweep ----------------------------------------------------------------

struct Shard {
  int index;
  static constexpr int kCount = 8;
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
    VerifyOn(run, progress);
    host::SetHost(nullptr);
  }

  void VerifyOn(const fs::path& run, const Progress& progress) {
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

    const std::vector<ItemState> before = AfterCommitted(program_, progress.committed);
    if (seen == before) return;
    ASSERT_TRUE(progress.committing) << progress.committed << " transactions committed, but the files hold:\n"
                                     << Differences(seen, before);
    const std::vector<ItemState> after = AfterCommitted(program_, progress.committed + 1);
    ASSERT_TRUE(seen == after) << "the transaction being committed stands in part; against the transactions "
                                  "before it:\n"
                               << Differences(seen, before) << "against it whole:\n"
                               << Differences(seen, after);
  }

  std::vector<Transaction> program_ = Program();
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
  ASSERT_EQ(CreateDataFile((run / "D0").string(), kCrashRecordLength), kOk);
  ASSERT_EQ(OpenJournal((run / kJournal).string()), kOk);
  ASSERT_EQ(CloseJournal(), kOk);
  ASSERT_EQ(ExitTARNIX(), kOk);
  const Disk start = ReadDisk(run);
  for (const char* file : kTracked) ASSERT_EQ(start.count(file), 1u) << file;

  // A first run to its end gives the number of writes.
  ASSERT_EQ(RunChild(program_, 0, run, disks), kFinished);
  long total = 0;
  std::ifstream("writes") >> total;
  ASSERT_GT(total, 200);

  int checked = 0;
  for (long n = 1 + GetParam().index; n <= total + 1; n += Shard::kCount) {
    SCOPED_TRACE("power lost after write " + std::to_string(n) + " of " + std::to_string(total));
    ASSERT_TRUE(WriteDisk(run, start));
    fs::remove_all(disks);
    ASSERT_EQ(RunChild(program_, n, run, disks), kStopped);
    for (int kind = 0; kind < kDisks; ++kind) {
      SCOPED_TRACE("disk " + std::to_string(kind));
      const fs::path made = disks / ("disk" + std::to_string(kind));
      Progress progress;
      std::ifstream(made / "progress") >> progress.committed >> progress.committing;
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

INSTANTIATE_TEST_SUITE_P(Shards, PowerLossSweep,
                         ::testing::ValuesIn([] {
                           std::vector<Shard> shards;
                           for (int i = 0; i < Shard::kCount; ++i) shards.push_back({i});
                           return shards;
                         }()),
                         [](const ::testing::TestParamInfo<Shard>& info) {
                           return "Shard" + std::to_string(info.param.index);
                         });

}  // namespace
}  // namespace tarnix::testing
