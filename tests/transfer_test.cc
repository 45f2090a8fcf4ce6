// SPDX-License-Identifier: MIT
// The transfer operations the library gives the engine: nodes at n * 512 of
// the current key file, records at 32 + (r - 1) * length of the current data
// file, the rest of the record buffer filled with spaces, and the position
// noted for the current key file.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/transfer.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tests/support/library_fixture.h"

namespace tarnix {
namespace {

using testing::ReadFileBytes;

class TransferTest : public testing::LibraryTest {
 protected:
  TransferTest() {
    Start({.recordLength = 5, .maxKeyFiles = 1});
    DefaultLibrary().currentKeyFile = 1;
    DefaultLibrary().currentDataFile = 1;
    DefaultLibrary().transferKey = &DefaultLibrary().keyFiles[1];
    DefaultLibrary().transferData = &DefaultLibrary().dataFiles[1];
  }
};

TEST_F(TransferTest, NodesMoveWholeAtTheirOffset) {
  tarnix::testing::LeavesDamagedFiles();  // nodes and records written without their headers
  NodeBuffer& buffer = DefaultLibrary().keyFiles[1].nodeBuffer;
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i * 7);
  const NodeBuffer written = buffer;
  DefaultLibrary().WriteNodeBlock(3);
  const std::vector<unsigned char> file = ReadFileBytes("KEYS");
  ASSERT_EQ(file.size(), 4u * 512);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), file.begin() + 3 * 512));

  DefaultLibrary().ReadNodeBlock(1);
  EXPECT_EQ(buffer[0], 1);  // node 1: the sentinel alone
  DefaultLibrary().ReadNodeBlock(3);
  EXPECT_EQ(buffer, written);
  // Node 2 was never written: zero bytes, nothing stale.
  DefaultLibrary().ReadNodeBlock(2);
  for (std::uint8_t b : buffer) ASSERT_EQ(b, 0);
}

TEST_F(TransferTest, RecordsMoveAtTheirOffsetAndNoteThePosition) {
  tarnix::testing::LeavesDamagedFiles();  // nodes and records written without their headers
  RecordBuffer& buffer = DefaultLibrary().dataFiles[1].recordBuffer;
  const std::uint8_t record[] = {'a', 'b', 'c', 'd', 'e'};
  std::copy(std::begin(record), std::end(record), buffer.begin());
  DefaultLibrary().WriteRecordBytes(2, 5);
  EXPECT_EQ(DefaultLibrary().keyFiles[1].position, 2);
  std::vector<unsigned char> file = ReadFileBytes("DATA");
  ASSERT_EQ(file.size(), 32u + 2 * 5);
  EXPECT_TRUE(std::equal(std::begin(record), std::end(record), file.begin() + 37));

  // Three bytes of record 2, the link of a released record: the rest of the
  // buffer is spaces, whatever it held before.
  buffer.fill('z');
  DefaultLibrary().dataFiles[1].recordBufferInUse = buffer.size();  // none of it spaces now
  EXPECT_TRUE(DefaultLibrary().ReadRecordBytes(2, 3));
  EXPECT_EQ(buffer[0], 'a');
  EXPECT_EQ(buffer[2], 'c');
  for (std::size_t i = 3; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], ' ') << i;
  EXPECT_TRUE(DefaultLibrary().RecordInFile(2));

  // Past the end of the file: nothing is read, and the
  // position is not noted.
  for (std::uint32_t r : {3u, 9u}) {
    SCOPED_TRACE(r);
    buffer.fill('z');
    DefaultLibrary().keyFiles[1].position = 0;
    EXPECT_FALSE(DefaultLibrary().RecordInFile(r));
    EXPECT_FALSE(DefaultLibrary().ReadRecordBytes(r, 5));
    EXPECT_EQ(buffer[0], 'z');
    EXPECT_EQ(DefaultLibrary().keyFiles[1].position, 0);
  }
}

// UpdateRecord names no key file and charges the last one named; when that
// number was refused as out of range there is no entry to note it in.
TEST_F(TransferTest, APositionWithoutAValidKeyFileIsNotNoted) {
  tarnix::testing::LeavesDamagedFiles();  // nodes and records written without their headers
  for (std::int16_t k : {-1, 2, 300}) {
    DefaultLibrary().currentKeyFile = k;
    DefaultLibrary().WriteRecordBytes(1, 5);
    DefaultLibrary().ReadRecordBytes(1, 5);
  }
  EXPECT_EQ(DefaultLibrary().keyFiles[0].position, 0);
  EXPECT_EQ(DefaultLibrary().keyFiles[1].position, 0);
}

TEST_F(TransferTest, FreeSpaceOfADrive) {
  host_.SetDrive('D', {4, 123, 512, 1000});
  std::uint16_t sectors = 0, bytes = 0, free = 0;
  ASSERT_TRUE(DefaultLibrary().DriveFreeSpace(4, sectors, bytes, free));
  EXPECT_EQ(sectors, 4);
  EXPECT_EQ(bytes, 512);
  EXPECT_EQ(free, 123);
  ASSERT_TRUE(DefaultLibrary().DriveFreeSpace(0, sectors, bytes, free));  // the current drive, C:
  EXPECT_EQ(sectors, 8);
  EXPECT_FALSE(DefaultLibrary().DriveFreeSpace(17, sectors, bytes, free));
}

using TransferDeathTest = TransferTest;

TEST_F(TransferDeathTest, ADamagedNodeIsFatalAndNamed) {
  EXPECT_DEATH(DefaultLibrary().ReportDamagedNode(12, "entry count above maxKeys"),
               "KEYS.*node 12.*entry count above maxKeys");
}

TEST_F(TransferDeathTest, RecordZeroIsNeverWritten) {
  EXPECT_DEATH(DefaultLibrary().WriteRecordBytes(0, 5), "record 0");
  EXPECT_EQ(ReadFileBytes("DATA").size(), 32u);
}

}  // namespace
}  // namespace tarnix
