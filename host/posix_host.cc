// SPDX-License-Identifier: MIT
#include "host/posix_host.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/disk_figures.h"
#include "host/fatal.h"
#include "host/in_use.h"
#include "host/mapped_files.h"
#include "host/side_area.h"

namespace tarnix::host {

namespace {

// DOS's error code for a failed lock request.
int LockError(int err) {
  switch (err) {
    case EBADF:
      return kErrInvalidHandle;
    case EAGAIN:
    case EACCES:
      return kErrLockViolation;
    case ENOLCK:
      return 36;  // sharing buffer overflow: no room for another lock
    case EINVAL:
    case EOPNOTSUPP:
      return kErrInvalidFunction;
    default:
      return 31;  // general failure
  }
}

}  // namespace

// --- DOS services ---------------------------------------------------------

using detail::bytesWritten;

PosixHost::ThreadState& PosixHost::Mine() {
  ThreadState& state = detail::posixThreadState;
  if (state.owner != this) [[unlikely]] {
    state = ThreadState{};
    state.owner = this;
  }
  return state;
}

int PosixHost::CurrentDriveIndex() { return kCurrentDrive - 1; }

int PosixHost::Version() { return 500; }

bool PosixHost::DiskFree(int drive, DiskFigures& out) {
  if (drive == 0) drive = CurrentDriveIndex() + 1;
  const char* directory = DriveDirectory(drive);
  if (directory == nullptr) return false;
  DiskFigures figures;
  if (!StatDrive(directory, figures)) return false;
  ThreadState& mine = Mine();
  mine.diskCache.Keep(drive, directory, MonotonicNanoseconds(), bytesWritten, figures);
  out = figures;
  return true;
}

bool PosixHost::RecentDiskFree(int drive, DiskFigures& out) {
  if (drive == 0) drive = CurrentDriveIndex() + 1;
  const char* directory = DriveDirectory(drive);
  if (directory == nullptr) return false;
  const ThreadState& mine = Mine();
  if (mine.diskCache.Find(drive, directory, MonotonicNanoseconds(), bytesWritten, out)) return true;
  return DiskFree(drive, out);
}

bool PosixHost::StatDrive(const char* directory, DiskFigures& out) {
  struct statvfs fs;
  if (statvfs(directory, &fs) != 0) return false;
  const std::uint64_t block = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  out = DosDiskFigures(block, fs.f_bavail, fs.f_blocks);
  return true;
}

std::uint64_t PosixHost::MonotonicNanoseconds() { return detail::CoarseNanoseconds(); }

bool PosixHost::PathExists(const char* path) {
  char resolved[4096];
  if (!ResolvePath(path, resolved, sizeof resolved)) return false;
  // Any directory entry counts, a dangling symbolic link included: creating
  // through it would make a file elsewhere.
  struct stat st;
  return lstat(resolved, &st) == 0;
}

int PosixHost::SystemFileCount() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 32767) return 32767;
  return static_cast<int>(limit.rlim_cur);
}

// --- Files ------------------------------------------------------------------

// POSIX has no deny modes: every mode opens the file the same way. A file
// opened exclusively (a create call making a new file) is also write-locked
// whole through its open file description until it is closed, so a program
// that tries to lock any part of it meanwhile is refused, as a DOS host
// would refuse it the file. Reads and writes of others are not stopped:
// the locks are advisory. Every file opened is marked in use while it is
// open (host/in_use.h), so that a whole-file rewrite leaves it alone.
int PosixHost::Open(const char* path, ShareMode mode, int& err) { return OpenPath(path, mode, O_CREAT, err); }

// Without O_CREAT a missing file, or a symbolic link to one, is ENOENT and
// nothing is made.
int PosixHost::OpenExisting(const char* path, ShareMode mode, int& err) { return OpenPath(path, mode, 0, err); }

int PosixHost::OpenPath(const char* path, ShareMode mode, int createFlag, int& err) {
  char resolved[4096];
  if (!ResolvePath(path, resolved, sizeof resolved)) {
    err = ENOENT;
    return -1;
  }
  int handle;
  do {
    handle = open(resolved, O_RDWR | O_CLOEXEC | createFlag, 0666);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) {
    err = errno;
    return -1;
  }
  bool lockedWhole = false;
  if (mode == ShareMode::kExclusive) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;  // to the end of the file, however far it grows
    lockedWhole = fcntl(handle, F_OFD_SETLK, &whole) == 0;  // held by another: open all the same
  }
  // The whole-file lock covers the in-use byte; otherwise the file is
  // marked in use while it is open (a mark refused changes nothing).
  if (!lockedWhole) MarkInUse(handle);
  UnmapFile(handle);  // what was known of a handle closed behind our back
  if (MappingWanted()) MapFile(handle);  // unmappable: plain reads and writes
  return handle;
}

bool PosixHost::MappingWanted() const {
  const char* setting = std::getenv("TARNIX_MAP");
  return mapping_.load(std::memory_order_relaxed) && !(setting != nullptr && std::strcmp(setting, "0") == 0);
}

bool PosixHost::ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err) {
  return ReadFileAt(handle, offset, buffer, n, err);
}

bool PosixHost::WriteAt(int handle, std::uint64_t offset, const void* buffer, std::size_t n, int& err) {
  // Only what a file grows by takes room on the disk: a write inside the
  // length the file is known to have overwrites bytes it holds already.
  if (detail::Inside(handle, offset, n) == nullptr) bytesWritten += n;
  return WriteFileAt(handle, offset, buffer, n, err);
}

int PosixHost::ReadWithin(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err) {
  return ReadFileWithin(handle, offset, buffer, n, err);
}

int PosixHost::Reaches(int handle, std::uint64_t end, int& err) { return FileReaches(handle, end, err); }

std::int64_t PosixHost::Length(int handle, int& err) { return FileLengthOf(handle, err); }

std::int64_t PosixHost::KnownLength(int handle) { return LengthFromSideArea(handle); }

bool PosixHost::Close(int handle, int& err) {
  DetachSideArea(handle);
  UnmapFile(handle);
  // On Linux the handle is released even when close reports EINTR, so it
  // must not be closed again.
  if (close(handle) != 0 && errno != EINTR) {
    err = errno;
    return false;
  }
  return true;
}

int PosixHost::Duplicate(int handle, int& err) {
  const int copy = fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    err = errno;
    return -1;
  }
  UnmapFile(copy);  // a leftover of a handle closed behind our back
  return copy;
}

// fdatasync writes the file's bytes, those changed through its mapping
// included, and its length when that changed; it leaves out what a later
// read does not need (the times), which is what saves it a journal commit
// where the length stays.
bool PosixHost::Commit(int handle, int& err) {
  if (fdatasync(handle) != 0) {
    err = errno;
    return false;
  }
  return true;
}

int PosixHost::Lock(int handle, int mode, std::uint32_t offset, std::uint32_t length) {
  // POSIX reads length 0 as "to the end of the file and beyond"; DOS has no
  // such range, so there is nothing to lock or unlock.
  if (length == 0) return 0;
  struct flock range = {};
  range.l_type = mode >= 1 ? F_UNLCK : F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(length);
  range.l_pid = 0;  // required for open-file-description locks
  if (fcntl(handle, F_OFD_SETLK, &range) != 0) return LockError(errno);
  return 0;
}

bool PosixHost::Delete(const char* path, int& err) {
  char resolved[4096];
  if (!ResolvePath(path, resolved, sizeof resolved)) {
    err = ENOENT;
    return false;
  }
  if (unlink(resolved) != 0 && errno != ENOENT) {
    err = errno;
    return false;
  }
  return true;
}

// --- Drives -----------------------------------------------------------------

bool PosixHost::ResolvePath(const char* path, char* out, std::size_t size) {
  const bool hasDrive = std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
  if (!hasDrive) {
    const std::size_t length = std::strlen(path);
    if (length >= size) return false;
    std::memcpy(out, path, length + 1);
    return true;
  }
  const int drive = std::toupper(static_cast<unsigned char>(path[0])) - 'A' + 1;
  const char* directory = DriveDirectory(drive);
  if (directory == nullptr) return false;
  const char* name = path + 2;
  const int written = *name == '\0'   ? std::snprintf(out, size, "%s", directory)
                      : *name == '/' ? std::snprintf(out, size, "%s%s", directory, name)
                                     : std::snprintf(out, size, "%s/%s", directory, name);
  return written >= 0 && static_cast<std::size_t>(written) < size;
}

const char* PosixHost::DriveDirectory(int drive) {
  if (drive == kCurrentDrive) return ".";
  if (drive < 1 || drive > 26) return nullptr;
  const char* setting = std::getenv("TARNIX_DRIVES");
  if (setting == nullptr) return nullptr;
  const char letter = static_cast<char>('A' + drive - 1);
  // Entries "L=directory" separated by semicolons; the first for a letter
  // counts, malformed ones are skipped.
  for (const char* entry = setting; *entry != '\0';) {
    const char* end = std::strchr(entry, ';');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
    if (length > 2 && entry[1] == '=' && std::toupper(static_cast<unsigned char>(entry[0])) == letter &&
        length - 2 < sizeof ThreadState::driveDirectory) {
      char* directory = Mine().driveDirectory;
      std::memcpy(directory, entry + 2, length - 2);
      directory[length - 2] = '\0';
      return directory;
    }
    if (end == nullptr) break;
    entry = end + 1;
  }
  return nullptr;
}

}  // namespace tarnix::host
