// SPDX-License-Identifier: MIT
// A program stopped after any one of its writes, one whose n-th file
// operation fails, and one killed in the middle of its n-th write, for every
// n. A child process runs the crash workload (tests/support/crash_workload.h)
// on a host that either ends the process with _exit right after its n-th
// write, so that nothing of the library runs after it, or fails its n-th
// file operation, which the fatal handler ends, or tears its n-th write (the
// simulated host's torn write: some of its 64-byte pieces, or a prefix of
// its bytes, written and the rest old) and ends as a kill does. The files it
// leaves are then opened again on the POSIX host, which rolls back the call
// in flight: the checker finds nothing at all; every call that returned is
// there exactly, keys, record numbers and record bytes, and the call in
// flight is there wholly or not at all. More changes follow on the same
// files, and everything is checked again.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/posix_host.h"
#include "tarnix/tarnix.h"
#include "tests/support/crash_workload.h"
#include "tests/support/sim_host.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

enum class Mode { kStop, kFail, kTearPrefix, kTearPieces };

// Exit statuses of the child.
constexpr int kFinished = 0;               // the workload ended before operation n
constexpr int kStopped = 40;               // stopped right after its n-th write
constexpr int kFatal = 41;                 // the n-th operation failed, and the fatal handler ended it
constexpr int kFinishedAfterFailure = 42;  // the failure was not fatal (a commit) and the workload went on
constexpr int kTorn = host::SimHost::kKilledExit;  // killed in the middle of its n-th write

// How the n-th write is torn: a prefix of any length below a node's, or a
// choice of its 64-byte pieces, both spread over the writes by n.
host::SimHost::TornShape TornShapeAt(Mode mode, long n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  if (mode == Mode::kTearPrefix) return {.prefix = static_cast<std::size_t>(rng() % 512)};
  return {.pieces = rng()};
}

// The host of the child: the POSIX host, counting writes (kStop) or the
// file operations whose failure is fatal (kFail).
class CrashHost : public host::PosixHost {
 public:
  CrashHost(Mode mode, long at) : mode_(mode), at_(at) {}

  long count() const { return count_; }
  bool failed() const { return failed_; }

  int Open(const char* path, host::ShareMode mode, int& err) override {
    return Fails(err) ? -1 : PosixHost::Open(path, mode, err);
  }
  int OpenExisting(const char* path, host::ShareMode mode, int& err) override {
    return Fails(err) ? -1 : PosixHost::OpenExisting(path, mode, err);
  }
  bool ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err) override {
    return !Fails(err) && PosixHost::ReadAt(handle, offset, buffer, n, err);
  }
  int ReadWithin(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err) override {
    return Fails(err) ? -1 : PosixHost::ReadWithin(handle, offset, buffer, n, err);
  }
  std::int64_t Length(int handle, int& err) override { return Fails(err) ? -1 : PosixHost::Length(handle, err); }
  int Reaches(int handle, std::uint64_t end, int& err) override {
    return Fails(err) ? -1 : PosixHost::Reaches(handle, end, err);
  }
  bool Close(int handle, int& err) override {
    if (!Fails(err)) return PosixHost::Close(handle, err);
    int ignored = 0;
    PosixHost::Close(handle, ignored);  // a failing close still releases the handle
    return false;
  }
  bool WriteAt(int handle, std::uint64_t offset, const void* buffer, std::size_t n, int& err) override {
    if (mode_ == Mode::kFail) return !Fails(err) && PosixHost::WriteAt(handle, offset, buffer, n, err);
    const bool written = PosixHost::WriteAt(handle, offset, buffer, n, err);
    if (++count_ == at_) _exit(kStopped);
    return written;
  }

 private:
  bool Fails(int& err) {
    if (mode_ != Mode::kFail || ++count_ != at_) return false;
    failed_ = true;
    err = EIO;
    return true;
  }

  Mode mode_;
  long at_;
  long count_ = 0;
  bool failed_ = false;
};

// Memory the child writes and the parent reads: the call in flight, then
// the count of writes or operations after each call.
class Shared {
 public:
  explicit Shared(std::size_t calls) : size_((calls + 1) * sizeof(long)) {
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    values_ = p == MAP_FAILED ? nullptr : static_cast<long*>(p);
  }
  ~Shared() {
    if (values_ != nullptr) munmap(values_, size_);
  }
  bool ok() const { return values_ != nullptr; }
  long& inFlight() { return values_[0]; }
  long& countAfter(std::size_t call) { return values_[1 + call]; }

 private:
  std::size_t size_;
  long* values_;
};

// Runs the workload in a child process in `dir` on a CrashHost; returns the
// child's exit status, or -1 when it did not exit.
int RunChild(const std::vector<CrashCall>& calls, Mode mode, long at, Shared& shared, const std::string& dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(90);
    SetFatalHandler([](const char*) { _exit(kFatal); });
    if (mode == Mode::kTearPrefix || mode == Mode::kTearPieces) {
      static host::SimHost* tearing = nullptr;
      tearing = new host::SimHost;
      tearing->TearWriteAfter(at, TornShapeAt(mode, at));
      host::SetHost(tearing);
      for (std::size_t c = 0; c < calls.size(); ++c) {
        shared.inFlight() = static_cast<long>(c);
        RunCrashCall(calls[c]);
        shared.countAfter(c) = tearing->counters().writes;
      }
      _exit(kFinished);
    }
    static CrashHost* crashHost = nullptr;
    crashHost = new CrashHost(mode, at);
    host::SetHost(crashHost);
    for (std::size_t c = 0; c < calls.size(); ++c) {
      shared.inFlight() = static_cast<long>(c);
      RunCrashCall(calls[c]);
      shared.countAfter(c) = crashHost->count();
    }
    _exit(crashHost->failed() ? kFinishedAfterFailure : kFinished);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

struct SweepCase {
  Mode mode;
  int shard;
  static constexpr int kShards = 6;
};

std::string Name(const ::testing::TestParamInfo<SweepCase>& info) {
  const char* names[] = {"Stop", "Fail", "TearPrefix", "TearPieces"};
  return std::string(names[static_cast<int>(info.param.mode)]) + "Shard" + std::to_string(info.param.shard);
}

class CrashSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  // Checks what the child left in `dir` after stopping (or failing) inside
  // call `inFlight`; `returned` when that call returned before the end.
  void Verify(const std::string& dir, std::size_t inFlight, bool returned, long n) {
    SCOPED_TRACE("stop at " + std::to_string(n) + ", in call " + std::to_string(inFlight));
    if (inFlight < kCrashSetupCalls) {
      VerifySetup(dir, inFlight);
      return;
    }
    RecoverCrashFiles(dir);
    std::vector<std::string> problems;
    bool twice = false;
    CheckCrashFiles(dir, true, problems, twice);
    std::string listed;
    for (const std::string& p : problems) listed += p + "\n";
    ASSERT_TRUE(problems.empty()) << listed;

    const CrashModel before = ModelAfter(workload_, inFlight);
    const CrashModel after = ModelAfter(workload_, inFlight + 1);
    const int touched = workload_[inFlight].item;
    ASSERT_EQ(InitTARNIX(1, 0), kOk);
    ASSERT_EQ(OpenKeyFile(dir + "/K0", 0), kOk);
    ASSERT_EQ(OpenKeyFile(dir + "/K1", 1), kOk);
    ASSERT_EQ(OpenDataFile(dir + "/D0", 0), kOk);
    std::vector<ItemState> seen = Observe();
    const bool asBefore = seen == before.items();
    const bool asAfter = seen == after.items();
    ASSERT_TRUE(asBefore || asAfter) << "before the call:\n"
                                     << Differences(seen, before.items()) << "after it:\n"
                                     << Differences(seen, after.items());
    if (returned) {
      EXPECT_TRUE(asAfter) << Differences(seen, after.items());
    }

    std::mt19937 rng(static_cast<unsigned>(n));
    MoreChanges(seen, touched, rng, 24);
    ASSERT_EQ(ExitTARNIX(), kOk);
    CheckCrashFiles(dir, true, problems, twice);
    listed.clear();
    for (const std::string& p : problems) listed += p + "\n";
    EXPECT_TRUE(problems.empty()) << "after more changes:\n" << listed;
    ASSERT_EQ(InitTARNIX(1, 0), kOk);
    ASSERT_EQ(OpenKeyFile(dir + "/K0", 0), kOk);
    ASSERT_EQ(OpenKeyFile(dir + "/K1", 1), kOk);
    ASSERT_EQ(OpenDataFile(dir + "/D0", 0), kOk);
    const std::vector<ItemState> later = Observe();
    EXPECT_TRUE(later == seen) << "after more changes:\n" << Differences(later, seen);
    ExitTARNIX();
  }

  // A stop while the files are being created and opened: each file whose
  // create returned is whole; the one being created is whole, or missing
  // (a failed create removes it), or refused as too short (a stopped one).
  void VerifySetup(const std::string& dir, std::size_t inFlight) {
    const char* paths[] = {"K0", "K1", "D0"};
    ASSERT_EQ(InitTARNIX(1, 0), kOk);
    for (std::size_t f = 0; f < 3 && f <= inFlight; ++f) {
      SCOPED_TRACE(paths[f]);
      const std::string path = dir + "/" + paths[f];
      const std::int16_t opened = f < 2 ? OpenKeyFile(path, 0) : OpenDataFile(path, 0);
      if (f < inFlight) {
        EXPECT_EQ(opened, kOk);
      } else if (GetParam().mode == Mode::kFail) {
        EXPECT_TRUE(opened == kOk || !std::filesystem::exists(path)) << opened;
      } else {
        EXPECT_TRUE(opened == kOk || opened == kNotTarnixFile) << opened;
      }
      if (opened == kOk) {
        f < 2 ? CloseKeyFile(0) : CloseDataFile(0);
      }
    }
    ExitTARNIX();
  }

  std::vector<CrashCall> workload_ = CrashWorkload();
};

TEST_P(CrashSweep, EveryStopLeavesTheCallInFlightWholeOrAbsent) {
  const SweepCase c = GetParam();
  TempDir dir;
  Shared shared(workload_.size());
  ASSERT_TRUE(shared.ok());

  // A first run to the end gives the count after each call.
  std::filesystem::create_directory("reference");
  ASSERT_EQ(RunChild(workload_, c.mode, 0, shared, "reference"), kFinished);
  std::vector<long> ends(workload_.size());
  for (std::size_t i = 0; i < ends.size(); ++i) ends[i] = shared.countAfter(i);
  const long total = ends.back();
  ASSERT_GT(total, 100);

  int checked = 0;
  for (long n = 1 + c.shard; n <= total; n += SweepCase::kShards) {
    const std::string sub = "n" + std::to_string(n);
    std::filesystem::create_directory(sub);
    shared.inFlight() = -1;
    const int exit = RunChild(workload_, c.mode, n, shared, sub);
    std::size_t call = 0;
    while (ends[call] < n) ++call;  // the call during which operation n came
    const int stopped = c.mode == Mode::kStop ? kStopped : c.mode == Mode::kFail ? kFatal : kTorn;
    ASSERT_TRUE(exit == stopped || exit == kFinishedAfterFailure) << "operation " << n << ": child exit " << exit;
    if (exit == kFinishedAfterFailure) {
      call = workload_.size() - 1;  // a failed commit: the workload went on to its end
    } else {
      ASSERT_EQ(shared.inFlight(), static_cast<long>(call)) << "the run is not the reference's, at " << n;
    }
    // A stop inside a call, even after its last write, comes before it
    // returns: it may stand either way.
    Verify(sub, call, exit == kFinishedAfterFailure, n);
    std::filesystem::remove_all(sub);
    ++checked;
    if (HasFatalFailure() || ::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(checked, 0);
}

std::vector<SweepCase> SweepCases() {
  std::vector<SweepCase> cases;
  for (const Mode mode : {Mode::kStop, Mode::kFail, Mode::kTearPrefix, Mode::kTearPieces}) {
    for (int shard = 0; shard < SweepCase::kShards; ++shard) cases.push_back({mode, shard});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Shards, CrashSweep, ::testing::ValuesIn(SweepCases()), Name);

}  // namespace
}  // namespace tarnix::testing
