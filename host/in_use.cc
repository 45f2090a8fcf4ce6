// SPDX-License-Identifier: MIT
#include "host/in_use.h"

#include <fcntl.h>

#include <cerrno>

namespace tarnix::host {

namespace {

// Sets, tries and queries one lock on the byte at kInUseByte. The three calls share this range and
// differ in lock type and fcntl command; none of them waits.
struct flock InUseRange(short type) {
  struct flock range = {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(kInUseByte);
  range.l_len = 1;
  range.l_pid = 0;  // required for open-file-description locks
  return range;
}

}  // namespace

bool MarkInUse(int handle) {
  struct flock range = InUseRange(F_RDLCK);
  return fcntl(handle, F_OFD_SETLK, &range) == 0;
}

int TakeInUseAlone(int handle, int& err) {
  struct flock range = InUseRange(F_WRLCK);
  if (fcntl(handle, F_OFD_SETLK, &range) == 0) return 1;
  if (errno == EAGAIN || errno == EACCES) return 0;
  err = errno;
  return -1;
}

int MarkedInUse(int handle, int& err) {
  struct flock range = InUseRange(F_WRLCK);
  if (fcntl(handle, F_OFD_GETLK, &range) != 0) {
    err = errno;
    return -1;
  }
  // F_OFD_GETLK reports a conflicting lock in range, or F_UNLCK if this one could be placed;
  // asking as a writer makes shared marks conflict too.
  return range.l_type == F_UNLCK ? 0 : 1;
}

}  // namespace tarnix::host
