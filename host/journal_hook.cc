// SPDX-License-Identifier: MIT
#include "host/journal_hook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/journal_core.h"

namespace tarnix::host {

namespace {

namespace mark = detail::journal_mark;

constexpr char kMagicText[8] = {'T', 'N', 'X', 'J', 'N', 'A', 'M', 'E'};

std::uint8_t* SideOf(int handle) {
  if (static_cast<unsigned>(handle) >= static_cast<unsigned>(detail::kMappedHandles)) return nullptr;
  return detail::sideAreas[handle];
}

std::atomic_ref<std::uint64_t> Applying(std::uint8_t* base) {
  return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(base + mark::kApplying));
}

// Whether the side area names a journal at all.
bool NamesAny(const std::uint8_t* base) {
  return std::memcmp(base + mark::kMagic, kMagicText, sizeof kMagicText) == 0 && base[mark::kPath] != 0;
}

// Whether the side area names the journal at `path` already (every commit
// asks: no copy of the path is made).
bool Names(const std::uint8_t* base, const std::string& path) {
  const char* named = reinterpret_cast<const char*>(base + mark::kPath);
  return NamesAny(base) && strnlen(named, mark::kPathRoom - 1) == path.size() &&
         std::memcmp(named, path.data(), path.size()) == 0;
}

// The journal's path a side area names, or empty.
std::string NamedIn(const std::uint8_t* base) {
  if (!NamesAny(base)) return {};
  const char* path = reinterpret_cast<const char*>(base + mark::kPath);
  return std::string(path, strnlen(path, mark::kPathRoom - 1));
}

}  // namespace

bool NameJournal(int handle, const std::string& journalPath) {
  std::uint8_t* base = SideOf(handle);
  if (base == nullptr || journalPath.size() >= mark::kPathRoom) return false;
  if (Names(base, journalPath)) return true;
  // The path first, then the magic that makes it count.
  std::atomic_ref<std::uint64_t> magic(*reinterpret_cast<std::uint64_t*>(base + mark::kMagic));
  magic.store(0, std::memory_order_seq_cst);
  std::memset(base + mark::kPath, 0, mark::kPathRoom);
  std::memcpy(base + mark::kPath, journalPath.data(), journalPath.size());
  std::uint64_t text;
  std::memcpy(&text, kMagicText, sizeof text);
  magic.store(text, std::memory_order_release);
  return true;
}

void MarkApplying(int handle, std::uint64_t seq, std::uint32_t pid, std::uint64_t nonce) {
  std::uint8_t* base = SideOf(handle);
  if (base == nullptr || !NamesAny(base)) return;
  std::memcpy(base + mark::kPid, &pid, sizeof pid);
  std::memcpy(base + mark::kNonce, &nonce, sizeof nonce);
  Applying(base).store(seq, std::memory_order_release);
}

void ClearApplying(int handle) {
  std::uint8_t* base = SideOf(handle);
  if (base != nullptr) Applying(base).store(0, std::memory_order_release);
}

void RecoverLeftJournal(int handle) {
  std::uint8_t* base = SideOf(handle);
  if (base == nullptr) return;
  const std::string path = NamedIn(base);
  if (path.empty()) {
    Applying(base).store(0, std::memory_order_release);
    return;
  }
  journal::State s;
  std::int16_t status = 0;
  std::string message;
  if (!journal::OpenFile(s, path, false, status, message)) {
    // A journal that is gone holds nothing to bring in: the mark would only
    // send every open and lock of the file here again.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT) Applying(base).store(0, std::memory_order_release);
    return;
  }
  // The lock held: the program that set the mark is alive and applying.
  if (journal::TryLockJournal(s)) {
    if (Applying(base).load(std::memory_order_acquire) != 0 &&
        journal::Recover(s, false, nullptr, status, message)) {
      Applying(base).store(0, std::memory_order_release);
    }
  }
  journal::CloseFile(s);
}

bool JournalNamedBeside(const std::string& filePath, std::string& journalPath) {
  const std::string sidePath = filePath + kSideAreaSuffix;
  const int fd = open(sidePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::uint8_t bytes[512];
  const ssize_t got = pread(fd, bytes, sizeof bytes, 0);
  close(fd);
  if (got != static_cast<ssize_t>(sizeof bytes)) return false;
  journalPath = NamedIn(bytes);
  return !journalPath.empty();
}

}  // namespace tarnix::host
