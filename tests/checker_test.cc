// SPDX-License-Identifier: MIT
// The checker: one small file per kind of fault, each found, named with its
// node, entry or record, and told apart as damage or as what a stopped call
// leaves behind; sound files of every shape pass.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/key_format.h"
#include "tarnix/tarnix.h"
#include "tarnix/tarnix_files.h"
#include "tests/support/index_fixture.h"

namespace tarnix {
namespace {

using files::Problem;
using files::ProblemKind;
using testing::IndexTest;
using testing::Padded;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// An entry takes 64 key bytes, 3 for the record number and 2 for a child, 69 together: seven fit
// in a node of 512 bytes, eight (552) do not. The node layouts and messages expected below rest on
// this length.
constexpr int kKeyLength = 64;  // seven entries a node

// Opens the closed file afresh from disk and checks it. A failed open is noted with EXPECT, since
// ASSERT cannot be used in a function that returns a value.
std::vector<Problem> ProblemsOf(const std::string& path) {
  files::KeyFile key;
  std::string error;
  EXPECT_TRUE(key.Open(path, error)) << error;
  return files::Check(key);
}

// One line per problem, kind and message, streamed into the assertions so that a failure shows the
// whole list.
std::string Describe(const std::vector<Problem>& problems) {
  std::string text;
  for (const Problem& p : problems) text += std::string(files::KindName(p.kind)) + ": " + p.message + "\n";
  return text;
}

// The problems of a list that are of one kind.
std::vector<Problem> OfKind(const std::vector<Problem>& problems, ProblemKind kind) {
  // The order of the list is kept, so found[0] in the tests is the first problem of that kind.
  std::vector<Problem> found;
  std::copy_if(problems.begin(), problems.end(), std::back_inserter(found),
               [&](const Problem& p) { return p.kind == kind; });
  return found;
}

// Builds KEYS through the library, closes it, changes its bytes on disk and gives the result to
// the checker. The helpers compute positions from kKeyLength, so they suit files made by SevenKeys
// only.
class CheckerTest : public IndexTest {
 protected:
  // The digit stands at index 2, which the damage cases overwrite. Numbers must stay below 10 to
  // sort in order: K(10) would begin "K010" and come before K02.
  static std::string K(int i) { return Padded("K0" + std::to_string(i), kKeyLength); }

  // Seven keys, closed: root 3 holds K04 over node 1 (the sentinel and
  // K01 to K03) and node 2 (K05 to K07).
  void SevenKeys() {
    // Each key's record number equals its own number. With the sentinel there are eight entries,
    // one more than a node holds, so storing K07 splits the first node. The file ends up as the
    // header block and nodes 1 to 3, 2048 bytes, with next node 4.
    NewKeyFile(kKeyLength);
    for (int i = 1; i <= 7; ++i) ASSERT_EQ(StoreKey(0, K(i), i), kOk);
    // The file must be closed before it is patched or checked by path, because the header on disk
    // is stale while the file is open.
    ASSERT_EQ(CloseKeyFile(0), kOk);
  }

  // Changes the file's bytes in place.
  static void Patch(const std::function<void(std::vector<unsigned char>&)>& change) {
    // The change gets the whole file as a vector and may resize it, which is how cases lengthen
    // the file. KEYS must be closed.
    std::vector<unsigned char> file = ReadFileBytes("KEYS");
    change(file);
    WriteFileBytes("KEYS", file);
  }

  // Points at the key of entry i, counted from 0. The child left of the entry is the two bytes
  // before it; the record number follows the key, and the child to the right comes three bytes
  // later. A resize of the vector makes the pointer invalid.
  static unsigned char* Entry(std::vector<unsigned char>& file, int node, int i) {
    return file.data() + node * 512 + engine::EntryOffset(kKeyLength, i);
  }

  // Rewrites node n to hold the keys K(i) for the numbers given (0 is the
  // sentinel), each with its own number as record, all children 0.
  static void Leaf(std::vector<unsigned char>& file, int n, const std::vector<int>& keys) {
    // The node is blanked first so that nothing of its former entries remains. The count byte is
    // the number of keys given, so at most seven may be passed.
    unsigned char* node = file.data() + n * 512;
    std::fill(node, node + 512, ' ');
    node[0] = static_cast<unsigned char>(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      unsigned char* e = Entry(file, n, static_cast<int>(i));
      const std::string key = keys[i] == 0 ? std::string(kKeyLength, '\0') : K(keys[i]);
      std::copy(key.begin(), key.end(), e);
      engine::Put24(e + kKeyLength, static_cast<std::uint32_t>(keys[i]));
      // The right child of one entry is the same two bytes as the left child of the next. Writing
      // both sides of each entry covers the outermost children too; a caller that wants an inner
      // node must set its children afterwards.
      engine::Put16(e - 2, 0);
      engine::Put16(e + kKeyLength + 3, 0);
    }
  }

  // The count includes the sentinel, so the seven keys of SevenKeys are counted as 8. The 24-bit
  // number is stored in two separate parts of the header.
  static void SetKeyCount(std::vector<unsigned char>& file, std::uint32_t count) {
    engine::PutSplit24(file.data() + engine::key_header::kKeyCountLow, file.data() + engine::key_header::kKeyCountHigh,
                       count);
  }

  // What the library's lookups answer for K(1) to K(7).
  std::vector<std::int32_t> Lookups() {
    // Asks through the library itself, not the checker, and puts -1 where a key is not found. The
    // file must be closed on entry and is closed again on return.
    std::vector<std::int32_t> found;
    EXPECT_EQ(OpenKeyFile("KEYS", 0), kOk);
    for (int i = 1; i <= 7; ++i) {
      std::int32_t recno = -1;
      found.push_back(RetrieveEqual(0, K(i), recno) == kOk ? recno : -1);
    }
    EXPECT_EQ(CloseKeyFile(0), kOk);
    return found;
  }
};

// One change to the file of SevenKeys and the problem it must cause. Only the first problem of the
// given kind is compared, so a change may bring problems of other kinds as well.
struct DamageCase {
  const char* name;
  std::function<void(std::vector<unsigned char>&)> damage;
  ProblemKind kind;
  const char* message;  // part of the problem's message
  std::uint32_t node;   // the node the problem names
  int entry;            // the entry it names, -1 none
};

TEST_F(CheckerTest, EachKindOfDamageIsFoundAndNamed) {
  tarnix::testing::LeavesDamagedFiles();  // damaged on purpose
  // The changes rely on the layout SevenKeys leaves. A '9' turns K05 into K09, so K06 after it,
  // entry 1, is out of order; a '0' turns it into K00, which is below the root's K04, so entry 0
  // is out of order across nodes. Entry(f, 3, 1) - 2 is the root's second child, normally node 2.
  // Next node 6 asks for 6 * 512 = 3072 bytes where there are 2048.
  const DamageCase cases[] = {
      {"key out of order within a node", [](auto& f) { Entry(f, 2, 0)[2] = '9'; }, ProblemKind::kKeyOrder,
       "node 2, entry 1: key out of order", 2, 1},
      {"key out of order across nodes", [](auto& f) { Entry(f, 2, 0)[2] = '0'; }, ProblemKind::kKeyOrder,
       "node 2, entry 0: key out of order across nodes", 2, 0},
      {"entry count above the node's room", [](auto& f) { f[2 * 512] = 8; }, ProblemKind::kEntryCount,
       "node 2: entry count 8 out of range", 2, -1},
      {"entry count 0", [](auto& f) { f[2 * 512] = 0; }, ProblemKind::kEntryCount, "node 2: entry count 0", 2, -1},
      {"child beyond the end", [](auto& f) { engine::Put16(Entry(f, 3, 1) - 2, 900); }, ProblemKind::kNodeBeyondEnd,
       "node 3, child 1: names node 900 beyond the end of the file", 3, 1},
      {"root beyond the end", [](auto& f) { engine::Put16(f.data() + engine::key_header::kRootNode, 4); },
       ProblemKind::kNodeBeyondEnd, "root node 4 beyond the end", 0, -1},
      {"a node reached twice", [](auto& f) { engine::Put16(Entry(f, 3, 0) - 2, 2); },
       ProblemKind::kNodeReachedTwice, "node 2 is reached twice", 2, -1},
      {"a node in the tree and on the free chain",
       [](auto& f) { engine::Put16(f.data() + engine::key_header::kFreeNodeHead, 2); },
       ProblemKind::kFreeNodeInTree, "node 2 is both in the tree and on the free chain", 2, -1},
      {"free chain past the end",
       [](auto& f) { engine::Put16(f.data() + engine::key_header::kFreeNodeHead, 77); },
       ProblemKind::kFreeChainBeyondEnd, "free chain names node 77 beyond the end", 77, -1},
      {"stale next node number", [](auto& f) { engine::Put16(f.data() + engine::key_header::kNextNode, 3); },
       ProblemKind::kStaleNextNode, "node 3 is in use, but the header's next node is 3", 3, -1},
      {"file shorter than the header says",
       [](auto& f) { engine::Put16(f.data() + engine::key_header::kNextNode, 6); }, ProblemKind::kFileLength,
       "file is 2048 bytes long, but next node 6 makes it 3072", 0, -1},
      {"key count far off", [](auto& f) { SetKeyCount(f, 20); }, ProblemKind::kKeyCount,
       "the tree holds 8 entries, the header counts 20", 0, -1},
      {"a stored key beginning with 255", [](auto& f) { Entry(f, 2, 2)[0] = 0xFF; }, ProblemKind::kKeyFirstByte,
       "node 2, entry 2: the key begins with byte 0xFF", 2, 2},
      {"a stored key beginning with 0", [](auto& f) { Entry(f, 1, 1)[0] = 0; }, ProblemKind::kKeyFirstByte,
       "node 1, entry 1: the key begins with byte 0x00", 1, 1},
      {"the sentinel changed", [](auto& f) { Entry(f, 1, 0)[5] = 1; }, ProblemKind::kSentinel,
       "not the sentinel at the front of node 1", 1, 0},
      {"key length out of range", [](auto& f) { f[engine::key_header::kKeyLength] = 65; }, ProblemKind::kHeader,
       "header: key length 65 out of range", 0, -1},
      {"entries per node wrong", [](auto& f) { f[engine::key_header::kMaxKeys] = 8; }, ProblemKind::kHeader,
       "header: 8 entries per node, not 7", 0, -1},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new file, so the damage of one does not add to the next.
    ASSERT_TRUE(StartAfresh());
    SevenKeys();
    // Shows that the file is sound before the change, so what is found afterwards comes from the
    // change.
    ASSERT_EQ(ProblemsOf("KEYS").size(), 0u);
    Patch(c.damage);
    const std::vector<Problem> problems = ProblemsOf("KEYS");
    // Filtered by kind because one change can have several effects: when the root's first child
    // becomes node 2, node 2 is reached twice and no child names node 1 any more.
    const std::vector<Problem> found = OfKind(problems, c.kind);
    ASSERT_FALSE(found.empty()) << Describe(problems);
    EXPECT_NE(found[0].message.find(c.message), std::string::npos) << Describe(problems);
    EXPECT_EQ(found[0].node, c.node);
    EXPECT_EQ(found[0].entry, c.entry);
    EXPECT_EQ(found[0].file, "KEYS");
    EXPECT_FALSE(files::IsLeftover(c.kind));
    // Real damage must keep the whole list from passing as leftovers, even if some of the other
    // problems in it are leftovers.
    EXPECT_FALSE(files::OnlyLeftovers(problems));
  }
}

// Every problem is reported, not only the first.
TEST_F(CheckerTest, EveryProblemIsReported) {
  tarnix::testing::LeavesDamagedFiles();  // damaged on purpose
  SevenKeys();
  // Three faults independent of each other: a key in node 2, the count (30 against 8 entries) and
  // a free chain head far beyond node 3.
  Patch([](auto& f) {
    Entry(f, 2, 0)[2] = '9';  // node 2, entry 1 out of order
    SetKeyCount(f, 30);
    engine::Put16(f.data() + engine::key_header::kFreeNodeHead, 99);
  });
  const std::vector<Problem> problems = ProblemsOf("KEYS");
  // Node 2 now reads K09, K06, K07. One order problem is expected, not two, because K07 is in
  // order after K06.
  EXPECT_EQ(OfKind(problems, ProblemKind::kKeyOrder).size(), 1u) << Describe(problems);
  EXPECT_EQ(OfKind(problems, ProblemKind::kKeyCount).size(), 1u) << Describe(problems);
  EXPECT_EQ(OfKind(problems, ProblemKind::kFreeChainBeyondEnd).size(), 1u) << Describe(problems);
}

// Makes a genuine free chain through the library first, then bends its last link back to its first
// node. The checker must stop and report this once instead of following the chain forever.
TEST_F(CheckerTest, AFreeChainLoopIsFound) {
  tarnix::testing::LeavesDamagedFiles();  // damaged on purpose
  NewKeyFile(kKeyLength);
  for (int i = 1; i <= 7; ++i) ASSERT_EQ(StoreKey(0, K(i), i), kOk);
  // Six keys and the sentinel are seven entries, just enough for one node, so node 2 and the old
  // root 3 are both released.
  ASSERT_EQ(DeleteKey(0, K(6)), kOk);  // node 1 takes it all; chain 3 -> 2
  ASSERT_EQ(CloseKeyFile(0), kOk);
  ASSERT_EQ(ProblemsOf("KEYS").size(), 0u) << Describe(ProblemsOf("KEYS"));
  // A free node holds the number of the next one in its first two bytes. Node 2 ended the chain;
  // naming 3 there makes it run 3, 2, 3.
  Patch([](auto& f) { engine::Put16(f.data() + 2 * 512, 3); });
  const std::vector<Problem> problems = ProblemsOf("KEYS");
  const std::vector<Problem> loop = OfKind(problems, ProblemKind::kFreeChainLoop);
  ASSERT_EQ(loop.size(), 1u) << Describe(problems);
  EXPECT_NE(loop[0].message.find("the free chain returns to node 3"), std::string::npos);
}

// What a stopped call leaves behind is told apart from damage, and the
// library's lookups still answer right in such a file.
struct LeftoverCase {
  // Unlike DamageCase, this gives the complete list of problems, so an extra or missing one fails
  // the case. The lookups default to all seven keys found; cases that stand for an interrupted
  // deletion or merge put -1 for the keys gone.
  const char* name;
  std::function<void(std::vector<unsigned char>&)> leave;
  std::vector<ProblemKind> kinds;  // every problem found, in order
  const char* message;             // part of the first problem's message
  std::vector<std::int32_t> lookups = {1, 2, 3, 4, 5, 6, 7};  // records found for K01 to K07
};

TEST_F(CheckerTest, LeftoversOfAStoppedCallAreNotDamage) {
  // In the first case node 1 still holds the sentinel and K01 to K06, while K04 is also in the
  // root and K05 and K06 are in node 2: three entries stand twice. Lookups stay right because K04
  // is met in the root first, and the search for K05 or K06 goes on to node 2. The count of 8
  // still matches, since a copy standing twice counts once.
  const LeftoverCase cases[] = {
      {"a split's upper half and middle entry still in the old node",
       [](auto& f) { Leaf(f, 1, {0, 1, 2, 3, 4, 5, 6}); },
       {ProblemKind::kEntryTwice, ProblemKind::kEntryTwice, ProblemKind::kEntryTwice},
       "node 1, entry 4: stands twice, outside the node's range and also at node 3, entry 0"},
      {"a successor copied up but not yet taken from its leaf",
       [](auto& f) {
         // K05 replaces the deleted K04 in the root but is still in node 2. Seven different
         // entries remain against a count of 8, hence the count that is off by one.
         Leaf(f, 3, {5});
         // Leaf has set the root's children to 0, so both are put back; otherwise nodes 1 and 2
         // would drop out of the tree.
         engine::Put16(Entry(f, 3, 0) - 2, 1);
         engine::Put16(Entry(f, 3, 0) + kKeyLength + 3, 2);
       },
       {ProblemKind::kEntryTwice, ProblemKind::kKeyCountOffByOne},
       "node 2, entry 0: stands twice, outside the node's range and also at node 3, entry 0",
       {1, 2, 3, -1, 5, 6, 7}},
      {"a merge's moved entries still in the node they left",
       [](auto& f) {
         // K04 and K05 have been moved into node 1 while the root and node 2 still hold them.
         Leaf(f, 1, {0, 1, 2, 3, 4, 5});
         Leaf(f, 2, {5});
         // The sentinel and K01 to K05 are six different entries, so the count agrees and the two
         // copies are the only problems expected.
         SetKeyCount(f, 6);
       },
       {ProblemKind::kEntryTwice, ProblemKind::kEntryTwice},
       "node 1, entry 4: stands twice, outside the node's range and also at node 3, entry 0",
       {1, 2, 3, 4, 5, -1, -1}},
      {"a deletion that emptied a node, stopped before the node's release",
       [](auto& f) {
         Leaf(f, 2, {5});
         engine::Put16(Entry(f, 3, 0) + kKeyLength + 3, 0);  // the root's child[1], node 2's child
         // Six is the count from before K05 went: the sentinel and K01 to K05. The tree now holds
         // five, because node 2 can no longer be reached, and that node is reported as leaked.
         SetKeyCount(f, 6);
       },
       {ProblemKind::kKeyCountOffByOne, ProblemKind::kLeakedNode}, "the tree holds 5 entries, the header counts 6",
       {1, 2, 3, 4, -1, -1, -1}},
      {"a key count one too high", [](auto& f) { SetKeyCount(f, 9); }, {ProblemKind::kKeyCountOffByOne},
       "the tree holds 8 entries, the header counts 9"},
      {"a node written at the end but not yet counted",
       [](auto& f) { f.resize(f.size() + 512, ' '); },
       {ProblemKind::kLeakedNode}, "node 4 is past the counted end of the file"},
      {"a node counted but neither in the tree nor free",
       [](auto& f) {
         // The file grows by two nodes together with the header's next node, 4 to 6. Raising next
         // node alone would be the length fault of the damage cases.
         f.resize(f.size() + 1024, ' ');
         engine::Put16(f.data() + engine::key_header::kNextNode, 6);
       },
       {ProblemKind::kLeakedNode}, "nodes 4 to 5 are neither in the tree nor free"},
      {"part of a node at the end", [](auto& f) { f.resize(f.size() + 100, ' '); }, {ProblemKind::kLeakedNode},
       "the file ends in 100 bytes past its last whole node"},
  };
  for (const LeftoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(StartAfresh());
    SevenKeys();
    Patch(c.leave);
    const std::vector<Problem> problems = ProblemsOf("KEYS");
    std::vector<ProblemKind> kinds;
    for (const Problem& p : problems) kinds.push_back(p.kind);
    // Compares the whole list and its order, as the first message below is tied to the first kind.
    EXPECT_EQ(kinds, c.kinds) << Describe(problems);
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems[0].message.find(c.message), std::string::npos) << Describe(problems);
    EXPECT_TRUE(files::OnlyLeftovers(problems)) << Describe(problems);
    // Taken before the repair, so it shows that the library reads the file correctly with the
    // leftovers still in it.
    EXPECT_EQ(Lookups(), c.lookups);

    // A repair takes every leftover away and keeps every entry.
    files::KeyFile key;
    std::string error;
    ASSERT_TRUE(key.Open("KEYS", error)) << error;
    std::vector<std::uint8_t> repaired;
    files::RepairReport report;
    // The repair gives back a complete file image and does not write it, so the test puts it in
    // place of KEYS before checking again.
    ASSERT_TRUE(files::RepairKeyBytes(key, repaired, report, error)) << error;
    WriteFileBytes("KEYS", repaired);
    EXPECT_TRUE(ProblemsOf("KEYS").empty()) << Describe(ProblemsOf("KEYS"));
    // The same answers as before the repair: keys that were found keep their records, and keys
    // that were gone do not come back.
    EXPECT_EQ(Lookups(), c.lookups);
  }
}

// The entries in key order skip the copies standing twice.
TEST_F(CheckerTest, EntriesStandingTwiceAreGivenOnce) {
  tarnix::testing::LeavesDamagedFiles();  // damaged on purpose
  SevenKeys();
  // The nodes now hold ten key entries: K01 to K06 in node 1, K04 in the root and K05 to K07 in
  // node 2. The walk must give seven, in order, and leave the sentinel out.
  Patch([](auto& f) { Leaf(f, 1, {0, 1, 2, 3, 4, 5, 6}); });
  files::KeyFile key;
  std::string error;
  ASSERT_TRUE(key.Open("KEYS", error)) << error;
  std::vector<std::uint32_t> records;
  files::ForEachEntry(key, [&](const std::uint8_t*, std::uint32_t r) { records.push_back(r); });
  EXPECT_EQ(records, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
}

// Files of every shape the library makes pass: random insertions and
// deletions over key lengths from 1 to 64, with splits, merges, released
// nodes and reuse of them.
TEST_F(CheckerTest, SoundFilesPass) {
  for (const int keyLength : {1, 2, 9, 16, 64}) {
    SCOPED_TRACE(keyLength);
    ASSERT_TRUE(StartAfresh());
    NewKeyFile(keyLength);
    // Seeded with the key length, so a failing sequence can be run again exactly.
    std::mt19937 random(static_cast<unsigned>(keyLength));
    std::set<std::string> stored;
    // One byte can tell few keys apart, so the space is cut to 200 values, which become the bytes
    // 1 to 200. That keeps clear of 0 and 255, which a stored key may not begin with.
    const int keySpace = keyLength == 1 ? 200 : 3000;
    for (int step = 0; step < 4000; ++step) {
      std::string key(static_cast<std::size_t>(keyLength), ' ');
      const int value = static_cast<int>(random() % static_cast<unsigned>(keySpace));
      if (keyLength == 1) {
        key[0] = static_cast<char>(1 + value % 254);
      } else {
        // Adding 1000000 gives each number seven digits: 42 becomes "1000042". Longer keys keep
        // spaces behind the digits, shorter ones take the leading digits.
        const std::string digits = std::to_string(1000000 + value);
        for (int i = 0; i < keyLength && i < static_cast<int>(digits.size()); ++i) key[i] = digits[i];
      }
      // About one step in three deletes. Deleting an absent key or storing one already there is
      // expected now and then, so the set follows only the calls that returned kOk.
      if (random() % 3 == 0) {
        if (DeleteKey(0, key) == kOk) stored.erase(key);
      } else if (StoreKey(0, key, value + 1) == kOk) {
        stored.insert(key);
      }
    }
    ASSERT_TRUE(Sound());
    ASSERT_EQ(CloseKeyFile(0), kOk);
    const std::vector<Problem> problems = ProblemsOf("KEYS");
    EXPECT_TRUE(problems.empty()) << Describe(problems);
    files::KeyFile key;
    std::string error;
    ASSERT_TRUE(key.Open("KEYS", error));
    // The set is the independent record of what should be in the file; the summary's number of
    // keys must agree with it, so the sentinel is not counted here.
    EXPECT_EQ(files::Summarize(key).keys, stored.size());
  }
}

// Bytes damaged at random: the checker, the walks and the repairs read
// nothing outside the file (the sanitizers watch), and whatever a repair or
// a salvage makes passes the check.
TEST_F(CheckerTest, RandomDamageIsReadSafelyAndRepairsComeOutSound) {
  NewKeyFile(9);
  // 10007 is prime, so i * 7919 % 10007 gives 900 different numbers in scattered order: 0, 7919,
  // 5831 and so on. The insertions thus reach all parts of the tree without duplicates.
  for (int i = 0; i < 900; ++i) ASSERT_EQ(StoreKey(0, Padded("K" + std::to_string(i * 7919 % 10007), 9), i + 1), kOk);
  // The same formula finds the keys again. Deleting each fourth one, 225 in all, leaves 675.
  for (int i = 0; i < 900; i += 4) ASSERT_EQ(DeleteKey(0, Padded("K" + std::to_string(i * 7919 % 10007), 9)), kOk);
  ASSERT_EQ(CloseKeyFile(0), kOk);
  // The rounds damage copies of these bytes in memory, and the file on disk stays sound.
  const std::vector<unsigned char> sound = ReadFileBytes("KEYS");
  std::mt19937 random(13);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::uint8_t> bytes(sound.begin(), sound.end());
    // One to eight bytes are overwritten. A random byte may happen to equal the old one, so a
    // round can leave the file as it was.
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int f = 0; f < flips; ++f) {
      // Half the damage in the header's fields, half anywhere.
      const std::size_t at = random() % 2 == 0 ? random() % 12 : random() % bytes.size();
      bytes[at] = static_cast<std::uint8_t>(random());
    }
    // About one round in five also changes the length. Adding 62 after the remainder keeps at
    // least the 62 bytes that are copied as the header below; the new length can also come out
    // slightly above the old one, and resize then adds zero bytes.
    if (random() % 5 == 0) bytes.resize(random() % bytes.size() + 62);
    // Set after the damage, so that no round changes this byte: Adopt is required to succeed
    // below, and the rest of the round depends on it.
    bytes[0] = '*';
    const std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + 62);
    files::KeyFile key;
    std::string error;
    ASSERT_TRUE(key.Adopt("KEYS", bytes, header.data(), error)) << error;
    // The results are dropped on purpose. What counts in these four calls is that they finish and
    // stay within the bytes given.
    files::Check(key);
    files::Summarize(key);
    files::ForEachEntry(key, [](const std::uint8_t*, std::uint32_t) {});
    files::ForEachNode(key, [](const files::TreeNode&) {});

    std::vector<std::uint8_t> mended;
    files::RepairReport report;
    // The repair may refuse a file. If it claims success, though, the result must open and pass
    // the check without a single problem. The front of the repaired bytes serves as the header.
    if (files::RepairKeyBytes(key, mended, report, error)) {
      files::KeyFile repaired;
      ASSERT_TRUE(repaired.Adopt("REPAIRED", mended, mended.data(), error)) << error;
      const std::vector<Problem> left = files::Check(repaired);
      EXPECT_TRUE(left.empty()) << Describe(left);
    }
    const files::EntryList entries = files::SalvageEntries(key, report);
    // The key length comes from a header that may be damaged, so it is tested against 1 to 64
    // before a file is built from the entries.
    if (entries.keyLength() >= 1 && entries.keyLength() <= 64 && files::BuildKeyBytes(entries, mended, error)) {
      files::KeyFile salvaged;
      ASSERT_TRUE(salvaged.Adopt("SALVAGED", mended, mended.data(), error)) << error;
      const std::vector<Problem> left = files::Check(salvaged);
      EXPECT_TRUE(left.empty()) << Describe(left);
    }
  }
}

// Data files and key files over them.
class RecordCheckTest : public IndexTest {
 protected:
  // DATA with five records, keyed in K1 and K2 by the same names.
  void FiveRecords() {
    // K1 is open as key file 0 and K2 as key file 1, with DATA as data file 0; the numbers of key
    // and data files are separate. The new file hands out records 1 to 5 in order, so NAME3
    // belongs to record 3, which the tests rely on.
    ASSERT_EQ(CreateKeyFile("K1", 8), kOk);
    ASSERT_EQ(CreateKeyFile("K2", 8), kOk);
    ASSERT_EQ(CreateDataFile("DATA", 16), kOk);
    ASSERT_EQ(OpenKeyFile("K1", 0), kOk);
    ASSERT_EQ(OpenKeyFile("K2", 1), kOk);
    ASSERT_EQ(OpenDataFile("DATA", 0), kOk);
    for (int i = 1; i <= 5; ++i) {
      const std::string name = "NAME" + std::to_string(i);
      ASSERT_EQ(AddKeyRecord(0, 0, name, name + " record"), kOk);
      // AddKey is given no record number, so it has to come straight after the AddKeyRecord whose
      // record it should name in K2.
      ASSERT_EQ(AddKey(1, 0, name), kOk);
    }
  }
  // Must run before the files are patched or checked by path, as FiveRecords leaves all three
  // open.
  void CloseAll() {
    ASSERT_EQ(CloseKeyFile(0), kOk);
    ASSERT_EQ(CloseKeyFile(1), kOk);
    ASSERT_EQ(CloseDataFile(0), kOk);
  }

  // Checks DATA by itself, then against the key files, and returns both lists joined in that
  // order. The key files' own structure is not checked here. A null pointer for the key's place in
  // the record is allowed.
  static std::vector<Problem> RecordProblems(const std::vector<std::string>& keyPaths, const files::KeyAt* at) {
    // Sized once and never grown, because the pointers collected below refer to its elements and
    // would dangle if the vector moved them.
    std::vector<files::KeyFile> keys(keyPaths.size());
    std::vector<const files::KeyFile*> pointers;
    std::string error;
    for (std::size_t i = 0; i < keyPaths.size(); ++i) {
      EXPECT_TRUE(keys[i].Open(keyPaths[i], error)) << error;
      pointers.push_back(&keys[i]);
    }
    files::DataFile data;
    EXPECT_TRUE(data.Open("DATA", error)) << error;
    std::vector<Problem> problems = files::Check(data);
    for (Problem& p : files::CheckRecords(pointers, data, at)) problems.push_back(p);
    return problems;
  }

  // The counterpart of Patch for DATA, with the same condition that the file is closed. The change
  // may shorten or lengthen it.
  static void PatchData(const std::function<void(std::vector<unsigned char>&)>& change) {
    std::vector<unsigned char> file = ReadFileBytes("DATA");
    change(file);
    WriteFileBytes("DATA", file);
  }
};

TEST_F(RecordCheckTest, SoundFilesAgree) {
  FiveRecords();
  ASSERT_EQ(DeleteKeyRecord(0, 0, "NAME2"), kOk);
  // DeleteKeyRecord took the key out of K1 and freed the record, but K2 still named it. Without
  // this second deletion the files would disagree, which is the case the next test makes.
  ASSERT_EQ(DeleteKey(1, "NAME2"), kOk);
  CloseAll();
  const files::KeyAt at{0, 5};  // "NAMEn", padded to the key length
  const std::vector<Problem> problems = RecordProblems({"K1", "K2"}, &at);
  EXPECT_TRUE(problems.empty()) << Describe(problems);
}

TEST_F(RecordCheckTest, AKeyWhoseRecordIsOnTheFreeChain) {
  FiveRecords();
  ASSERT_EQ(DeleteKeyRecord(0, 0, "NAME3"), kOk);  // K2 still names record 3
  CloseAll();
  // K1 is left out since it no longer holds NAME3; the fault lies between K2 and DATA.
  const std::vector<Problem> problems = RecordProblems({"K2"}, nullptr);
  const std::vector<Problem> free = OfKind(problems, ProblemKind::kRecordFree);
  ASSERT_EQ(free.size(), 1u) << Describe(problems);
  EXPECT_EQ(free[0].file, "K2");
  EXPECT_EQ(free[0].record, 3u);
  EXPECT_NE(free[0].message.find("record 3 is on the free chain of DATA"), std::string::npos) << free[0].message;
}

// A record length no data file can have leaves no record to be told: the
// repair refuses rather than build a file from it.
TEST_F(RecordCheckTest, ARepairRefusesAnImpossibleRecordLength) {
  tarnix::testing::LeavesDamagedFiles();  // damaged on purpose
  FiveRecords();
  CloseAll();
  const std::vector<unsigned char> sound = ReadFileBytes("DATA");
  // Two bytes cannot hold the three-byte number by which a free record names the next one. The
  // other two values are no length at all and one beyond the upper limit.
  for (const std::uint16_t length : {0, 2, 2049}) {
    SCOPED_TRACE(length);
    PatchData([&](std::vector<unsigned char>& f) {
      // Starts again from the saved bytes in each round, so that the record length is the only
      // difference.
      f = sound;
      engine::Put16(f.data() + engine::data_header::kRecordLength, length);
    });
    files::DataFile data;
    std::string error;
    // Opening must succeed even with such a length; refusing is left to the repair, which has to
    // name the length in its error.
    ASSERT_TRUE(data.Open("DATA", error)) << error;
    std::vector<std::uint8_t> bytes;
    files::RepairReport report;
    EXPECT_FALSE(files::RepairDataBytes(data, std::vector<bool>(6, true), bytes, report, error));
    EXPECT_EQ(error, "the record length " + std::to_string(length) + " is impossible");
  }
}

// A fault is made in one of two ways: `before` uses library calls while the files are open,
// `change` edits the bytes of DATA once they are closed. A case may leave either one empty.
struct DataCase {
  const char* name;
  std::function<void(std::vector<unsigned char>&)> change;
  ProblemKind kind;
  const char* message;
  std::function<void()> before = [] {};  // run on the open files before they are closed
};

TEST_F(RecordCheckTest, EachFaultOfADataFileIsFound) {
  auto head = [](std::vector<unsigned char>& f, std::uint32_t r) {
    engine::PutSplit24(f.data() + engine::data_header::kFreeRecordHeadLow,
                       f.data() + engine::data_header::kFreeRecordHeadHigh, r);
  };
  auto count = [](std::vector<unsigned char>& f, std::uint32_t n) {
    engine::PutSplit24(f.data() + engine::data_header::kRecordCountLow,
                       f.data() + engine::data_header::kRecordCountHigh, n);
  };
  // The header takes 32 bytes and records of 16 bytes follow, numbered from 1: record 4 begins at
  // 32 + 3 * 16 = 80. Five records make the file 112 bytes long.
  auto record = [](std::vector<unsigned char>& f, std::uint32_t r) { return f.data() + 32 + (r - 1) * 16; };
  const DataCase cases[] = {
      {"free chain past the end", [&](auto& f) { head(f, 99); }, ProblemKind::kFreeRecordBeyondEnd,
       "the free chain names record 99 beyond the end of the file"},
      {"free chain loop",
       [&](auto& f) {
         // The chain starts at record 4, whose first three bytes then name record 4 again. The
         // count goes from 5 to 4 to agree with one record being free.
         head(f, 4);
         engine::Put24(record(f, 4), 4);
         count(f, 4);
       },
       ProblemKind::kFreeRecordLoop, "the free chain returns to record 4"},
      {"record count one off", [&](auto& f) { count(f, 6); }, ProblemKind::kRecordCountOffByOne,
       "the file holds 5 records in use, the header counts 6"},
      {"record count far off", [&](auto& f) { count(f, 50); }, ProblemKind::kRecordCount,
       "the file holds 5 records in use, the header counts 50"},
      {"a record written at the end but not yet counted", [&](auto& f) { f.resize(f.size() + 16, 'x'); },
       ProblemKind::kLeakedRecord, "record 6 lies past the counted end of the file"},
      {"a file shorter than its header says", [&](auto& f) { f.resize(f.size() - 16); }, ProblemKind::kFileLength,
       "file is 96 bytes long, but next record 6 makes it 112"},
      {"a record in use that no key names", [](auto&) {}, ProblemKind::kLeakedRecord,
       "record 4 is in use, but no key refers to it",
       [] {
         // DeleteKey removes the key and leaves the record in use. Both indexes must lose it,
         // because one remaining key would still account for record 4.
         ASSERT_EQ(DeleteKey(0, "NAME4"), kOk);
         ASSERT_EQ(DeleteKey(1, "NAME4"), kOk);
       }},
      {"a record that holds another key", [&](auto& f) { record(f, 2)[1] = 'X'; }, ProblemKind::kRecordKey,
       "record 2 holds another key at offset 0"},
  };
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(StartAfresh({"K1", "K2", "DATA"}));
    FiveRecords();
    // The order matters: library changes need the open files, closing brings the headers on disk
    // up to date, and only then can the bytes be patched without being overwritten.
    c.before();
    CloseAll();
    PatchData(c.change);
    const files::KeyAt at{0, 5};  // "NAMEn", padded to the key length
    const std::vector<Problem> problems = RecordProblems({"K1", "K2"}, &at);
    // Other kinds of problem may appear beside the expected one, so the first of the expected kind
    // is picked out and its message compared.
    const std::vector<Problem> found = OfKind(problems, c.kind);
    ASSERT_FALSE(found.empty()) << Describe(problems);
    EXPECT_NE(found[0].message.find(c.message), std::string::npos) << Describe(problems);
  }
}

}  // namespace
}  // namespace tarnix
