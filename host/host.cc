// SPDX-License-Identifier: MIT
#include "host/host.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "host/posix_host.h"

namespace tarnix::host {

// Holds the host in use for the whole process and the default behaviour of some Host calls.
// SetHost or the first CurrentHost puts a host in installedHost, and defaultHostInUse tells
// whether it is the default PosixHost. CommitOpen, ReadWithin and Reaches are built from the
// host's other virtual calls.
std::atomic<Host*> installedHost{nullptr};
std::atomic<bool> defaultHostInUse{false};

namespace {

// Made on first use, so that no other static constructor can reach it before
// it exists.
Host& DefaultHost() {
  static PosixHost host;
  return host;
}

}  // namespace

Host& FirstHostUse() {
  Host* expected = nullptr;
  // The exchange succeeds only while no host is installed; a thread that comes second changes
  // nothing and returns the one already there.
  if (installedHost.compare_exchange_strong(expected, &DefaultHost(), std::memory_order_acq_rel)) {
    defaultHostInUse.store(true, std::memory_order_relaxed);
  }
  return *installedHost.load(std::memory_order_acquire);
}

bool Host::Identify(int handle, FileIdentity& out, int& err) {
  struct stat st;
  if (fstat(handle, &st) != 0) {
    err = errno;
    return false;
  }
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool Host::CommitOpen(int handle, int& err) {
  const int copy = Duplicate(handle, err);
  if (copy < 0) return false;
  const bool committed = Commit(copy, err);
  // The copy is closed even after a failed commit, so that its handle is not left open.
  const bool closed = Close(copy, err);
  return committed && closed;
}

int Host::ReadWithin(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err) {
  const int within = Reaches(handle, offset + n, err);
  // Both 0 and -1 are passed on with nothing read: 20 bytes at offset 90 of a 100-byte file give
  // 0.
  if (within != 1) return within;
  return ReadAt(handle, offset, buffer, n, err) ? 1 : -1;
}

int Host::Reaches(int handle, std::uint64_t end, int& err) {
  const std::int64_t length = Length(handle, err);
  if (length < 0) return -1;
  return static_cast<std::uint64_t>(length) >= end ? 1 : 0;
}

std::string Host::BootId() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id;
}

void SetHost(Host* host) {
  Host* const chosen = host != nullptr ? host : &DefaultHost();
  // Lowered before another host takes over, raised after the default one did.
  defaultHostInUse.store(false, std::memory_order_relaxed);
  installedHost.store(chosen, std::memory_order_release);
  // Passing the default host itself counts the same as nullptr.
  if (chosen == &DefaultHost()) defaultHostInUse.store(true, std::memory_order_relaxed);
}

}  // namespace tarnix::host
