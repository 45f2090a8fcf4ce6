// SPDX-License-Identifier: MIT
// The one-node cache: a node already in the key file's buffer is not read
// again, a node just written is still there, and the first access after
// opening reads from the disk whatever the stored header says.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tests/support/index_fixture.h"

namespace tarnix {
namespace {

using testing::IndexTest;

class CacheTest : public IndexTest {};

TEST_F(CacheTest, TheFirstAccessAfterOpeningReadsTheDisk) {
  NewKeyFile(8);
  ASSERT_EQ(StoreKey(0, "AAA", 1), kOk);
  ASSERT_EQ(CloseKeyFile(0), kOk);  // the stored header names node 1 as buffered
  ASSERT_EQ(OpenKeyFile("KEYS", 0), kOk);
  host_.ResetCounters();
  std::int32_t recno = 0;
  ASSERT_EQ(RetrieveEqual(0, "AAA", recno), kOk);
  EXPECT_EQ(host_.counters().reads, 1);
  EXPECT_EQ(recno, 1);
  ASSERT_EQ(RetrieveEqual(0, "AAA", recno), kOk);
  EXPECT_EQ(host_.counters().reads, 1);
}

TEST_F(CacheTest, StepsInsideOneLeafReadNothing) {
  NewKeyFile(8);
  for (const char* k : {"A", "B", "C", "D"}) ASSERT_EQ(StoreKey(0, k, 1), kOk);
  std::string key;
  std::int32_t recno = 0;
  ASSERT_EQ(RetrieveFirst(0, key, recno), kOk);
  host_.ResetCounters();
  ASSERT_EQ(RetrieveNext(0, key, recno), kOk);
  ASSERT_EQ(RetrieveNext(0, key, recno), kOk);
  ASSERT_EQ(RetrievePrev(0, key, recno), kOk);
  EXPECT_EQ(host_.counters().reads, 0);
  EXPECT_EQ(host_.counters().writes, 0);
}

// The leaf, then the key count in the header.
TEST_F(CacheTest, AnInsertionIntoTheBufferedLeafWritesItAndTheCountAndReadsNothing) {
  NewKeyFile(8);
  ASSERT_EQ(StoreKey(0, "A", 1), kOk);
  host_.ResetCounters();
  ASSERT_EQ(StoreKey(0, "B", 2), kOk);
  EXPECT_EQ(host_.counters().reads, 0);
  EXPECT_EQ(host_.counters().writes, 2);
  std::int32_t recno = 0;
  ASSERT_EQ(RetrieveEqual(0, "A", recno), kOk);  // the node just written
  EXPECT_EQ(host_.counters().reads, 0);
}

// Two key file numbers have a buffer each: alternating between them costs
// no reads once each has its node.
TEST_F(CacheTest, EachKeyFileHasItsOwnBuffer) {
  NewKeyFile(8, 0, "ONE");
  NewKeyFile(8, 1, "TWO");
  ASSERT_EQ(StoreKey(0, "X", 1), kOk);
  ASSERT_EQ(StoreKey(1, "Y", 2), kOk);
  host_.ResetCounters();
  std::int32_t recno = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(RetrieveEqual(0, "X", recno), kOk);
    EXPECT_EQ(recno, 1);
    ASSERT_EQ(RetrieveEqual(1, "Y", recno), kOk);
    EXPECT_EQ(recno, 2);
  }
  EXPECT_EQ(host_.counters().reads, 0);
}

}  // namespace
}  // namespace tarnix
