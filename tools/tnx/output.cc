// SPDX-License-Identifier: MIT
#include "tools/tnx/output.h"

#include <cerrno>
#include <cstring>

namespace tnxtool {

namespace {

// Gathers text in memory and passes it to a stdio stream in large blocks. A failed write is only
// remembered, so Close must be called to learn whether everything went out.
constexpr std::size_t kFlushAt = 1 << 20;

}  // namespace

Output::~Output() {
  // The file is still open here only if Close was not called, and text not yet flushed is then
  // dropped.
  if (own_ && file_ != nullptr) std::fclose(file_);
}

bool Output::Open(const std::string& path, std::string& error) {
  path_ = path.empty() ? "standard output" : path;
  if (path.empty()) {
    file_ = stdout;
    return true;
  }
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    error = path + ": cannot be written: " + std::strerror(errno);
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
    file_ = nullptr;
  }
  if (failed_) error = path_ + ": write failed: " + std::strerror(errno);
  return !failed_;
}

}  // namespace tnxtool
