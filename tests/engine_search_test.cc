// SPDX-License-Identifier: MIT
// Search and traversal on a tree of three levels: the end of the file stays
// the end, steps from keys in internal nodes, gap positions after a miss,
// and the left edge of leaves that are not the leftmost.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tests/support/index_fixture.h"

namespace tarnix {
namespace {

using testing::IndexTest;
using testing::Padded;

class SearchTest : public IndexTest {
 protected:
  // Even keys K002 to K120 in a key file of key length 64: three levels.
  void ThreeLevels() {
    NewKeyFile(64);
    for (int i = 2; i <= 120; i += 2) ASSERT_EQ(StoreKey(0, K(i), i), kOk);
    const std::uint16_t root = Header().rootNode;
    ASSERT_NE(ChildOnDisk(ChildOnDisk(root, 64, 0), 64, 0), 0);
    ASSERT_EQ(ChildOnDisk(ChildOnDisk(ChildOnDisk(root, 64, 0), 64, 0), 64, 0), 0);
  }

  static std::string K(int i) {
    std::string key = "K";
    key += static_cast<char>('0' + i / 100);
    key += static_cast<char>('0' + i / 10 % 10);
    key += static_cast<char>('0' + i % 10);
    return Padded(key, 64);
  }

  static int Number(const std::string& key) { return std::stoi(key.substr(1, 3)); }
};

TEST_F(SearchTest, TheEndOfTheFileStaysTheEnd) {
  ThreeLevels();
  std::string key;
  std::int32_t recno = 0;
  ASSERT_EQ(RetrieveEqual(0, K(118), recno), kOk);
  ASSERT_EQ(RetrieveNext(0, key, recno), kOk);
  EXPECT_EQ(key, K(120));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(RetrieveNext(0, key, recno), kEndOfFile) << i;
    EXPECT_EQ(key, K(120));
  }
  const engine::KeyHeader h = Header();
  EXPECT_EQ(h.currentNode, h.rootNode);
  EXPECT_EQ(h.pathDepth, 0);
  ASSERT_EQ(RetrievePrev(0, key, recno), kOk);
  EXPECT_EQ(key, K(120));
  EXPECT_EQ(recno, 120);
}

TEST_F(SearchTest, StepsFromKeysInInternalNodes) {
  ThreeLevels();
  // Every key of the root and of its first child has subtrees on both sides.
  const std::uint16_t root = Header().rootNode;
  std::vector<std::string> internal = NodeKeys(root, 64);
  for (const std::string& k : NodeKeys(ChildOnDisk(root, 64, 0), 64)) internal.push_back(k);
  ASSERT_GE(internal.size(), 3u);
  for (const std::string& k : internal) {
    SCOPED_TRACE(k);
    const int i = Number(k);
    std::string key;
    std::int32_t recno = 0;
    ASSERT_EQ(RetrieveEqual(0, k, recno), kOk);
    ASSERT_EQ(RetrieveNext(0, key, recno), kOk);
    EXPECT_EQ(key, K(i + 2));
    ASSERT_EQ(RetrieveEqual(0, k, recno), kOk);
    ASSERT_EQ(RetrievePrev(0, key, recno), kOk);
    EXPECT_EQ(key, K(i - 2));
  }
}

// After a miss for every odd key, the next key is the even one above and
// the previous key the even one below; below the first key lies the
// sentinel.
TEST_F(SearchTest, AMissLeavesTheGapWhereTheKeyWouldStand) {
  ThreeLevels();
  for (int odd = 1; odd <= 121; odd += 2) {
    SCOPED_TRACE(odd);
    std::string key;
    std::int32_t recno = 0;
    ASSERT_EQ(RetrieveEqual(0, K(odd), recno), kKeyNotFound);
    if (odd < 120) {
      ASSERT_EQ(RetrieveNext(0, key, recno), kOk);
      EXPECT_EQ(key, K(odd + 1));
    } else {
      EXPECT_EQ(RetrieveNext(0, key, recno), kEndOfFile);
    }
    ASSERT_EQ(RetrieveEqual(0, K(odd), recno), kKeyNotFound);
    if (odd > 1) {
      ASSERT_EQ(RetrievePrev(0, key, recno), kOk);
      EXPECT_EQ(key, K(odd - 1));
    } else {
      // The engine lands on the sentinel, which the call reports as 203;
      // the step from there resets the position.
      EXPECT_EQ(RetrievePrev(0, key, recno), kBeginningOfFile);
      EXPECT_EQ(Header().currentNode, 1);
      EXPECT_EQ(RetrievePrev(0, key, recno), kBeginningOfFile);
      EXPECT_EQ(Header().currentNode, 0);
    }
  }
}

TEST_F(SearchTest, FullScansBothWaysVisitEveryKeyOnce) {
  ThreeLevels();
  std::vector<std::string> forward = AllKeys(), backward;
  std::string key;
  std::int32_t recno = 0;
  for (std::int16_t s = RetrieveLast(0, key, recno); s == kOk; s = RetrievePrev(0, key, recno)) {
    backward.insert(backward.begin(), key);
  }
  ASSERT_EQ(forward.size(), 60u);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(forward[i], K(2 + 2 * i));
  EXPECT_EQ(backward, forward);
  // Past the first key the position is reset, so a step forward starts again.
  ASSERT_EQ(RetrieveNext(0, key, recno), kOk);
  EXPECT_EQ(key, K(2));
}

}  // namespace
}  // namespace tarnix
