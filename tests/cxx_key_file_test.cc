// SPDX-License-Identifier: MIT
//
// tnx::KeyFile against a std::map: insertions, lookups, erasures and the
// three traversals, with the file closed and reopened now and then; and
// iterators used in turn and across changes, which must give what a sorted
// map's iterators give.
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <ranges>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

using Model = std::map<std::string, std::int32_t>;

constexpr int kKeyLength = 12;

// Keys of 1 to 12 bytes over a small alphabet (so that they collide), with
// bytes above 0x7F (which order after ASCII) and a space inside.
std::string RandomKey(std::mt19937& random) {
  static const std::string kAlphabet = "AbZ 7\x80\xFE";
  std::string key(1, "ABCDEFGH"[random() % 8]);
  const std::size_t length = 1 + random() % kKeyLength;
  while (key.size() < length) key += kAlphabet[random() % kAlphabet.size()];
  while (key.back() == ' ') key.pop_back();
  return key;
}

std::vector<tnx::Entry> ModelEntries(Model::const_iterator from, Model::const_iterator to) {
  std::vector<tnx::Entry> entries;
  for (auto it = from; it != to; ++it) entries.push_back({it->first, it->second});
  return entries;
}

std::vector<tnx::Entry> Collect(tnx::KeyFile::Range range) {
  std::vector<tnx::Entry> entries;
  for (const tnx::Entry& e : range) entries.push_back(e);
  return entries;
}

// The entries of a scan without copies, each key copied out as it comes.
std::vector<tnx::Entry> Collect(tnx::KeyFile::ViewRange range) {
  std::vector<tnx::Entry> entries;
  for (tnx::EntryView e : range) entries.push_back({std::string(e.key), e.recno});
  return entries;
}

class KeyFileModel : public InTempDir {
 protected:
  tnx::Session session_;
};

TEST_F(KeyFileModel, AgreesWithAMapThroughChangesTraversalsAndReopening) {
  std::mt19937 random(20260412);
  Model model;
  tnx::KeyFile file = tnx::KeyFile::Create("MODEL.KEY", kKeyLength);
  for (int op = 0; op < 12000; ++op) {
    const std::string key = RandomKey(random);
    // A key with padding spaces added is the same key.
    const std::string asGiven = random() % 4 == 0 ? key + "  " : key;
    switch (random() % 16) {
      case 0: case 1: case 2: case 3: case 4: case 5: {
        const auto recno = static_cast<std::int32_t>(random() % 0x1000000);
        ASSERT_EQ(file.Insert(asGiven, recno), model.emplace(key, recno).second) << op;
        break;
      }
      case 6: case 7: case 8: {
        const auto it = model.find(key);
        ASSERT_EQ(file.Find(asGiven), it == model.end() ? std::nullopt : std::optional(it->second)) << op;
        break;
      }
      case 9: case 10: case 11:
        ASSERT_EQ(file.Erase(asGiven), model.erase(key) == 1) << op;
        break;
      case 12: {
        // From a key: the smallest key >= it, to the end (a few steps only).
        std::vector<tnx::Entry> got;
        for (const tnx::Entry& e : file.EntriesFrom(asGiven)) {
          got.push_back(e);
          if (got.size() == 5) break;
        }
        std::vector<tnx::Entry> wanted = ModelEntries(model.lower_bound(key), model.end());
        if (wanted.size() > 5) wanted.resize(5);
        ASSERT_EQ(got, wanted) << op;
        break;
      }
      case 13:
        if (op % 10 == 0) {
          const std::vector<tnx::Entry> wanted = ModelEntries(model.begin(), model.end());
          ASSERT_EQ(Collect(file.Entries()), wanted) << op;
          ASSERT_EQ(Collect(file.EntryViews()), wanted) << op;
          ASSERT_EQ(Collect(file.EntryViewsFrom(asGiven)), ModelEntries(model.lower_bound(key), model.end())) << op;
          for (std::vector<tnx::Entry> backward : {Collect(file.EntriesBackward()), Collect(file.EntryViewsBackward())}) {
            ASSERT_EQ(std::vector<tnx::Entry>(backward.rbegin(), backward.rend()), wanted) << op;
          }
        }
        break;
      case 14:
        ASSERT_EQ(file.Size(), static_cast<std::int32_t>(model.size())) << op;
        break;
      case 15:
        if (op % 50 == 0) {
          file.Close();
          file = tnx::KeyFile::Open("MODEL.KEY");
          ASSERT_EQ(file.KeyLength(), kKeyLength);
        }
        break;
    }
  }
  EXPECT_GT(model.size(), 200u);
  EXPECT_EQ(Collect(file.Entries()), ModelEntries(model.begin(), model.end()));
  std::string problem;
  EXPECT_TRUE(tarnix::CheckOpenKeyFile(file.Number(), problem)) << problem;
}

// One traversal the test drives, and the entry the model says it stands on.
template <typename It>
struct Walker {
  It it;
  bool backward;
  std::optional<tnx::Entry> at;   // nullopt at the end
};

// What an iterator of either kind stands on.
tnx::Entry At(const tnx::KeyFile::Iterator& it) { return *it; }
tnx::Entry At(const tnx::KeyFile::ViewIterator& it) { return {std::string(it->key), it->recno}; }

// The traversals of either kind of iterator.
template <typename It>
It Begin(const tnx::KeyFile& file, bool backward) {
  if constexpr (std::is_same_v<It, tnx::KeyFile::Iterator>) {
    return backward ? file.EntriesBackward().begin() : file.Entries().begin();
  } else {
    return backward ? file.EntryViewsBackward().begin() : file.EntryViews().begin();
  }
}

// The entry after (or before) `key` in the model as it stands now.
std::optional<tnx::Entry> ModelStep(const Model& model, const std::string& key, bool backward) {
  auto it = backward ? model.lower_bound(key) : model.upper_bound(key);
  if (backward) {
    if (it == model.begin()) return std::nullopt;
    --it;
  }
  if (it == model.end()) return std::nullopt;
  return tnx::Entry{it->first, it->second};
}

// Four walkers of one kind of iterator, stepped in turn between changes.
template <typename It>
void WalkInTurn(const char* path) {
  std::mt19937 random(77);
  Model model;
  tnx::KeyFile file = tnx::KeyFile::Create(path, kKeyLength);
  for (int i = 0; i < 600; ++i) {
    const std::string key = RandomKey(random);
    ASSERT_EQ(file.Insert(key, i), model.emplace(key, i).second);
  }
  auto start = [&](bool backward) {
    Walker<It> w{Begin<It>(file, backward), backward, std::nullopt};
    if (!model.empty()) {
      const auto& first = backward ? *model.rbegin() : *model.begin();
      w.at = tnx::Entry{first.first, first.second};
    }
    return w;
  };
  std::vector<Walker<It>> walkers;
  for (int i = 0; i < 4; ++i) walkers.push_back(start(i % 2 == 1));
  int erasedUnderAWalker = 0;
  for (int op = 0; op < 8000; ++op) {
    Walker<It>& w = walkers[random() % walkers.size()];
    const int what = static_cast<int>(random() % 8);
    if (what < 5) {
      ASSERT_EQ(w.it == It(), !w.at.has_value()) << op;
      if (!w.at) {
        w = start(random() % 2 == 1);
        continue;
      }
      ASSERT_EQ(At(w.it), *w.at) << op;
      ++w.it;
      w.at = ModelStep(model, w.at->key, w.backward);
    } else if (what < 7) {
      // Now and then the key a walker stands on is the one erased.
      const std::string key = what == 5 && w.at ? w.at->key : RandomKey(random);
      ASSERT_EQ(file.Erase(key), model.erase(key) == 1) << op;
      if (what == 5 && w.at) ++erasedUnderAWalker;
    } else {
      const std::string key = RandomKey(random);
      const auto recno = static_cast<std::int32_t>(op);
      ASSERT_EQ(file.Insert(key, recno), model.emplace(key, recno).second) << op;
    }
  }
  EXPECT_GT(erasedUnderAWalker, 100);
}

TEST_F(KeyFileModel, IteratorsInTurnAndAcrossChangesGoAsASortedMapsWould) {
  WalkInTurn<tnx::KeyFile::Iterator>("WALK.KEY");
}

TEST_F(KeyFileModel, ViewIteratorsInTurnAndAcrossChangesGoAsASortedMapsWould) {
  WalkInTurn<tnx::KeyFile::ViewIterator>("VIEW.KEY");
}

// Both traversals are ranges to std::ranges, a scan without copies one
// whose end is a sentinel.
static_assert(std::ranges::input_range<tnx::KeyFile::Range>);
static_assert(std::ranges::input_range<tnx::KeyFile::ViewRange>);
static_assert(std::sentinel_for<std::default_sentinel_t, tnx::KeyFile::ViewIterator>);

TEST_F(KeyFileModel, AViewLastsUntilItsOwnIteratorStepsAndCopiesHaveBuffersOfTheirOwn) {
  tnx::KeyFile file = tnx::KeyFile::Create("VIEWS.KEY", 8);
  for (const char* key : {"a b", "ab", "abcdefgh"}) ASSERT_TRUE(file.Insert(key, key[1]));
  tnx::KeyFile::ViewIterator it = file.EntryViews().begin();
  const tnx::EntryView first = *it;
  EXPECT_EQ(first.key, "a b");   // the inner space kept, the padding not
  tnx::KeyFile::ViewIterator copy = it;
  ++it;
  EXPECT_EQ(it->key, "ab");
  EXPECT_EQ(copy->key, "a b");   // the copy's buffer is its own
  tnx::KeyFile::ViewIterator moved = std::move(copy);
  ++moved;
  EXPECT_EQ(*moved, (tnx::EntryView{"ab", 'b'}));
  EXPECT_EQ(moved, it);
  ++it;
  EXPECT_EQ(it->key, "abcdefgh");   // a key at the whole key length
  ++it;
  EXPECT_EQ(it, tnx::KeyFile::ViewIterator());
  EXPECT_EQ(Collect(file.EntryViewsFrom("ab ")), (std::vector<tnx::Entry>{{"ab", 'b'}, {"abcdefgh", 'b'}}));
}

TEST_F(KeyFileModel, AnErasedKeysIteratorGoesOnWithTheNextKeyEitherWay) {
  tnx::KeyFile file = tnx::KeyFile::Create("GAP.KEY", 4);
  for (const char* key : {"A", "B", "C", "D"}) ASSERT_TRUE(file.Insert(key, key[0]));
  tnx::KeyFile::Iterator forward = file.Entries().begin();
  ++forward;  // B
  tnx::KeyFile::Iterator backward = file.EntriesBackward().begin();
  ++backward;  // C
  ASSERT_TRUE(file.Erase("B"));
  ASSERT_TRUE(file.Erase("C"));
  ASSERT_TRUE(file.Insert("BB", 1));
  EXPECT_EQ((++forward)->key, "BB");
  EXPECT_EQ((++backward)->key, "BB");
  EXPECT_EQ((++backward)->key, "A");
  EXPECT_EQ(++backward, tnx::KeyFile::Iterator());
  EXPECT_EQ((++forward)->key, "D");
  EXPECT_EQ(++forward, tnx::KeyFile::Iterator());
}

TEST_F(KeyFileModel, ACopyOfAnIteratorAndOneAfterAFindStepFromTheirOwnEntries) {
  tnx::KeyFile file = tnx::KeyFile::Create("COPY.KEY", 4);
  for (const char* key : {"A", "B", "C", "D", "E", "F"}) ASSERT_TRUE(file.Insert(key, key[0]));
  tnx::KeyFile::Iterator it = file.Entries().begin();
  tnx::KeyFile::Iterator copy = it;
  EXPECT_EQ((it++)->key, "A");  // the copy it hands back stands on A
  EXPECT_EQ((++it)->key, "C");
  // Each copy goes on from its own entry, not from where the position was
  // left by the iterator it was copied from or by another call.
  EXPECT_EQ((++copy)->key, "B");
  EXPECT_EQ((++it)->key, "D");
  copy = it;
  EXPECT_EQ((++it)->key, "E");
  EXPECT_EQ((++copy)->key, "E");
  ASSERT_EQ(file.Find("A"), 'A');  // moves the position back to A
  tnx::KeyFile::Iterator moved = std::move(copy);
  EXPECT_EQ((++moved)->key, "F");
  EXPECT_EQ((++it)->key, "F");
  EXPECT_EQ(++moved, tnx::KeyFile::Iterator());
}

TEST_F(KeyFileModel, AnIteratorOfAClosedFileThrowsThoughItsNumberHoldsAnotherFile) {
  {
    tnx::KeyFile second = tnx::KeyFile::Create("SECOND.KEY", 4);
    for (const char* key : {"X", "Y", "Z"}) ASSERT_TRUE(second.Insert(key, 2));
  }
  tnx::KeyFile first = tnx::KeyFile::Create("FIRST.KEY", 4);
  for (const char* key : {"A", "B", "C"}) ASSERT_TRUE(first.Insert(key, 1));
  tnx::KeyFile::Iterator it = first.Entries().begin();
  const std::int16_t number = first.Number();
  first.Close();
  // Nothing has moved the new file's position since it was opened.
  tnx::KeyFile second = tnx::KeyFile::Open("SECOND.KEY");
  ASSERT_EQ(second.Number(), number);
  try {
    ++it;
    ADD_FAILURE() << "stepped on to " << it->key;
  } catch (const tnx::Error& e) {
    EXPECT_EQ(e.status(), kFileNotOpen);
  }
  EXPECT_EQ(Collect(second.Entries()), (std::vector<tnx::Entry>{{"X", 2}, {"Y", 2}, {"Z", 2}}));
}

TEST_F(KeyFileModel, EmptyFilesAndKeysPastTheEndGiveEmptyRanges) {
  tnx::KeyFile file = tnx::KeyFile::Create("EMPTY.KEY", 6);
  EXPECT_TRUE(Collect(file.Entries()).empty());
  EXPECT_TRUE(Collect(file.EntriesBackward()).empty());
  EXPECT_TRUE(Collect(file.EntriesFrom("M")).empty());
  EXPECT_EQ(file.Find("M"), std::nullopt);
  EXPECT_FALSE(file.Erase("M"));
  ASSERT_TRUE(file.Insert("K", 16777215));
  EXPECT_TRUE(Collect(file.EntriesFrom("L")).empty());
  EXPECT_EQ(Collect(file.EntriesFrom("K ")), (std::vector<tnx::Entry>{{"K", 16777215}}));
  EXPECT_FALSE(file.Insert("K    ", 3));  // the same key, padded
}

}  // namespace
}  // namespace tarnix::testing
