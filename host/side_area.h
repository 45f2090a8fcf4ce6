// SPDX-License-Identifier: MIT
// Whole calls after a kill: the side area beside each file.
//
// Every key or data file the library opens or creates gets a side file
// beside it, its own path with ".undo" added, of kSideAreaSize bytes, mapped
// shared by every program that has the file open. Before a changing call
// overwrites a node, a record or a header of a file, it stores the bytes
// there now and where they lie (or, for a write past the file's end, where
// the file began to grow) in the side area of the first file it wrote, the
// call's log; the log is armed by the store that counts the entry. Then the
// write is made. The call's end disarms the log with one store. A call over
// two files (a record and its key) keeps one log for both: the other file's
// side area names the file whose area holds it, before that file is first
// written. So the call's one commit point is the store that disarms.
//
// Whoever opens a file, or locks it, and finds an armed log of a program
// that is no longer alive (or one that names the file from another file's
// side area) puts every old image back, last first, cuts a file the call
// grew back to its length before, and disarms: the call is then absent.
// Each program holds, for as long as it has the file open, an
// open-file-description read lock on one byte of the side file (at
// kLivenessBase + its process id); a log whose program holds none is a dead
// program's.
//
// All of it is copies to and from mappings: no system call is added to a
// changing call on a mapped file. Opening and closing a file add a few (the
// side file's open, mapping and lock).
//
// Layout of the side file (little-endian):
//   0   8  magic "TNXUNDO1"
//   8   8  reserved for the reader change counter of the sharing code
//  16   8  the file's length as the changing calls of every program have
//          grown it (at least; each attachment raises it to the true
//          length it finds): a write at or past it makes the file grow
//  24   4  process id of the program whose call armed the log
//  32   8  that program's nonce (a process id may be reused)
//  40   4  the armed word: entries of the log (low 24 bits), and bit 24 + f
//          when file f's header image holds its header's old bytes;
//          0 = disarmed (the commit point)
//  44   4  sequence number of the log, one more at each arming
//  48   4  unused, zero
//  52   4  sequence number of another file's log that holds entries for
//          this file (0 = none); that file's path at 1024
//  64  32  header images, 16 bytes per file (0 = this one, 1 = the other):
//          the old persistent header bytes, their count at byte 15
//  96 416  the journal's: its path, and the mark of a commit being applied
//          (host/journal_hook.h)
// 512 512  path of the other file of the log held here, zero-terminated
// 1024 512 path of the file whose side area holds a log naming this file
// 4096 ... log entries: file (4: 0 = this one, 1 = the other; bit 31: a
//          growth mark, no bytes), length (4), offset (8), the old bytes
#ifndef TARNIX_HOST_SIDE_AREA_H
#define TARNIX_HOST_SIDE_AREA_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/mapped_files.h"

namespace tarnix::host {

inline constexpr std::size_t kSideAreaSize = 256 * 1024;
inline constexpr std::uint64_t kLivenessBase = std::uint64_t{1} << 30;
inline constexpr const char* kSideAreaSuffix = ".undo";

// Gives the file open under an operating-system handle its side area,
// creating the side file when missing, and rolls back a dead program's
// call found there. `fresh` (a file just created): nothing found in an old
// side file belongs to it, and it is cleared instead. A file whose side area
// cannot be had (a directory that refuses the side file) goes without: its
// calls are then not whole after a kill. Returns whether it has one.
bool AttachSideArea(int handle, const char* path, bool fresh);
// Gives up the handle's side area (closing the file does it).
void DetachSideArea(int handle);
// Rolls back a dead program's call that the handle's side area, or the log
// it names, holds (a lock of the file does it).
void RecoverSideArea(int handle);
// Whether the handle has a side area.
bool HasSideArea(int handle);

// The length of the file open as `handle` from what this program knows of
// it (its mapping's known length) when the side area shows that no call of
// any program grew it further: no system call. -1 when the file is not
// mapped, has no side area, or may be longer.
std::int64_t LengthFromSideArea(int handle);
// A write made outside a changing call (a commit brought into its file)
// grows the file to `end`: its side area learns it, as a changing call's
// growth does.
void NoteGrowth(int handle, std::uint64_t end);

namespace detail {

// Offsets in the side file, and the shape of the armed word: the count of
// log entries in its low 24 bits, and a bit for each of the two files whose
// header's old persistent fields stand in the header images (a header write
// is in nearly every call: it takes no entry of its own).
namespace side {
inline constexpr std::size_t kMagic = 0;
inline constexpr std::size_t kGrownTo = 16;
inline constexpr std::size_t kOwnerPid = 24;
inline constexpr std::size_t kOwnerNonce = 32;
inline constexpr std::size_t kArmed = 40;
inline constexpr std::size_t kSequence = 44;
inline constexpr std::size_t kNamedBy = 52;
inline constexpr std::size_t kHeaderImages = 64;  // 16 bytes per file: the bytes, then their count at 15
inline constexpr std::size_t kHeaderImageRoom = 15;
inline constexpr std::size_t kPartnerPath = 512;
inline constexpr std::size_t kNamingPath = 1024;
inline constexpr std::size_t kPathRoom = 512;
inline constexpr std::size_t kLog = 4096;
inline constexpr std::size_t kEntryHead = 16;  // file, length, offset
inline constexpr std::uint32_t kGrowth = 1u << 31;
inline constexpr std::uint32_t kEntryMask = (1u << 24) - 1;
inline constexpr std::uint32_t kHeaderBit = 1u << 24;  // << file (0 or 1)
}  // namespace side

inline void Store32(std::uint8_t* at, std::uint32_t value) {
  std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(at)).store(value, std::memory_order_release);
}

// The file's length as every program's calls have grown it: a file whose
// side area says no more than a program knows of is no longer than that.
// A program learns the length of a file it opened only from its own writes
// and reads (host/mapped_files.h); what another program or Session added
// since, it finds here without asking the system.
inline std::atomic_ref<std::uint64_t> GrownTo(std::uint8_t* area) {
  return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(area + side::kGrownTo));
}
inline void Grow(std::uint8_t* area, std::uint64_t end) {
  if (end > GrownTo(area).load(std::memory_order_relaxed)) GrownTo(area).store(end, std::memory_order_relaxed);
}

// No handle: never an open file's, nor the -1 the numbered files give for a
// number that is not open.
inline constexpr int kNoHandle = -2;

// The call in progress, per thread. `log` is the side area holding its log
// (the first file the call wrote), nullptr until the call writes; files[0]
// is that file's handle, files[1] the other file's once the call writes it.
struct SideCall {
  std::uint8_t* log = nullptr;
  std::uint8_t* end = nullptr;      // where the next entry goes
  std::uint8_t* partner = nullptr;  // the other file's side area
  int files[2] = {kNoHandle, kNoHandle};
  std::uint32_t armed = 0;  // the armed word as this call has set it
  // Where each file began to grow in this call: the rollback cuts it back
  // there, so a write at or past it needs no image.
  std::uint64_t grown[2] = {~std::uint64_t{0}, ~std::uint64_t{0}};
  // The last two files this thread's calls named as a log's file and its
  // other file, and attachmentChanges as it was then: while no file was
  // attached or detached since, their side files hold each other's paths.
  int named[2] = {kNoHandle, kNoHandle};
  std::uint64_t namedAt = 0;
};

// Whether the call's log holds the old image of n bytes at offset of file
// `which` already (a node written twice in one call needs it once).
inline bool Logged(const SideCall& c, int which, std::uint64_t offset, std::size_t n) {
  for (const std::uint8_t* at = c.log + side::kLog; at < c.end;) {
    std::uint32_t head[2];
    std::uint64_t entryOffset;
    std::memcpy(head, at, sizeof head);
    std::memcpy(&entryOffset, at + 8, sizeof entryOffset);
    if (entryOffset == offset && head[0] == static_cast<std::uint32_t>(which) && head[1] >= n) return true;
    at += side::kEntryHead + ((head[0] & side::kGrowth) != 0 ? 0 : head[1]);
  }
  return false;
}
inline constinit thread_local SideCall sideCall;

// Each handle's side area (nullptr: none), and what a call's first write
// stores in it as the call's owner: this program's process id and nonce.
extern std::uint8_t* sideAreas[kMappedHandles];
extern std::atomic<std::uint32_t> ownerPid;
extern std::uint64_t ownerNonce;

// The writes the inline way does not take: a write reaching past the known
// length from inside it, or of a file that is not mapped, a log out of
// room, a copy that met a file cut short.
void BeforeChangeSlowly(int handle, std::uint64_t offset, std::size_t n);
// The call's first write of a second file: that file's side area names the
// log before the file is written. False for a file without a side area, or
// when the call has its second file already.
bool NameOtherFile(int handle);
// One more at every attachment and detachment of a side area.
extern std::atomic<std::uint64_t> attachmentChanges;

// NameOtherFile, inline when the call's two files are the ones this thread
// named last: only the naming itself is stored.
inline bool NameOther(SideCall& c, int handle) {
  if (handle == c.named[1] && c.files[0] == c.named[0] && c.partner == nullptr &&
      c.namedAt == attachmentChanges.load(std::memory_order_relaxed)) [[likely]] {
    c.partner = sideAreas[handle];
    c.files[1] = handle;
    std::uint32_t sequence;
    std::memcpy(&sequence, c.log + side::kSequence, sizeof sequence);
    Store32(c.partner + side::kNamedBy, sequence);
    return true;
  }
  return NameOtherFile(handle);
}

// A call's first write: its log is the written file's side area, armed by
// this program. False when the file has none.
inline bool BeginLog(SideCall& c, int handle) {
  if (static_cast<unsigned>(handle) >= static_cast<unsigned>(kMappedHandles)) return false;
  std::uint8_t* base = sideAreas[handle];
  if (base == nullptr) return false;
  c.log = base;
  c.end = base + side::kLog;
  c.files[0] = handle;
  c.armed = 0;
  c.grown[0] = c.grown[1] = ~std::uint64_t{0};
  const std::uint32_t pid = ownerPid.load(std::memory_order_relaxed);
  std::memcpy(base + side::kOwnerPid, &pid, sizeof pid);
  std::memcpy(base + side::kOwnerNonce, &ownerNonce, sizeof ownerNonce);
  std::uint32_t sequence;
  std::memcpy(&sequence, base + side::kSequence, sizeof sequence);
  sequence = sequence + 1 != 0 ? sequence + 1 : 1;
  std::memcpy(base + side::kSequence, &sequence, sizeof sequence);
  return true;
}

// A write wholly past the file's end makes it grow, and the rollback cuts
// it back: a growth mark, no bytes. The file's side area (`area`) learns
// the new length.
inline void LogGrowth(SideCall& c, std::uint8_t* area, int which, std::uint64_t offset, std::size_t n) {
  Grow(area, offset + n);
  std::uint8_t* e = c.end;
  const std::uint32_t head[2] = {static_cast<std::uint32_t>(which) | side::kGrowth, static_cast<std::uint32_t>(n)};
  std::memcpy(e, head, sizeof head);
  std::memcpy(e + 8, &offset, sizeof offset);
  c.end = e + side::kEntryHead;
  if (offset < c.grown[which]) c.grown[which] = offset;
  Store32(c.log + side::kArmed, ++c.armed);
}

}  // namespace detail

// Before a changing call writes n bytes at offset of the file open under
// the handle: the old bytes go into the call's log, armed. The common
// writes, a header's persistent fields and a node or record wholly inside
// the mapped file's known length, are copies from the mapping into the log,
// inline. Returns the file's mapped base when the bytes to write lie wholly
// inside its known length and their old bytes are logged (or need no
// image): the write may then be a copy into the mapping. nullptr otherwise.
__attribute__((always_inline)) inline std::uint8_t* BeforeChange(int handle, std::uint64_t offset, std::size_t n) {
  using namespace detail;
  SideCall& c = sideCall;
  int which;
  if (handle == c.files[0]) [[likely]] {
    which = 0;
  } else if (c.log == nullptr) {
    if (!BeginLog(c, handle)) return nullptr;
    which = 0;
  } else if (handle == c.files[1] || NameOther(c, handle)) {
    which = 1;
  } else {
    return nullptr;  // a file without a side area, or a third file: no call writes one
  }
  // The call's files are handles of the mapping table (BeginLog and
  // NameOtherFile take no other), and no handle is kNoHandle.
  if (static_cast<unsigned>(handle) >= static_cast<unsigned>(kMappedHandles)) __builtin_unreachable();
  if (offset >= c.grown[which]) {  // the cut takes it away
    Grow(which == 0 ? c.log : c.partner, offset + n);
    return nullptr;
  }
  std::uint8_t* const mapped = mappings[handle].Base();
  const std::uint64_t known = mappings[handle].Known();
  const bool inside = mapped != nullptr && offset <= known && n <= known - offset;
  if (offset == 0 && n <= side::kHeaderImageRoom) {
    // A header's persistent fields: into the file's header image, once.
    // Both kinds of header have 12 of them: a copy of known size.
    const std::uint32_t bit = side::kHeaderBit << which;
    if ((c.armed & bit) != 0) return inside ? mapped : nullptr;
    std::uint8_t* image = c.log + side::kHeaderImages + 16 * static_cast<std::size_t>(which);
    if (n != 12 || !inside || !MappedCopy(image, mapped, 12)) [[unlikely]] {
      BeforeChangeSlowly(handle, offset, n);
      return nullptr;
    }
    image[side::kHeaderImageRoom] = static_cast<std::uint8_t>(n);
    c.armed |= bit;
    Store32(c.log + side::kArmed, c.armed);
    return mapped;
  }
  if (Logged(c, which, offset, n)) return inside ? mapped : nullptr;
  std::uint8_t* e = c.end;
  if (!inside || n > kSideAreaSize - side::kEntryHead - static_cast<std::size_t>(e - c.log) ||
      !(n == 512 ? MappedCopyBy([=] { Copy512(e + side::kEntryHead, mapped + offset); })
                 : MappedCopy(e + side::kEntryHead, mapped + offset, n))) [[unlikely]] {
    // Past what this program knows of the file: a growth when no program
    // grew it as far as the write either; else the slow way learns its
    // true length.
    std::uint8_t* const area = which == 0 ? c.log : c.partner;
    if (mapped != nullptr && offset >= known && offset >= GrownTo(area).load(std::memory_order_relaxed) &&
        e + side::kEntryHead <= c.log + kSideAreaSize) {
      LogGrowth(c, area, which, offset, n);
    } else {
      BeforeChangeSlowly(handle, offset, n);
    }
    return nullptr;
  }
  const std::uint32_t head[2] = {static_cast<std::uint32_t>(which), static_cast<std::uint32_t>(n)};
  std::memcpy(e, head, sizeof head);
  std::memcpy(e + 8, &offset, sizeof offset);
  c.end = e + side::kEntryHead + n;
  // The store that counts the entry arms it.
  Store32(c.log + side::kArmed, ++c.armed);
  return mapped;
}

// The end of a changing call: disarms its log with one store (the commit
// point). Inline, as every call of the engine ends here.
inline void EndChange() {
  detail::SideCall& c = detail::sideCall;
  if (c.log == nullptr) return;
  detail::Store32(c.log + detail::side::kArmed, 0);
  if (c.partner != nullptr) detail::Store32(c.partner + detail::side::kNamedBy, 0);
  c.log = nullptr;
  c.partner = nullptr;
  c.files[0] = c.files[1] = detail::kNoHandle;
}

// Disarms the call's log however the call ends (an exception of a fatal
// handler included: the program goes on, so its files stay as it left them).
class ChangeScope {
 public:
  ChangeScope() = default;
  ChangeScope(const ChangeScope&) = delete;
  ChangeScope& operator=(const ChangeScope&) = delete;
  ~ChangeScope() { EndChange(); }
};

}  // namespace tarnix::host

#endif  // TARNIX_HOST_SIDE_AREA_H
