// SPDX-License-Identifier: MIT
// Layout of a key file: a 62-byte header, a 450-byte identification block,
// then 512-byte nodes; node n lives at byte n * 512 (n = 1 to 65,535). All
// integers are little-endian and unsigned.
//
// KeyFileHeader (also the file's slot in the key file table):
//   OFFSET SIZE FIELD          DESCRIPTION
//        0    1 signature      '*' (0x2A): marks a key file
//        1    2 rootNode       node number of the root
//        3    2 keyCount lo    entries in the tree, the sentinel included
//        5    1 keyCount hi      (24-bit count)
//        6    2 freeNodeHead   first released node; 0 = chain empty
//        8    2 nextNode       number of the next node taken from the end
//       10    1 keyLength      key length in bytes, 1 to 64
//       11    1 maxKeys        entries per node: 509 div (keyLength + 5)
//       12    2 bufferedNode   node held in the node buffer; 0 = none
//       14    2 currentNode    node of the position; 0 = no position
//       16    1 currentSlot    entry index of the position
//       17    1 gapFlag        0 = on the entry; 1 = in the gap before it
//       18    1 pathDepth      bytes of path in use, 4 per ancestor, 0-40
//       19   40 path           ancestors, root first: node (2), child
//                              index (1), gap flag (1, always 1)
//       59    3 reserved       zero; not the engine's
//
// Bytes 0 to 11 are the file's persistent fields: a call that changes one
// writes them to the file before it returns. Bytes 12 to 61 are working
// fields of the program that has the file open; they mean nothing on disk
// (opening and reloading reset them), and closing or flushing the file
// writes only them.
//
// Identification block, bytes 62 to 511: 411 spaces, CR LF, a 35-character
// line beginning "TARNIX ver 5.00", CR LF.
//
// Node (512 bytes), S = keyLength + 5 (the entry size):
//   OFFSET                   SIZE       FIELD
//        0                      1       entryCount
//        1                      2       child[0]
//    3 + i*S            keyLength       key of entry i
//    3 + i*S + keyLength        3       record number of entry i (24-bit)
//    3 + i*S + keyLength + 3    2       child[i + 1]
// The entries fill the 509 bytes from offset 3 (the entry area): at most
// 509 div S of them. A released node holds the next released node's number
// in bytes 0 and 1.
#ifndef TARNIX_ENGINE_KEY_FORMAT_H
#define TARNIX_ENGINE_KEY_FORMAT_H

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/codec.h"

namespace tarnix::engine {

inline constexpr std::size_t kNodeSize = 512;
inline constexpr std::size_t kKeyHeaderSize = 62;
inline constexpr std::size_t kEngineKeyHeaderSize = 59;  // bytes the engine works on
inline constexpr std::size_t kPersistentKeyHeaderSize = 12;  // signature to maxKeys
inline constexpr std::size_t kIdentBlockSize = 450;
inline constexpr std::size_t kMaxKeyLength = 64;
// The most nodes a key file holds (its node numbers are 16-bit).
inline constexpr std::uint32_t kMaxNodes = 65534;
inline constexpr std::size_t kPathElementSize = 4;  // node (2), child index (1), gap flag (1)
inline constexpr std::size_t kMaxPathDepth = 40;    // bytes: 10 ancestors
inline constexpr std::size_t kPathElements = kMaxPathDepth / kPathElementSize;
inline constexpr std::uint8_t kKeySignature = 0x2A;

// Offsets of the header fields.
namespace key_header {
inline constexpr std::size_t kSignature = 0;
inline constexpr std::size_t kRootNode = 1;
inline constexpr std::size_t kKeyCountLow = 3;
inline constexpr std::size_t kKeyCountHigh = 5;
inline constexpr std::size_t kFreeNodeHead = 6;
inline constexpr std::size_t kNextNode = 8;
inline constexpr std::size_t kKeyLength = 10;
inline constexpr std::size_t kMaxKeys = 11;
inline constexpr std::size_t kBufferedNode = 12;
inline constexpr std::size_t kCurrentNode = 14;
inline constexpr std::size_t kCurrentSlot = 16;
inline constexpr std::size_t kGapFlag = 17;
inline constexpr std::size_t kPathDepth = 18;
inline constexpr std::size_t kPath = 19;
inline constexpr std::size_t kReserved = 59;
}  // namespace key_header

// The geometry of a node: the entry count, child[0], then the entries, each
// a key, a record number and the child pointer after it.
inline constexpr std::size_t kFirstChildOffset = 1;
inline constexpr std::size_t kEntryAreaOffset = 3;
inline constexpr int kEntryArea = static_cast<int>(kNodeSize - kEntryAreaOffset);  // 509
inline constexpr std::size_t kChildSize = 2;
inline constexpr std::size_t kRecordNumberSize = 3;

// Size of one node entry for a key length.
constexpr int EntrySize(int keyLength) {
  return keyLength + static_cast<int>(kRecordNumberSize + kChildSize);
}

// Entries per node for a key length.
constexpr int MaxKeysFor(int keyLength) { return kEntryArea / EntrySize(keyLength); }

// Whether a header's key length and entries per node are a pair the format
// allows: a length of 1 to 64 and the count that follows from it. Any other
// pair would put entries past the end of a node. Tested without a division,
// as a scan tests it on every step.
constexpr bool KeyShapeValid(int keyLength, int maxKeys) {
  const int entry = EntrySize(keyLength);
  return keyLength >= 1 && keyLength <= static_cast<int>(kMaxKeyLength) && maxKeys * entry <= kEntryArea &&
         (maxKeys + 1) * entry > kEntryArea;
}

// Offset of entry i's key within a node.
// The one test of a key file's header that the layout depends on, for the
// engine, the open call, the checker and the tool: its signature, and a key
// length and entries per node that agree.
constexpr bool KeyHeaderValid(std::uint8_t signature, int keyLength, int maxKeys) {
  return signature == kKeySignature && KeyShapeValid(keyLength, maxKeys);
}

constexpr std::size_t EntryOffset(int keyLength, int i) {
  return kEntryAreaOffset + static_cast<std::size_t>(i) * static_cast<std::size_t>(EntrySize(keyLength));
}

// Offset of child[i] within a node: the two bytes just before entry i, so
// child[0] at kFirstChildOffset and child[i + 1] right after entry i's
// record number.
constexpr std::size_t ChildOffset(int keyLength, int i) { return EntryOffset(keyLength, i) - kChildSize; }
static_assert(ChildOffset(1, 0) == kFirstChildOffset);

// One element of the position's path.
struct PathElement {
  std::uint16_t node = 0;
  std::uint8_t childIndex = 0;
  std::uint8_t gapFlag = 1;
};

// The header fields, decoded.
struct KeyHeader {
  std::uint8_t signature = kKeySignature;
  std::uint16_t rootNode = 1;
  std::uint32_t keyCount = 1;  // 24-bit
  std::uint16_t freeNodeHead = 0;
  std::uint16_t nextNode = 2;
  std::uint8_t keyLength = 0;
  std::uint8_t maxKeys = 0;
  std::uint16_t bufferedNode = 1;
  std::uint16_t currentNode = 0;
  std::uint8_t currentSlot = 0;
  std::uint8_t gapFlag = 0;
  std::uint8_t pathDepth = 0;
  PathElement path[kPathElements];
};

namespace detail {
// On a little-endian machine a path element in memory is its four bytes in
// the header: node (low byte first), child index, gap flag. Then each is
// copied whole.
inline constexpr bool kPathElementsAsStored = std::endian::native == std::endian::little &&
                                              sizeof(PathElement) == 4 && offsetof(PathElement, childIndex) == 2 &&
                                              offsetof(PathElement, gapFlag) == 3;
}  // namespace detail

// Decodes bytes 0 to 58 of a header (the reserved tail is not read). Only
// the first `pathElements` elements of the path are decoded; the others in
// `header` are left as they are.
inline void DecodeKeyHeader(const std::uint8_t* b, KeyHeader& h, std::size_t pathElements = kPathElements) {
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
  if constexpr (detail::kPathElementsAsStored) {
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

// Encodes the persistent fields alone, into bytes 0 to 11.
inline void EncodePersistentKeyHeader(const KeyHeader& h, std::uint8_t* b) {
  using namespace key_header;
  b[kSignature] = h.signature;
  Put16(b + kRootNode, h.rootNode);
  PutSplit24(b + kKeyCountLow, b + kKeyCountHigh, h.keyCount);
  Put16(b + kFreeNodeHead, h.freeNodeHead);
  Put16(b + kNextNode, h.nextNode);
  b[kKeyLength] = h.keyLength;
  b[kMaxKeys] = h.maxKeys;
}

// Encodes into bytes 0 to 58; bytes 59 to 61 are left as they are, and so
// are the path elements from `pathElements` on.
inline void EncodeKeyHeader(const KeyHeader& h, std::uint8_t* b, std::size_t pathElements = kPathElements) {
  using namespace key_header;
  EncodePersistentKeyHeader(h, b);
  Put16(b + kBufferedNode, h.bufferedNode);
  Put16(b + kCurrentNode, h.currentNode);
  b[kCurrentSlot] = h.currentSlot;
  b[kGapFlag] = h.gapFlag;
  b[kPathDepth] = h.pathDepth;
  const std::size_t n = std::min(pathElements, kPathElements);
  if constexpr (detail::kPathElementsAsStored) {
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

// The header CreateKeyFile writes, for a key length of 1 to 64.
KeyHeader NewKeyHeader(int keyLength);
// The 450-byte identification block.
void FillIdentBlock(std::uint8_t* block);
// Node 1 of a new key file: the sentinel entry alone, the rest spaces.
void FillFirstNode(int keyLength, std::uint8_t* node);

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_KEY_FORMAT_H
