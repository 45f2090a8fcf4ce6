// SPDX-License-Identifier: MIT
// The engine copies a key file's descriptor out of its slot and back on
// every request. Path bytes beyond the current depth are left as the last
// deeper descent wrote them: another key file's path, which the engine's
// working copy held in between, never reaches the slot.
#include <array>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "engine/key_format.h"
#include "tests/support/index_fixture.h"

namespace tarnix::testing {
namespace {

class DescriptorTest : public IndexTest {
 protected:
  // Fills a key file of key length 64 (seven keys a node) until its tree
  // has three levels.
  void FillDeep(std::int16_t kfile, char letter) {
    for (int i = 0; i < 60; ++i) {
      std::string key(1, letter);
      key += std::to_string(100 + i);
      ASSERT_EQ(StoreKey(kfile, key, i), kOk);
    }
  }

  static std::array<std::uint8_t, engine::kKeyHeaderSize> Slot(std::int16_t kfile) {
    std::array<std::uint8_t, engine::kKeyHeaderSize> bytes;
    std::memcpy(bytes.data(), DefaultLibrary().keyFiles[kfile].header.data(), bytes.size());
    return bytes;
  }
};

TEST_F(DescriptorTest, StalePathBytesStayTheSlotsOwn) {
  NewKeyFile(64, 0, "A");
  NewKeyFile(64, 1, "B");
  FillDeep(0, 'A');
  FillDeep(1, 'B');
  std::int32_t recno = 0;

  // A deep search in A, then a search that ends in A's root: A's slot
  // keeps the path bytes of the deeper descent beyond its depth of 0.
  ASSERT_EQ(RetrieveEqual(0, "A159", recno), kOk);
  ASSERT_GE(Header(0).pathDepth, 8) << "the tree is not deep enough for the test";
  const std::string rootKey = NodeKeys(Header(0).rootNode, 64, "A")[0];
  ASSERT_EQ(RetrieveEqual(0, rootKey, recno), kOk);
  ASSERT_EQ(Header(0).pathDepth, 0);
  const auto before = Slot(0);

  // A deep search in B fills the engine's working path with B's nodes; the
  // next requests on A must not carry them into A's slot.
  ASSERT_EQ(RetrieveEqual(1, "B100", recno), kOk);
  ASSERT_GE(Header(1).pathDepth, 8);
  ASSERT_EQ(RetrieveEqual(0, rootKey, recno), kOk);
  const auto after = Slot(0);
  for (std::size_t i = engine::key_header::kPath + Header(0).pathDepth; i < engine::kEngineKeyHeaderSize; ++i) {
    EXPECT_EQ(after[i], before[i]) << "path byte " << i;
  }
}

}  // namespace
}  // namespace tarnix::testing
