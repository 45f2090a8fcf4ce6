#include "host/mapped_files.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace tarnix::host {

namespace {

// Handles at or above this number are not mapped (the library uses at most
// 255 files; a program with more open files just goes without).
constexpr int kMappedHandles = 1024;

struct Mapping {
  std::uint8_t* base = nullptr;  // nullptr: not mapped
  std::uint64_t known = 0;       // the file is at least this long
};

Mapping mappings[kMappedHandles];

Mapping* MappingOf(int handle) {
  if (handle < 0 || handle >= kMappedHandles || mappings[handle].base == nullptr) return nullptr;
  return &mappings[handle];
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

// Per thread: the fault is delivered to the thread that made it.
thread_local sigjmp_buf busJump;
thread_local volatile sig_atomic_t copying = 0;
struct sigaction previousBusAction;
bool busHandlerInstalled = false;

void OnBusError(int signal, siginfo_t* info, void* context) {
  if (copying != 0) {
    copying = 0;
    siglongjmp(busJump, 1);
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
  if (busHandlerInstalled) return;
  struct sigaction action = {};
  action.sa_sigaction = OnBusError;
  // SA_NODEFER: the jump out of the handler leaves SIGBUS unblocked.
  action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &previousBusAction) == 0) busHandlerInstalled = true;
}

// memcpy that returns false instead of dying when the mapped side of the
// copy lies past the true end of the file.
bool GuardedCopy(void* to, const void* from, std::size_t n) {
  if (sigsetjmp(busJump, 0) != 0) return false;
  copying = 1;
  std::memcpy(to, from, n);
  copying = 0;
  return true;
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
  mappings[handle].base = static_cast<std::uint8_t*>(base);
  mappings[handle].known = length;
  return true;
}

void UnmapFile(int handle) {
  Mapping* mapping = MappingOf(handle);
  if (mapping == nullptr) return;
  munmap(mapping->base, kMapSpan);
  *mapping = Mapping{};
}

bool IsMapped(int handle) { return MappingOf(handle) != nullptr; }

bool ReadFileAt(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err) {
  if (!FitsOffset(offset, n)) {
    err = EOVERFLOW;
    return false;
  }
  Mapping* mapping = MappingOf(handle);
  if (mapping == nullptr || !InsideSpan(offset, n)) return PlainRead(handle, offset, buffer, n, err);
  const std::uint64_t end = offset + n;
  if (end <= mapping->known && GuardedCopy(buffer, mapping->base + offset, n)) return true;

  // Past what we know of (or the file shrank under us): ask how long the
  // file is now, and never touch mapped bytes past its end.
  std::uint64_t length = 0;
  if (!TrueLength(handle, length, err)) return false;
  mapping->known = length;
  const std::size_t there = offset < length ? static_cast<std::size_t>(std::min(end, length) - offset) : 0;
  if (there > 0 && !GuardedCopy(buffer, mapping->base + offset, there)) {
    mapping->known = 0;  // shrinking still: trust nothing until asked again
    return PlainRead(handle, offset, buffer, n, err);
  }
  std::memset(static_cast<std::uint8_t*>(buffer) + there, 0, n - there);
  return true;
}

bool WriteFileAt(int handle, std::uint64_t offset, const void* buffer, std::size_t n, int& err) {
  if (!FitsOffset(offset, n)) {
    err = EFBIG;
    return false;
  }
  Mapping* mapping = MappingOf(handle);
  if (mapping == nullptr || !InsideSpan(offset, n)) return PlainWrite(handle, offset, buffer, n, err);
  const std::uint64_t end = offset + n;
  if (end <= mapping->known) {
    if (GuardedCopy(mapping->base + offset, buffer, n)) return true;
    // The file was cut shorter by someone else: write as if unmapped, and
    // learn the length afresh.
    std::uint64_t length = 0;
    mapping->known = TrueLength(handle, length, err) ? length : 0;
  }
  // The write makes the file grow: only pwrite sets the new length.
  if (!PlainWrite(handle, offset, buffer, n, err)) return false;
  mapping->known = std::max(mapping->known, end);
  return true;
}

std::int64_t FileLengthOf(int handle, int& err) {
  std::uint64_t length = 0;
  if (!TrueLength(handle, length, err)) return -1;
  if (Mapping* mapping = MappingOf(handle)) mapping->known = length;
  return static_cast<std::int64_t>(length);
}

}  // namespace tarnix::host
