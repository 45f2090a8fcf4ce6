// SPDX-License-Identifier: MIT
#include "host/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace tarnix::host {

namespace {

// Maps existing files read-only and creates new ones whole, reporting failures as text that names
// the path and the system's reason. A new file is written and synced before its directory is
// synced. A copy maps its source and passes those bytes to the same writer. Putting a finished
// file into place is a separate rename, so callers write first and replace afterwards. Error text
// is built from errno before any cleanup call can change it.
std::string Reason(const char* what, const std::string& path) {
  return path + ": " + what + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    // A write may take fewer bytes than asked, so the loop advances past what was taken and
    // continues.
    const ssize_t written = write(fd, bytes, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

// The directory that holds `path`, for the fsync that makes a new entry
// in it durable.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "a.db" gives ".", "/a.db" gives "/" and "out/a.db" gives "out".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Reads up to n bytes at offset; the bytes read, fewer at the end of the
// file, or -1.
std::int64_t ReadUpTo(int fd, std::uint8_t* bytes, std::uint64_t n, std::uint64_t offset) {
  std::uint64_t done = 0;
  while (done < n) {
    const ssize_t got = pread(fd, bytes + done, static_cast<std::size_t>(n - done), static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::uint64_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

void SyncDirectoryOf(const std::string& path) {
  const int fd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

// The length is taken before the read and again after it, and a read that
// meets the end early or finds a byte past the first length counts as a
// change: so a file cut short or grown by another program at any moment of
// the read is told, never taken for whole.
WholeFile::Outcome WholeFile::Read(const std::string& path, std::string& error) {
  bytes_.reset();
  size_ = 0;
  // Without waiting: a FIFO is refused below, not waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = Reason("cannot open", path);
    return Outcome::kUnreadable;
  }
  struct stat before = {};
  if (fstat(fd, &before) != 0) {
    error = Reason("cannot read", path);
    close(fd);
    return Outcome::kUnreadable;
  }
  if (!S_ISREG(before.st_mode)) {
    error = path + ": not a regular file";
    close(fd);
    return Outcome::kUnreadable;
  }
  const auto length = static_cast<std::uint64_t>(before.st_size);
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // One byte more, to see a file that grew; the buffer is not cleared
  // first, as every byte kept is read.
  auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(length + 1);
  const std::int64_t got = ReadUpTo(fd, bytes.get(), length + 1, 0);
  struct stat after = {};
  const bool stated = got >= 0 && fstat(fd, &after) == 0;
  if (!stated) error = Reason("cannot read", path);
  close(fd);
  if (!stated) return Outcome::kUnreadable;
  const auto read = static_cast<std::uint64_t>(got);
  const auto now = static_cast<std::uint64_t>(after.st_size);
  if (read < length || now < length) {
    error = path + ": cut short while it was read (another program truncated it from " + std::to_string(length) +
            " to " + std::to_string(std::min(read, now)) + " bytes); nothing was taken from it";
    return Outcome::kCutShort;
  }
  if (read > length || now > length) {
    error = path + ": grew while it was read (another program is changing it); nothing was taken from it";
    return Outcome::kGrown;
  }
  bytes_ = std::move(bytes);
  size_ = length;
  return Outcome::kRead;
}

bool PathPresent(const std::string& path) {
  struct stat st = {};
  // lstat does not follow links, so a dangling symbolic link counts as present.
  return lstat(path.c_str(), &st) == 0;
}

bool WriteNewFile(const std::string& path, const std::uint8_t* bytes, std::size_t n, std::string& error,
                  unsigned mode) {
  // The default mode goes through the umask; another is set exactly.
  const bool exact = mode != kNewFileMode;
  // O_EXCL fails on an existing entry, so the unlinks below only follow a creation made here. With
  // an exact mode the file stays private to its owner until fchmod, which ignores the umask.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exact ? 0600 : kNewFileMode);
  if (fd < 0) {
    error = Reason("cannot create", path);
    return false;
  }
  if (exact) fchmod(fd, static_cast<mode_t>(mode));
  if (!WriteAll(fd, bytes, n) || fsync(fd) != 0) {
    error = Reason("cannot write", path);
    close(fd);
    unlink(path.c_str());
    return false;
  }
  if (close(fd) != 0) {
    error = Reason("cannot write", path);
    unlink(path.c_str());
    return false;
  }
  SyncDirectoryOf(path);
  return true;
}

unsigned ModeOf(const std::string& path) {
  struct stat st = {};
  if (stat(path.c_str(), &st) != 0) return kNewFileMode;
  // Drops the file type bits: 0100644 becomes 0644.
  return static_cast<unsigned>(st.st_mode & 07777);
}

bool CopyToNewFile(const std::string& from, const std::string& to, std::string& error) {
  WholeFile source;
  if (source.Read(from, error) != WholeFile::Outcome::kRead) return false;
  return WriteNewFile(to, source.data(), static_cast<std::size_t>(source.size()), error, ModeOf(from));
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

bool ReplaceFile(const std::string& from, const std::string& to, std::string& error) {
  // rename swaps the entry atomically and fails across filesystems.
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    error = Reason("cannot rename into", to);
    return false;
  }
  SyncDirectoryOf(to);
  return true;
}

}  // namespace tarnix::host
