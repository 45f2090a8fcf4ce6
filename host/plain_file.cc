// SPDX-License-Identifier: MIT
#include "host/plain_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

void SyncDirectoryOf(const std::string& path) {
  const int fd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

MappedFile::~MappedFile() { Release(); }

// Emptying the source leaves one owner, so its destructor does not unmap the same pages again.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void MappedFile::Release() {
  if (data_ != nullptr && size_ > 0) munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

bool MappedFile::Open(const std::string& path, std::string& error) {
  Release();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = Reason("cannot open", path);
    return false;
  }
  struct stat st = {};
  if (fstat(fd, &st) != 0) {
    error = Reason("cannot read", path);
    close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    close(fd);
    return false;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  // mmap refuses a zero length, so an empty file opens successfully with null data and size 0.
  if (size_ > 0) {
    void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      error = Reason("cannot map", path);
      size_ = 0;
      close(fd);
      return false;
    }
    madvise(p, size_, MADV_SEQUENTIAL);
    data_ = static_cast<const std::uint8_t*>(p);
  }
  // The mapping outlives the descriptor.
  close(fd);
  return true;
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
  MappedFile source;
  if (!source.Open(from, error)) return false;
  // An empty source passes null with n = 0, which the write loop never touches.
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
