// SPDX-License-Identifier: MIT
// A file held alone: its in-use mark (host/in_use.h) taken exclusively
// through a handle of this object's own.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/in_use.h"
#include "tarnix/tarnix_files.h"

namespace tarnix::files {

SoleUse::~SoleUse() { Release(); }

SoleUse::SoleUse(SoleUse&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

SoleUse& SoleUse::operator=(SoleUse&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

void SoleUse::Release() {
  if (handle_ >= 0) close(handle_);  // closing the handle drops the lock
  handle_ = -1;
}

SoleUse::Outcome SoleUse::Take(const std::string& path, std::string& error) {
  Release();
  // The exclusive lock wants a handle open for writing; a file this
  // program may only read is looked at instead.
  bool writable = true;
  int handle = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0 && (errno == EACCES || errno == EROFS)) {
    writable = false;
    handle = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  if (handle < 0) {
    error = path + ": cannot open: " + std::strerror(errno);
    return Outcome::kUnreadable;
  }
  int err = 0;
  int answer = 0;  // 1 held, 0 in use, -1 failed
  if (writable) {
    answer = host::TakeInUseAlone(handle, err);
  } else {
    const int marked = host::MarkedInUse(handle, err);
    answer = marked < 0 ? -1 : 1 - marked;
  }
  if (answer == 1) {
    if (writable) {
      handle_ = handle;
    } else {
      close(handle);
    }
    return Outcome::kHeld;
  }
  close(handle);
  if (answer == 0) return Outcome::kInUse;
  error = path + ": cannot lock: " + std::strerror(err);
  return Outcome::kUnreadable;
}

}  // namespace tarnix::files
