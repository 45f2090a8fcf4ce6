// SPDX-License-Identifier: MIT
// The real host: POSIX files, open-file-description byte-range locks,
// statvfs and the process's open-file limit (host/process_header.h).
//
// Drives: the current directory is the current drive, C:. Further letters
// are mapped to directories by the environment setting TARNIX_DRIVES, for
// example "D=/mnt/data;E=/srv/share" (letters in either case; C: cannot be
// mapped elsewhere); "D:NAME" then names NAME in that directory and "C:NAME"
// names NAME in the current directory. Any other letter is a drive that does
// not exist. TARNIX_DRIVES is read afresh whenever a drive is looked up, so
// a change of the setting takes effect at once.
//
// Sharing modes: POSIX has no deny modes, so all three open the file the
// same way, O_RDWR | O_CLOEXEC (and O_CREAT for Open, not for
// OpenExisting), untranslated; an exclusive open
// also takes a write lock on the whole file until it is closed, so others'
// lock requests on a file being created are refused. Programs that share
// files coordinate through the byte-range locks, which are open-file-
// description locks: each Open has its own, so two opens of one file in one
// process contend exactly as two programs do. They are advisory: a read or
// write into a range another open has locked is not refused.
//
// Free space: see host/disk_figures.h for how statvfs's figures become DOS's.
// DiskFree asks statvfs every time; RecentDiskFree, the insertion check's
// query, may answer from figures a moment old (host/disk_cache.h), and so
// may FreshFigures, its way for the current drive, inline.
//
// Threads: one PosixHost serves every library of the process at once. What
// it keeps between calls is kept per thread (the free-space figures, the
// count of bytes written that bounds them, the directory DriveDirectory
// found, and the count of bytes it wrote through any PosixHost), so that
// threads share no state on the way of a read or write; to the figures one
// thread keeps, the bytes other threads write count as other programs' do
// (bounded by the figures' time).
//
// Reads and writes go through a shared mapping of each file where possible
// (host/mapped_files.h); the bytes on disk and what other programs see are
// the same as with plain pread and pwrite. The environment setting
// TARNIX_MAP=0, read at every open, or SetMapping(false) turns the mapping
// off for files opened from then on.
#ifndef TARNIX_HOST_POSIX_HOST_H
#define TARNIX_HOST_POSIX_HOST_H

#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/disk_cache.h"
#include "host/host.h"
#include "host/mapped_files.h"
#include "host/process_header.h"

namespace tarnix::host {

class PosixHost;

namespace detail {
// Bytes the calling thread wrote through WriteAt past what files were known
// to hold, for the free-space cache.
inline thread_local constinit std::uint64_t bytesWritten = 0;
// The coarse clock (a few milliseconds fine) is plenty for the free-space
// cache's bound and is read without entering the kernel, cheaper still than
// the fine one. In nanoseconds; it never goes back.
inline std::uint64_t CoarseNanoseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

// What a PosixHost keeps for one thread (see "Threads" above).
struct PosixThreadState {
  const PosixHost* owner = nullptr;  // the host these belong to; another host's are dropped
  char driveDirectory[4096] = {};   // the last directory DriveDirectory found
  DiskCache diskCache;
};
inline thread_local constinit PosixThreadState posixThreadState{};
}  // namespace detail

class PosixHost : public Host {
 public:
  int CurrentDriveIndex() override;
  int Version() override;
  bool DiskFree(int drive, DiskFigures& out) override;
  bool RecentDiskFree(int drive, DiskFigures& out) override;
  // RecentDiskFree's answer for the current drive (0 or C:) when it has
  // figures kept for it that are still good; false (nothing said) for any
  // other drive or when it would have to ask. Only for a PosixHost itself,
  // not a host made from it: its own clock and its C:, ".", are taken as
  // they are. Inline: the check before every insertion asks it.
  bool FreshFigures(int drive, DiskFigures& out) const {
    if (drive != 0 && drive != kCurrentDrive) return false;
    const detail::PosixThreadState& mine = detail::posixThreadState;
    if (mine.owner != this) return false;
    return mine.diskCache.Find(kCurrentDrive, ".", detail::CoarseNanoseconds(), detail::bytesWritten, out);
  }
  bool PathExists(const char* path) override;
  int SystemFileCount() override;
  std::uint8_t* ProcessHeader() override { return processHeader_.bytes(); }
  std::uint32_t FarAddress(const void* block) override { return processHeader_.FarAddress(block); }
  void HandleTableChanged() override { processHeader_.RaiseFileLimit(); }

  int Open(const char* path, ShareMode mode, int& err) override;
  int OpenExisting(const char* path, ShareMode mode, int& err) override;
  bool ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err) override;
  int ReadWithin(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err) override;
  int Reaches(int handle, std::uint64_t end, int& err) override;
  bool WriteAt(int handle, std::uint64_t offset, const void* buffer, std::size_t n, int& err) override;
  std::int64_t Length(int handle, int& err) override;
  std::int64_t KnownLength(int handle) override;
  // Starts loading the mapped bytes into the processor's caches.
  void WillRead(int handle, std::uint64_t offset, std::size_t n) override { PrefetchFileAt(handle, offset, n); }
  bool Close(int handle, int& err) override;
  int Duplicate(int handle, int& err) override;
  bool Commit(int handle, int& err) override;
  // Commit on the handle itself: a duplicate's close adds nothing to it.
  bool CommitOpen(int handle, int& err) override { return Commit(handle, err); }
  int Lock(int handle, int mode, std::uint32_t offset, std::uint32_t length) override;
  bool Delete(const char* path, int& err) override;

  // Turns a path that may begin with a drive letter and a colon into a host
  // path, written into `out` (a zero-terminated string of at most `size`
  // bytes). Returns false when the drive does not exist or the result does
  // not fit.
  virtual bool ResolvePath(const char* path, char* out, std::size_t size);
  // The directory of a drive (1 = A:), or nullptr when it does not exist.
  // Valid until the calling thread's next call.
  virtual const char* DriveDirectory(int drive);

  // Whether files opened from now on are mapped (when TARNIX_MAP does not
  // say 0). On by default.
  void SetMapping(bool on) { mapping_.store(on, std::memory_order_relaxed); }

 protected:
  // The file system's figures for a directory, in DOS's terms; false when
  // it cannot be asked.
  virtual bool StatDrive(const char* directory, DiskFigures& out);
  // A clock that never goes back, in nanoseconds.
  virtual std::uint64_t MonotonicNanoseconds();

 private:
  bool MappingWanted() const;
  // Open and OpenExisting; createFlag is O_CREAT or 0.
  int OpenPath(const char* path, ShareMode mode, int createFlag, int& err);

  using ThreadState = detail::PosixThreadState;
  ThreadState& Mine();
  static constexpr int kCurrentDrive = 3;  // C:, numbered from 1 for A:

  ProcessHeaderModel processHeader_;
  std::atomic<bool> mapping_{true};
};

}  // namespace tarnix::host

#endif  // TARNIX_HOST_POSIX_HOST_H
