// SPDX-License-Identifier: MIT
// The journal in a file's side area (host/side_area.h): which journal the
// file's commits go to, and the mark of a commit being applied to it.
//
// Bytes 96..511 of the side file:
//   96   8  magic "TNXJNAME": a journal is named
//  104   8  sequence of the commit being applied to the file (0 = none)
//  112   4  process id of the program applying it
//  120   8  that program's nonce
//  128 384  the journal's absolute path, zero-terminated
// The program applying a commit holds the journal's lock from before the
// mark is set until after it is cleared; a mark found while the journal's
// lock is free is a dead program's, and that program's commit may be in
// the file in part. Whoever opens or locks the file then recovers the
// journal first (RecoverJournalIfLeft).
#ifndef TARNIX_HOST_JOURNAL_HOOK_H
#define TARNIX_HOST_JOURNAL_HOOK_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/side_area.h"

namespace tarnix::host {

namespace detail::journal_mark {
inline constexpr std::size_t kMagic = 96;
inline constexpr std::size_t kApplying = 104;
inline constexpr std::size_t kPid = 112;
inline constexpr std::size_t kNonce = 120;
inline constexpr std::size_t kPath = 128;
inline constexpr std::size_t kPathRoom = 384;
}  // namespace detail::journal_mark

// Names the journal (an absolute path) in the side area of the file open
// under `handle`: at a file's first change in a transaction. Writes only
// when it names another or none. False when the file has no side area or
// the path does not fit (kPathRoom - 1 bytes).
bool NameJournal(int handle, const std::string& journalPath);

// Marks the handle's side area: commit `seq` of program pid/nonce is being
// applied to the file. ClearApplying takes the mark away.
void MarkApplying(int handle, std::uint64_t seq, std::uint32_t pid, std::uint64_t nonce);
void ClearApplying(int handle);

// Recovers the journal a dead program's mark in the handle's side area
// names, then clears the mark. Out of line: a mark is rare.
void RecoverLeftJournal(int handle);

// An open or a lock of the file: one load when there is no mark.
inline void RecoverJournalIfLeft(int handle) {
  if (static_cast<unsigned>(handle) >= static_cast<unsigned>(detail::kMappedHandles)) return;
  std::uint8_t* base = detail::sideAreas[handle];
  if (base == nullptr) return;
  const std::uint64_t applying =
      std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(base + detail::journal_mark::kApplying))
          .load(std::memory_order_acquire);
  if (applying != 0) [[unlikely]] RecoverLeftJournal(handle);
}

// The journal named in the side file beside the file at `filePath` (read
// by path, for the tool). False when none is named or there is no side
// file.
bool JournalNamedBeside(const std::string& filePath, std::string& journalPath);

}  // namespace tarnix::host

#endif  // TARNIX_HOST_JOURNAL_HOOK_H
