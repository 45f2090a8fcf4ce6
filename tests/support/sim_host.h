// SPDX-License-Identifier: MIT
// A simulated host for tests, outside the library. Files still go to disk
// through PosixHost, but the test sets what a real disk cannot show: the
// host version, which drives exist and their geometry and free clusters, the
// results of lock requests, failing handle duplication or commits, failures
// of single file operations, a write torn by a kill, and a power loss. It
// also counts the file operations it forwards.
//
//   SimHost sim;                      // drives C: (current) as configured below
//   SetHost(&sim);
//   sim.SetVersion(211);
//   sim.SetDrive('C', {4, 1, 512, 5678});   // 4 sectors/cluster, 1 free cluster
//   ...
//   SetHost(nullptr);
#ifndef TARNIX_TESTS_SUPPORT_SIM_HOST_H
#define TARNIX_TESTS_SUPPORT_SIM_HOST_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/posix_host.h"

namespace tarnix::host {

class SimHost : public PosixHost {
 public:
  // Starts as version 500 with drive C: (the current drive, the current
  // directory) of 512-byte sectors, 8 sectors per cluster, 60,000 of 65,000
  // clusters free. No other drive exists until SetDrive adds it.
  SimHost();

  void SetVersion(int version) { version_ = version; }
  // Makes a drive exist with these figures; its files live in `directory`
  // (nullptr: the current directory).
  void SetDrive(char letter, const DiskFigures& figures, const char* directory = nullptr);
  void RemoveDrive(char letter);
  void SetCurrentDrive(char letter);
  void SetFreeClusters(char letter, std::uint16_t freeClusters);

  // Every lock or unlock request answers this DOS error code (0: forward to
  // the real locks, the default).
  void SetLockResult(int code) { lockResult_ = code; }
  // Handle duplication or commit fail while set.
  void SetDuplicateFails(bool fails) { duplicateFails_ = fails; }
  void SetCommitFails(bool fails) { commitFails_ = fails; }
  // The n-th file operation from now (1 = the next one) of Open,
  // OpenExisting, ReadAt, ReadWithin, WriteAt, Length, Reaches or Close
  // fails with EIO; 0 disarms.
  void FailFileOperationAfter(int n) { failCountdown_ = n; }

  // --- A write torn by a kill ---------------------------------------------
  // Which bytes of the torn write reach the file: the 64-byte pieces whose
  // bit is set in `pieces` (bit i: bytes 64i to 64i + 63), or, when `prefix`
  // is set, the first `prefix` bytes. The other bytes keep what the file
  // held (nothing, past its end).
  struct TornShape {
    std::uint64_t pieces = 0;
    std::size_t prefix = kNoPrefix;
    static constexpr std::size_t kNoPrefix = ~std::size_t{0};
    // The whole write, then the kill: a stop right after the write.
    static TornShape Whole() { return {.prefix = kNoPrefix - 1}; }
  };
  static constexpr std::size_t kPiece = 64;
  // The exit status of a run a torn write ended.
  static constexpr int kKilledExit = 43;
  // The n-th WriteAt from now (1 = the next one) is torn as `shape` says and
  // then the run ends as a kill would: nothing of the program runs after it
  // (the kill hook, _exit(kKilledExit) unless SetKill chose another). 0
  // disarms.
  void TearWriteAfter(long n, TornShape shape) {
    tearCountdown_ = n;
    tornShape_ = shape;
  }
  void SetKill(void (*kill)()) { kill_ = kill; }

  // --- Power loss ------------------------------------------------------------
  // While tracking is on, the host keeps for every file opened what the
  // disk holds for it (its bytes when it was first opened, with the writes
  // up to its last commit put on them, at the file's length then) and the
  // writes made since, in order, a torn write's bytes included. Only writes
  // made through this host count. A commit (Commit, CommitOpen) makes a
  // file's writes durable; closing does not. A file is known by its path made absolute
  // and canonical, so that opens of one file by different paths share what
  // its disk holds.
  void TrackDurability(bool on) { tracking_ = on; }
  // Runs after every write this host makes (nullptr: none), with the count
  // of writes so far: the moments a power loss may come. The hook may ask
  // PendingPieces and AfterPowerLoss; it must not call the library.
  void AfterEachWrite(void (*hook)(long writes)) { afterWrite_ = hook; }
  // While set, a commit of a tracked file makes its writes durable in the
  // model only, without asking the disk: a sweep that reruns a workload
  // hundreds of times need not wait for the disk's syncs.
  void SkipRealCommits(bool skip) { skipRealCommits_ = skip; }
  // Whether the host keeps the disk's bytes of `path` (opened while tracking).
  bool Tracks(const std::string& path) const;
  // The boot id the host answers (empty, the default: the machine's). A
  // test that models a power loss recovers with another, as the machine
  // does after its restart.
  void SetBootId(std::string id) { bootId_ = std::move(id); }
  std::string BootId() override { return bootId_.empty() ? PosixHost::BootId() : bootId_; }
  // One piece of a write not yet durable: bytes [offset, offset + length)
  // of the file, from write number `write` (0 = the first since the commit).
  struct PendingPiece {
    std::uint64_t offset = 0;
    std::size_t length = 0;
    std::size_t write = 0;
    bool operator==(const PendingPiece&) const = default;
  };
  // The writes to `path` not yet durable, cut where a multiple of
  // `granularity` (512, or the page size) falls inside them, in the order
  // they were made.
  std::vector<PendingPiece> PendingPieces(const std::string& path, std::size_t granularity) const;
  // What the disk holds for `path` after the power went: its durable bytes
  // with the `kept` pieces put on them in the order given (any subset, in
  // any order), every other write lost. The file is as long as its durable
  // bytes or the furthest kept piece; a gap reads as zero bytes.
  std::string AfterPowerLoss(const std::string& path, const std::vector<PendingPiece>& kept) const;

  // Counters of forwarded file operations since the last ResetCounters.
  struct Counters {
    long opens = 0, reads = 0, writes = 0, lengths = 0, closes = 0, locks = 0, commits = 0;
    long bytesRead = 0, bytesWritten = 0;
  };
  const Counters& counters() const { return counters_; }
  void ResetCounters() { counters_ = Counters{}; }

  int CurrentDriveIndex() override;
  int Version() override;
  bool DiskFree(int drive, DiskFigures& out) override;
  // Always the figures as set: a test that fills a drive sees it refuse at once.
  bool RecentDiskFree(int drive, DiskFigures& out) override { return DiskFree(drive, out); }
  int Open(const char* path, ShareMode mode, int& err) override;
  int OpenExisting(const char* path, ShareMode mode, int& err) override;
  bool ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err) override;
  int ReadWithin(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err) override;
  int Reaches(int handle, std::uint64_t end, int& err) override;
  bool WriteAt(int handle, std::uint64_t offset, const void* buffer, std::size_t n, int& err) override;
  std::int64_t Length(int handle, int& err) override;
  bool Close(int handle, int& err) override;
  int Duplicate(int handle, int& err) override;
  bool Delete(const char* path, int& err) override;
  bool Commit(int handle, int& err) override;
  // The general commit through a duplicate, so that a failing duplicate
  // shows.
  bool CommitOpen(int handle, int& err) override { return Host::CommitOpen(handle, err); }
  int Lock(int handle, int mode, std::uint32_t offset, std::uint32_t length) override;
  const char* DriveDirectory(int drive) override;

 private:
  bool Fails(int& err);
  // The write of a torn run: the shape's bytes, then the kill.
  void Tear(int handle, std::uint64_t offset, const void* buffer, std::size_t n);
  void Track(int handle, const char* path);
  void Written(int handle, std::uint64_t offset, const void* buffer, std::size_t n);
  void Committed(int handle);

  // A file's durable bytes and the writes since, for the power-loss model.
  struct Write {
    std::uint64_t offset = 0;
    std::string bytes;
  };
  struct Durability {
    std::string durable;
    std::vector<Write> pending;
  };
  bool tracking_ = false;
  std::map<std::string, Durability> durability_;  // by the canonical path
  std::map<int, std::string> trackedHandles_;      // handle -> path
  void (*afterWrite_)(long) = nullptr;
  bool skipRealCommits_ = false;
  std::string bootId_;

  long tearCountdown_ = 0;
  TornShape tornShape_;
  void (*kill_)() = nullptr;

  struct Drive {
    bool exists = false;
    DiskFigures figures;
    char directory[256] = {};
  };
  Drive drives_[26];
  int current_ = 2;  // C:
  int version_ = 500;
  int lockResult_ = 0;
  bool duplicateFails_ = false;
  bool commitFails_ = false;
  int failCountdown_ = 0;
  Counters counters_;
};

}  // namespace tarnix::host

#endif  // TARNIX_TESTS_SUPPORT_SIM_HOST_H
