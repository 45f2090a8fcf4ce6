// SPDX-License-Identifier: MIT
// The index engine: the B-tree core. It knows no file names, file numbers
// or tables. A caller fills one EngineRequest, runs it with Engine::Run and
// gets a 16-bit status. The engine copies the two descriptors named by the
// request into its working state, runs one operation, and copies them back
// whatever the status. It reaches the disk only through the Storage it was
// made with (engine/transfer.h), which the library provides.
//
// An Engine holds its working state itself: each running library has its
// own, and engines of different libraries run at once in different
// threads. One Engine is not reentrant: one request at a time, and never
// from within a transfer operation.
#ifndef TARNIX_ENGINE_ENGINE_H
#define TARNIX_ENGINE_ENGINE_H

#include <cstdint>

namespace tarnix::engine {

// Operation codes.
enum EngineOp : std::uint16_t {
  kOpClearPosition = 0,   // reset the position (GetFirst, RetrieveFirst, open, reload)
  kOpFindEqual = 1,       // GetEqual: find the key, read its record
  kOpFindNext = 2,        // GetNext: next key, return key and record
  kOpFindPrev = 3,        // GetPrev: previous key, return key and record
  kOpAddKeyRecord = 4,    // insert the key with a new data record
  kOpAddKey = 5,          // insert the key with the current data record
  kOpUpdateRecord = 6,    // rewrite the current data record
  kOpStoreKey = 7,        // insert the key with a given record number
  kOpDeleteKeyRecord = 8, // delete the key and release its data record
  kOpDeleteKey = 9,       // delete the key
  kOpRetrieveEqual = 10,  // find the key, return its record number
  kOpRetrieveNext = 11,   // next key, return key and record number
  kOpRetrievePrev = 12,   // previous key, return key and record number
};

// One request. The library keeps one instance and reuses it; fields
// an operation does not use may hold an earlier call's values. Buffers are
// passed by reference and never copied through the request.
struct EngineRequest {
  std::uint16_t op = 0;
  std::uint8_t* nodeBuffer = nullptr;    // the key file's 512-byte node buffer
  std::uint8_t* recordBuffer = nullptr;  // the data file's 2,048-byte record buffer
  std::uint8_t* keyArg = nullptr;        // 64-byte key argument, space-padded
  std::uint8_t* recordArg = nullptr;     // 2,048-byte record argument, space-padded
  std::uint8_t* keyHeader = nullptr;     // the key file's 62-byte header slot
  std::uint8_t* dataHeader = nullptr;    // the data file's 32-byte header slot
  std::int16_t keyDrive = 0;             // drive of the key file: 1 = A:, 0 = current
  std::int16_t dataDrive = 0;            // drive of the data file
  std::int32_t recordNo = 0;             // in: kOpStoreKey; out (working copy): kOpRetrieve*
  // In, for the insertions (kOpAddKeyRecord, kOpAddKey, kOpStoreKey): the
  // key file's position and node buffer are still as a search that found
  // no key left them, and the file has not changed since. The insertion
  // then takes the key's place from the position when the key falls in
  // its gap, without searching again.
  bool positionFromSearch = false;
};

// The fields of a request, as bits of an operation's RequestFields.
enum RequestField : std::uint16_t {
  kNodeBufferField = 1 << 0,
  kRecordBufferField = 1 << 1,
  kKeyArgField = 1 << 2,
  kRecordArgField = 1 << 3,
  kKeyHeaderField = 1 << 4,
  kDataHeaderField = 1 << 5,
  kKeyDriveField = 1 << 6,
  kDataDriveField = 1 << 7,
  kRecordNoField = 1 << 8,
};

namespace request_fields {
inline constexpr std::uint16_t kKeyFile = kNodeBufferField | kKeyArgField | kKeyHeaderField | kKeyDriveField;
inline constexpr std::uint16_t kDataFile = kRecordBufferField | kRecordArgField | kDataHeaderField | kDataDriveField;
inline constexpr std::uint16_t kBoth = kKeyFile | kDataFile;
}  // namespace request_fields

// The fields a caller sets for an operation; the engine reads no other.
// The operation code is the first field, always set.
constexpr std::uint16_t RequestFields(std::uint16_t op) {
  using namespace request_fields;
  switch (op) {
    case kOpClearPosition: return kKeyHeaderField;  // only the position changes
    case kOpFindEqual:
    case kOpFindNext:
    case kOpFindPrev:
    case kOpAddKeyRecord: return kBoth;
    // No record moves: the data file's buffer and the record argument are
    // not used.
    case kOpAddKey: return kBoth & ~(kRecordBufferField | kRecordArgField);
    case kOpUpdateRecord: return kDataFile;
    case kOpStoreKey: return kKeyFile | kRecordNoField;
    // The released record's link goes out through the record buffer.
    case kOpDeleteKeyRecord: return kBoth & ~kRecordArgField;
    case kOpDeleteKey:
    case kOpRetrieveEqual:
    case kOpRetrieveNext:
    case kOpRetrievePrev: return kKeyFile;
    default: return 0;
  }
}

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_ENGINE_H
