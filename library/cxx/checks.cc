// SPDX-License-Identifier: MIT
//
// The layer's checks of what a caller hands in: keys, records, record
// numbers and paths are refused, never cut.
#include <stdexcept>
#include <string>

#include "library/cxx/internal.h"
#include "tarnix/limits.h"

namespace tnx::internal {

namespace {

constexpr auto kMaxRecordNumber = static_cast<std::int32_t>(tarnix::limits::kMaxRecordNumber);

}  // namespace

// Cuts the key in place to the length Unpadded finds; shrinking a string needs no new memory,
// which fits the noexcept.
void DropTrailingSpaces(std::string& key) noexcept { key.resize(Unpadded(key).size()); }

// Throws on every path, so call it only for a key already found bad; it merely picks the reason.
void RefuseKey(std::string_view key, int keyLength) {
  if (key.size() > static_cast<std::size_t>(keyLength)) {
    throw std::length_error("tnx: a key of " + std::to_string(key.size()) + " bytes is longer than the key length " +
                            std::to_string(keyLength));
  }
  if (key.empty()) throw std::invalid_argument("tnx: an empty key (or one of spaces only)");
  // Reached only with a key that is not empty, as front() requires. The cast makes byte 200 print
  // as 200, not -56.
  throw std::invalid_argument("tnx: a key may not begin with byte " +
                              std::to_string(static_cast<unsigned char>(key.front())));
}

void CheckRecord(std::string_view record, int recordLength) {
  if (record.size() > static_cast<std::size_t>(recordLength)) {
    throw std::length_error("tnx: a record of " + std::to_string(record.size()) +
                            " bytes is longer than the record length " + std::to_string(recordLength));
  }
}

// Zero passes here, though Library::RecordOffsetOf treats record 0 as no record.
void CheckRecordNumber(std::int32_t recno) {
  if (recno < 0 || recno > kMaxRecordNumber) {
    // The upper bound is spelled out in this text, so it must change along with kMaxRecordNumber.
    throw std::out_of_range("tnx: record number " + std::to_string(recno) + " is outside 0 to 16,777,215");
  }
}

void CheckPath(const std::string& path) {
  if (path.empty()) throw std::invalid_argument("tnx: an empty path");
  // A C string ends at its first zero byte, so such a path could name another, shorter one.
  if (path.find('\0') != std::string::npos) throw std::invalid_argument("tnx: a path holding a zero byte");
}

}  // namespace tnx::internal
