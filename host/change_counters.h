// SPDX-License-Identifier: MIT
// The change counters of files: for each file, a 64-bit counter in memory
// that every process opening the file shares, so that a program reading a
// file knows whether another program changed it since it read the header,
// or while a call of its read the file.
//
// A changing call raises its file's counter before its first write (the
// counter is then odd) and again after its last (even again); a reader
// takes the counter before a call's reads and again after them, and
// trusts what it read only when the two are the same even value. This is a
// sequence lock: readers never wait for a writer, and write only to settle
// the counter of a writer that died in a change: beside the counter lies
// the process id of the last writer and when that process started, and an
// odd counter whose writer no longer runs is raised to even by the first
// reader that finds it (the
// files' own leftovers of that call are the journal's and the checker's).
//
// The counters live in one POSIX shared-memory object for each user,
// "/tarnix-changes-UID", made by the first process that asks and never
// removed (it is 32 MiB of address space, of which only the pages of the
// counters in use take memory). A file's counter is found by its device
// and inode, in a table of kCounterSlots slots that a file takes the first
// free one of (of eight tried from its hash); when all eight are taken by
// other files it shares the last with them, which costs only spurious
// "changed" answers, never a missed change. Programs of different users
// sharing one file do not see each other's counters.
#ifndef TARNIX_HOST_CHANGE_COUNTERS_H
#define TARNIX_HOST_CHANGE_COUNTERS_H

#include <atomic>
#include <cstdint>

namespace tarnix::host {

inline constexpr std::uint64_t kCounterSlots = std::uint64_t{1} << 20;

// A counter: the count, and the process id of its last writer; 8-byte
// aligned, read and written only through the calls below.
struct ChangeCounter {
  std::uint64_t count = 0;
  std::uint64_t writer = 0;
};

// The counter of the file open as `handle`; nullptr when the shared table
// cannot be had (then the caller counts in a ChangeCounter of its own, and
// sees its own changes only).
ChangeCounter* ChangeCounterOf(int handle);

// An odd count whose writer no longer runs, raised to even; the count as
// it is then.
std::uint64_t SettleCount(ChangeCounter* counter, std::uint64_t seen);

// The count now (acquire); an odd count of a writer that died is settled
// first.
inline std::uint64_t CounterValue(ChangeCounter* counter) {
  const std::uint64_t count = std::atomic_ref<std::uint64_t>(counter->count).load(std::memory_order_acquire);
  if (count % 2 != 0) [[unlikely]] return SettleCount(counter, count);
  return count;
}

// This process's name as a writer: its id and when it started (so that an
// id used again names another process), kept and renewed in a forked child.
namespace detail {
inline std::atomic<std::uint64_t> processName{0};
std::uint64_t NameProcess();
}  // namespace detail
inline std::uint64_t ProcessId() {
  const std::uint64_t name = detail::processName.load(std::memory_order_relaxed);
  return name != 0 ? name : detail::NameProcess();
}

// A change begins (the count raised to odd, this process named as its
// writer) or ends (raised to even); both return the new count. The raises
// order the change's writes after the first and before the second.
inline std::uint64_t BeginChange(ChangeCounter* counter) {
  std::atomic_ref<std::uint64_t>(counter->writer).store(ProcessId(), std::memory_order_relaxed);
  return std::atomic_ref<std::uint64_t>(counter->count).fetch_add(1, std::memory_order_acq_rel) + 1;
}
inline std::uint64_t EndChange(ChangeCounter* counter) {
  return std::atomic_ref<std::uint64_t>(counter->count).fetch_add(1, std::memory_order_acq_rel) + 1;
}
// A fence that keeps a reader's reads of the file before its second look
// at the counter. ThreadSanitizer has no fences; there the compiler's
// barrier stands in for it, which is all an x86 processor needs.
inline void ReadsDone() {
#if defined(__SANITIZE_THREAD__)
  std::atomic_signal_fence(std::memory_order_acquire);
#else
  std::atomic_thread_fence(std::memory_order_acquire);
#endif
}

}  // namespace tarnix::host

#endif  // TARNIX_HOST_CHANGE_COUNTERS_H
