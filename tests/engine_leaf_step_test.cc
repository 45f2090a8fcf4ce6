// SPDX-License-Identifier: MIT
// RetrieveNext from an entry of the buffered leaf to the next entry of the
// same leaf, and out of the buffered node to the next entry in another, is
// made on the descriptor's bytes in place. It must leave the descriptor, the
// key and the record number exactly as the general step does, and must not
// step past what the general step would report.
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/codec.h"
#include "engine/key_format.h"
#include "tests/support/index_fixture.h"

namespace tarnix::testing {
namespace {

using Slot = std::array<std::uint8_t, engine::kKeyHeaderSize>;

struct Step {
  std::int16_t status;
  std::string key;
  std::int32_t recno;
  Slot slot;
};

class LeafStepTest : public IndexTest {
 protected:
  // A key file of `count` distinct keys of `keyLength` bytes, stored in an
  // order that splits leaves unevenly; `count` is enough for two levels or
  // more. The keys are 'K's ending in two base-250 digits (one for length 1).
  void FillTree(std::int16_t kfile, const std::string& path, int keyLength, int count) {
    NewKeyFile(keyLength, kfile, path);
    for (int i = 0; i < count; ++i) {
      const int k = (i * 7919) % count;
      std::string key(static_cast<std::size_t>(keyLength), 'K');
      key.back() = static_cast<char>(1 + k % 250);
      if (keyLength > 1) key[key.size() - 2] = static_cast<char>(1 + k / 250);
      ASSERT_EQ(StoreKey(kfile, key, k), kOk);
    }
    ASSERT_GE(Header(kfile).rootNode, 2) << "the tree has one level";
  }

  // Key length 8 (39 entries a node): 300 keys, two levels.
  void FillTwoLevels(std::int16_t kfile, const std::string& path) { FillTree(kfile, path, 8, 300); }

  // A fresh library with key file 0 ("A") of two levels.
  void FreshTwoLevels() {
    ASSERT_TRUE(StartAfresh({"A"}));
    FillTwoLevels(0, "A");
  }

  // The next RetrieveNext on key file 0 ends in a fatal error whose message
  // holds `fatal` (the handler throws it).
  static void ExpectFatalStep(std::string& key, std::int32_t& recno, const char* fatal) {
    try {
      RetrieveNext(0, key, recno);
      ADD_FAILURE() << "no fatal error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(fatal), std::string::npos) << e.what();
    }
  }

  static Slot SlotOf(std::int16_t kfile) {
    Slot bytes;
    std::memcpy(bytes.data(), DefaultLibrary().keyFiles[kfile].header.data(), bytes.size());
    return bytes;
  }

  // A whole scan, each step recorded. With `forgetBuffer`, the slot's
  // buffered node is set to 0 before every step, so that every step reads
  // its node again and takes the general way.
  static std::vector<Step> Scan(std::int16_t kfile, bool forgetBuffer) {
    std::vector<Step> steps;
    Step s{};
    s.status = RetrieveFirst(kfile, s.key, s.recno);
    s.slot = SlotOf(kfile);
    steps.push_back(s);
    while (s.status == kOk) {
      if (forgetBuffer) engine::Put16(DefaultLibrary().keyFiles[kfile].header.data() + engine::key_header::kBufferedNode, 0);
      s.status = RetrieveNext(kfile, s.key, s.recno);
      s.slot = SlotOf(kfile);
      steps.push_back(s);
    }
    return steps;
  }
};

TEST_F(LeafStepTest, StepsInsideALeafAgreeWithTheGeneralStep) {
  struct TreeCase {
    int keyLength;
    int count;
  };
  // Key lengths that copy in one block or in several, node sizes from 84
  // entries down to 7, and trees of two levels to four.
  const TreeCase cases[] = {{1, 240}, {8, 300}, {9, 300}, {37, 300}, {63, 200}, {64, 200}};
  for (const TreeCase& c : cases) {
    SCOPED_TRACE("key length " + std::to_string(c.keyLength));
    ASSERT_TRUE(StartAfresh({"A", "B"}));
    FillTree(0, "A", c.keyLength, c.count);
    FillTree(1, "B", c.keyLength, c.count);
    const std::vector<Step> quick = Scan(0, false);
    const std::vector<Step> general = Scan(1, true);
    ASSERT_EQ(quick.size(), static_cast<std::size_t>(c.count) + 1);  // every key, then 202
    ASSERT_EQ(general.size(), quick.size());
    EXPECT_EQ(quick.back().status, kEndOfFile);
    for (std::size_t i = 0; i < quick.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      EXPECT_EQ(quick[i].status, general[i].status);
      EXPECT_EQ(quick[i].key, general[i].key);
      EXPECT_EQ(quick[i].recno, general[i].recno);
      // Every byte of the descriptor alike; the general way reads the node
      // again, which puts back the buffered node the test took away.
      EXPECT_EQ(quick[i].slot, general[i].slot);
    }
    // The keys come back in order, whole.
    for (std::size_t i = 1; i + 1 < quick.size(); ++i) EXPECT_LT(quick[i - 1].key, quick[i].key);
  }
}

// A tree of one leaf: the last step ends in the root, with no ancestor to
// return to, and leaves the position in the gap after the last entry.
TEST_F(LeafStepTest, AStepOffTheEndOfALoneLeafAgreesWithTheGeneralStep) {
  for (const std::int16_t kfile : {0, 1}) {
    NewKeyFile(8, kfile, kfile == 0 ? "A" : "B");
    for (int i = 0; i < 5; ++i) ASSERT_EQ(StoreKey(kfile, std::string(8, static_cast<char>('a' + i)), i), kOk);
    ASSERT_EQ(Header(kfile).rootNode, 1);
  }
  const std::vector<Step> quick = Scan(0, false);
  const std::vector<Step> general = Scan(1, true);
  ASSERT_EQ(quick.size(), 6u);  // every key, then 202
  ASSERT_EQ(general.size(), quick.size());
  for (std::size_t i = 0; i < quick.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(quick[i].status, general[i].status);
    EXPECT_EQ(quick[i].key, general[i].key);
    EXPECT_EQ(quick[i].slot, general[i].slot);
  }
}

struct BadStateCase {
  const char* name;
  std::function<void()> damage;  // made with the position inside a leaf
  const char* fatal;             // expected in the message; nullptr: `status`
  std::int16_t status;
};

TEST_F(LeafStepTest, AStepInsideALeafStillMeetsTheChecks) {
  tarnix::testing::LeavesDamagedFiles();  // nodes written without their header
  using namespace engine::key_header;
  auto header = [] { return DefaultLibrary().keyFiles[0].header.data(); };
  auto node = [] { return DefaultLibrary().keyFiles[0].nodeBuffer.data(); };
  const BadStateCase cases[] = {
      {"key length 0 in the descriptor", [&] { header()[kKeyLength] = 0; }, "key length or entries per node", 0},
      {"key length 65 in the descriptor", [&] { header()[kKeyLength] = 65; }, "key length or entries per node", 0},
      {"entries per node not those of the key length", [&] { header()[kMaxKeys] = 38; },
       "key length or entries per node", 0},
      {"entry count 0 in the buffered node", [&] { node()[0] = 0; }, "entry count out of range", 0},
      {"entry count above the node's room", [&] { node()[0] = 40; }, "entry count out of range", 0},
      {"buffered node at the end of the file", [&] {
         engine::Put16(header() + kNextNode, engine::Get16(header() + kCurrentNode));
       }, "beyond the end of the file", 0},
      {"a key count of the sentinel alone", [&] { engine::Put16(header() + kKeyCountLow, 1); }, nullptr,
       kEmptyKeyFile},
  };
  const FatalHandler previous = SetFatalHandler(ThrowFatal);
  for (const BadStateCase& c : cases) {
    SCOPED_TRACE(c.name);
    FreshTwoLevels();
    std::string key;
    std::int32_t recno = 0;
    ASSERT_EQ(RetrieveFirst(0, key, recno), kOk);
    ASSERT_EQ(key.size(), 8u);
    c.damage();
    if (c.fatal != nullptr) {
      ExpectFatalStep(key, recno, c.fatal);
    } else {
      EXPECT_EQ(RetrieveNext(0, key, recno), c.status);
    }
  }
  SetFatalHandler(previous);
}

// A step out of a node reads the node it goes to with the checks of any
// other read of a node; what fails them is reported as the general step
// reports it, and the descriptor then names no buffered node.
TEST_F(LeafStepTest, AStepOutOfANodeStillMeetsTheChecks) {
  tarnix::testing::LeavesDamagedFiles();  // nodes damaged on purpose
  using namespace engine::key_header;
  auto header = [] { return DefaultLibrary().keyFiles[0].header.data(); };
  const int keyLength = 8;
  // The byte of node n at offset `at` in the file, written past the library.
  auto poke = [](std::uint16_t n, std::size_t at, char byte) {
    std::fstream f("A", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(n) * 512 + static_cast<std::streamoff>(at));
    f.put(byte);
  };
  struct Case {
    const char* name;
    bool fromLeaf;  // from a leaf's last entry up, or from a root entry down
    std::function<void()> damage;
    const char* fatal;
  };
  const Case cases[] = {
      {"the parent's number beyond the end of the file", true,
       [&] { engine::Put16(header() + kPath, engine::Get16(header() + kNextNode)); }, "beyond the end of the file"},
      {"the parent's entry count 0 in the file", true, [&] { poke(engine::Get16(header() + kPath), 0, 0); },
       "entry count out of range"},
      {"the child pointer beyond the end of the file", false,
       [&] {
         std::uint8_t* node = DefaultLibrary().keyFiles[0].nodeBuffer.data();
         const int slot = header()[kCurrentSlot];
         engine::Put16(node + engine::ChildOffset(keyLength, slot + 1), engine::Get16(header() + kNextNode));
       },
       "beyond the end of the file"},
      {"the child's entry count above the node's room in the file", false,
       [&] {
         const std::uint8_t* node = DefaultLibrary().keyFiles[0].nodeBuffer.data();
         const int slot = header()[kCurrentSlot];
         poke(engine::Get16(node + engine::ChildOffset(keyLength, slot + 1)), 0, 40);
       },
       "entry count out of range"},
  };
  const FatalHandler previous = SetFatalHandler(ThrowFatal);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshTwoLevels();
    std::string key;
    std::int32_t recno = 0;
    // To the first leaf's last entry, or one step on, to the root's first.
    ASSERT_EQ(RetrieveFirst(0, key, recno), kOk);
    const std::uint16_t leaf = engine::Get16(header() + kCurrentNode);
    while (header()[kCurrentSlot] + 1 < DefaultLibrary().keyFiles[0].nodeBuffer[0]) {
      ASSERT_EQ(RetrieveNext(0, key, recno), kOk);
    }
    if (!c.fromLeaf) {
      ASSERT_EQ(RetrieveNext(0, key, recno), kOk);
    }
    ASSERT_EQ(engine::Get16(header() + kCurrentNode) == leaf, c.fromLeaf);
    c.damage();
    ExpectFatalStep(key, recno, c.fatal);
    EXPECT_EQ(engine::Get16(header() + kBufferedNode), 0);
  }
  SetFatalHandler(previous);
}

}  // namespace
}  // namespace tarnix::testing
