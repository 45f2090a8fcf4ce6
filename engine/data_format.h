// SPDX-License-Identifier: MIT
// Layout of a data file: a 32-byte header, then fixed-length records
// numbered from 1; record r lives at byte 32 + (r - 1) * recordLength. All
// integers are little-endian and unsigned.
//
// DataFileHeader (also the file's slot in the data file table):
//   OFFSET SIZE FIELD             DESCRIPTION
//        0    1 signature         'S' (0x53): marks a data file
//        1    2 recordLength      record length in bytes, 3 to 2,048
//        3    2 recordCount lo    live records (24-bit)
//        5    1 recordCount hi
//        6    2 freeRecordHead lo first released record; 0 = chain empty
//        8    1 freeRecordHead hi   (24-bit)
//        9    2 nextRecord lo     number of the next record taken from the end
//       11    1 nextRecord hi       (24-bit)
//       12    1 reserved          zero
//       13    2 currentRecord lo  the current record; 0 = none (24-bit)
//       15    1 currentRecord hi
//       16   16 reserved          zero
//
// Bytes 0 to 11 are the file's persistent fields: a call that changes one
// writes them to the file before it returns. Bytes 12 to 31 are working
// fields of the program that has the file open (opening and reloading clear
// them); closing or flushing the file writes only them.
//
// A released record holds the next released record's number (24-bit, 0 =
// end of chain) in its first three bytes; its other bytes are left as they
// were.
#ifndef TARNIX_ENGINE_DATA_FORMAT_H
#define TARNIX_ENGINE_DATA_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/codec.h"

namespace tarnix::engine {

inline constexpr std::size_t kDataHeaderSize = 32;
inline constexpr std::size_t kPersistentDataHeaderSize = 12;  // signature to nextRecord
inline constexpr std::size_t kMaxRecordLength = 2048;
inline constexpr int kMinRecordLength = 3;
inline constexpr std::uint8_t kDataSignature = 0x53;
inline constexpr std::uint32_t kMaxRecordNumber = 0xFFFFFF;

// The one test of a data file's header that the layout depends on: its
// signature, and a record length of 3 to 2,048 bytes.
constexpr bool RecordLengthValid(int recordLength) {
  return recordLength >= kMinRecordLength && recordLength <= static_cast<int>(kMaxRecordLength);
}
constexpr bool DataHeaderValid(std::uint8_t signature, int recordLength) {
  return signature == kDataSignature && RecordLengthValid(recordLength);
}

namespace data_header {
inline constexpr std::size_t kSignature = 0;
inline constexpr std::size_t kRecordLength = 1;
inline constexpr std::size_t kRecordCountLow = 3;
inline constexpr std::size_t kRecordCountHigh = 5;
inline constexpr std::size_t kFreeRecordHeadLow = 6;
inline constexpr std::size_t kFreeRecordHeadHigh = 8;
inline constexpr std::size_t kNextRecordLow = 9;
inline constexpr std::size_t kNextRecordHigh = 11;
inline constexpr std::size_t kReserved12 = 12;
inline constexpr std::size_t kCurrentRecordLow = 13;
inline constexpr std::size_t kCurrentRecordHigh = 15;
}  // namespace data_header

struct DataHeader {
  std::uint8_t signature = kDataSignature;
  std::uint16_t recordLength = 0;
  std::uint32_t recordCount = 0;     // 24-bit
  std::uint32_t freeRecordHead = 0;  // 24-bit
  std::uint32_t nextRecord = 1;      // 24-bit
  std::uint32_t currentRecord = 0;   // 24-bit
};

// Decodes the 32 bytes of a header.
inline void DecodeDataHeader(const std::uint8_t* b, DataHeader& h) {
  using namespace data_header;
  h.signature = b[kSignature];
  h.recordLength = Get16(b + kRecordLength);
  h.recordCount = GetSplit24(b + kRecordCountLow, b + kRecordCountHigh);
  h.freeRecordHead = GetSplit24(b + kFreeRecordHeadLow, b + kFreeRecordHeadHigh);
  h.nextRecord = GetSplit24(b + kNextRecordLow, b + kNextRecordHigh);
  h.currentRecord = GetSplit24(b + kCurrentRecordLow, b + kCurrentRecordHigh);
}

// Encodes the persistent fields alone, into bytes 0 to 11.
inline void EncodePersistentDataHeader(const DataHeader& h, std::uint8_t* b) {
  using namespace data_header;
  b[kSignature] = h.signature;
  Put16(b + kRecordLength, h.recordLength);
  PutSplit24(b + kRecordCountLow, b + kRecordCountHigh, h.recordCount);
  PutSplit24(b + kFreeRecordHeadLow, b + kFreeRecordHeadHigh, h.freeRecordHead);
  PutSplit24(b + kNextRecordLow, b + kNextRecordHigh, h.nextRecord);
}

// Encodes all 32 bytes; the reserved bytes are written as zero.
inline void EncodeDataHeader(const DataHeader& h, std::uint8_t* b) {
  using namespace data_header;
  EncodePersistentDataHeader(h, b);
  b[kReserved12] = 0;
  PutSplit24(b + kCurrentRecordLow, b + kCurrentRecordHigh, h.currentRecord);
  constexpr std::size_t kReservedTail = kCurrentRecordHigh + 1;  // reserved to the end, zero
  std::memset(b + kReservedTail, 0, kDataHeaderSize - kReservedTail);
}

// Byte offset of record r in a file of the given record length.
constexpr std::uint64_t RecordOffset(std::uint32_t r, std::uint32_t recordLength) {
  return kDataHeaderSize + (static_cast<std::uint64_t>(r) - 1) * recordLength;
}

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_DATA_FORMAT_H
