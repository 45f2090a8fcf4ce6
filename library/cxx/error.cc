// SPDX-License-Identifier: MIT
//
// tnx::Error, the status category, and the one way the layer makes a
// classic call: statuses it cannot answer in a result and host failures
// become Errors naming the call and the file.
#include <cerrno>
#include <string>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "library/cxx/internal.h"

namespace tnx {

namespace {

class Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "tarnix"; }
  std::string message(int status) const override { return tarnix::StatusText(static_cast<std::int16_t>(status)); }
};

std::string Subject(const std::string& call, const std::string& path) {
  std::string s = call;
  if (!path.empty()) s += " on " + path;
  return s;
}

// The host keeps a path of at most this many bytes for its messages.
constexpr std::size_t kReportedPathKept = 255;

bool SamePath(const std::string& slotPath, const std::string& reported) {
  if (reported.empty()) return false;
  return slotPath == reported || (reported.size() >= kReportedPathKept && slotPath.starts_with(reported));
}

}  // namespace

const std::error_category& StatusCategory() noexcept {
  static const Category category;
  return category;
}

Error::Error(std::int16_t status, std::string call, std::string path)
    : std::system_error(status, StatusCategory()), status_(status), call_(std::move(call)), path_(std::move(path)) {
  what_ = Subject(call_, path_) + ": status " + std::to_string(status_) + ": " + tarnix::StatusText(status_);
}

Error::Error(std::int16_t status, std::string call, std::string path, std::string_view detail)
    : Error(status, std::move(call), std::move(path)) {
  what_ += ": ";
  what_ += detail;
}

Error::Error(std::error_code code, std::string call, std::string path, std::string message)
    : std::system_error(code),
      status_(code.category() == StatusCategory() ? static_cast<std::int16_t>(code.value()) : 0),
      call_(std::move(call)),
      path_(std::move(path)) {
  // The host's own message stands alone until a call is named; then the
  // call leads and the library's name before the message is dropped.
  constexpr std::string_view kPrefix = "TARNIX: ";
  if (call_.empty()) {
    what_ = std::move(message);
    return;
  }
  if (message.starts_with(kPrefix)) message.erase(0, kPrefix.size());
  what_ = Subject(call_, path_) + ": " + message;
}

namespace internal {

void Call::Throw(std::int16_t status) const {
  const FileSlot* slot = first_ != nullptr ? first_ : second_;
  throw Error(status, name_, slot != nullptr ? slot->path : std::string());
}

void Call::Failed(const Error& e) {
  // The report names the file by the path it was opened with.
  FileSlot* on = nullptr;
  for (FileSlot* slot : {first_, second_}) {
    if (slot != nullptr && SamePath(slot->path, e.path())) on = slot;
  }
  const std::string& path = on != nullptr ? on->path : (first_ != nullptr ? first_->path : e.path());
  Error named(e.code(), name_, path, e.what());
  for (FileSlot* slot : {first_, second_}) {
    if (slot == nullptr || (on != nullptr && slot != on) || slot->failed) continue;
    slot->failed = true;
    DisownPosition(*slot);
    slot->failure = named.code();
    slot->failureText = named.what();
  }
  throw named;
}

}  // namespace internal

}  // namespace tnx
