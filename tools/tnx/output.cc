// SPDX-License-Identifier: MIT
#include "tools/tnx/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tnxtool {

namespace {

// Gathers text in memory and passes it to a stdio stream in pieces of at least 1 MiB (1 << 20
// bytes). Open picks the stream and must succeed first; callers then append to text() and call
// Flush as they go. A failed write is only remembered in failed_, and Close reports it after
// sending the rest. The destructor closes the file but does not send text still held, so Close
// must be called.
constexpr std::size_t kFlushAt = 1 << 20;

}  // namespace

Output::~Output() {
  if (own_ && file_ != nullptr) std::fclose(file_);
}

bool Output::Open(const std::string& path, bool overwrite, std::string& error) {
  path_ = path.empty() ? "standard output" : path;
  if (path.empty()) {
    file_ = stdout;
    return true;
  }
  // Made new when it can be; an existing entry that is not a regular file
  // (a terminal, a pipe, /dev/null) is written to as it is.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    struct stat st = {};
    if (!overwrite && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      error = path + ": exists already; --force overwrites it";
      return false;
    }
    fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  }
  file_ = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (file_ == nullptr) {
    error = path + ": cannot be written: " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  own_ = true;
  return true;
}

void Output::Flush(bool all) {
  if (text_.size() < kFlushAt && !all) return;
  if (!text_.empty() && std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size()) failed_ = true;
  text_.clear();
}

bool Output::Close(std::string& error) {
  Flush(true);
  if (std::fflush(file_) != 0) failed_ = true;
  if (own_) {
    if (std::fclose(file_) != 0) failed_ = true;
    // Cleared so that the destructor does not close the stream a second time.
    file_ = nullptr;
  }
  if (failed_) error = path_ + ": write failed: " + std::strerror(errno);
  return !failed_;
}

}  // namespace tnxtool
