// SPDX-License-Identifier: MIT
// Insertion: the entry's place, splits at maxKeys + 1 entries with the
// middle entry moving up, new roots, the order of writes, node reuse, and
// the refusals that write nothing (201, 205 for a full disk or for numbers
// the formats cannot hold).
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/engine.h"
#include "host/host.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tests/support/index_fixture.h"

namespace tarnix {
namespace {

using testing::IndexTest;
using testing::Padded;
using testing::ReadFileBytes;

class InsertTest : public IndexTest {
 protected:
  // Keys K01, K02, ... padded to the key length; they sort by number.
  static std::string K(int i, int keyLength) {
    std::string key = "K";
    key += static_cast<char>('0' + i / 10);
    key += static_cast<char>('0' + i % 10);
    return Padded(key, keyLength);
  }

  std::vector<std::uint64_t> WrittenOffsets() const {
    std::vector<std::uint64_t> offsets;
    for (const auto& w : host_.writes) offsets.push_back(w.offset);
    return offsets;
  }
};

TEST_F(InsertTest, TheSeventhKeyOfLength64SplitsNodeOne) {
  NewKeyFile(64);
  // Stored out of order; the split depends on the keys, not the order.
  for (int i : {3, 6, 1, 5, 2, 4}) ASSERT_EQ(StoreKey(0, K(i, 64), i), kOk);
  EXPECT_EQ(Header().rootNode, 1);
  host_.writes.clear();
  ASSERT_EQ(StoreKey(0, K(7, 64), 7), kOk);

  const engine::KeyHeader h = Header();
  EXPECT_EQ(h.rootNode, 3);
  EXPECT_EQ(h.nextNode, 4);
  EXPECT_EQ(h.keyCount, 8u);
  EXPECT_EQ(NodeKeys(1, 64), (std::vector<std::string>{std::string(64, '\0'), K(1, 64), K(2, 64), K(3, 64)}));
  EXPECT_EQ(NodeKeys(3, 64), (std::vector<std::string>{K(4, 64)}));
  EXPECT_EQ(NodeKeys(2, 64), (std::vector<std::string>{K(5, 64), K(6, 64), K(7, 64)}));
  EXPECT_EQ(ChildOnDisk(3, 64, 0), 1);
  EXPECT_EQ(ChildOnDisk(3, 64, 1), 2);
  // The new right node, the new root holding the middle entry, the header
  // that counts both and names the root, then the left node (which until
  // now held every key), and the key count last.
  EXPECT_EQ(WrittenOffsets(), (std::vector<std::uint64_t>{1024, 1536, 0, 512, 0}));
  EXPECT_TRUE(Sound());

  // The position is on the new key, rebuilt by a search after the split.
  std::string key;
  std::int32_t recno = 0;
  ASSERT_EQ(RetrievePrev(0, key, recno), kOk);
  EXPECT_EQ(key, K(6, 64));
  ASSERT_EQ(StoreKey(0, K(8, 64), 8), kOk);  // no split: position on entry
  ASSERT_EQ(RetrievePrev(0, key, recno), kOk);
  EXPECT_EQ(key, K(7, 64));
  ASSERT_EQ(RetrieveNext(0, key, recno), kOk);
  ASSERT_EQ(RetrieveNext(0, key, recno), kEndOfFile);
}

TEST_F(InsertTest, The84thKeyOfLength1SplitsNodeOneInHalves) {
  NewKeyFile(1);
  // Bytes 0x21 upwards, stored from the top down.
  for (int i = 83; i >= 1; --i) ASSERT_EQ(StoreKey(0, std::string(1, static_cast<char>(0x20 + i)), i), kOk);
  EXPECT_EQ(Header().rootNode, 1);
  EXPECT_EQ(NodeOnDisk(1)[0], 84);  // full
  ASSERT_EQ(StoreKey(0, std::string(1, static_cast<char>(0x20 + 84)), 84), kOk);

  EXPECT_EQ(Header().rootNode, 3);
  const std::vector<std::string> left = NodeKeys(1, 1), up = NodeKeys(3, 1), right = NodeKeys(2, 1);
  ASSERT_EQ(left.size(), 42u);
  EXPECT_EQ(left[0], std::string(1, '\0'));
  EXPECT_EQ(left[41], std::string(1, static_cast<char>(0x20 + 41)));
  EXPECT_EQ(up, (std::vector<std::string>{std::string(1, static_cast<char>(0x20 + 42))}));
  ASSERT_EQ(right.size(), 42u);
  EXPECT_EQ(right[0], std::string(1, static_cast<char>(0x20 + 43)));
  EXPECT_EQ(right[41], std::string(1, static_cast<char>(0x20 + 84)));
  EXPECT_TRUE(Sound());
  EXPECT_EQ(AllKeys().size(), 84u);
}

// A tree that grows to three levels: the root splits again and the stored
// path carries each middle entry up without a new search.
TEST_F(InsertTest, RootsGrowWhenTheRootSplits) {
  NewKeyFile(64);
  std::vector<std::string> expected;
  for (int i = 1; i <= 60; ++i) {
    ASSERT_EQ(StoreKey(0, K(i, 64), i), kOk);
    expected.push_back(K(i, 64));
    ASSERT_TRUE(Sound()) << "after key " << i;
  }
  const std::uint16_t root = Header().rootNode;
  EXPECT_NE(ChildOnDisk(ChildOnDisk(root, 64, 0), 64, 0), 0) << "three levels";
  EXPECT_EQ(AllKeys(), expected);
  std::int32_t recno = 0;
  for (int i = 1; i <= 60; ++i) {
    ASSERT_EQ(RetrieveEqual(0, K(i, 64), recno), kOk);
    EXPECT_EQ(recno, i);
  }
}

TEST_F(InsertTest, ADuplicateChangesNothingButThePosition) {
  NewKeyFile(8);
  ASSERT_EQ(StoreKey(0, "AAA", 1), kOk);
  ASSERT_EQ(StoreKey(0, "CCC", 3), kOk);
  const std::vector<unsigned char> file = ReadFileBytes("KEYS");
  host_.writes.clear();
  EXPECT_EQ(StoreKey(0, "AAA", 9), kDuplicateKey);
  EXPECT_TRUE(host_.writes.empty());
  EXPECT_EQ(ReadFileBytes("KEYS"), file);
  EXPECT_EQ(Header().keyCount, 3u);
  std::string key;
  std::int32_t recno = 0;
  ASSERT_EQ(RetrieveNext(0, key, recno), kOk);  // the position is on AAA
  EXPECT_EQ(key, Padded("CCC", 8));
}

// The free-space check: StoreKey needs two free clusters on the key file's
// drive. A refusal writes nothing and keeps the tree and header as they were.
TEST_F(InsertTest, AFullDiskRefusesStoreKeyWithoutWriting) {
  NewKeyFile(64);
  for (int i = 1; i <= 6; ++i) ASSERT_EQ(StoreKey(0, K(i, 64), i), kOk);
  const std::vector<unsigned char> file = ReadFileBytes("KEYS");
  const engine::KeyHeader before = Header();
  for (std::uint16_t freeClusters : {0, 1}) {
    SCOPED_TRACE(freeClusters);
    host_.SetFreeClusters('C', freeClusters);
    host_.writes.clear();
    EXPECT_EQ(StoreKey(0, K(7, 64), 7), kDiskFull);
    EXPECT_TRUE(host_.writes.empty());
    EXPECT_EQ(ReadFileBytes("KEYS"), file);
    const engine::KeyHeader after = Header();
    EXPECT_EQ(after.keyCount, before.keyCount);
    EXPECT_EQ(after.rootNode, before.rootNode);
    EXPECT_EQ(after.nextNode, before.nextNode);
  }
  host_.SetFreeClusters('C', 2);
  EXPECT_EQ(StoreKey(0, K(7, 64), 7), kOk);
  EXPECT_TRUE(Sound());
}

// With a data file the record's bytes count too, on the data file's drive
// when the files lie on different drives; the key file's drive needs two
// clusters. A drive whose figures cannot be had gives no room.
TEST_F(InsertTest, FreeSpaceIsCheckedOnEachDriveConcerned) {
  ASSERT_EQ(mkdir("d", 0755), 0);
  host_.SetDrive('D', {1, 60000, 512, 65000}, "d");
  NewKeyFile(8);
  ASSERT_EQ(CreateDataFile("BIG", 2048), kOk);
  ASSERT_EQ(OpenDataFile("BIG", 0), kOk);
  ASSERT_EQ(CreateDataFile("D:SMALL", 100), kOk);
  ASSERT_EQ(OpenDataFile("D:SMALL", 1), kOk);

  struct Case {
    const char* name;
    host::DiskFigures c, d;  // sectors per cluster, free clusters, bytes per sector, total
    std::int16_t dfile;
    std::int16_t expected;
  };
  const Case cases[] = {
      {"2048-byte clusters, one drive: 2 + 1 needed", {4, 2, 512, 9}, {1, 9, 512, 9}, 0, kDiskFull},
      {"2048-byte clusters, one drive: 3 free", {4, 3, 512, 9}, {1, 9, 512, 9}, 0, kOk},
      {"512-byte clusters, one drive: 2 + 4 needed", {1, 5, 512, 9}, {1, 9, 512, 9}, 0, kDiskFull},
      {"512-byte clusters, one drive: 6 free", {1, 6, 512, 9}, {1, 9, 512, 9}, 0, kOk},
      {"data drive without a cluster", {1, 9, 512, 9}, {1, 0, 512, 9}, 1, kDiskFull},
      {"key drive with one cluster", {1, 1, 512, 9}, {1, 1, 512, 9}, 1, kDiskFull},
      {"one cluster for the record, two for the key file", {1, 2, 512, 9}, {1, 1, 512, 9}, 1, kOk},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.SetDrive('C', c.c);
    host_.SetDrive('D', c.d, "d");
    host_.writes.clear();
    const std::string key = std::string(1, 'K').append(std::to_string(n++));
    EXPECT_EQ(AddKeyRecord(0, c.dfile, key, "record"), c.expected);
    if (c.expected != kOk) {
      EXPECT_TRUE(host_.writes.empty());
    }
  }
  host_.SetDrive('C', {1, 9, 512, 9});
  host_.RemoveDrive('D');
  EXPECT_EQ(AddKeyRecord(0, 1, "KX", "record"), kDiskFull);
  EXPECT_EQ(AddKeyRecord(0, 0, "KX", "record"), kOk);
  EXPECT_TRUE(Sound());
}

// Node numbers end at 65,535 and nextNode must hold the one after the last
// taken. A full root that must split needs two nodes: from the free chain
// first, then from the file's end.
TEST_F(InsertTest, AnInsertionThatWouldRunOutOfNodeNumbersIsRefused) {
  tarnix::testing::LeavesDamagedFiles();  // header fields set by hand, written by the insertion
  NewKeyFile(64);
  for (int i = 1; i <= 7; ++i) ASSERT_EQ(StoreKey(0, K(i, 64), i), kOk);
  ASSERT_EQ(DeleteKey(0, K(6, 64)), kOk);  // merges back: node 1 root, full, chain 3 -> 2
  ASSERT_EQ(Header().freeNodeHead, 3);
  ASSERT_EQ(NodeOnDisk(1)[0], 7);

  auto setNodes = [](std::uint16_t freeHead, std::uint16_t nextNode) {
    std::uint8_t* slot = DefaultLibrary().keyFiles[0].header.data();
    engine::Put16(slot + engine::key_header::kFreeNodeHead, freeHead);
    engine::Put16(slot + engine::key_header::kNextNode, nextNode);
  };
  const std::vector<unsigned char> file = ReadFileBytes("KEYS");
  for (std::uint16_t nextNode : {65534, 65535}) {
    SCOPED_TRACE(nextNode);
    setNodes(0, nextNode);  // one node left at the end, or none
    host_.writes.clear();
    EXPECT_EQ(StoreKey(0, K(8, 64), 8), kDiskFull);
    EXPECT_TRUE(host_.writes.empty());
    EXPECT_EQ(Header().keyCount, 7u);
    EXPECT_EQ(Header().nextNode, nextNode);
  }
  EXPECT_EQ(ReadFileBytes("KEYS"), file);

  // With the two released nodes on the chain the same insertion fits.
  setNodes(3, 65535);
  ASSERT_EQ(StoreKey(0, K(8, 64), 8), kOk);
  EXPECT_EQ(Header().rootNode, 2);  // released last-but-one, taken second
  EXPECT_EQ(Header().freeNodeHead, 0);
  setNodes(0, 4);
  EXPECT_TRUE(Sound());
}

// kOpAddKeyRecord takes a record; record numbers end at 16,777,215
// (nextRecord must still hold the next one) and a record must end within
// signed 32-bit file offsets.
TEST_F(InsertTest, AnInsertionThatWouldPassTheRecordLimitsIsRefused) {
  tarnix::testing::LeavesDamagedFiles();  // header fields set by hand
  NewKeyFile(4);
  struct Case {
    std::int16_t recordLength;
    std::uint32_t nextRecord;
    std::int16_t expected;
  };
  const Case cases[] = {{3, 16777215, kDiskFull},
                        {3, 16777214, kOk},
                        {1024, 2097152, kDiskFull},  // would end 32 bytes past 2^31
                        {2048, 1048576, kDiskFull}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const std::string path = "DATA" + std::to_string(n);
    ASSERT_EQ(CreateDataFile(path, c.recordLength), kOk);
    ASSERT_EQ(OpenDataFile(path, 1), kOk);
    std::uint8_t* slot = DefaultLibrary().dataFiles[1].header.data();
    engine::PutSplit24(slot + engine::data_header::kNextRecordLow, slot + engine::data_header::kNextRecordHigh,
                       c.nextRecord);
    host_.writes.clear();

    DefaultLibrary().currentKeyFile = 0;
    DefaultLibrary().currentDataFile = 1;
    DefaultLibrary().transferKey = &DefaultLibrary().keyFiles[0];
    DefaultLibrary().transferData = &DefaultLibrary().dataFiles[1];
    engine::EngineRequest& r = DefaultLibrary().request;
    r.op = engine::kOpAddKeyRecord;
    r.nodeBuffer = DefaultLibrary().keyFiles[0].nodeBuffer.data();
    r.recordBuffer = DefaultLibrary().dataFiles[1].recordBuffer.data();
    r.keyHeader = DefaultLibrary().keyFiles[0].header.data();
    r.dataHeader = DefaultLibrary().dataFiles[1].header.data();
    FillArgument(DefaultLibrary().keyArgBuffer.data(), 64, std::string(1, 'R').append(std::to_string(n)));
    r.keyArg = DefaultLibrary().keyArgBuffer.data();
    FillArgument(DefaultLibrary().recordArgBuffer.data(), 2048, "record");
    r.recordArg = DefaultLibrary().recordArgBuffer.data();
    r.keyDrive = DefaultLibrary().keyFiles[0].drive;
    r.dataDrive = DefaultLibrary().dataFiles[1].drive;
    EXPECT_EQ(DefaultLibrary().engine.Run(r), c.expected);

    engine::DataHeader after;
    engine::DecodeDataHeader(DefaultLibrary().dataFiles[1].header.data(), after);
    if (c.expected == kOk) {
      EXPECT_EQ(after.currentRecord, c.nextRecord);
      EXPECT_EQ(after.nextRecord, c.nextRecord + 1);
      // The record, the data header that counts it, the leaf, the key count.
      ASSERT_EQ(host_.writes.size(), 4u);
      EXPECT_EQ(host_.writes[0].offset, 32 + (std::uint64_t{c.nextRecord} - 1) * c.recordLength);
      EXPECT_EQ(host_.writes[1].offset, 0u);
      EXPECT_EQ(host_.writes[1].size, 12u);
      EXPECT_EQ(host_.writes[3].offset, 0u);
    } else {
      EXPECT_TRUE(host_.writes.empty());
      EXPECT_EQ(after.currentRecord, 0u);
      EXPECT_EQ(after.nextRecord, c.nextRecord);
      EXPECT_EQ(after.recordCount, 0u);
    }
    ASSERT_EQ(CloseDataFile(1), kOk);
    ++n;
  }
  EXPECT_TRUE(Sound());
}

}  // namespace
}  // namespace tarnix
