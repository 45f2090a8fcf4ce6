// SPDX-License-Identifier: MIT
#include "host/mapped_files.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

namespace tarnix::host {

#if defined(__x86_64__) && !defined(__AVX2__)
const bool detail::wideMoves = __builtin_cpu_supports("avx2");

__attribute__((target("avx2"))) void detail::Copy512Wide(std::uint8_t* to, const std::uint8_t* from) {
#pragma GCC unroll 16
  for (std::size_t i = 0; i < 512; i += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
  }
}
#else
const bool detail::wideMoves = false;
void detail::Copy512Wide(std::uint8_t* to, const std::uint8_t* from) { std::memcpy(to, from, 512); }
#endif

namespace {

using detail::kMappedHandles;
using detail::Mapping;
using detail::mappings;
using detail::MappedCopy;
using detail::Inside;
using detail::copying;
using detail::faulted;

// The known length of handles that are not mapped (files never shrink, so a
// length once seen stays a lower bound); 0 for a handle not seen yet.
std::atomic<std::uint64_t> plainKnown[kMappedHandles];

Mapping* MappingOf(int handle) {
  if (handle < 0 || handle >= kMappedHandles || mappings[handle].Base() == nullptr) return nullptr;
  return &mappings[handle];
}

// Raises a known length to `length` (a length once seen stays a lower
// bound: files never shrink).
void RaiseKnown(std::atomic<std::uint64_t>& known, std::uint64_t length) {
  std::uint64_t seen = known.load(std::memory_order_relaxed);
  while (seen < length && !known.compare_exchange_weak(seen, length, std::memory_order_relaxed)) {
  }
}

bool FitsOffset(std::uint64_t offset, std::size_t n) {
  const auto limit = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  return offset <= limit && n <= limit - offset;
}

// Whether [offset, offset + n) lies inside the reserved address space.
bool InsideSpan(std::uint64_t offset, std::size_t n) { return offset <= kMapSpan && n <= kMapSpan - offset; }

bool PlainRead(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = pread(handle, bytes + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (got == 0) break;  // end of file
    done += static_cast<std::size_t>(got);
  }
  std::memset(bytes + done, 0, n - done);
  return true;
}

bool PlainWrite(int handle, std::uint64_t offset, const void* buffer, std::size_t n, int& err) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t put = pwrite(handle, bytes + done, n - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (put == 0) {  // no progress: the disk takes no more
      err = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool TrueLength(int handle, std::uint64_t& length, int& err) {
  struct stat st;
  if (fstat(handle, &st) != 0) {
    err = errno;
    return false;
  }
  length = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// --- Copies that survive a truncated file ----------------------------------
//
// A copy touching a page of the mapping past the true end of the file gets
// SIGBUS. While a copy runs, the handler puts a private zero page in place
// of the missing one and notes the fault, so the copy finishes; the caller
// then puts the file's mapping back whole and does the transfer through the
// system instead. A SIGBUS at any other time goes on to the handler that
// was there before.

struct sigaction previousBusAction;
std::once_flag busHandlerOnce;
std::uintptr_t pageSize = 4096;   // set once, before the handler is installed

void OnBusError(int signal, siginfo_t* info, void* context) {
  if (copying != 0) {
    const int savedErrno = errno;
    const std::uintptr_t page = reinterpret_cast<std::uintptr_t>(info->si_addr) & ~(pageSize - 1);
    void* patch = mmap(reinterpret_cast<void*>(page), pageSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    errno = savedErrno;
    if (patch != MAP_FAILED) {
      faulted = 1;
      return;  // the copy goes on over the zero page
    }
  }
  // Not a fault of a mapped copy: act as if this handler were not there.
  const struct sigaction& before = previousBusAction;
  if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
    before.sa_sigaction(signal, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(signal);
  } else {
    // Returning runs the faulting instruction again, which now meets the
    // default action.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
  }
}

void InstallBusHandler() {
  std::call_once(busHandlerOnce, [] {
    const long size = sysconf(_SC_PAGESIZE);
    if (size > 0) pageSize = static_cast<std::uintptr_t>(size);
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousBusAction);
  });
}

// Maps the file again over the patched address space; a file that cannot
// be mapped again goes unmapped.
void RestoreMapping(int handle) {
  Mapping& mapping = mappings[handle];
  std::uint8_t* const at = mapping.Base();
  void* base = mmap(at, kMapSpan, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE | MAP_FIXED, handle, 0);
  if (base == MAP_FAILED) {
    mapping.base.store(nullptr, std::memory_order_release);
    mapping.SetKnown(0);
    munmap(at, kMapSpan);
  }
}

// What the file is known to be long at least, within the mapped span.
std::uint64_t KnownFrom(std::uint64_t length) { return std::min(length, kMapSpan); }

}  // namespace

namespace detail {

Mapping mappings[kMappedHandles];

// A read reaching past the known length, or one whose copy met the end of a
// file cut short.
bool ReadSlowly(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err, bool afterFault) {
  if (!FitsOffset(offset, n)) {
    err = EOVERFLOW;
    return false;
  }
  if (afterFault) RestoreMapping(handle);
  Mapping* mapping = MappingOf(handle);
  if (mapping == nullptr || !InsideSpan(offset, n)) return PlainRead(handle, offset, buffer, n, err);

  // Ask how long the file is now (another program may have grown it), and
  // never touch mapped bytes past its end.
  std::uint64_t length = 0;
  if (!TrueLength(handle, length, err)) return false;
  mapping->SetKnown(KnownFrom(length));
  if (afterFault) return PlainRead(handle, offset, buffer, n, err);
  const std::uint64_t end = offset + n;
  const std::size_t there = offset < length ? static_cast<std::size_t>(std::min(end, length) - offset) : 0;
  if (there > 0 && !MappedCopy(buffer, mapping->Base() + offset, there)) {
    RestoreMapping(handle);  // shrinking still
    return PlainRead(handle, offset, buffer, n, err);
  }
  std::memset(static_cast<std::uint8_t*>(buffer) + there, 0, n - there);
  return true;
}

// A write reaching past the known length (it makes the file grow: only
// pwrite sets the new length), or one whose copy met the end of a file cut
// short.
bool WriteSlowly(int handle, std::uint64_t offset, const void* buffer, std::size_t n, int& err, bool afterFault) {
  if (!FitsOffset(offset, n)) {
    err = EFBIG;
    return false;
  }
  if (afterFault) {
    RestoreMapping(handle);
    std::uint64_t length = 0;
    if (MappingOf(handle) != nullptr)
      mappings[handle].SetKnown(TrueLength(handle, length, err) ? KnownFrom(length) : 0);
  }
  if (!PlainWrite(handle, offset, buffer, n, err)) return false;
  if (Mapping* mapping = MappingOf(handle)) {
    RaiseKnown(mapping->known, KnownFrom(offset + n));
  } else if (static_cast<unsigned>(handle) < static_cast<unsigned>(kMappedHandles)) {
    RaiseKnown(plainKnown[handle], offset + n);
  }
  return true;
}

}  // namespace detail

namespace {

// Brings the handle's known length up to the file's true length.
bool LearnLength(int handle, std::uint64_t& length, int& err) {
  if (!TrueLength(handle, length, err)) return false;
  if (Mapping* mapping = MappingOf(handle)) {
    mapping->SetKnown(KnownFrom(length));
  } else if (static_cast<unsigned>(handle) < static_cast<unsigned>(kMappedHandles)) {
    plainKnown[handle].store(length, std::memory_order_relaxed);
  }
  return true;
}

// Whether [0, end) lies inside the handle's known length.
inline bool KnownToReach(int handle, std::uint64_t end) {
  if (static_cast<unsigned>(handle) >= static_cast<unsigned>(kMappedHandles)) return false;
  const Mapping& m = mappings[handle];
  return (m.Base() != nullptr ? m.Known() : plainKnown[handle].load(std::memory_order_relaxed)) >= end;
}

}  // namespace

bool MapFile(int handle) {
  if (handle < 0 || handle >= kMappedHandles) return false;
  UnmapFile(handle);  // a leftover of a handle closed behind our back
  int err = 0;
  std::uint64_t length = 0;
  if (!TrueLength(handle, length, err)) return false;
  void* base = mmap(nullptr, kMapSpan, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, handle, 0);
  if (base == MAP_FAILED) return false;
  InstallBusHandler();
  mappings[handle].SetKnown(KnownFrom(length));
  mappings[handle].base.store(static_cast<std::uint8_t*>(base), std::memory_order_release);
  return true;
}

void UnmapFile(int handle) {
  if (static_cast<unsigned>(handle) < static_cast<unsigned>(kMappedHandles)) {
    plainKnown[handle].store(0, std::memory_order_relaxed);
  }
  Mapping* mapping = MappingOf(handle);
  if (mapping == nullptr) return;
  std::uint8_t* const base = mapping->base.exchange(nullptr, std::memory_order_acq_rel);
  mapping->SetKnown(0);
  if (base != nullptr) munmap(base, kMapSpan);
}

bool IsMapped(int handle) { return MappingOf(handle) != nullptr; }

int detail::ReadWithinSlowly(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err,
                             bool afterFault) {
  if (afterFault) {
    // The file was cut short: learn its length, then ask below.
    RestoreMapping(handle);
    std::uint64_t length = 0;
    if (!LearnLength(handle, length, err)) return -1;
  }
  if (!FitsOffset(offset, n)) return 0;
  const int within = FileReaches(handle, offset + n, err);
  if (within != 1) return within;
  return ReadFileAt(handle, offset, buffer, n, err) ? 1 : -1;
}

int FileReaches(int handle, std::uint64_t end, int& err) {
  if (KnownToReach(handle, end)) return 1;
  std::uint64_t length = 0;
  if (!LearnLength(handle, length, err)) return -1;
  return length >= end ? 1 : 0;
}

void PrefetchFileAt(int handle, std::uint64_t offset, std::size_t n) {
  const std::uint8_t* base = Inside(handle, offset, n);
  if (base == nullptr) return;
  constexpr std::size_t kLine = 64;
  for (std::size_t at = 0; at < n; at += kLine) __builtin_prefetch(base + offset + at);
}

std::int64_t FileLengthOf(int handle, int& err) {
  std::uint64_t length = 0;
  if (!LearnLength(handle, length, err)) return -1;
  return static_cast<std::int64_t>(length);
}

void detail::AfterLookFault(int handle) {
  RestoreMapping(handle);
  std::uint64_t length = 0;
  int err = 0;
  if (!LearnLength(handle, length, err)) mappings[handle].SetKnown(0);  // nothing more is looked at in place
}

}  // namespace tarnix::host
