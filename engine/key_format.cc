// SPDX-License-Identifier: MIT
#include "engine/key_format.h"

#include <cstring>

#include "engine/codec.h"

namespace tarnix::engine {

namespace {

// KeyShapeValid holds for exactly the pairs the division gives.
constexpr bool ShapeTestAgreesWithDivision() {
  // Both values are single bytes in a header, so these loops cover every pair that can be decoded.
  // For length 10 the entry size is 15: 33 entries take 495 of the 509 bytes and 34 would need
  // 510, so only 33 passes.
  for (int keyLength = 0; keyLength <= 255; ++keyLength) {
    for (int maxKeys = 0; maxKeys <= 255; ++maxKeys) {
      // The length bounds must be tested apart from the division, which gives a plausible count
      // even for length 0 (509 / 5 = 101).
      const bool valid = keyLength >= 1 && keyLength <= static_cast<int>(kMaxKeyLength) &&
                         maxKeys == MaxKeysFor(keyLength);
      if (KeyShapeValid(keyLength, maxKeys) != valid) return false;
    }
  }
  return true;
}
static_assert(ShapeTestAgreesWithDivision());

}  // namespace

// The root, key count, next node and buffered node come from the member defaults, which match the
// single node that FillFirstNode builds. The entry count fits its byte: it runs from 84 for length
// 1 down to 7 for length 64.
KeyHeader NewKeyHeader(int keyLength) {
  KeyHeader h;
  h.keyLength = static_cast<std::uint8_t>(keyLength);
  h.maxKeys = static_cast<std::uint8_t>(MaxKeysFor(keyLength));
  // Clears the default gap flag of 1, so that the unused path encodes as zero bytes.
  for (auto& e : h.path) e = PathElement{0, 0, 0};
  return h;
}

void FillIdentBlock(std::uint8_t* block) {
  // 411 spaces, CR LF, the 35-character identification line, CR LF.
  static constexpr char kLine[] = "TARNIX ver 5.00 keyed file library ";
  static_assert(sizeof(kLine) - 1 == 35);
  // Every key file carries the version in this line; a new version decides
  // here what the files it creates say (a format test holds the line to the
  // project's version).
  std::memset(block, ' ', 411);
  block[411] = 0x0D;
  block[412] = 0x0A;
  std::memcpy(block + 413, kLine, 35);
  block[448] = 0x0D;
  block[449] = 0x0A;
}

void FillFirstNode(int keyLength, std::uint8_t* node) {
  // The spaces go in first because the fields below overwrite them. With length 10, child[0] is at
  // byte 1, the key at 3 to 12, the record number at 13 to 15 and child[1] at 16.
  std::memset(node, ' ', kNodeSize);
  node[0] = 1;  // entryCount
  Put16(node + ChildOffset(keyLength, 0), 0);
  std::uint8_t* entry = node + EntryOffset(keyLength, 0);
  std::memset(entry, 0, static_cast<std::size_t>(keyLength));  // the sentinel key
  Put24(entry + keyLength, 0);                                 // record number 0
  Put16(node + ChildOffset(keyLength, 1), 0);
}

}  // namespace tarnix::engine
