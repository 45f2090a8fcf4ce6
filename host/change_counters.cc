// SPDX-License-Identifier: MIT
#include "host/change_counters.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tarnix::host {

namespace {

// One slot: the file's identity (0: free) and its counter.
struct Slot {
  std::atomic<std::uint64_t> file;
  std::uint64_t spare;
  ChangeCounter counter;
};
static_assert(sizeof(Slot) == 32);

constexpr int kProbes = 8;

Slot* table = nullptr;
std::once_flag mapped;

void MapTable() {
  char name[64];
  std::snprintf(name, sizeof name, "/tarnix-changes-%u", static_cast<unsigned>(getuid()));
  const int fd = shm_open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const off_t size = static_cast<off_t>(kCounterSlots * sizeof(Slot));
  struct stat st;
  // Two processes may make it at once; ftruncate to the same size is harmless.
  if (fstat(fd, &st) != 0 || (st.st_size < size && ftruncate(fd, size) != 0)) {
    close(fd);
    return;
  }
  void* base = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (base != MAP_FAILED) table = static_cast<Slot*>(base);
}

// A nonzero identity of the file, mixed so that nearby inodes spread.
std::uint64_t Identity(const struct stat& st) {
  std::uint64_t x = static_cast<std::uint64_t>(st.st_ino) * 0x9E3779B97F4A7C15ull ^
                    (static_cast<std::uint64_t>(st.st_dev) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
  x ^= x >> 29;
  return x != 0 ? x : 1;
}

}  // namespace

ChangeCounter* ChangeCounterOf(int handle) {
  std::call_once(mapped, MapTable);
  // The process's name for its changes is taken with its first file, so
  // that a changing call asks the system for nothing.
  detail::NameProcess();
  struct stat st;
  if (table == nullptr || fstat(handle, &st) != 0) return nullptr;
  const std::uint64_t id = Identity(st);
  Slot* slot = nullptr;
  for (int probe = 0; probe < kProbes; ++probe) {
    slot = &table[(id + static_cast<std::uint64_t>(probe)) & (kCounterSlots - 1)];
    std::uint64_t seen = slot->file.load(std::memory_order_acquire);
    if (seen == id) break;
    if (seen == 0 && (slot->file.compare_exchange_strong(seen, id, std::memory_order_acq_rel) || seen == id)) break;
  }
  return &slot->counter;
}

namespace {

// When the process `pid` started (the clock ticks after boot that
// /proc/PID/stat gives), its low 32 bits; 0 when it cannot be read.
std::uint32_t StartOf(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::FILE* f = std::fopen(path, "re");
  if (f == nullptr) return 0;
  char line[1024];
  const std::size_t n = std::fread(line, 1, sizeof line - 1, f);
  std::fclose(f);
  line[n] = '\0';
  // Field 22; the command name (field 2) may hold spaces, so count from
  // the last ')'.
  const char* p = std::strrchr(line, ')');
  for (int field = 2; p != nullptr && field < 22; ++field) p = std::strchr(p + 1, ' ');
  return p != nullptr ? static_cast<std::uint32_t>(std::strtoull(p + 1, nullptr, 10)) : 0;
}

// A writer is named by its process id and when it started, so that a
// process id used again by another process does not pass for it.
std::uint64_t WriterName(pid_t pid) {
  return static_cast<std::uint64_t>(StartOf(pid)) << 32 | static_cast<std::uint32_t>(pid);
}

bool Running(std::uint64_t writer) {
  const auto pid = static_cast<pid_t>(writer & 0xFFFFFFFFu);
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  return WriterName(pid) == writer;
}

}  // namespace

std::uint64_t SettleCount(ChangeCounter* counter, std::uint64_t seen) {
  const std::uint64_t writer = std::atomic_ref<std::uint64_t>(counter->writer).load(std::memory_order_relaxed);
  if (writer == ProcessId() || Running(writer)) return seen;   // under way, in this process or a live one
  std::atomic_ref<std::uint64_t> count(counter->count);
  count.compare_exchange_strong(seen, seen + 1, std::memory_order_acq_rel);
  return count.load(std::memory_order_acquire);
}

namespace {

void RenewProcessName() { detail::processName.store(WriterName(getpid()), std::memory_order_relaxed); }

}  // namespace

std::uint64_t detail::NameProcess() {
  static std::once_flag named;
  std::call_once(named, [] {
    RenewProcessName();
    pthread_atfork(nullptr, nullptr, RenewProcessName);
  });
  return processName.load(std::memory_order_relaxed);
}

}  // namespace tarnix::host
