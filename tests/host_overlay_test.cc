// SPDX-License-Identifier: MIT
//
// The overlay of a transaction's blocks, used again from one transaction
// to the next: after Clear no block of an earlier transaction is found,
// whether that one grew the table or not, and the blocks of the next are
// found with their own bytes.
#include "host/overlay.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

namespace tarnix::testing {
namespace {

using host::FileOverlay;

void Fill(std::uint8_t* block, int number, std::uint64_t index) {
  std::memset(block, static_cast<int>((number * 31 + index) & 0xff), FileOverlay::kBlockSize);
}

bool Holds(const FileOverlay& overlay, int number, std::uint64_t index) {
  const std::uint8_t* block = overlay.Find(number, index);
  std::uint8_t expected[FileOverlay::kBlockSize];
  Fill(expected, number, index);
  return block != nullptr && std::memcmp(block, expected, sizeof expected) == 0;
}

TEST(Overlay, ClearForgetsEveryBlockOfTheTransactionsBefore) {
  // Transactions one after another: many blocks over two files (the table
  // grows several times), then a few, then many again, then one.
  const int sizes[] = {300, 3, 1000, 1};
  FileOverlay overlay;
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    overlay.Hold(3, 100 * 512);
    overlay.Hold(7, 0);
    for (int b = 0; b < sizes[t]; ++b) {
      const int number = b % 2 == 0 ? 3 : 7;
      const std::uint64_t index = static_cast<std::uint64_t>(b / 2 + t);
      Fill(overlay.Add(number, index), number, index);
    }
    EXPECT_EQ(overlay.BlockCount(), static_cast<std::size_t>(sizes[t]));
    for (int b = 0; b < sizes[t]; ++b) {
      ASSERT_TRUE(Holds(overlay, b % 2 == 0 ? 3 : 7, static_cast<std::uint64_t>(b / 2 + t))) << b;
    }
    // Neighbours it never wrote.
    EXPECT_EQ(overlay.Find(3, static_cast<std::uint64_t>(sizes[t] + t + 1)), nullptr);
    EXPECT_EQ(overlay.Find(5, static_cast<std::uint64_t>(t)), nullptr);
    overlay.Clear();
    EXPECT_FALSE(overlay.Holds(3));
    EXPECT_EQ(overlay.BlockCount(), 0u);
    for (int b = 0; b < sizes[t]; ++b) {
      ASSERT_EQ(overlay.Find(b % 2 == 0 ? 3 : 7, static_cast<std::uint64_t>(b / 2 + t)), nullptr) << b;
    }
  }
}

}  // namespace
}  // namespace tarnix::testing
