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
//  16   8  reserved, zero
//  24   4  process id of the program whose call armed the log
//  32   8  that program's nonce (a process id may be reused)
//  40   4  the armed word: entries of the log (low 24 bits), and bit 24 + f
//          when file f's header image holds its header's old bytes;
//          0 = disarmed (the commit point)
//  44   4  sequence number of the log, one more at each arming
//  48   4  bytes of log in use
//  52   4  sequence number of another file's log that holds entries for
//          this file (0 = none); that file's path at 1024
//  64  32  header images, 16 bytes per file (0 = this one, 1 = the other):
//          the old persistent header bytes, their count at byte 15
// 512 512  path of the other file of the log held here, zero-terminated
// 1024 512 path of the file whose side area holds a log naming this file
// 4096 ... log entries: file (4: 0 = this one, 1 = the other; bit 31: a
//          growth mark, no bytes), length (4), offset (8), the old bytes
#ifndef TARNIX_HOST_SIDE_AREA_H
#define TARNIX_HOST_SIDE_AREA_H

#include <cstddef>
#include <cstdint>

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

// Before a changing call writes n bytes at offset of the file open under
// the handle: the old bytes go into the call's log, armed.
void BeforeChange(int handle, std::uint64_t offset, std::size_t n);

namespace detail {
// Whether a call has logged anything it has not yet disarmed (per thread).
inline thread_local bool callLogged = false;
void EndCall();
}  // namespace detail

// The end of a changing call: disarms its log. Inline, as every call of the
// engine ends here.
inline void EndChange() {
  if (detail::callLogged) detail::EndCall();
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
