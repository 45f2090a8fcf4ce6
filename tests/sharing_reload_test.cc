// SPDX-License-Identifier: MIT
// Header reloads: LoadKeyHeader and LoadDataHeader replace this program's
// header copies with what the files hold, and clear the working fields so
// that nothing held from before is trusted. The files are shared here by
// opening each twice under two numbers, as two programs would.
#include <string>

#include <gtest/gtest.h>

#include "engine/codec.h"
#include "engine/key_format.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

class SharingReload : public InTempDir {
 protected:
  // Key file "K" under numbers 0 and 1, data file "D" under 0 and 1.
  void SetUp() override {
    ASSERT_EQ(InitTARNIX(1, 1), kOk);
    ASSERT_EQ(CreateKeyFile("K", 4), kOk);
    ASSERT_EQ(CreateDataFile("D", 8), kOk);
    for (std::int16_t n : {0, 1}) {
      ASSERT_EQ(OpenKeyFile("K", n), kOk);
      ASSERT_EQ(OpenDataFile("D", n), kOk);
    }
  }
  static std::uint16_t BufferedNode(int kfile) {
    return engine::Get16(DefaultLibrary().keyFiles[kfile].header.data() + engine::key_header::kBufferedNode);
  }
};

// The other number adds a key into the very node this number holds in its
// node buffer; only the reload's cleared tag makes the node be read again.
TEST_F(SharingReload, KeyHeaderReloadReadsNodesAfresh) {
  ASSERT_EQ(AddKeyRecord(0, 0, "M", "em"), kOk);
  ASSERT_EQ(FlushKeyFile(0, 0), kOk);
  ASSERT_EQ(FlushDataFile(0, 0), kOk);
  ASSERT_EQ(LoadKeyHeader(1), kOk);
  ASSERT_EQ(LoadDataHeader(1), kOk);
  std::string key, rec;
  ASSERT_EQ(GetFirst(0, 0, key, rec), kOk);  // node 1 is now in number 0's buffer
  ASSERT_EQ(BufferedNode(0), 1);

  ASSERT_EQ(AddKeyRecord(1, 1, "C", "cee"), kOk);
  ASSERT_EQ(FlushKeyFile(1, 0), kOk);
  ASSERT_EQ(FlushDataFile(1, 0), kOk);

  // Number 0 still works from its own copies.
  std::int16_t length = 0, bfileno = 0;
  std::int32_t count = 0;
  ASSERT_EQ(StatKeyFile(0, length, count, bfileno), kOk);
  EXPECT_EQ(count, 1);

  DefaultLibrary().keyFiles[0].header[engine::key_header::kReserved] = 0x5A;  // a stray tail byte goes too
  const NodeBuffer buffer = DefaultLibrary().keyFiles[0].nodeBuffer;
  ASSERT_EQ(LoadKeyHeader(0), kOk);
  EXPECT_EQ(BufferedNode(0), 0);
  EXPECT_EQ(DefaultLibrary().keyFiles[0].nodeBuffer, buffer) << "the buffer's bytes are left; only its tag is cleared";
  for (std::size_t i = engine::key_header::kReserved; i < engine::kKeyHeaderSize; ++i) EXPECT_EQ(DefaultLibrary().keyFiles[0].header[i], 0);
  ASSERT_EQ(StatKeyFile(0, length, count, bfileno), kOk);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(LoadDataHeader(0), kOk);

  // The position was reset: the next step returns the smallest key.
  ASSERT_EQ(GetNext(0, 0, key, rec), kOk);
  EXPECT_EQ(key, "C   ");
  EXPECT_EQ(rec, "cee     ");
  ASSERT_EQ(GetEqual(0, 0, "C", rec), kOk);
}

TEST_F(SharingReload, KeyHeaderReloadResetsThePosition) {
  for (const char* k : {"A", "B", "C"}) ASSERT_EQ(AddKeyRecord(0, 0, k, k), kOk);
  ASSERT_EQ(FlushKeyFile(0, 0), kOk);  // a reload reads the header as the file holds it
  std::string key, rec;
  ASSERT_EQ(GetLast(0, 0, key, rec), kOk);
  ASSERT_EQ(LoadKeyHeader(0), kOk);
  EXPECT_EQ(DefaultLibrary().currentKeyFile, 0);
  EXPECT_EQ(GetPrev(0, 0, key, rec), kBeginningOfFile) << "no position to step back from";
  ASSERT_EQ(LoadKeyHeader(0), kOk);
  ASSERT_EQ(GetNext(0, 0, key, rec), kOk);
  EXPECT_EQ(key, "A   ");
}

TEST_F(SharingReload, DataHeaderReloadTakesTheFileAndClearsTheCurrentRecord) {
  ASSERT_EQ(AddKeyRecord(0, 0, "A", "aaa"), kOk);
  ASSERT_EQ(AddKeyRecord(0, 0, "B", "bbb"), kOk);
  ASSERT_EQ(DeleteKeyRecord(0, 0, "A"), kOk);
  ASSERT_EQ(FlushKeyFile(0, 0), kOk);
  ASSERT_EQ(FlushDataFile(0, 0), kOk);
  std::string rec;
  ASSERT_EQ(GetEqual(1, 1, "B", rec), kEmptyKeyFile);  // number 1's key copy still shows no key
  ASSERT_EQ(LoadKeyHeader(1), kOk);
  ASSERT_EQ(GetEqual(1, 1, "B", rec), kOk);
  EXPECT_EQ(rec, "bbb     ");
  ASSERT_EQ(UpdateRecord(1, "BBB"), kOk);  // record 2 is current for number 1

  ASSERT_EQ(LoadDataHeader(1), kOk);
  EXPECT_EQ(UpdateRecord(1, "lost"), kNoCurrentRecord);
  for (std::size_t i = 12; i < 32; ++i) EXPECT_EQ(DefaultLibrary().dataFiles[1].header[i], 0) << i;
  // Bytes 0 to 11 are the file's: length 8, one record, record 1 released,
  // next record 3.
  const std::uint8_t expected[12] = {'S', 8, 0, 1, 0, 0, 1, 0, 0, 3, 0, 0};
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(DefaultLibrary().dataFiles[1].header[i], expected[i]) << i;
  // So number 1 now reuses the record number 0 released.
  ASSERT_EQ(AddKeyRecord(1, 1, "C", "ccc"), kOk);
  std::int32_t recno = 0;
  ASSERT_EQ(GetPosition(1, recno), kOk);
  EXPECT_EQ(recno, 1);
}

}  // namespace
}  // namespace tarnix::testing
