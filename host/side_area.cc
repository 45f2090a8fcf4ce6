// SPDX-License-Identifier: MIT
#include "host/side_area.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "host/change_counters.h"
#include "host/fatal.h"
#include "host/mapped_files.h"

namespace tarnix::host {

std::uint8_t* detail::sideAreas[detail::kMappedHandles];
std::atomic<std::uint64_t> detail::attachmentChanges{1};
// The process id, taken at each attachment and in a child after fork: a
// call asks for none.
std::atomic<std::uint32_t> detail::ownerPid{0};
std::uint64_t detail::ownerNonce = 0;

namespace {

namespace side = detail::side;
using detail::sideCall;
using detail::Store32;

constexpr char kMagicText[8] = {'T', 'N', 'X', 'U', 'N', 'D', 'O', '1'};

struct Attachment {
  std::uint8_t* base = nullptr;  // the mapped side file; nullptr: none
  int fd = -1;                   // the side file
  std::uint64_t id = 0;          // one for each attachment the program made
  // Which attachment's path the side file holds as its log's other file,
  // and as the file whose log names it: each is written when it changes.
  std::uint64_t partnerPathOf = 0;
  std::uint64_t namingPathOf = 0;
  char path[side::kPathRoom] = {};  // the file's own path, absolute where it could be had
};

Attachment attachments[detail::kMappedHandles];
// Attaching, detaching and the look over every attachment after a rollback
// take turns: a handle's number passes from a thread that closed it to one
// that opens it again, and so does its attachment (the lock orders the two,
// as the system orders the close and the open). A thread's own calls read
// their handles' attachments without it.
std::recursive_mutex attaching;

// Threads attach at once: the nonce is made once, the count and the
// process id are atomics.
std::once_flag nonceMade;
using detail::ownerNonce;
using detail::ownerPid;
std::atomic<std::uint64_t> attachmentsMade{0};

std::uint32_t Load32(const std::uint8_t* at) {
  return std::atomic_ref<const std::uint32_t>(*reinterpret_cast<const std::uint32_t*>(at))
      .load(std::memory_order_acquire);
}
std::uint64_t Get64(const std::uint8_t* at) {
  std::uint64_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
void Put64(std::uint8_t* at, std::uint64_t v) { std::memcpy(at, &v, sizeof v); }
std::uint32_t Get32(const std::uint8_t* at) {
  std::uint32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
void Put32(std::uint8_t* at, std::uint32_t v) { std::memcpy(at, &v, sizeof v); }

Attachment* AttachmentOf(int handle) {
  if (static_cast<unsigned>(handle) >= static_cast<unsigned>(detail::kMappedHandles)) return nullptr;
  Attachment& a = attachments[handle];
  return a.base != nullptr ? &a : nullptr;
}

// The path, cut to the room there is, and zeros to the end of the room.
void CopyPath(char* to, const char* from) {
  const std::size_t length = strnlen(from, side::kPathRoom - 1);
  std::memcpy(to, from, length);
  std::memset(to + length, 0, side::kPathRoom - length);
}

// A side file opened and mapped, with the liveness lock of this program on
// it when `live`.
struct SideFile {
  int fd = -1;
  std::uint8_t* base = nullptr;
};

bool OpenSide(const char* filePath, SideFile& out) {
  char sidePath[side::kPathRoom + 8];
  std::snprintf(sidePath, sizeof sidePath, "%s%s", filePath, kSideAreaSuffix);
  const int fd = open(sidePath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || (static_cast<std::size_t>(st.st_size) < kSideAreaSize &&
                              ftruncate(fd, static_cast<off_t>(kSideAreaSize)) != 0)) {
    close(fd);
    return false;
  }
  void* base = mmap(nullptr, kSideAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    close(fd);
    return false;
  }
  out.fd = fd;
  out.base = static_cast<std::uint8_t*>(base);
  if (std::memcmp(out.base + side::kMagic, kMagicText, sizeof kMagicText) != 0) {
    std::memcpy(out.base + side::kMagic, kMagicText, sizeof kMagicText);
  }
  return true;
}

void CloseSide(SideFile& s) {
  if (s.base != nullptr) munmap(s.base, kSideAreaSize);
  if (s.fd >= 0) close(s.fd);
  s = SideFile{};
}

struct flock LivenessByte(short type, pid_t pid) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(kLivenessBase + static_cast<std::uint64_t>(pid));
  lock.l_len = 1;
  return lock;
}

// Whether the program that armed the log in `base` is still alive: this
// program itself, or one holding its liveness lock on the side file.
bool OwnerAlive(int fd, const std::uint8_t* base) {
  const pid_t pid = static_cast<pid_t>(Get32(base + side::kOwnerPid));
  if (pid == getpid()) return Get64(base + side::kOwnerNonce) == ownerNonce;
  struct flock probe = LivenessByte(F_WRLCK, pid);
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return true;  // cannot tell: leave it be
  return probe.l_type != F_UNLCK;
}

bool PutBack(int fd, std::uint64_t offset, const std::uint8_t* bytes, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t put = pwrite(fd, bytes + done, n - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Puts back the old images of the log in `holder`, last first, onto the
// log's own file (fd0) and its other file (fd1, -1 when it has none), cuts
// each file back to where it began to grow, and disarms.
void RollBack(std::uint8_t* holder, int fd0, int fd1) {
  const std::uint32_t armed = Load32(holder + side::kArmed);
  const std::uint32_t entries = armed & side::kEntryMask;
  // The entries' starts, walked forwards first (a rollback is rare: one
  // table for the program, taken by one rollback at a time).
  static std::mutex rollingBack;
  const std::lock_guard<std::mutex> lock(rollingBack);
  static std::size_t starts[kSideAreaSize / side::kEntryHead];
  std::size_t at = side::kLog;
  std::uint32_t n = 0;
  for (; n < entries; ++n) {
    if (at + side::kEntryHead > kSideAreaSize) break;
    const std::uint32_t length = Get32(holder + at + 4);
    const std::uint32_t file = Get32(holder + at);
    const std::size_t bytes = (file & side::kGrowth) != 0 ? 0 : length;
    if (at + side::kEntryHead + bytes > kSideAreaSize) break;
    starts[n] = at;
    at += side::kEntryHead + bytes;
  }
  std::uint64_t cut[2] = {~std::uint64_t{0}, ~std::uint64_t{0}};
  for (int which = 0; which < 2; ++which) {
    const int fd = which == 0 ? fd0 : fd1;
    if (fd < 0 || (armed & (side::kHeaderBit << which)) == 0) continue;
    const std::uint8_t* image = holder + side::kHeaderImages + 16 * static_cast<std::size_t>(which);
    PutBack(fd, 0, image, std::min<std::size_t>(image[side::kHeaderImageRoom], side::kHeaderImageRoom));
  }
  for (std::uint32_t i = n; i-- > 0;) {
    const std::uint8_t* e = holder + starts[i];
    const std::uint32_t file = Get32(e);
    const int which = (file & 1) != 0 ? 1 : 0;
    const int fd = which == 0 ? fd0 : fd1;
    const std::uint64_t offset = Get64(e + 8);
    if (fd < 0) continue;
    if ((file & side::kGrowth) != 0) {
      cut[which] = std::min(cut[which], offset);
    } else {
      PutBack(fd, offset, e + side::kEntryHead, Get32(e + 4));
    }
  }
  for (int which = 0; which < 2; ++which) {
    const int fd = which == 0 ? fd0 : fd1;
    if (fd >= 0 && cut[which] != ~std::uint64_t{0}) {
      struct stat st;
      if (fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > cut[which]) {
        if (ftruncate(fd, static_cast<off_t>(cut[which])) != 0) {
          // The images are back; a file that would not shrink keeps a leak.
        }
      }
    }
  }
  Store32(holder + side::kArmed, 0);
}

// The handles of this program open on the file at `path`, whose known
// lengths must be learned again after a rollback cut it.
void RelearnLengths(const char* path) {
  const std::lock_guard<std::recursive_mutex> turn(attaching);
  for (int h = 0; h < detail::kMappedHandles; ++h) {
    if (attachments[h].base != nullptr && std::strcmp(attachments[h].path, path) == 0) {
      int err = 0;
      FileLengthOf(h, err);
    }
  }
}

// Whether the armed log in `holder` has entries for its other file.
bool LogHasPartner(const std::uint8_t* holder) {
  const std::uint32_t armed = Load32(holder + side::kArmed);
  if ((armed & (side::kHeaderBit << 1)) != 0) return true;
  const std::uint32_t entries = armed & side::kEntryMask;
  std::size_t at = side::kLog;
  for (std::uint32_t i = 0; i < entries && at + side::kEntryHead <= kSideAreaSize; ++i) {
    const std::uint32_t file = Get32(holder + at);
    if ((file & 1) != 0) return true;
    at += side::kEntryHead + ((file & side::kGrowth) != 0 ? 0 : Get32(holder + at + 4));
  }
  return false;
}

// Rolls back the dead program's log held in the side area `holder` of the
// file at `holderPath` (open here as fd0, or -1 to open it by its path).
void RollBackLog(std::uint8_t* holder, const char* holderPath, int fd0) {
  char partnerPath[side::kPathRoom] = {};
  if (LogHasPartner(holder)) CopyPath(partnerPath, reinterpret_cast<const char*>(holder + side::kPartnerPath));
  const std::uint32_t sequence = Get32(holder + side::kSequence);
  const bool opened0 = fd0 < 0;
  if (opened0) fd0 = open(holderPath, O_RDWR | O_CLOEXEC);
  int fd1 = -1;
  if (partnerPath[0] != '\0') fd1 = open(partnerPath, O_RDWR | O_CLOEXEC);
  // The rollback changes the files as a call does: readers without locks
  // learn of it by each file's change counter. The dead program's change
  // left it odd; it is settled first, so that the rollback's own marks
  // leave it even.
  ChangeCounter* counters[2] = {fd0 >= 0 ? ChangeCounterOf(fd0) : nullptr, fd1 >= 0 ? ChangeCounterOf(fd1) : nullptr};
  for (ChangeCounter* counter : counters) {
    if (counter != nullptr) {
      CounterValue(counter);
      BeginChange(counter);
    }
  }
  RollBack(holder, fd0, fd1);
  for (ChangeCounter* counter : counters) {
    if (counter != nullptr) host::EndChange(counter);
  }
  if (partnerPath[0] != '\0') {
    // The other file no longer names the log.
    SideFile partner;
    if (OpenSide(partnerPath, partner)) {
      if (Load32(partner.base + side::kNamedBy) == sequence) Store32(partner.base + side::kNamedBy, 0);
      CloseSide(partner);
    }
  }
  if (opened0 && fd0 >= 0) close(fd0);
  if (fd1 >= 0) close(fd1);
  RelearnLengths(holderPath);
  if (partnerPath[0] != '\0') RelearnLengths(partnerPath);
}

void Recover(int handle, Attachment& a) {
  std::uint8_t* base = a.base;
  if (Load32(base + side::kArmed) != 0 && OwnerAlive(a.fd, base)) return;
  if (Load32(base + side::kArmed) != 0) RollBackLog(base, a.path, handle);
  const std::uint32_t named = Load32(base + side::kNamedBy);
  if (named == 0) return;
  char holderPath[side::kPathRoom];
  CopyPath(holderPath, reinterpret_cast<const char*>(base + side::kNamingPath));
  SideFile holder;
  if (!OpenSide(holderPath, holder)) return;
  const bool armed = Load32(holder.base + side::kArmed) != 0 && Get32(holder.base + side::kSequence) == named;
  if (armed && OwnerAlive(holder.fd, holder.base)) {
    CloseSide(holder);
    return;
  }
  if (armed) RollBackLog(holder.base, holderPath, -1);
  Store32(base + side::kNamedBy, 0);
  CloseSide(holder);
}

// --- The call in progress (per thread: detail::sideCall) ---------------

[[noreturn]] void LogFull() {
  FatalMessage("TARNIX: a changing call wrote more than its side area holds");
}

// The side area of the call's file `which`.
std::uint8_t* AreaOf(int which) { return which == 0 ? sideCall.log : sideCall.partner; }

// The known length of the file open as `handle` (mapped), made true for a
// write of n bytes at offset that reaches past it: another program may have
// grown the file since this one learned its length, and a growth mark
// there would cut its bytes off. The system is asked only when the side
// area says some program grew the file past what this one knows.
std::uint64_t KnownLength(int handle, int which, std::uint64_t offset, std::size_t n) {
  const std::uint64_t known = detail::mappings[handle].Known();
  std::uint8_t* area = AreaOf(which);
  if (offset + n <= known || detail::GrownTo(area).load(std::memory_order_relaxed) <= known) return known;
  int err = 0;
  const std::int64_t length = FileLengthOf(handle, err);
  if (length < 0) return known;
  // The file's length once the write is made: a side area that said more
  // (a rollback or a repair cut the file since) no longer does.
  detail::GrownTo(area).store(std::max(static_cast<std::uint64_t>(length), offset + n), std::memory_order_relaxed);
  return detail::mappings[handle].Known();
}

// Room for an entry of n old bytes at the end of the log.
std::uint8_t* EntryRoom(std::size_t n) {
  detail::SideCall& c = sideCall;
  if (static_cast<std::size_t>(c.end - c.log) + side::kEntryHead + n > kSideAreaSize) LogFull();
  return c.end + side::kEntryHead;
}

// Counts the entry whose old bytes are at `bytes` (its room): the store
// that counts it arms the log. A growth mark takes no bytes; past it the
// call's writes need no image.
void CountEntry(std::uint8_t* bytes, int which, bool growth, std::uint64_t offset, std::size_t n) {
  detail::SideCall& c = sideCall;
  std::uint8_t* e = bytes - side::kEntryHead;
  Put32(e, static_cast<std::uint32_t>(which) | (growth ? side::kGrowth : 0));
  Put32(e + 4, static_cast<std::uint32_t>(n));
  Put64(e + 8, offset);
  c.end = bytes + (growth ? 0 : n);
  if (growth) {
    c.grown[which] = std::min(c.grown[which], offset);
    detail::Grow(AreaOf(which), offset + n);
  }
  Store32(c.log + side::kArmed, ++c.armed);
}

}  // namespace

bool detail::NameOtherFile(int handle) {
  const std::uint64_t at = detail::attachmentChanges.load(std::memory_order_relaxed);
  Attachment* other = AttachmentOf(handle);
  detail::SideCall& c = sideCall;
  if (other == nullptr || c.partner != nullptr) return false;
  c.named[0] = c.files[0];
  c.named[1] = handle;
  c.namedAt = at;
  Attachment& a = *other;
  c.partner = a.base;
  c.files[1] = handle;
  Attachment& h = attachments[c.files[0]];
  if (h.partnerPathOf != a.id) {
    CopyPath(reinterpret_cast<char*>(h.base + side::kPartnerPath), a.path);
    h.partnerPathOf = a.id;
  }
  if (a.namingPathOf != h.id) {
    CopyPath(reinterpret_cast<char*>(a.base + side::kNamingPath), h.path);
    a.namingPathOf = h.id;
  }
  Store32(a.base + side::kNamedBy, Get32(h.base + side::kSequence));
  return true;
}

namespace {

}  // namespace

bool AttachSideArea(int handle, const char* path, bool fresh) {
  if (static_cast<unsigned>(handle) >= static_cast<unsigned>(detail::kMappedHandles)) return false;
  const std::lock_guard<std::recursive_mutex> turn(attaching);
  detail::attachmentChanges.fetch_add(1, std::memory_order_relaxed);
  DetachSideArea(handle);
  std::call_once(nonceMade, [] {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    ownerNonce = (static_cast<std::uint64_t>(now.tv_sec) * 1000000007u) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
                   (static_cast<std::uint64_t>(getpid()) << 40) ^ reinterpret_cast<std::uintptr_t>(&now);
    if (ownerNonce == 0) ownerNonce = 1;
    pthread_atfork(nullptr, nullptr, [] { ownerPid.store(static_cast<std::uint32_t>(getpid()), std::memory_order_relaxed); });
  });
  ownerPid.store(static_cast<std::uint32_t>(getpid()), std::memory_order_relaxed);
  Attachment& a = attachments[handle];
  char absolute[PATH_MAX];
  CopyPath(a.path, realpath(path, absolute) != nullptr ? absolute : path);
  SideFile s;
  if (!OpenSide(a.path, s)) {
    a = Attachment{};
    return false;
  }
  a.fd = s.fd;
  a.base = s.base;
  a.id = attachmentsMade.fetch_add(1, std::memory_order_relaxed) + 1;
  if (fresh) {
    Store32(a.base + side::kArmed, 0);
    Store32(a.base + side::kNamedBy, 0);
  } else {
    Recover(handle, a);
  }
  // What the file holds now: its growth since, every program's calls note
  // there themselves.
  struct stat st;
  if (fstat(handle, &st) == 0) detail::Grow(a.base, static_cast<std::uint64_t>(st.st_size));
  struct flock live = LivenessByte(F_RDLCK, getpid());
  if (fcntl(a.fd, F_OFD_SETLK, &live) != 0) {
    // Without the lock another program would take this one's calls for a
    // dead program's: go without the side area.
    DetachSideArea(handle);
    return false;
  }
  detail::sideAreas[handle] = a.base;
  return true;
}

void DetachSideArea(int handle) {
  const std::lock_guard<std::recursive_mutex> turn(attaching);
  Attachment* a = AttachmentOf(handle);
  if (a == nullptr) return;
  detail::attachmentChanges.fetch_add(1, std::memory_order_relaxed);
  // A call that closes one of its files ends there.
  if (handle == sideCall.files[0] || handle == sideCall.files[1]) EndChange();
  detail::sideAreas[handle] = nullptr;
  SideFile s{a->fd, a->base};
  CloseSide(s);
  *a = Attachment{};
}

void RecoverSideArea(int handle) {
  Attachment* a = AttachmentOf(handle);
  if (a == nullptr) return;
  if (Load32(a->base + side::kArmed) == 0 && Load32(a->base + side::kNamedBy) == 0) return;
  if (sideCall.log != nullptr) return;  // this thread's own call
  Recover(handle, *a);
}

bool HasSideArea(int handle) { return AttachmentOf(handle) != nullptr; }

std::int64_t LengthFromSideArea(int handle) {
  if (static_cast<unsigned>(handle) >= static_cast<unsigned>(detail::kMappedHandles)) return -1;
  std::uint8_t* area = detail::sideAreas[handle];
  if (area == nullptr || detail::mappings[handle].Base() == nullptr) return -1;
  // The known length is a length the file has at least; the side area's a
  // length no call grew it past. Where the second is no more than the first
  // the two are the file's length.
  const std::uint64_t known = detail::mappings[handle].Known();
  if (detail::GrownTo(area).load(std::memory_order_relaxed) > known) return -1;
  return static_cast<std::int64_t>(known);
}

void NoteGrowth(int handle, std::uint64_t end) {
  if (static_cast<unsigned>(handle) >= static_cast<unsigned>(detail::kMappedHandles)) return;
  if (std::uint8_t* area = detail::sideAreas[handle]) detail::Grow(area, end);
}

namespace {

// A write that is not a copy inside the mapped file's known length: one
// that makes the file grow, or of a file that is not mapped.
void LogOutside(int handle, int which, std::uint64_t offset, std::size_t n) {
  std::uint8_t* room = EntryRoom(n);
  if (std::uint8_t* base = detail::mappings[handle].Base()) {
    // Within the known length from the mapping (no system call); past it
    // the write makes the file grow, and the rollback cuts it back.
    const std::uint64_t known = detail::mappings[handle].Known();
    const std::size_t inside =
        offset < known ? static_cast<std::size_t>(std::min<std::uint64_t>(n, known - offset)) : 0;
    if (inside == 0 || detail::MappedCopy(room, base + offset, inside)) {
      if (inside > 0) CountEntry(room, which, false, offset, inside);
      if (inside < n) CountEntry(EntryRoom(0), which, true, offset + inside, n - inside);
      return;
    }
  }
  // Not mapped (or the file was cut short under the mapping): the old bytes
  // as the system has them.
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = pread(handle, room + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got > 0) CountEntry(room, which, false, offset, got);
  if (got < n) CountEntry(EntryRoom(0), which, true, offset + got, n - got);
}

}  // namespace

void detail::BeforeChangeSlowly(int handle, std::uint64_t offset, std::size_t n) {
  if (AttachmentOf(handle) == nullptr) return;
  detail::SideCall& c = sideCall;
  int which = 0;
  if (c.log == nullptr) {
    if (!detail::BeginLog(c, handle)) return;
  } else if (handle != c.files[0]) {
    if (handle != c.files[1]) return;  // a third file: no call writes one
    which = 1;
  }
  if (offset >= c.grown[which]) {
    detail::Grow(AreaOf(which), offset + n);
    return;
  }
  // A header's persistent fields: into the file's header image, once.
  std::uint8_t* base = detail::mappings[handle].Base();
  const std::uint64_t known = base != nullptr ? KnownLength(handle, which, offset, n) : 0;
  if (offset == 0 && n <= side::kHeaderImageRoom && base != nullptr && known >= n) {
    const std::uint32_t bit = side::kHeaderBit << which;
    if ((c.armed & bit) != 0) return;
    std::uint8_t* image = c.log + side::kHeaderImages + 16 * static_cast<std::size_t>(which);
    // Both kinds of header have 12 persistent bytes: a copy of known size.
    if (n == 12 ? detail::MappedCopy(image, base, 12) : detail::MappedCopy(image, base, n)) {
      image[side::kHeaderImageRoom] = static_cast<std::uint8_t>(n);
      c.armed |= bit;
      Store32(c.log + side::kArmed, c.armed);
      return;
    }
  }
  if (detail::Logged(c, which, offset, n)) return;
  if (base != nullptr && offset <= known && n <= known - offset) {
    std::uint8_t* room = EntryRoom(n);
    if (detail::MappedCopy(room, base + offset, n)) {
      CountEntry(room, which, false, offset, n);
      return;
    }
  }
  LogOutside(handle, which, offset, n);
}

}  // namespace tarnix::host
