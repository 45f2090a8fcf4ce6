// SPDX-License-Identifier: MIT
// Files that older versions of the library left behind a stopped call, with
// a leftover in them, still answer right: a key count one short hides no key.
#include <cstdint>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

// The key count of a key file, bytes 3 to 5 of its header (24 bits, low
// word first).
std::uint32_t KeyCountOnDisk(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char b[6] = {};
  in.read(reinterpret_cast<char*>(b), sizeof b);
  return b[3] | static_cast<std::uint32_t>(b[4]) << 8 | static_cast<std::uint32_t>(b[5]) << 16;
}

void SetKeyCountOnDisk(const std::string& path, std::uint32_t count) {
  std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
  const unsigned char b[3] = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
                              static_cast<unsigned char>(count >> 16)};
  io.seekp(3);
  io.write(reinterpret_cast<const char*>(b), sizeof b);
}

class Leftovers : public InTempDir {
 protected:
  void SetUp() override { ASSERT_EQ(InitTARNIX(1, 1), kOk); }
  void TearDown() override { ExitTARNIX(); }
};

// A StoreKey killed after its entry was written but before the key count
// followed leaves the count one short; two deletes later the count says
// "only the sentinel" while a key is still in the tree.
TEST_F(Leftovers, AKeyCountOneShortHidesNoKey) {
  ASSERT_EQ(CreateKeyFile("LEFT.KEY", 4), kOk);
  ASSERT_EQ(OpenKeyFile("LEFT.KEY", 1), kOk);
  ASSERT_EQ(StoreKey(1, "AAAA", 1), kOk);
  ASSERT_EQ(StoreKey(1, "BBBB", 2), kOk);
  ASSERT_EQ(StoreKey(1, "CCCC", 3), kOk);
  ASSERT_EQ(CloseKeyFile(1), kOk);
  ASSERT_EQ(KeyCountOnDisk("LEFT.KEY"), 4u);
  SetKeyCountOnDisk("LEFT.KEY", 3);  // what the stopped StoreKey of CCCC left
  LeavesDamagedFiles();              // the count stays one short

  ASSERT_EQ(OpenKeyFile("LEFT.KEY", 1), kOk);
  ASSERT_EQ(DeleteKey(1, "AAAA"), kOk);
  ASSERT_EQ(DeleteKey(1, "BBBB"), kOk);
  ASSERT_EQ(KeyCountOnDisk("LEFT.KEY"), 1u);

  std::int32_t record = 0;
  EXPECT_EQ(RetrieveEqual(1, "CCCC", record), kOk);
  EXPECT_EQ(record, 3);
  std::string key;
  record = 0;
  EXPECT_EQ(RetrieveFirst(1, key, record), kOk);
  EXPECT_EQ(key, "CCCC");
  EXPECT_EQ(RetrieveNext(1, key, record), kEndOfFile);
  EXPECT_EQ(RetrieveLast(1, key, record), kOk);
  EXPECT_EQ(key, "CCCC");
  EXPECT_EQ(StoreKey(1, "DDDD", 4), kOk);  // the tree, not a fresh root
  EXPECT_EQ(RetrieveEqual(1, "CCCC", record), kOk);
  EXPECT_EQ(DeleteKey(1, "CCCC"), kOk);
  EXPECT_EQ(DeleteKey(1, "DDDD"), kOk);

  // Now the tree is empty, and the file says so.
  EXPECT_EQ(RetrieveEqual(1, "CCCC", record), kEmptyKeyFile);
  EXPECT_EQ(RetrieveFirst(1, key, record), kEmptyKeyFile);
  EXPECT_EQ(DeleteKey(1, "CCCC"), kEmptyKeyFile);
}

}  // namespace
}  // namespace tarnix::testing
