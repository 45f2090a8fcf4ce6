// SPDX-License-Identifier: MIT
#include "engine/key_format.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "engine/codec.h"

namespace tarnix::engine {

namespace {

// KeyShapeValid holds for exactly the pairs the division gives.
constexpr bool ShapeTestAgreesWithDivision() {
  for (int keyLength = 0; keyLength <= 255; ++keyLength) {
    for (int maxKeys = 0; maxKeys <= 255; ++maxKeys) {
      const bool valid = keyLength >= 1 && keyLength <= static_cast<int>(kMaxKeyLength) &&
                         maxKeys == MaxKeysFor(keyLength);
      if (KeyShapeValid(keyLength, maxKeys) != valid) return false;
    }
  }
  return true;
}
static_assert(ShapeTestAgreesWithDivision());

// On a little-endian machine a path element in memory is its four bytes in
// the header: node (low byte first), child index, gap flag. Then each is
// copied whole.
constexpr bool kPathElementsAsStored = std::endian::native == std::endian::little && sizeof(PathElement) == 4 &&
                                       offsetof(PathElement, childIndex) == 2 && offsetof(PathElement, gapFlag) == 3;

}  // namespace

void DecodeKeyHeader(const std::uint8_t* b, KeyHeader& h, std::size_t pathElements) {
  using namespace key_header;
  h.signature = b[kSignature];
  h.rootNode = Get16(b + kRootNode);
  h.keyCount = GetSplit24(b + kKeyCountLow, b + kKeyCountHigh);
  h.freeNodeHead = Get16(b + kFreeNodeHead);
  h.nextNode = Get16(b + kNextNode);
  h.keyLength = b[kKeyLength];
  h.maxKeys = b[kMaxKeys];
  h.bufferedNode = Get16(b + kBufferedNode);
  h.currentNode = Get16(b + kCurrentNode);
  h.currentSlot = b[kCurrentSlot];
  h.gapFlag = b[kGapFlag];
  h.pathDepth = b[kPathDepth];
  const std::size_t n = std::min(pathElements, kPathElements);
  if constexpr (kPathElementsAsStored) {
    for (std::size_t i = 0; i < n; ++i) std::memcpy(&h.path[i], b + kPath + kPathElementSize * i, kPathElementSize);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* e = b + kPath + kPathElementSize * i;
      h.path[i].node = Get16(e);
      h.path[i].childIndex = e[2];
      h.path[i].gapFlag = e[3];
    }
  }
}

void EncodePersistentKeyHeader(const KeyHeader& h, std::uint8_t* b) {
  using namespace key_header;
  b[kSignature] = h.signature;
  Put16(b + kRootNode, h.rootNode);
  PutSplit24(b + kKeyCountLow, b + kKeyCountHigh, h.keyCount);
  Put16(b + kFreeNodeHead, h.freeNodeHead);
  Put16(b + kNextNode, h.nextNode);
  b[kKeyLength] = h.keyLength;
  b[kMaxKeys] = h.maxKeys;
}

void EncodeKeyHeader(const KeyHeader& h, std::uint8_t* b, std::size_t pathElements) {
  using namespace key_header;
  EncodePersistentKeyHeader(h, b);
  Put16(b + kBufferedNode, h.bufferedNode);
  Put16(b + kCurrentNode, h.currentNode);
  b[kCurrentSlot] = h.currentSlot;
  b[kGapFlag] = h.gapFlag;
  b[kPathDepth] = h.pathDepth;
  const std::size_t n = std::min(pathElements, kPathElements);
  if constexpr (kPathElementsAsStored) {
    for (std::size_t i = 0; i < n; ++i) std::memcpy(b + kPath + kPathElementSize * i, &h.path[i], kPathElementSize);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t* e = b + kPath + kPathElementSize * i;
      Put16(e, h.path[i].node);
      e[2] = h.path[i].childIndex;
      e[3] = h.path[i].gapFlag;
    }
  }
}

KeyHeader NewKeyHeader(int keyLength) {
  KeyHeader h;
  h.keyLength = static_cast<std::uint8_t>(keyLength);
  h.maxKeys = static_cast<std::uint8_t>(MaxKeysFor(keyLength));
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
  std::memset(node, ' ', kNodeSize);
  node[0] = 1;  // entryCount
  Put16(node + ChildOffset(keyLength, 0), 0);
  std::uint8_t* entry = node + EntryOffset(keyLength, 0);
  std::memset(entry, 0, static_cast<std::size_t>(keyLength));  // the sentinel key
  Put24(entry + keyLength, 0);                                 // record number 0
  Put16(node + ChildOffset(keyLength, 1), 0);
}

}  // namespace tarnix::engine
