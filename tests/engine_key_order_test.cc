// SPDX-License-Identifier: MIT
// Keys order as unsigned bytes, the first most significant, over the whole
// key length: bytes above 0x7F sort after the others wherever they stand,
// in the first eight bytes of a key or after them, and a search finds each
// stored key and none that differs from one in a single byte.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/index_fixture.h"

namespace tarnix::testing {
namespace {

class KeyOrderTest : public IndexTest {};

TEST_F(KeyOrderTest, HighBytesSortAfterLowOnesAtEveryPosition) {
  // Lengths whose bytes after the last whole word of eight are compared as
  // words of four and two bytes and a byte, in every combination; keys of
  // up to two bytes, whose entries are shorter than a word, of exactly one
  // word, and of one word and a byte.
  for (const int keyLength : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 20}) {
    SCOPED_TRACE("key length " + std::to_string(keyLength));
    ASSERT_TRUE(StartAfresh());
    NewKeyFile(keyLength);
    // Keys that differ only at one position, by a byte below and one above
    // 0x80, at every position.
    std::vector<std::string> keys;
    for (int position = 0; position < keyLength; ++position) {
      for (unsigned char b : {0x01, 0x7F, 0x80, 0xFE}) {
        std::string key(static_cast<std::size_t>(keyLength), 'K');
        key[static_cast<std::size_t>(position)] = static_cast<char>(b);
        keys.push_back(key);
      }
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_EQ(StoreKey(0, keys[i], static_cast<std::int32_t>(i)), kOk);
    }
    std::vector<std::string> expected = keys;
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
      });
    });

    std::vector<std::string> listed;
    std::string key;
    std::int32_t recno = 0;
    for (std::int16_t s = RetrieveFirst(0, key, recno); s == kOk; s = RetrieveNext(0, key, recno)) {
      listed.push_back(key);
    }
    EXPECT_EQ(listed, expected);

    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_EQ(RetrieveEqual(0, keys[i], recno), kOk);
      EXPECT_EQ(recno, static_cast<std::int32_t>(i));
    }
    // Between stored keys at every position: a byte no stored key has there.
    for (int position = 0; position < keyLength; ++position) {
      std::string absent(static_cast<std::size_t>(keyLength), 'K');
      absent[static_cast<std::size_t>(position)] = '\x40';
      EXPECT_EQ(RetrieveEqual(0, absent, recno), kKeyNotFound) << "position " << position;
    }
  }
}

}  // namespace
}  // namespace tarnix::testing
