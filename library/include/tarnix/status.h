// SPDX-License-Identifier: MIT
// Status codes of TARNIX. Every classic call returns one of these; 0 is
// success. Codes 200 to 211 and 224 are the outcomes of the B-tree
// operations, 219 to 234 those of the library's own checks; 207 is a
// read's answer beside a writer, 208 the C++ layer's only; 212 to 218 are
// the journal's and the transactions'. 209 and 227 are not used.
#ifndef TARNIX_STATUS_H
#define TARNIX_STATUS_H

#include <cstdint>

namespace tarnix {

inline constexpr std::int16_t kOk = 0;
inline constexpr std::int16_t kKeyNotFound = 200;      // the position is left where it would stand
inline constexpr std::int16_t kDuplicateKey = 201;     // keys are unique
inline constexpr std::int16_t kEndOfFile = 202;        // no key after the position
inline constexpr std::int16_t kBeginningOfFile = 203;  // no key before, or no position
inline constexpr std::int16_t kEmptyKeyFile = 204;     // only the sentinel entry
inline constexpr std::int16_t kDiskFull = 205;         // not enough free space on the drive
inline constexpr std::int16_t kNoCurrentRecord = 206;
// A read met a node or record that another program changed while it read:
// nothing it found can be trusted; reload the header and ask again.
inline constexpr std::int16_t kChangedUnderneath = 207;
// The C++ layer's only: the file is open in the Session already (under
// another path, or the same).
inline constexpr std::int16_t kAlreadyOpen = 208;
inline constexpr std::int16_t kIndexTooDeep = 210;     // a descent needs an eleventh ancestor
inline constexpr std::int16_t kBadOperation = 211;     // engine operation code above 12
inline constexpr std::int16_t kNoJournal = 212;            // no journal open: no transactions
inline constexpr std::int16_t kTransactionRunning = 213;   // a transaction is running (it must end first)
inline constexpr std::int16_t kNoTransaction = 214;        // no transaction is running
inline constexpr std::int16_t kJournalDamaged = 215;       // damaged, cut short or not a journal: refused
inline constexpr std::int16_t kJournalUnavailable = 216;   // the journal cannot be opened or created
inline constexpr std::int16_t kJournalFailed = 217;        // the commit failed: rolled back
inline constexpr std::int16_t kJournalOpen = 218;          // a journal is open already
inline constexpr std::int16_t kBadFileNumber = 219;     // negative or above the maximum
inline constexpr std::int16_t kBadRecordLength = 220;   // outside 3 to 2048
inline constexpr std::int16_t kBadKeyLength = 221;      // outside 1 to 64
inline constexpr std::int16_t kFileNotOpen = 222;       // also the host's invalid-handle answer
inline constexpr std::int16_t kBadKey = 223;            // first byte 0 (or 255 where refused)
inline constexpr std::int16_t kBadRecordNumber = 224;   // outside the data file
inline constexpr std::int16_t kHostFilesFailure = 225;  // too many files asked, or a failed commit
inline constexpr std::int16_t kBadDrive = 226;          // no such drive, or sectors below 512 bytes
inline constexpr std::int16_t kNotTarnixFile = 228;     // not a file of this library
inline constexpr std::int16_t kLocked = 229;            // region locked by another program
inline constexpr std::int16_t kFileExists = 230;
inline constexpr std::int16_t kFileMissing = 231;
inline constexpr std::int16_t kLockError = 232;         // any other host error of a lock request
inline constexpr std::int16_t kNotInitialised = 233;
inline constexpr std::int16_t kAlreadyInitialised = 234;

// The meaning of a status as a line of text, for programs that show it.
// Unknown codes give "unknown status".
const char* StatusText(std::int16_t status);

// The status's constant name without the k ("KeyNotFound"), or "Unknown".
const char* StatusName(std::int16_t status);

}  // namespace tarnix

#endif  // TARNIX_STATUS_H
