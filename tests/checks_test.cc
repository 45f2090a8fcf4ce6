// SPDX-License-Identifier: MIT
// The key file check, the data file lookup and ResetPosition.
#include <cstdint>

#include <gtest/gtest.h>

#include "engine/codec.h"
#include "engine/key_format.h"
#include "library/classic/checks.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tests/support/library_fixture.h"

namespace tarnix {
namespace {

class ChecksTest : public testing::LibraryTest {
 protected:
  // Key numbers 0 to 2, data numbers 0 to 2; key 2 (length 12) and data 1
  // (length 40) open.
  ChecksTest() {
    Start({.keyLength = 12, .recordLength = 40, .maxKeyFiles = 2, .maxDataFiles = 2, .kfile = 2, .dfile = 1});
  }
};

TEST_F(ChecksTest, FileNumberChecks) {
  struct Case {
    std::int16_t number;
    std::int16_t keyStatus;
    std::int16_t dataStatus;
  };
  const Case cases[] = {
      {-1, kBadFileNumber, kBadFileNumber}, {3, kBadFileNumber, kBadFileNumber},
      {0, kFileNotOpen, kFileNotOpen},      {1, kFileNotOpen, kOk},
      {2, kOk, kFileNotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    DefaultLibrary().currentKeyFile = 99;
    DefaultLibrary().currentDataFile = 77;
    const Found<KeyFileSlot> key = KeyFileCheck(DefaultLibrary(), c.number);
    EXPECT_EQ(key.status, c.keyStatus);
    EXPECT_EQ(key.slot != nullptr ? key.slot->KeyLength() : -7, c.keyStatus == kOk ? 12 : -7);
    // The number checked stays the current key file, refused or not.
    EXPECT_EQ(DefaultLibrary().currentKeyFile, c.number);
    const Found<DataFileSlot> data = FindDataFile(DefaultLibrary(), c.number);
    EXPECT_EQ(data.status, c.dataStatus);
    EXPECT_EQ(data.slot != nullptr ? data.slot->RecordLength() : -7, c.dataStatus == kOk ? 40 : -7);
    EXPECT_EQ(DefaultLibrary().currentDataFile, 77);

    EXPECT_EQ(ResetPosition(DefaultLibrary(), c.number), c.keyStatus);
    EXPECT_EQ(DefaultLibrary().currentKeyFile, c.number);
  }
}

// The reset moves the position before the first key and touches nothing
// else: not the buffered node or the node buffer, not the gap flag, not any
// data file.
TEST_F(ChecksTest, ResetPositionClearsThePositionAlone) {
  std::uint8_t* slot = DefaultLibrary().keyFiles[2].header.data();
  engine::Put16(slot + engine::key_header::kBufferedNode, 5);
  engine::Put16(slot + engine::key_header::kCurrentNode, 6);
  slot[engine::key_header::kCurrentSlot] = 2;
  slot[engine::key_header::kGapFlag] = 1;
  slot[engine::key_header::kPathDepth] = 4;
  DefaultLibrary().keyFiles[2].nodeBuffer.fill(0x33);
  const auto dataSlot = DefaultLibrary().dataFiles[1].header;
  DefaultLibrary().request.dataHeader = DefaultLibrary().dataFiles[1].header.data();  // left by an earlier call

  ASSERT_EQ(ResetPosition(DefaultLibrary(), 2), kOk);
  EXPECT_EQ(engine::Get16(slot + engine::key_header::kBufferedNode), 5);
  EXPECT_EQ(engine::Get16(slot + engine::key_header::kCurrentNode), 0);
  EXPECT_EQ(slot[engine::key_header::kCurrentSlot], 0);
  EXPECT_EQ(slot[engine::key_header::kGapFlag], 1);
  EXPECT_EQ(slot[engine::key_header::kPathDepth], 0);
  for (std::uint8_t b : DefaultLibrary().keyFiles[2].nodeBuffer) ASSERT_EQ(b, 0x33);
  EXPECT_EQ(DefaultLibrary().dataFiles[1].header, dataSlot);
}

}  // namespace
}  // namespace tarnix
