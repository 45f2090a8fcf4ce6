// SPDX-License-Identifier: MIT
#include "engine/data_format.h"

#include <cstring>

#include "engine/codec.h"

namespace tarnix::engine {

// The 24-bit fields are joined from two places: a low word of 0x0001 and a high byte of 0x02 give
// 0x020001, or 131073.
void DecodeDataHeader(const std::uint8_t* b, DataHeader& h) {
  using namespace data_header;
  h.signature = b[kSignature];
  h.recordLength = Get16(b + kRecordLength);
  h.recordCount = GetSplit24(b + kRecordCountLow, b + kRecordCountHigh);
  h.freeRecordHead = GetSplit24(b + kFreeRecordHeadLow, b + kFreeRecordHeadHigh);
  h.nextRecord = GetSplit24(b + kNextRecordLow, b + kNextRecordHigh);
  h.currentRecord = GetSplit24(b + kCurrentRecordLow, b + kCurrentRecordHigh);
}

// Leaves the bytes of the current record and the reserved areas in b untouched, so a caller can
// refresh a header it already holds without losing them.
void EncodePersistentDataHeader(const DataHeader& h, std::uint8_t* b) {
  using namespace data_header;
  b[kSignature] = h.signature;
  Put16(b + kRecordLength, h.recordLength);
  PutSplit24(b + kRecordCountLow, b + kRecordCountHigh, h.recordCount);
  PutSplit24(b + kFreeRecordHeadLow, b + kFreeRecordHeadHigh, h.freeRecordHead);
  PutSplit24(b + kNextRecordLow, b + kNextRecordHigh, h.nextRecord);
}

// Builds on the persistent encoding, then adds the current record and zeroes the reserved bytes,
// so no old buffer contents remain in those.
void EncodeDataHeader(const DataHeader& h, std::uint8_t* b) {
  using namespace data_header;
  EncodePersistentDataHeader(h, b);
  b[kReserved12] = 0;
  PutSplit24(b + kCurrentRecordLow, b + kCurrentRecordHigh, h.currentRecord);
  constexpr std::size_t kReservedTail = kCurrentRecordHigh + 1;  // reserved to the end, zero
  // The length is what remains after the current record's high byte, up to kDataHeaderSize.
  std::memset(b + kReservedTail, 0, kDataHeaderSize - kReservedTail);
}

}  // namespace tarnix::engine
