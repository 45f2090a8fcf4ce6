// SPDX-License-Identifier: MIT
// The index-only calls against a std::map model: random StoreKey, DeleteKey,
// RetrieveEqual and short forward and backward scans with a fixed seed, in
// phases that grow and shrink the tree (the last one drains it), with the
// file closed and reopened between phases. After every phase the key count,
// a full scan each way and the structural check must agree with the model.
#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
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

struct ModelCase {
  int keyLength;
  int distinctKeys;  // size of the pool keys are drawn from
  int opsPerPhase;
  int levels;  // the height the tree must reach at least once
};

void PrintTo(const ModelCase& c, std::ostream* out) {
  *out << "key length " << c.keyLength << ", " << c.distinctKeys << " keys, " << c.opsPerPhase << " calls a phase";
}

class IndexModelTest : public IndexTest, public ::testing::WithParamInterface<ModelCase> {
 protected:
  IndexModelTest() : rng_(20261222) {}

  std::uint32_t Draw(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }

  // The pool: distinct keys, padded to the key length as the file stores
  // them. With key length 1 they are the single bytes 0x21 to 0xFE; longer
  // ones are of every length up to the key length, so padding matters.
  // (With key length 1 there are few keys: splits and merges come often.)
  void MakePool(const ModelCase& c) {
    std::map<std::string, bool> seen;
    while (static_cast<int>(pool_.size()) < c.distinctKeys) {
      std::string key;
      if (c.keyLength == 1) {
        key = std::string(1, static_cast<char>(0x21 + pool_.size()));
      } else {
        const std::uint32_t length = 1 + Draw(static_cast<std::uint32_t>(c.keyLength));
        for (std::uint32_t i = 0; i < length; ++i) key += static_cast<char>('A' + Draw(6));
      }
      key = Padded(key, c.keyLength);
      if (seen.emplace(key, true).second) pool_.push_back(key);
    }
  }

  // Starts at the model's equal-or-next key and steps a few keys each way.
  void ShortScan(const std::string& from) {
    std::int32_t recno = 0;
    const std::int16_t s = RetrieveEqual(0, from, recno);
    auto it = model_.lower_bound(from);
    if (it != model_.end() && it->first == from) {
      ASSERT_EQ(s, kOk);
      ASSERT_EQ(recno, it->second);
    } else {
      ASSERT_EQ(s, model_.empty() ? kEmptyKeyFile : kKeyNotFound);
      if (model_.empty()) return;
    }
    std::string key;
    if (Draw(2) == 0) {
      // Forward from the found key or the gap.
      auto next = (it != model_.end() && it->first == from) ? std::next(it) : it;
      for (int i = 0; i < 5; ++i, ++next) {
        const std::int16_t st = RetrieveNext(0, key, recno);
        if (next == model_.end()) {
          ASSERT_EQ(st, kEndOfFile);
          break;
        }
        ASSERT_EQ(st, kOk);
        ASSERT_EQ(key, next->first);
        ASSERT_EQ(recno, next->second);
      }
    } else {
      for (int i = 0; i < 5; ++i) {
        const std::int16_t st = RetrievePrev(0, key, recno);
        if (it == model_.begin()) {
          ASSERT_EQ(st, kBeginningOfFile);
          break;
        }
        --it;
        ASSERT_EQ(st, kOk);
        ASSERT_EQ(key, it->first);
        ASSERT_EQ(recno, it->second);
      }
    }
  }

  void CheckAgainstModel() {
    std::int16_t keylength = 0, bfileno = 0;
    std::int32_t keys = -1;
    ASSERT_EQ(StatKeyFile(0, keylength, keys, bfileno), kOk);
    ASSERT_EQ(keys, static_cast<std::int32_t>(model_.size()));
    ASSERT_TRUE(Sound());

    std::string key;
    std::int32_t recno = 0;
    auto it = model_.begin();
    for (std::int16_t s = RetrieveFirst(0, key, recno); s == kOk; s = RetrieveNext(0, key, recno), ++it) {
      ASSERT_NE(it, model_.end());
      ASSERT_EQ(key, it->first);
      ASSERT_EQ(recno, it->second);
    }
    ASSERT_EQ(it, model_.end());

    auto back = model_.rbegin();
    for (std::int16_t s = RetrieveLast(0, key, recno); s == kOk; s = RetrievePrev(0, key, recno), ++back) {
      ASSERT_NE(back, model_.rend());
      ASSERT_EQ(key, back->first);
      ASSERT_EQ(recno, back->second);
    }
    ASSERT_EQ(back, model_.rend());
  }

  static int LeftmostLevels() {
    int levels = 0;
    for (std::uint16_t n = Header().rootNode; n != 0; n = ChildOnDisk(n, Header().keyLength, 0)) ++levels;
    return levels;
  }

  int levels_ = 0;
  bool sawFreeNodes_ = false;
  std::mt19937 rng_;
  std::vector<std::string> pool_;
  std::map<std::string, std::int32_t> model_;
};

TEST_P(IndexModelTest, AgreesWithAMapThroughGrowthShrinkageAndReopening) {
  const ModelCase c = GetParam();
  MakePool(c);
  NewKeyFile(c.keyLength);

  // Per-mille chances of a store and of a delete in each phase; the rest
  // are searches and scans. The last phase drains the file.
  const int storeChance[] = {700, 300, 600, 250, 0};
  const int deleteChance[] = {150, 550, 250, 650, 1000};
  for (int phase = 0; phase < 5; ++phase) {
    SCOPED_TRACE("phase " + std::to_string(phase));
    const int ops = phase == 4 ? c.distinctKeys * 3 : c.opsPerPhase;
    for (int i = 0; i < ops; ++i) {
      const std::string& key = pool_[Draw(static_cast<std::uint32_t>(pool_.size()))];
      const int roll = static_cast<int>(Draw(1000));
      if (roll < storeChance[phase]) {
        const std::int32_t recno = static_cast<std::int32_t>(Draw(1u << 24));
        const bool fresh = model_.emplace(key, recno).second;
        ASSERT_EQ(StoreKey(0, key, recno), fresh ? kOk : kDuplicateKey) << key;
      } else if (roll < storeChance[phase] + deleteChance[phase]) {
        const std::int16_t expected = model_.empty() ? kEmptyKeyFile
                                      : model_.count(key) ? kOk
                                                          : kKeyNotFound;
        ASSERT_EQ(DeleteKey(0, key), expected) << key;
        model_.erase(key);
      } else {
        ShortScan(key);
        if (HasFatalFailure()) return;
      }
    }
    // Whatever the draw left, the last phase ends empty.
    if (phase == 4) {
      for (auto it = model_.begin(); it != model_.end(); it = model_.erase(it)) {
        ASSERT_EQ(DeleteKey(0, it->first), kOk);
      }
      EXPECT_EQ(Header().rootNode, 1);
    }
    CheckAgainstModel();
    if (HasFatalFailure()) return;
    // The draw must keep reaching what the test is for: trees of several
    // levels, and released nodes that later splits take again.
    levels_ = std::max(levels_, LeftmostLevels());
    sawFreeNodes_ |= Header().freeNodeHead != 0;
    ASSERT_EQ(CloseKeyFile(0), kOk);
    std::string problem;
    ASSERT_TRUE(CheckKeyFile("KEYS", problem)) << problem;
    ASSERT_EQ(OpenKeyFile("KEYS", 0), kOk);
  }
  EXPECT_GE(levels_, c.levels);
  EXPECT_TRUE(sawFreeNodes_);
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, IndexModelTest,
                         ::testing::Values(ModelCase{1, 222, 4000, 2}, ModelCase{8, 1500, 6000, 3},
                                           ModelCase{64, 1200, 6000, 4}),
                         [](const auto& info) { return "KeyLength" + std::to_string(info.param.keyLength); });

}  // namespace
}  // namespace tarnix
