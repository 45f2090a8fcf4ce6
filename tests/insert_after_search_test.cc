// SPDX-License-Identifier: MIT
// An insertion right after a search for its key that found nothing (a
// caller that asks before it adds) takes the key's place from the position
// the search left, without descending the tree again: only while the
// position, the key file's header and the file are as the search left
// them. Either way the file must come out byte for byte as a plain
// insertion makes it.
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tests/support/index_fixture.h"

namespace tarnix {
namespace {

using testing::IndexTest;
using testing::Padded;
using testing::ReadFileBytes;

class InsertAfterSearchTest : public IndexTest {
 protected:
  static int LeftmostLevels(const std::string& path = "KEYS") {
    int levels = 0;
    for (std::uint16_t n = Header().rootNode; n != 0; n = ChildOnDisk(n, Header().keyLength, 0, path)) ++levels;
    return levels;
  }
};

std::string KeyOf(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "K%05d", i);
  return text;
}

// The same additions and deletions, drawn at random, to two files: before
// every addition to the first a RetrieveEqual, mostly of the key itself.
// Splits, new roots, merges and nodes taken again from the free chain all
// come, at every key length's fan-out.
TEST_F(InsertAfterSearchTest, LeavesTheFileAsAPlainInsertionDoes) {
  struct Shape {
    int keyLength;
    int levels;  // the height the tree reaches
  };
  for (const auto [keyLength, levels] : {Shape{6, 2}, Shape{20, 3}, Shape{64, 4}}) {
    SCOPED_TRACE("key length " + std::to_string(keyLength));
    ASSERT_TRUE(StartAfresh({"SEARCHED", "PLAIN"}));
    NewKeyFile(keyLength, 0, "SEARCHED");
    NewKeyFile(keyLength, 1, "PLAIN");
    std::mt19937 rng(20270102);
    std::map<std::string, std::int32_t> model;
    for (int i = 0; i < 3000; ++i) {
      const std::string key = Padded(KeyOf(static_cast<int>(rng() % 1500)), keyLength);
      const bool stored = model.count(key) != 0;
      if (stored && rng() % 3 == 0) {
        ASSERT_EQ(DeleteKey(0, key), kOk);
        ASSERT_EQ(DeleteKey(1, key), kOk);
        model.erase(key);
        continue;
      }
      // Mostly the key itself is asked for; otherwise another key, whose
      // gap the key may or may not fall into.
      const std::string asked = rng() % 3 != 0 ? key : Padded(KeyOf(static_cast<int>(rng() % 1500)), keyLength);
      std::int32_t recno = 0;
      const bool askedStored = model.count(asked) != 0;
      ASSERT_EQ(RetrieveEqual(0, asked, recno), askedStored ? kOk : model.empty() ? kEmptyKeyFile : kKeyNotFound);
      const auto number = static_cast<std::int32_t>(i + 1);
      ASSERT_EQ(StoreKey(0, key, number), stored ? kDuplicateKey : kOk);
      ASSERT_EQ(StoreKey(1, key, number), stored ? kDuplicateKey : kOk);
      model.emplace(key, number);
    }
    EXPECT_GE(LeftmostLevels("SEARCHED"), levels);
    // Both checked and scanned, so that both positions end alike.
    for (const std::int16_t kfile : {0, 1}) {
      ASSERT_TRUE(Sound(kfile));
      ASSERT_EQ(AllKeys(kfile).size(), model.size());
    }
    ASSERT_EQ(CloseKeyFile(0), kOk);
    ASSERT_EQ(CloseKeyFile(1), kOk);
    EXPECT_EQ(ReadFileBytes("SEARCHED"), ReadFileBytes("PLAIN"));
  }
}

// In a tree of several levels, with the leaf of the key's gap not full:
// what comes between the search and the insertion decides whether the
// insertion descends again (reading the nodes above the leaf) or reads
// nothing. The key is stored in its place either way.
TEST_F(InsertAfterSearchTest, DescendsAgainOnlyWhenSomethingCameBetween) {
  struct Case {
    const char* between;
    std::function<void()> act;
    bool descends;
  };
  const std::vector<Case> cases = {
      {"nothing", [] {}, false},
      {"a search that found its key",
       [] {
         std::int32_t recno = 0;
         ASSERT_EQ(RetrieveEqual(0, Padded(KeyOf(0), 64), recno), kOk);
       },
       true},
      {"a step of the position",
       [] {
         std::string key;
         std::int32_t recno = 0;
         ASSERT_EQ(RetrieveNext(0, key, recno), kOk);
       },
       true},
      {"the header loaded again", [] { ASSERT_EQ(LoadKeyHeader(0), kOk); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.between);
    ASSERT_TRUE(StartAfresh());
    NewKeyFile(64);  // 7 keys a node: three levels from a few hundred keys
    for (int i = 0; i < 600; i += 2) ASSERT_EQ(StoreKey(0, KeyOf(i), i), kOk);
    ASSERT_GE(LeftmostLevels(), 3);
    // A key between two keys of a leaf that has room.
    std::string key;
    for (int i = 1; i < 600 && key.empty(); i += 2) {
      std::int32_t recno = 0;
      ASSERT_EQ(RetrieveEqual(0, Padded(KeyOf(i), 64), recno), kKeyNotFound);
      const engine::KeyHeader h = Header();
      const int count = NodeOnDisk(h.currentNode)[0];
      if (h.currentSlot > 0 && h.currentSlot < count && count < h.maxKeys) key = Padded(KeyOf(i), 64);
    }
    ASSERT_FALSE(key.empty());
    std::int32_t recno = 0;
    ASSERT_EQ(RetrieveEqual(0, key, recno), kKeyNotFound);
    c.act();
    if (HasFatalFailure()) return;
    host_.ResetCounters();
    ASSERT_EQ(StoreKey(0, key, 12345), kOk);
    EXPECT_EQ(host_.counters().reads > 0, c.descends);
    ASSERT_EQ(RetrieveEqual(0, key, recno), kOk);
    EXPECT_EQ(recno, 12345);
    EXPECT_TRUE(Sound(0));
  }
}

}  // namespace
}  // namespace tarnix
