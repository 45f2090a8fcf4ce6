// SPDX-License-Identifier: MIT
// Deletion: successor replacement, removal of entries, release of emptied
// nodes, merges with a sibling when both fit into one node, the final
// positioning search and the order of writes; and two operation lists that
// leave leaves at different depths and make node 1 an internal node.
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/codec.h"
#include "host/files.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tests/support/index_fixture.h"

namespace tarnix {
namespace {

using testing::IndexTest;
using testing::Padded;

class RemoveTest : public IndexTest {
 protected:
  static std::string K(int i) {
    std::string key = "K";
    key += static_cast<char>('0' + i / 10);
    key += static_cast<char>('0' + i % 10);
    return Padded(key, 64);
  }

  // Key length 64 after seven keys: root 3 holding K04 over node 1 (the
  // sentinel, K01 to K03) and node 2 (K05 to K07).
  void SevenKeys() {
    NewKeyFile(64);
    for (int i = 1; i <= 7; ++i) ASSERT_EQ(StoreKey(0, K(i), i), kOk);
    ASSERT_EQ(Header().rootNode, 3);
  }

  std::vector<std::uint64_t> WrittenNodes() const {
    std::vector<std::uint64_t> nodes;
    for (const auto& w : host_.writes) nodes.push_back(w.offset / 512);
    return nodes;
  }
};

TEST_F(RemoveTest, AnUnderFullLeafMergesAndTheEmptiedRootIsReleased) {
  SevenKeys();
  host_.writes.clear();
  ASSERT_EQ(DeleteKey(0, K(6)), kOk);  // node 2 keeps 2 entries, below 3; 4 + 2 + 1 fit

  const engine::KeyHeader h = Header();
  EXPECT_EQ(h.rootNode, 1);
  EXPECT_EQ(h.keyCount, 7u);
  EXPECT_EQ(h.nextNode, 4);
  EXPECT_EQ(h.freeNodeHead, 3);
  EXPECT_EQ(engine::Get16(NodeOnDisk(3).data()), 2);  // chain: node 3, then node 2
  EXPECT_EQ(engine::Get16(NodeOnDisk(2).data()), 0);
  EXPECT_EQ(NodeKeys(1, 64), (std::vector<std::string>{std::string(64, '\0'), K(1), K(2), K(3), K(4), K(5), K(7)}));
  // The leaf that lost the entry; the merged left node (while the root still
  // points at both); the header naming it as the root; then, as nothing
  // refers to them any more, the right node and the emptied root released,
  // and the header naming the chain's head.
  EXPECT_EQ(WrittenNodes(), (std::vector<std::uint64_t>{2, 1, 0, 2, 3, 0}));
  EXPECT_TRUE(Sound());
  // The position is the gap where K06 stood.
  std::string key;
  std::int32_t recno = 0;
  ASSERT_EQ(RetrieveNext(0, key, recno), kOk);
  EXPECT_EQ(key, K(7));
}

// kOpDeleteKeyRecord writes the released record's link after every write of
// the key file.
TEST_F(RemoveTest, DeleteKeyRecordReleasesTheRecordAfterTheNodes) {
  NewKeyFile(64);
  ASSERT_EQ(CreateDataFile("DATA", 10), kOk);
  ASSERT_EQ(OpenDataFile("DATA", 0), kOk);
  for (int i = 1; i <= 7; ++i) ASSERT_EQ(AddKeyRecord(0, 0, K(i), "record"), kOk);
  const int keyHandle = DefaultLibrary().files.HandleOf(DefaultLibrary().keyFiles[0].hostFile);
  const int dataHandle = DefaultLibrary().files.HandleOf(DefaultLibrary().dataFiles[0].hostFile);
  host_.writes.clear();
  ASSERT_EQ(DeleteKeyRecord(0, 0, K(6)), kOk);  // merges, as without records
  // Six writes to the key file, then the record's link and the data header.
  ASSERT_EQ(host_.writes.size(), 8u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(host_.writes[i].handle, keyHandle) << i;
  EXPECT_EQ(host_.writes[6].handle, dataHandle);
  EXPECT_EQ(host_.writes[6].offset, 32u + 5 * 10);  // record 6
  EXPECT_EQ(host_.writes[6].size, 3u);
  EXPECT_EQ(host_.writes[7].handle, dataHandle);
  EXPECT_EQ(host_.writes[7].offset, 0u);
  EXPECT_EQ(Header().freeNodeHead, 3);
  EXPECT_TRUE(Sound());
}

TEST_F(RemoveTest, ReleasedNodesAreReusedLastReleasedFirst) {
  SevenKeys();
  ASSERT_EQ(DeleteKey(0, K(6)), kOk);  // chain 3 -> 2
  ASSERT_EQ(StoreKey(0, K(8), 8), kOk);  // node 1 splits again
  const engine::KeyHeader h = Header();
  EXPECT_EQ(h.nextNode, 4);
  EXPECT_EQ(h.freeNodeHead, 0);
  EXPECT_EQ(h.rootNode, 2);                                              // taken second
  EXPECT_EQ(NodeKeys(3, 64), (std::vector<std::string>{K(5), K(7), K(8)}));  // taken first
  EXPECT_TRUE(Sound());
}

TEST_F(RemoveTest, AnInternalEntryIsReplacedByItsSuccessor) {
  SevenKeys();
  ASSERT_EQ(StoreKey(0, K(8), 8), kOk);  // node 2: K05 to K08
  host_.writes.clear();
  ASSERT_EQ(DeleteKey(0, K(4)), kOk);
  EXPECT_EQ(NodeKeys(3, 64), (std::vector<std::string>{K(5)}));
  EXPECT_EQ(NodeKeys(2, 64), (std::vector<std::string>{K(6), K(7), K(8)}));  // 3: not under-full
  // The internal node first, then the leaf, then the key count.
  EXPECT_EQ(WrittenNodes(), (std::vector<std::uint64_t>{3, 2, 0}));
  std::int32_t recno = 0;
  ASSERT_EQ(RetrieveEqual(0, K(5), recno), kOk);
  EXPECT_EQ(recno, 5);  // the successor kept its record number
  EXPECT_EQ(AllKeys(), (std::vector<std::string>{K(1), K(2), K(3), K(5), K(6), K(7), K(8)}));
  EXPECT_TRUE(Sound());
}

TEST_F(RemoveTest, DeletingAtThePositionNeedsNoSearchFromTheRoot) {
  SevenKeys();
  ASSERT_EQ(StoreKey(0, K(8), 8), kOk);
  std::int32_t recno = 0;
  ASSERT_EQ(RetrieveEqual(0, K(7), recno), kOk);
  host_.ResetCounters();
  ASSERT_EQ(DeleteKey(0, K(7)), kOk);
  // Only the final search reads: the root, then the leaf again.
  EXPECT_EQ(host_.counters().reads, 2);
  std::string key;
  ASSERT_EQ(RetrieveNext(0, key, recno), kOk);
  EXPECT_EQ(key, K(8));
  ASSERT_EQ(RetrieveEqual(0, K(7), recno), kKeyNotFound);
  ASSERT_EQ(RetrievePrev(0, key, recno), kOk);
  EXPECT_EQ(key, K(6));
}

TEST_F(RemoveTest, DeletingTheLastKeyLeavesTheSentinelAloneInNodeOne) {
  SevenKeys();
  for (int i : {4, 1, 7, 2, 6, 3, 5}) ASSERT_EQ(DeleteKey(0, K(i)), kOk) << i;
  const engine::KeyHeader h = Header();
  EXPECT_EQ(h.keyCount, 1u);
  EXPECT_EQ(h.rootNode, 1);
  EXPECT_EQ(h.currentNode, 0);
  EXPECT_EQ(h.pathDepth, 0);
  EXPECT_EQ(NodeOnDisk(1)[0], 1);
  EXPECT_TRUE(Sound());
  EXPECT_EQ(DeleteKey(0, K(1)), kEmptyKeyFile);
}

// Operation lists that drive the tree into uneven shapes: after every line
// the check passes and the keys are exactly those stored and not deleted.
class FixtureTest : public RemoveTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FixtureTest, EveryLineLeavesASoundTreeWithTheRightKeys) {
  std::ifstream in(std::string(TARNIX_SOURCE_DIR) + "/tests/fixtures/" + GetParam());
  ASSERT_TRUE(in) << GetParam();
  NewKeyFile(64);
  std::set<std::string> model;
  bool nodeOneWasInternal = false;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    SCOPED_TRACE("line " + std::to_string(number) + ": " + line);
    const std::string key = Padded(line.substr(1), 64);
    if (line[0] == '+') {
      ASSERT_EQ(StoreKey(0, key, 1), kOk);
      model.insert(key);
    } else {
      ASSERT_EQ(DeleteKey(0, key), kOk);
      model.erase(key);
    }
    ASSERT_TRUE(Sound());
    ASSERT_EQ(AllKeys(), std::vector<std::string>(model.begin(), model.end()));
    const std::vector<unsigned char> node1 = NodeOnDisk(1);
    for (int i = 0; i <= node1[0]; ++i) {
      nodeOneWasInternal |= engine::Get16(node1.data() + engine::ChildOffset(64, i)) != 0;
    }
  }
  EXPECT_TRUE(nodeOneWasInternal) << "the list no longer reaches the uneven shape";

  if (model.empty()) {
    // Drained: node 1 is the root with the sentinel alone, every other node
    // free; new keys come back alone and in order.
    const engine::KeyHeader h = Header();
    EXPECT_EQ(h.rootNode, 1);
    EXPECT_EQ(NodeOnDisk(1)[0], 1);
    EXPECT_EQ(ChildOnDisk(1, 64, 0), 0);
    EXPECT_EQ(ChildOnDisk(1, 64, 1), 0);
    int free = 0;
    for (std::uint16_t n = h.freeNodeHead; n != 0; n = engine::Get16(NodeOnDisk(n).data())) ++free;
    EXPECT_EQ(free, h.nextNode - 2);
    for (const char* k : {"NEW3", "NEW1", "NEW2"}) ASSERT_EQ(StoreKey(0, k, 1), kOk);
    EXPECT_EQ(AllKeys(), (std::vector<std::string>{Padded("NEW1", 64), Padded("NEW2", 64), Padded("NEW3", 64)}));
    EXPECT_TRUE(Sound());
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, FixtureTest, ::testing::Values("unbalanced-merge.ops", "unbalanced-drain.ops"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(11, name.size() - 15);  // "merge", "drain"
                         });

}  // namespace
}  // namespace tarnix
