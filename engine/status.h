// SPDX-License-Identifier: MIT
// The statuses the engine returns: 0 for success, 200 to 211 for the
// outcomes of its operations, and 224 for a key whose record lies beyond the
// data file's end. The public codes of tarnix/status.h are the same numbers
// (the library checks that they are), and the library's table gives their
// names and meanings.
#ifndef TARNIX_ENGINE_STATUS_H
#define TARNIX_ENGINE_STATUS_H

#include <cstdint>

namespace tarnix::engine {

inline constexpr std::int16_t kOk = 0;
inline constexpr std::int16_t kKeyNotFound = 200;      // the position is left where it would stand
inline constexpr std::int16_t kDuplicateKey = 201;     // keys are unique
inline constexpr std::int16_t kEndOfFile = 202;        // no key after the position
inline constexpr std::int16_t kBeginningOfFile = 203;  // no key before, or no position
inline constexpr std::int16_t kEmptyKeyFile = 204;     // only the sentinel entry
inline constexpr std::int16_t kDiskFull = 205;         // not enough free space on the drive
inline constexpr std::int16_t kNoCurrentRecord = 206;
// A read met a node or record that another program changed while it read:
// nothing it found can be trusted, and the file must be reloaded.
inline constexpr std::int16_t kChangedUnderneath = 207;
inline constexpr std::int16_t kIndexTooDeep = 210;     // a descent needs an eleventh ancestor
inline constexpr std::int16_t kBadOperation = 211;     // operation code above kOpRetrievePrev
inline constexpr std::int16_t kBadRecordNumber = 224;  // outside the data file

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_STATUS_H
