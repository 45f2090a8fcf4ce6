// SPDX-License-Identifier: MIT
// RunEngine: which descriptor slots it loads and stores for each operation,
// and the refusal of unknown operation codes.
#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include "library/classic/state.h"
#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/engine.h"
#include "engine/key_format.h"
#include "engine/status.h"

namespace tarnix::engine {
namespace {

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() {
    for (std::size_t i = 0; i < keySlot.size(); ++i) keySlot[i] = static_cast<std::uint8_t>(0x40 + i);
    for (std::size_t i = 0; i < dataSlot.size(); ++i) dataSlot[i] = static_cast<std::uint8_t>(0x90 + i);
    request.keyHeader = keySlot.data();
    request.dataHeader = dataSlot.data();
  }

  std::array<std::uint8_t, kKeyHeaderSize> keySlot;
  std::array<std::uint8_t, kDataHeaderSize> dataSlot;
  EngineRequest request;
};

TEST_F(DispatchTest, CodesAbove12AreRefusedWithoutTouchingTheSlots) {
  const auto keyBefore = keySlot;
  const auto dataBefore = dataSlot;
  for (std::uint16_t op : {13, 14, 255, 0xFFFF}) {
    SCOPED_TRACE(op);
    request.op = op;
    request.recordNo = op;
    EXPECT_EQ(DefaultLibrary().engine.Run(request), kBadOperation);
    EXPECT_EQ(keySlot, keyBefore);
    EXPECT_EQ(dataSlot, dataBefore);
  }
  // Nor is any slot read: references that lead nowhere are not followed.
  request.keyHeader = nullptr;
  request.dataHeader = nullptr;
  request.op = 13;
  EXPECT_EQ(DefaultLibrary().engine.Run(request), kBadOperation);
}

// Operation 0 clears the position (node, slot, path depth) and keeps the
// gap flag, the path bytes and everything else; it has no data file.
TEST_F(DispatchTest, ClearPositionResetsThePositionAlone) {
  Put16(keySlot.data() + key_header::kCurrentNode, 7);
  keySlot[key_header::kCurrentSlot] = 3;
  keySlot[key_header::kGapFlag] = 1;
  keySlot[key_header::kPathDepth] = 8;
  auto expected = keySlot;
  Put16(expected.data() + key_header::kCurrentNode, 0);
  expected[key_header::kCurrentSlot] = 0;
  expected[key_header::kPathDepth] = 0;
  const auto dataBefore = dataSlot;

  request.op = kOpClearPosition;
  EXPECT_EQ(DefaultLibrary().engine.Run(request), kOk);
  EXPECT_EQ(keySlot, expected);
  EXPECT_EQ(dataSlot, dataBefore);

  request.dataHeader = nullptr;  // never followed for operation 0
  EXPECT_EQ(DefaultLibrary().engine.Run(request), kOk);
}

// UpdateRecord names no key file: its key slot reference is stale and must
// not be followed.
TEST_F(DispatchTest, UpdateRecordLeavesTheKeySlotAlone) {
  // A data file of record length 10 without a current record: nothing to
  // rewrite, so the engine needs no file.
  std::fill(dataSlot.begin(), dataSlot.end(), 0);
  dataSlot[data_header::kSignature] = kDataSignature;
  dataSlot[data_header::kRecordLength] = 10;
  request.keyHeader = nullptr;
  request.op = kOpUpdateRecord;
  EXPECT_NE(DefaultLibrary().engine.Run(request), kOk);
}

}  // namespace
}  // namespace tarnix::engine
