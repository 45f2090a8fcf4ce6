// SPDX-License-Identifier: MIT
// Positioned reads and writes of the POSIX host, served through a shared
// memory mapping of each open file where one exists.
//
// Every file opened through PosixHost (unless mapping is switched off) gets
// one MAP_SHARED mapping of kMapSpan bytes of address space over the file.
// The mapping shares the page cache with every read(2), write(2) and mapping
// of the same file, in this process and in others, so what another program
// sees is exactly what pread and pwrite would have given it: a byte copied
// into the mapping is visible to the next reader at once, and a byte another
// program writes is in the mapping at once.
//
// The file's length is never changed through the mapping. For each handle
// the layer keeps a known length, a length the file is known to have at
// least (files of this library never shrink):
// - a read or write wholly inside the known length is a plain memory copy,
//   with no system call;
// - a write that reaches past it goes through pwrite, which grows the file
//   to exactly the end of the write, as the unmapped host does; the known
//   length then grows with it;
// - a read that reaches past it asks the system for the file's true length
//   first (another program may have grown the file), copies what is there
//   and gives zero bytes past the true end. Mapped bytes past the true end
//   are never touched.
// Offsets past kMapSpan, and handles that could not be mapped, go through
// plain pread and pwrite. For handles that are not mapped the layer keeps a
// known length all the same, so that the test of a range against the file's
// end (ReadFileWithin, FileReaches) asks the system only when the range
// reaches past what the file is known to hold.
//
// If another program truncates a file (this library never does), a copy
// into or out of the vanished part of the mapping faults with SIGBUS. The
// layer catches that fault during its own copies only (other faults go on
// to whatever handler was there before), takes the file's true length and
// does the transfer with pread or pwrite instead: the read gives zero bytes
// past the new end and the write grows the file again, as without a mapping.
//
// Durability: on Linux fsync and fdatasync write back every dirty page of
// the file, those dirtied through a MAP_SHARED mapping included, so a
// commit needs no msync.
//
// The mappings are kept by handle in one table for the whole process, so
// any PosixHost object closing a handle removes its mapping. Threads use the
// table at once, each through the handles it opened: every field is an
// atomic, read and written without a lock (a handle's mapping is made
// before its base is published, with release and acquire), so two threads
// working on their own files share nothing but the table's memory. The
// SIGBUS handler is installed once for the process.
#ifndef TARNIX_HOST_MAPPED_FILES_H
#define TARNIX_HOST_MAPPED_FILES_H

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnix::host {

// Address space reserved per open file: offsets below 2 GiB and a margin.
inline constexpr std::uint64_t kMapSpan = (std::uint64_t{1} << 31) + (std::uint64_t{1} << 16);

// Maps the file of an open handle. Returns false (and the handle's reads and
// writes go through pread and pwrite) when the file cannot be mapped.
bool MapFile(int handle);
// Removes the mapping of a handle, if it has one, and forgets its known
// length; the handle stays open.
void UnmapFile(int handle);
// Whether a handle's transfers go through a mapping.
bool IsMapped(int handle);

namespace detail {

// Handles at or above this number are not mapped (the library uses at most
// 255 files; a program with more open files just goes without).
inline constexpr int kMappedHandles = 1024;

struct Mapping {
  std::atomic<std::uint8_t*> base{nullptr};  // nullptr: not mapped
  std::atomic<std::uint64_t> known{0};       // the file is at least this long (at most kMapSpan)

  std::uint8_t* Base() const { return base.load(std::memory_order_acquire); }
  std::uint64_t Known() const { return known.load(std::memory_order_relaxed); }
  void SetKnown(std::uint64_t length) { known.store(length, std::memory_order_relaxed); }
};
extern Mapping mappings[kMappedHandles];

// Set while a copy to or from a mapping runs, and when it met the end of a
// file cut short (the SIGBUS handler sets it). Per thread: the fault is
// delivered to the thread that made it.
inline thread_local volatile sig_atomic_t copying = 0;
inline thread_local volatile sig_atomic_t faulted = 0;

// memcpy to or from a mapping; false when part of the mapped side lay past
// the true end of the file (the mapping must then be put back).
// `copy` makes the copy (MappedCopyBy, for a copy of its own).
template <class Copy>
inline bool MappedCopyBy(Copy copy) {
  copying = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  copy();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  copying = 0;
  if (faulted == 0) return true;
  faulted = 0;
  return false;
}
inline bool MappedCopy(void* to, const void* from, std::size_t n) {
  return MappedCopyBy([=] { std::memcpy(to, from, n); });
}

// Whether the processor has 32-byte moves (AVX2), learned once at start.
extern const bool wideMoves;
// 512 bytes (a node) copied in 32-byte pieces: half the instructions of the
// 16-byte ones. Only where wideMoves says the processor has them.
void Copy512Wide(std::uint8_t* to, const std::uint8_t* from);

// Copies 512 bytes, a node of a key file: in 32-byte pieces where the
// processor has them, else inline in 16-byte pieces, where a call of memcpy
// would cost a fifth again of the copy.
inline void Copy512(std::uint8_t* to, const std::uint8_t* from) {
#if defined(__x86_64__) && !defined(__AVX2__)
  if (wideMoves) [[likely]] {
    Copy512Wide(to, from);
    return;
  }
#endif
#if defined(__SSE2__)
#pragma GCC unroll 32
  for (std::size_t i = 0; i < 512; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  }
#else
  std::memcpy(to, from, 512);
#endif
}

// The handle's mapped base when [offset, offset + n) lies inside its known
// length; nullptr otherwise.
inline std::uint8_t* Inside(int handle, std::uint64_t offset, std::size_t n) {
  if (static_cast<unsigned>(handle) >= static_cast<unsigned>(kMappedHandles)) return nullptr;
  const Mapping& m = mappings[handle];
  std::uint8_t* base = m.Base();
  const std::uint64_t known = m.Known();
  if (base == nullptr || offset > known || n > known - offset) return nullptr;
  return base;
}

// The transfers that are not a copy inside the known length, or whose copy
// met the end of a file cut short (`afterFault`).
__attribute__((noinline)) bool ReadSlowly(int handle, std::uint64_t offset, void* buffer, std::size_t n,
                                          int& err, bool afterFault);
__attribute__((noinline)) bool WriteSlowly(int handle, std::uint64_t offset, const void* buffer,
                                           std::size_t n, int& err, bool afterFault);
// Puts the mapping back whole after a look met the end of a file cut
// short, and learns the file's length.
__attribute__((noinline)) void AfterLookFault(int handle);
__attribute__((noinline)) int ReadWithinSlowly(int handle, std::uint64_t offset, void* buffer, std::size_t n,
                                               int& err, bool afterFault);

}  // namespace detail

// The fast ways of the three transfers, a copy inside the known length, are
// inline: every node and record the library moves takes one.

// Reads n bytes at offset; bytes past the end of the file are zero.
inline bool ReadFileAt(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err) {
  if (std::uint8_t* base = detail::Inside(handle, offset, n)) {
    if (detail::MappedCopy(buffer, base + offset, n)) return true;
    return detail::ReadSlowly(handle, offset, buffer, n, err, true);
  }
  return detail::ReadSlowly(handle, offset, buffer, n, err, false);
}

// Writes n bytes at offset; the file grows to the end of the write if it
// was shorter.
inline bool WriteFileAt(int handle, std::uint64_t offset, const void* buffer, std::size_t n, int& err) {
  if (std::uint8_t* base = detail::Inside(handle, offset, n)) {
    if (detail::MappedCopy(base + offset, buffer, n)) return true;
    return detail::WriteSlowly(handle, offset, buffer, n, err, true);
  }
  return detail::WriteSlowly(handle, offset, buffer, n, err, false);
}

// WriteFileAt for n bytes known to lie inside the known length of the
// handle's mapping at `base` (its Base()), as a changing call finds them
// when it logs their old bytes (host/side_area.h).
inline bool WriteFileInside(int handle, std::uint8_t* base, std::uint64_t offset, const void* buffer, std::size_t n,
                            int& err) {
  std::uint8_t* const to = base + offset;
  const auto* const from = static_cast<const std::uint8_t*>(buffer);
  if (n == 512 ? detail::MappedCopyBy([=] { detail::Copy512(to, from); }) : detail::MappedCopy(to, from, n)) {
    return true;
  }
  return detail::WriteSlowly(handle, offset, buffer, n, err, true);
}

// Reads n bytes at offset when the file holds all of them now: 1; 0 (and
// nothing read) when the range reaches past its end; -1 on failure.
inline int ReadFileWithin(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err) {
  if (std::uint8_t* base = detail::Inside(handle, offset, n)) {
    if (detail::MappedCopy(buffer, base + offset, n)) return 1;
    return detail::ReadWithinSlowly(handle, offset, buffer, n, err, true);
  }
  return detail::ReadWithinSlowly(handle, offset, buffer, n, err, false);
}
// A look at a file's bytes where the handle's mapping holds them, for a
// reader that takes a few values from them instead of copying them out: the
// mapping's base, and in `length` the file's known length, the bytes that
// may be looked at; nullptr when the handle has no mapping. Until EndLook a
// fault on a file cut short meanwhile gives zero bytes instead of a signal,
// as in a copy. The bytes may change under the look all the same (other
// programs write the file), so each value is read once and tested before it
// is used.
inline const std::uint8_t* BeginLook(int handle, std::uint64_t& length) {
  if (static_cast<unsigned>(handle) >= static_cast<unsigned>(detail::kMappedHandles)) return nullptr;
  const detail::Mapping& m = detail::mappings[handle];
  const std::uint8_t* const base = m.Base();
  if (base == nullptr) return nullptr;
  length = m.Known();
  detail::copying = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return base;
}
// The end of a look begun with BeginLook on the handle: false when it met
// the end of a file cut short, and its values are to be dropped (the
// mapping is whole again and the known length the file's).
inline bool EndLook(int handle) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  detail::copying = 0;
  if (detail::faulted == 0) [[likely]] return true;
  detail::faulted = 0;
  detail::AfterLookFault(handle);
  return false;
}
// Whether the file is at least `end` bytes long now: 1 or 0; -1 on failure.
int FileReaches(int handle, std::uint64_t end, int& err);
// Starts loading the mapped bytes [offset, offset + n) into the processor's
// caches when they lie inside the known length; otherwise does nothing. A
// prefetch never faults, so a file cut short meanwhile does no harm.
void PrefetchFileAt(int handle, std::uint64_t offset, std::size_t n);
// The file's true length (and the handle's known length is brought up to
// date with it).
std::int64_t FileLengthOf(int handle, int& err);

}  // namespace tarnix::host

#endif  // TARNIX_HOST_MAPPED_FILES_H
