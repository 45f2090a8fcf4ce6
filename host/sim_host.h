// SPDX-License-Identifier: MIT
// A simulated host for tests. Files still go to disk through PosixHost, but
// the test sets what a real disk cannot show: the host version, which drives
// exist and their geometry and free clusters, the results of lock requests,
// failing handle duplication or commits, and failures of single file
// operations. It also counts the file operations it forwards.
//
//   SimHost sim;                      // drives C: (current) as configured below
//   SetHost(&sim);
//   sim.SetVersion(211);
//   sim.SetDrive('C', {4, 1, 512, 5678});   // 4 sectors/cluster, 1 free cluster
//   ...
//   SetHost(nullptr);
#ifndef TARNIX_HOST_SIM_HOST_H
#define TARNIX_HOST_SIM_HOST_H

#include <cstdint>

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
  bool Commit(int handle, int& err) override;
  // The general commit through a duplicate, so that a failing duplicate
  // shows.
  bool CommitOpen(int handle, int& err) override { return Host::CommitOpen(handle, err); }
  int Lock(int handle, int mode, std::uint32_t offset, std::uint32_t length) override;
  const char* DriveDirectory(int drive) override;

 private:
  bool Fails(int& err);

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

#endif  // TARNIX_HOST_SIM_HOST_H
