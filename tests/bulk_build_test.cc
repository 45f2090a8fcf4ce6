// SPDX-License-Identifier: MIT
// The bottom-up build: files of every size up to a few levels, at the
// shortest, a middling and the longest key, are sound, hold exactly the
// entries given, in order, and take the library's own insertions and
// deletions afterwards.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/key_format.h"
#include "tarnix/tarnix.h"
#include "tarnix/tarnix_files.h"
#include "tests/support/index_fixture.h"

namespace tarnix {
namespace {

using testing::IndexTest;

// The i-th key of a list in key order: base-200 digits from byte 20 up, so
// that no key begins with 0 or 255, right-aligned in the key length.
std::string KeyNumber(std::uint32_t i, int keyLength) {
  std::string key(static_cast<std::size_t>(keyLength), ' ');
  for (int at = keyLength - 1; at >= 0; --at) {
    key[static_cast<std::size_t>(at)] = static_cast<char>(20 + i % 200);
    i /= 200;
  }
  return key;
}

class BulkBuildTest : public IndexTest {};

TEST_F(BulkBuildTest, BuiltFilesAreSoundAndHoldTheirEntries) {
  for (const int keyLength : {1, 9, 64}) {
    const std::uint32_t m = static_cast<std::uint32_t>(engine::MaxKeysFor(keyLength));
    const std::uint32_t most = keyLength == 1 ? 199 : 6000;  // one-byte keys: 199 can be told apart
    for (const std::uint32_t n : {0u, 1u, m - 1, m, m + 1, (m + 1) * (m + 1), most}) {
      if (n > most) continue;
      SCOPED_TRACE(std::to_string(keyLength) + " / " + std::to_string(n));
      ASSERT_TRUE(StartAfresh({"BUILT"}));
      files::EntryList entries(keyLength);
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::string key = KeyNumber(i + 1, keyLength);
        entries.Add(reinterpret_cast<const std::uint8_t*>(key.data()), 1000 + i);
      }
      std::string error;
      ASSERT_TRUE(files::BuildKeyFile("BUILT", entries, error)) << error;

      files::KeyFile key;
      ASSERT_TRUE(key.Open("BUILT", error)) << error;
      const std::vector<files::Problem> problems = files::Check(key);
      ASSERT_TRUE(problems.empty()) << problems.front().message;
      std::uint32_t seen = 0;
      files::ForEachEntry(key, [&](const std::uint8_t* k, std::uint32_t r) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(k), static_cast<std::size_t>(keyLength)),
                  KeyNumber(seen + 1, keyLength));
        EXPECT_EQ(r, 1000 + seen);
        ++seen;
      });
      EXPECT_EQ(seen, n);
      const files::KeyFileSummary summary = files::Summarize(key);
      if (n == most && keyLength > 1) {
        EXPECT_GT(summary.fill, 0.85);  // a height forced by a few entries leaves upper nodes thin
      }

      // The library reads it and goes on changing it.
      ASSERT_EQ(OpenKeyFile("BUILT", 0), kOk);
      EXPECT_EQ(AllKeys().size(), n);
      if (n > 0) {
        std::int32_t recno = 0;
        ASSERT_EQ(RetrieveEqual(0, KeyNumber(n, keyLength), recno), kOk);
        EXPECT_EQ(recno, static_cast<std::int32_t>(1000 + n - 1));
        ASSERT_EQ(DeleteKey(0, KeyNumber(1, keyLength)), kOk);
      }
      if (keyLength > 1) {
        for (std::uint32_t i = 0; i < 3 * m; ++i) ASSERT_EQ(StoreKey(0, KeyNumber(most + 1 + i, keyLength), 7), kOk);
      }
      EXPECT_TRUE(Sound());
      ASSERT_EQ(CloseKeyFile(0), kOk);
    }
  }
}

TEST_F(BulkBuildTest, EntriesPastTheNodeLimitAreRefused) {
  // Seven entries a node: about 400,000 keys of 64 bytes need more than
  // 65,534 nodes.
  files::EntryList entries(64);
  const std::uint32_t n = 7 * 65534;
  entries.Reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::string key = KeyNumber(i + 1, 64);
    entries.Add(reinterpret_cast<const std::uint8_t*>(key.data()), i + 1);
  }
  std::string error;
  EXPECT_FALSE(files::BuildKeyFile("BIG", entries, error));
  EXPECT_NE(error.find("a key file holds at most 65534"), std::string::npos) << error;
  EXPECT_EQ(FileExists("BIG"), 0);
}

TEST_F(BulkBuildTest, SortingKeepsTheFirstOfEqualKeys) {
  files::EntryList entries(2);
  const char* keys[] = {"BB", "AA", "BB", "CC", "AA"};
  for (std::uint32_t i = 0; i < 5; ++i) entries.Add(reinterpret_cast<const std::uint8_t*>(keys[i]), i + 1);
  entries.Sort();
  std::vector<std::uint32_t> dropped;
  entries.RemoveDuplicates([&](const std::uint8_t*, std::uint32_t kept, std::uint32_t gone) {
    dropped.push_back(kept * 10 + gone);
  });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.record(0), 2u);
  EXPECT_EQ(entries.record(1), 1u);
  EXPECT_EQ(entries.record(2), 4u);
  EXPECT_EQ(dropped, (std::vector<std::uint32_t>{25, 13}));
}

}  // namespace
}  // namespace tarnix
