// SPDX-License-Identifier: MIT
// The key and data file headers encode and decode field by field at their
// offsets, little-endian.
#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include <tarnix/tarnix_version.h>

#include "engine/data_format.h"
#include "engine/key_format.h"

namespace tarnix::engine {
namespace {

// Each multi-byte value has unequal bytes, so a field written high byte first fails as surely as
// one at the wrong offset.
TEST(KeyFormat, HeaderFieldsLandAtTheirOffsets) {
  std::array<std::uint8_t, kKeyHeaderSize> bytes;
  // A fill of 0xEE makes untouched bytes recognisable; the checks on bytes 59 and 61 depend on it.
  bytes.fill(0xEE);
  KeyHeader h = NewKeyHeader(10);
  h.rootNode = 0x1234;
  h.keyCount = 0xABCDEF;
  h.freeNodeHead = 0x0102;
  h.nextNode = 0x0304;
  h.bufferedNode = 0x0506;
  h.currentNode = 0x0708;
  h.currentSlot = 9;
  h.gapFlag = 1;
  h.pathDepth = 8;
  // Path elements take four bytes each (node low byte, node high byte, slot, gap flag), so element
  // 1 covers bytes 23 to 26.
  h.path[1] = PathElement{0x4321, 7, 1};
  EncodeKeyHeader(h, bytes.data());
  // Bytes 0, 10 and 11 come from NewKeyHeader(10), not from the assignments above. The key count
  // has three bytes: 0xABCDEF is stored as EF CD AB.
  const std::uint8_t expected[] = {0x2A, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x02, 0x01, 0x04, 0x03,
                                   10,   33,   0x06, 0x05, 0x08, 0x07, 9,    1,    8};
  for (std::size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
  EXPECT_EQ(bytes[23], 0x21);
  EXPECT_EQ(bytes[24], 0x43);
  EXPECT_EQ(bytes[25], 7);
  EXPECT_EQ(bytes[26], 1);
  // The reserved tail is not the codec's.
  EXPECT_EQ(bytes[59], 0xEE);
  EXPECT_EQ(bytes[61], 0xEE);

  KeyHeader back;
  DecodeKeyHeader(bytes.data(), back);
  EXPECT_EQ(back.keyCount, 0xABCDEFu);
  EXPECT_EQ(back.path[1].node, 0x4321);
  EXPECT_EQ(back.maxKeys, 33);
}

TEST(KeyFormat, MaxKeysTable) {
  // An entry takes the key length plus 5 bytes, after 3 bytes at the node's start. For length 10,
  // 33 entries need 3 + 33 * 15 = 498 bytes, while 34 would need 513 and overrun the 512-byte
  // node.
  const std::pair<int, int> cases[] = {{1, 84}, {7, 42}, {8, 39}, {9, 36}, {10, 33}, {16, 24}, {32, 13}, {64, 7}};
  for (auto [length, maxKeys] : cases) EXPECT_EQ(MaxKeysFor(length), maxKeys) << "key length " << length;
  for (int length = 1; length <= 64; ++length) {
    // A node one entry over full still fits the 574-byte work node.
    EXPECT_LE(3 + (MaxKeysFor(length) + 1) * EntrySize(length), 574);
    EXPECT_LE(3 + MaxKeysFor(length) * EntrySize(length), 512);
  }
}

TEST(KeyFormat, IdentBlockAndFirstNode) {
  std::array<std::uint8_t, kIdentBlockSize> ident;
  FillIdentBlock(ident.data());
  for (int i = 0; i < 411; ++i) ASSERT_EQ(ident[i], ' ');
  EXPECT_EQ(ident[411], 0x0D);
  EXPECT_EQ(ident[412], 0x0A);
  EXPECT_EQ(std::string(ident.begin() + 413, ident.begin() + 428), "TARNIX ver 5.00");
  // The version text begins 11 characters into the line, at 413 + 11 = 424. A version change must
  // reach the identification line and both expectations here.
  EXPECT_EQ(std::string(ident.begin() + 424, ident.begin() + 428), TARNIX_VERSION_TEXT)
      << "the identification line names another version than the project's";
  EXPECT_EQ(ident[448], 0x0D);
  EXPECT_EQ(ident[449], 0x0A);

  std::array<std::uint8_t, kNodeSize> node;
  // With key length 9 the single entry takes 14 bytes, so the zeros end at byte 16 and the padding
  // of spaces starts at 17.
  FillFirstNode(9, node.data());
  EXPECT_EQ(node[0], 1);
  for (int i = 1; i < 3 + 14; ++i) EXPECT_EQ(node[i], 0) << "byte " << i;
  for (std::size_t i = 17; i < kNodeSize; ++i) ASSERT_EQ(node[i], ' ') << "byte " << i;
}

TEST(DataFormat, HeaderFieldsLandAtTheirOffsets) {
  std::array<std::uint8_t, kDataHeaderSize> bytes;
  bytes.fill(0xEE);
  DataHeader h;
  h.recordLength = 0x0800;
  h.recordCount = 0x112233;
  h.freeRecordHead = 0x445566;
  h.nextRecord = 0x778899;
  h.currentRecord = 0xAABBCC;
  EncodeDataHeader(h, bytes.data());
  const std::uint8_t expected[] = {0x53, 0x00, 0x08, 0x33, 0x22, 0x11, 0x66, 0x55, 0x44,
                                   0x99, 0x88, 0x77, 0x00, 0xCC, 0xBB, 0xAA};
  for (std::size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
  // Unlike the key header's encoder, this one clears its tail: the 0xEE fill must be gone.
  for (std::size_t i = 16; i < kDataHeaderSize; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
  DataHeader back;
  DecodeDataHeader(bytes.data(), back);
  EXPECT_EQ(back.nextRecord, 0x778899u);
  EXPECT_EQ(back.currentRecord, 0xAABBCCu);
  EXPECT_EQ(RecordOffset(1, 16), 32u);
  // Record numbers start at 1, directly after the 32-byte header: record 3 lies at 32 + 2 * 16 =
  // 64.
  EXPECT_EQ(RecordOffset(3, 16), 64u);
}

}  // namespace
}  // namespace tarnix::engine
