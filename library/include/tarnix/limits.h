// SPDX-License-Identifier: MIT
// The limits of TARNIX's files, in one place for the library, its checker
// and the tool alike.
#ifndef TARNIX_LIMITS_H
#define TARNIX_LIMITS_H

#include <cstdint>

namespace tarnix::limits {

// Keys are 1 to 64 bytes (a key file's key length), records 3 to 2,048
// bytes (a data file's record length).
inline constexpr int kMinKeyLength = 1;
inline constexpr int kMaxKeyLength = 64;
inline constexpr int kMinRecordLength = 3;
inline constexpr int kMaxRecordLength = 2048;

// Node numbers are 16 bits and the header keeps the number after the last
// node taken, so a key file holds nodes 1 to 65,534.
inline constexpr std::uint32_t kMaxNodes = 65534;

// Record numbers, record counts and key counts are 24 bits: record numbers
// 1 to 16,777,215 (0 is no record).
inline constexpr std::uint32_t kMaxRecordNumber = 0xFFFFFF;

}  // namespace tarnix::limits

#endif  // TARNIX_LIMITS_H
