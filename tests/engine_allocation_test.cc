// SPDX-License-Identifier: MIT
// The engine and the index-only calls allocate nothing per call: every
// buffer is the library's or the engine's own. The program's allocations
// are counted while a mix of calls runs on a key file that splits and
// merges.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tests/support/index_fixture.h"

namespace {
bool counting = false;
long allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// GCC sees the library's own operator new inlined where these are called and
// warns that free does not match it; here the new above is the one in use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace tarnix {
namespace {

using testing::IndexTest;

class AllocationTest : public IndexTest {};

TEST_F(AllocationTest, IndexCallsAllocateNothing) {
  NewKeyFile(64);
  // Keys and outputs with room reserved, so that only the library could
  // allocate.
  std::string key, found;
  key.reserve(64);
  found.reserve(64);
  std::int32_t recno = 0;
  host_.writes.reserve(100000);  // the test host's own record of writes
  counting = true;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 200; ++i) {
      key.assign("KEY");
      key.push_back(static_cast<char>('A' + i % 26));
      key.push_back(static_cast<char>('A' + i / 26));
      ASSERT_EQ(StoreKey(0, key, i), kOk);
      ASSERT_EQ(RetrieveEqual(0, key, recno), kOk);
      const std::int16_t next = RetrieveNext(0, found, recno);
      ASSERT_TRUE(next == kOk || next == kEndOfFile) << next;
    }
    for (std::int16_t s = RetrieveFirst(0, found, recno); s == kOk; s = RetrieveNext(0, found, recno)) {
    }
    for (std::int16_t s = RetrieveLast(0, found, recno); s == kOk; s = RetrievePrev(0, found, recno)) {
    }
    for (int i = 0; i < 200; ++i) {
      key.assign("KEY");
      key.push_back(static_cast<char>('A' + i % 26));
      key.push_back(static_cast<char>('A' + i / 26));
      ASSERT_EQ(DeleteKey(0, key), kOk);
    }
  }
  counting = false;
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace tarnix
