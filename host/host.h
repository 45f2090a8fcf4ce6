// SPDX-License-Identifier: MIT
// The host seam: every service of the operating system that the library and
// DEMOTNX use goes through one object of class Host. The library was built
// for a DOS host; this interface offers the same services with the same
// results, so the code above it keeps DOS's figures and error codes.
//
// The library's implementation is PosixHost (host/posix_host.h); the tests
// have a double of their own, SimHost (tests/support/sim_host.h), which
// forwards to PosixHost but lets a test set what a real disk cannot show (a
// full drive, an old host version, refused locks, failed commits, torn
// writes, a power loss). SetHost() chooses the host; the default is a
// process-wide PosixHost.
//
// File handles here are the operating system's handles. Programs and the
// library normally use the numbered-file layer of host/files.h on top.
#ifndef TARNIX_HOST_HOST_H
#define TARNIX_HOST_HOST_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/process_header.h"

namespace tarnix::host {

// How a file is shared with other programs while it is open.
enum class ShareMode {
  kCompatibility,  // hosts below 3.00: no sharing rules at all
  kExclusive,      // deny read and write to others (create calls)
  kShared,         // deny none (open calls)
};

// Free-space figures of a drive, as DOS function 36h reports them.
struct DiskFigures {
  std::uint16_t sectorsPerCluster = 0;
  std::uint16_t freeClusters = 0;
  std::uint16_t bytesPerSector = 0;
  std::uint16_t totalClusters = 0;
};

// A file as the file system knows it: two handles with the same identity
// are open on the same file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Error codes of the lock service, DOS's numbers.
inline constexpr int kErrInvalidHandle = 6;
inline constexpr int kErrLockViolation = 33;
inline constexpr int kErrInvalidFunction = 1;

class Host {
 public:
  virtual ~Host() = default;

  // --- DOS services ----------------------------------------------------

  // Current drive, 0 for A: (19h).
  virtual int CurrentDriveIndex() = 0;
  // Host version, major * 100 + minor (30h).
  virtual int Version() = 0;
  // Free space of a drive (36h): drive 0 is the current drive, 1 is A:.
  // Returns false when there is no such drive; `out` is then untouched.
  virtual bool DiskFree(int drive, DiskFigures& out) = 0;
  // The same figures for the check before an insertion, which asks before
  // every one: a host may answer from figures taken a moment ago (see
  // host/disk_cache.h for the bound PosixHost keeps).
  virtual bool RecentDiskFree(int drive, DiskFigures& out) { return DiskFree(drive, out); }
  // Whether a path names an existing directory entry (43h). The path may
  // begin with a drive letter and a colon.
  virtual bool PathExists(const char* path) = 0;
  // Total number of system file entries (52h and the file-table chain).
  virtual int SystemFileCount() = 0;
  // The process header, kProcessHeaderSize bytes (62h; host/process_header.h).
  virtual std::uint8_t* ProcessHeader() = 0;
  // A 32-bit segment:offset address for a block of static memory; the
  // handle-table address in the process header holds one.
  virtual std::uint32_t FarAddress(const void* block) = 0;
  // Called after the process header's handle count or table changed, so
  // the host can give the process the handles the header now promises.
  virtual void HandleTableChanged() = 0;

  // --- Files, by operating-system handle ---------------------------------
  // Operations that can fail return false (or -1) and set `err` to the
  // system's error number; the numbered-file layer turns that into a fatal
  // error. Reads and writes are complete: a short transfer is retried
  // until done, and EINTR is retried.

  // Opens a path for untranslated reading and writing, creating a missing
  // file empty. The file is marked in use while the handle is open
  // (host/in_use.h). Returns the handle, or -1.
  virtual int Open(const char* path, ShareMode mode, int& err) = 0;
  // Opens an existing file as Open does, but never creates one: a missing
  // file, a dangling symbolic link included, fails with ENOENT.
  virtual int OpenExisting(const char* path, ShareMode mode, int& err) = 0;
  // Reads n bytes at offset. Bytes past the end of the file are zero.
  virtual bool ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err) = 0;
  // Reads n bytes at offset when all of them lie within the file as it is
  // now: 1. When the range reaches past the file's end nothing is read: 0.
  // On failure -1, with err set.
  virtual int ReadWithin(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err);
  // Whether the file is at least `end` bytes long now: 1 or 0; -1 on
  // failure, with err set.
  virtual int Reaches(int handle, std::uint64_t end, int& err);
  // Writes n bytes at offset; the file grows as needed.
  virtual bool WriteAt(int handle, std::uint64_t offset, const void* buffer, std::size_t n, int& err) = 0;
  // Length of the file in bytes, or -1.
  virtual std::int64_t Length(int handle, int& err) = 0;
  // The file's length as far as this program's own bookkeeping tells it
  // without asking the system, or -1 when the host cannot tell (the caller
  // then asks Length). Only for a file no other program changed since this
  // one last looked at it (its change counter says so): a host answers
  // only when every growth of the file, this program's and any other's,
  // is known to it.
  virtual std::int64_t KnownLength(int /*handle*/) { return -1; }
  // A hint that n bytes at offset will be read soon. Changes nothing and
  // reports nothing; a host may do nothing.
  virtual void WillRead(int /*handle*/, std::uint64_t /*offset*/, std::size_t /*n*/) {}
  // Closes the handle (3Eh).
  virtual bool Close(int handle, int& err) = 0;
  // Duplicates a handle (45h); -1 on failure.
  virtual int Duplicate(int handle, int& err) = 0;
  // Makes the file's bytes and length reach the disk while it stays open
  // (what closing a duplicate handle does on DOS).
  virtual bool Commit(int handle, int& err) = 0;
  // Commits an open file as the flush calls ask: on DOS by duplicating the
  // handle and closing the duplicate. This does just that (Duplicate,
  // Commit and Close of the copy); a host whose Commit needs no copy of the
  // handle commits the handle itself.
  virtual bool CommitOpen(int handle, int& err);
  // Locks (mode 0) or unlocks (mode 1) a byte range (5Ch). Returns 0 or a
  // DOS error code: kErrInvalidHandle, kErrLockViolation, or another code.
  virtual int Lock(int handle, int mode, std::uint32_t offset, std::uint32_t length) = 0;
  // Deletes a file; a file that is already missing counts as deleted.
  // Returns false and sets err on failure.
  virtual bool Delete(const char* path, int& err) = 0;
  // Which file an open handle is (the same for every path and link that
  // names it). Returns false and sets err on failure.
  virtual bool Identify(int handle, FileIdentity& out, int& err);

  // --- The machine ------------------------------------------------------

  // An id of the machine's boot, the same until it restarts (Linux's
  // /proc/sys/kernel/random/boot_id); empty when it cannot be had. The
  // journal compares it to learn whether the page cache may have lost what
  // was not synced.
  virtual std::string BootId();
};

// The host in use once one has been asked for or chosen (null before), and
// the first use, which makes the default host the one in use. The host is
// the process's: every library in every thread uses the one in use.
extern std::atomic<Host*> installedHost;
Host& FirstHostUse();
// Whether the host in use is the default PosixHost itself (not a host made
// from it): its write of bytes inside a mapped file's known length is a copy
// into the mapping (host/mapped_files.h), which a changing call may then
// make itself.
extern std::atomic<bool> defaultHostInUse;

// The host in use. Never null. Asked for every transfer, so inline.
inline Host& CurrentHost() {
  Host* host = installedHost.load(std::memory_order_acquire);
  return host != nullptr ? *host : FirstHostUse();
}
// Chooses the host; nullptr restores the default PosixHost. The caller keeps
// ownership and keeps the host alive while it is in use. Made while no
// library is working in another thread.
void SetHost(Host* host);

}  // namespace tarnix::host

#endif  // TARNIX_HOST_HOST_H
