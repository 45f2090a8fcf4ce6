// SPDX-License-Identifier: MIT
// The one-node cache: a node already in the key file's buffer is not read
// again, a node just written is still there, the first access after
// opening reads from the disk whatever the stored header says, and a
// descent that passed another node reads its last node again.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host.h"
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

// A search passes the root on its way to the leaf: the leaf is read again
// even though the buffer is tagged with it (a descent reads a node the
// buffer holds only while nothing displaced it), and the search ends with
// the leaf's bytes in the buffer and the tag on it. The same through the
// default host, whose mapping the search reads the root in without copying
// it into the buffer.
TEST_F(CacheTest, TheLeafIsReadAgainOnceTheDescentPassedAnotherNode) {
  for (const bool defaultHost : {false, true}) {
    SCOPED_TRACE(defaultHost ? "the default host" : "a host of the tests'");
    host::SetHost(defaultHost ? nullptr : &host_);
    ASSERT_TRUE(StartAfresh());
    NewKeyFile(64);
    for (int i = 1; i <= 7; ++i) ASSERT_EQ(StoreKey(0, testing::Padded("K" + std::to_string(i), 64), i), kOk);
    const std::uint16_t root = Header().rootNode;
    const std::uint16_t leaf = ChildOnDisk(root, 64, 1);
    ASSERT_NE(leaf, 0);
    ASSERT_EQ(ChildOnDisk(leaf, 64, 0), 0);
    std::int32_t recno = 0;
    ASSERT_EQ(RetrieveEqual(0, testing::Padded("K6", 64), recno), kOk);
    ASSERT_EQ(Header().bufferedNode, leaf);

    auto& buffer = DefaultLibrary().keyFiles[0].nodeBuffer;
    buffer.fill(0);  // not the leaf any more, whatever the tag says
    ASSERT_EQ(RetrieveEqual(0, testing::Padded("K6", 64), recno), kOk);
    EXPECT_EQ(recno, 6);
    EXPECT_EQ(Header().bufferedNode, leaf);
    EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.end()), NodeOnDisk(leaf));
    ASSERT_EQ(CloseKeyFile(0), kOk);
  }
}

}  // namespace
}  // namespace tarnix
