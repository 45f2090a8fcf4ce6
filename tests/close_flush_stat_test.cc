// SPDX-License-Identifier: MIT
// CloseDataFile/CloseKeyFile, FlushDataFile/FlushKeyFile and the Stat calls:
// file-number statuses, the working fields of the headers written back (the
// persistent ones left as the file has them), the commit of a flush with
// dup, and what Stat writes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/codec.h"
#include "host/files.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tests/support/library_fixture.h"

namespace tarnix {
namespace {

using testing::ReadFileBytes;
using Bytes = std::vector<unsigned char>;

class CloseFlushStatTest : public testing::LibraryTest {
 protected:
  CloseFlushStatTest() { Start({.maxKeyFiles = 2}); }

  // Changes the counts in the slots, as insertions would.
  static void ChangeCounts(std::uint32_t keys, std::uint32_t records) {
    engine::PutSplit24(DefaultLibrary().keyFiles[1].header.data() + 3, DefaultLibrary().keyFiles[1].header.data() + 5, keys);
    engine::PutSplit24(DefaultLibrary().dataFiles[1].header.data() + 3, DefaultLibrary().dataFiles[1].header.data() + 5, records);
  }
  // Changes working fields of the slots, as calls of this program would:
  // the key file's position and the data file's current record.
  static void ChangeWorkingFields(std::uint8_t value) {
    DefaultLibrary().keyFiles[1].header[16] = value;  // currentSlot
    DefaultLibrary().dataFiles[1].header[13] = value;  // currentRecord, low byte
  }
  static Bytes KeySlot() { return Bytes(DefaultLibrary().keyFiles[1].header.begin(), DefaultLibrary().keyFiles[1].header.end()); }
  static Bytes DataSlot() { return Bytes(DefaultLibrary().dataFiles[1].header.begin(), DefaultLibrary().dataFiles[1].header.end()); }
  static Bytes Head(const char* path, std::size_t n) {
    Bytes b = ReadFileBytes(path);
    b.resize(n);
    return b;
  }
  // A header as a close or flush leaves it: the persistent fields (bytes 0
  // to 11) as `disk` has them, the working fields from `slot`.
  static Bytes Written(const Bytes& disk, const Bytes& slot) {
    Bytes b = slot;
    std::copy(disk.begin(), disk.begin() + 12, b.begin());
    return b;
  }
};

TEST_F(CloseFlushStatTest, FileNumberStatuses) {
  struct Case {
    std::int16_t number;
    std::int16_t status;
  };
  // Key numbers 0 to 2 and data numbers 0 to 1 exist; 1 is open in both.
  const Case keyCases[] = {{-1, kBadFileNumber}, {3, kBadFileNumber}, {0, kFileNotOpen}, {2, kFileNotOpen}};
  const Case dataCases[] = {{-1, kBadFileNumber}, {2, kBadFileNumber}, {0, kFileNotOpen}};
  for (const Case& c : keyCases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(CloseKeyFile(c.number), c.status);
    EXPECT_EQ(FlushKeyFile(c.number, 0), c.status);
    EXPECT_EQ(FlushKeyFile(c.number, 1), c.status);
    std::int16_t length = -7, bfileno = -7;
    std::int32_t keys = -7;
    EXPECT_EQ(StatKeyFile(c.number, length, keys, bfileno), c.status);
    EXPECT_EQ(bfileno, c.status == kBadFileNumber ? -7 : 0);  // written whenever in range
    EXPECT_EQ(length, -7);
    EXPECT_EQ(keys, -7);
  }
  for (const Case& c : dataCases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(CloseDataFile(c.number), c.status);
    EXPECT_EQ(FlushDataFile(c.number, 0), c.status);
    EXPECT_EQ(FlushDataFile(c.number, 1), c.status);
    std::int16_t length = -7, bfileno = -7;
    std::int32_t recs = -7;
    EXPECT_EQ(StatDataFile(c.number, length, recs, bfileno), c.status);
    EXPECT_EQ(bfileno, c.status == kBadFileNumber ? -7 : 0);
    EXPECT_EQ(length, -7);
    EXPECT_EQ(recs, -7);
  }
}

TEST_F(CloseFlushStatTest, StatReportsLengthsCountsAndHostFile) {
  std::int16_t length = 0, bfileno = 0;
  std::int32_t count = -1;
  ASSERT_EQ(StatKeyFile(1, length, count, bfileno), kOk);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(count, 0);  // the sentinel is not a key
  EXPECT_STREQ(DefaultLibrary().files.PathOf(bfileno), "KEYS");
  ASSERT_EQ(StatDataFile(1, length, count, bfileno), kOk);
  EXPECT_EQ(length, 100);
  EXPECT_EQ(count, 0);
  EXPECT_STREQ(DefaultLibrary().files.PathOf(bfileno), "DATA");

  // The counts are 24-bit and unsigned: they never turn negative.
  struct Case {
    std::uint32_t stored;
    std::int32_t keys;
    std::int32_t recs;
  };
  for (const Case c : {Case{70000, 69999, 70000}, Case{0xFFFFFF, 0xFFFFFE, 0xFFFFFF}, Case{0x800001, 0x800000, 0x800001}}) {
    SCOPED_TRACE(c.stored);
    ChangeCounts(c.stored, c.stored);
    ASSERT_EQ(StatKeyFile(1, length, count, bfileno), kOk);
    EXPECT_EQ(count, c.keys);
    ASSERT_EQ(StatDataFile(1, length, count, bfileno), kOk);
    EXPECT_EQ(count, c.recs);
  }
}

// Closing writes the slot's working fields alone: persistent fields that
// differ in the slot (as a program that did not reload would have them)
// never overwrite the file's.
TEST_F(CloseFlushStatTest, CloseWritesOnlyTheWorkingFieldsAndFreesTheNumber) {
  const Bytes keyDisk = Head("KEYS", 62), dataDisk = Head("DATA", 32);
  ChangeCounts(4, 3);
  ChangeWorkingFields(7);
  const Bytes keySlot = KeySlot(), dataSlot = DataSlot();

  ASSERT_EQ(CloseKeyFile(1), kOk);
  ASSERT_EQ(CloseDataFile(1), kOk);
  EXPECT_EQ(Head("KEYS", 62), Written(keyDisk, keySlot));
  EXPECT_EQ(Head("DATA", 32), Written(dataDisk, dataSlot));
  EXPECT_EQ(ReadFileBytes("KEYS").size(), 1024u);
  EXPECT_EQ(ReadFileBytes("DATA").size(), 32u);

  EXPECT_EQ(CloseKeyFile(1), kFileNotOpen);
  EXPECT_EQ(CloseDataFile(1), kFileNotOpen);
  std::int16_t length = 0, bfileno = -1;
  std::int32_t keys = 0;
  EXPECT_EQ(StatKeyFile(1, length, keys, bfileno), kFileNotOpen);
  EXPECT_EQ(bfileno, 0);
  EXPECT_EQ(host_.counters().opens, host_.counters().closes);
}

// The persistent fields are on disk as soon as a call changes them, with
// no flush or close.
TEST_F(CloseFlushStatTest, ChangedCountsAreOnDiskWhenTheCallReturns) {
  ASSERT_EQ(AddKeyRecord(1, 1, "KEY", "record"), kOk);
  const Bytes keyDisk = Head("KEYS", 62), dataDisk = Head("DATA", 32);
  EXPECT_EQ(keyDisk[3], 2);   // keyCount: the sentinel and KEY
  EXPECT_EQ(dataDisk[3], 1);  // recordCount
  EXPECT_EQ(dataDisk[9], 2);  // nextRecord
  EXPECT_TRUE(std::equal(keyDisk.begin(), keyDisk.begin() + 12, KeySlot().begin()));
  EXPECT_TRUE(std::equal(dataDisk.begin(), dataDisk.begin() + 12, DataSlot().begin()));
}

TEST_F(CloseFlushStatTest, FlushWritesTheWorkingFieldsAndKeepsTheFileOpen) {
  for (std::int16_t dup : {0, 1}) {
    SCOPED_TRACE(dup);
    std::int16_t length = 0, keyHost = 0, dataHost = 0;
    std::int32_t count = 0;
    ASSERT_EQ(StatKeyFile(1, length, count, keyHost), kOk);
    ASSERT_EQ(StatDataFile(1, length, count, dataHost), kOk);
    const Bytes keyDisk = Head("KEYS", 62), dataDisk = Head("DATA", 32);
    ChangeCounts(10 + dup, 20 + dup);
    ChangeWorkingFields(static_cast<std::uint8_t>(10 + dup));
    const long commits = host_.counters().commits;

    ASSERT_EQ(FlushKeyFile(1, dup), kOk);
    ASSERT_EQ(FlushDataFile(1, dup), kOk);
    EXPECT_EQ(Head("KEYS", 62), Written(keyDisk, KeySlot()));
    EXPECT_EQ(Head("DATA", 32), Written(dataDisk, DataSlot()));
    EXPECT_EQ(host_.counters().commits - commits, dup != 0 ? 2 : 0);
    std::int16_t bfileno = 0;
    ASSERT_EQ(StatKeyFile(1, length, count, bfileno), kOk);
    EXPECT_EQ(bfileno, keyHost);
    ASSERT_EQ(StatDataFile(1, length, count, bfileno), kOk);
    EXPECT_EQ(bfileno, dataHost);
  }
}

// A commit that the host cannot do reports 225; the working fields were
// written first and the file stays open.
TEST_F(CloseFlushStatTest, AFailedCommitReportsHostFilesFailureAfterWritingTheHeader) {
  struct Case {
    const char* what;
    bool duplicateFails;
    bool commitFails;
  };
  std::uint8_t value = 30;
  for (const Case c : {Case{"duplicate", true, false}, Case{"commit", false, true}}) {
    SCOPED_TRACE(c.what);
    host_.SetDuplicateFails(c.duplicateFails);
    host_.SetCommitFails(c.commitFails);
    const Bytes keyDisk = Head("KEYS", 62), dataDisk = Head("DATA", 32);
    ChangeWorkingFields(++value);
    EXPECT_EQ(FlushKeyFile(1, 1), kHostFilesFailure);
    EXPECT_EQ(FlushDataFile(1, -1), kHostFilesFailure);
    EXPECT_EQ(Head("KEYS", 62), Written(keyDisk, KeySlot()));
    EXPECT_EQ(Head("DATA", 32), Written(dataDisk, DataSlot()));
    EXPECT_EQ(FlushKeyFile(1, 0), kOk);  // no commit asked, none to fail
  }
  host_.SetDuplicateFails(false);
  host_.SetCommitFails(false);
  EXPECT_EQ(FlushKeyFile(1, 1), kOk);
  EXPECT_EQ(CloseKeyFile(1), kOk);
}

}  // namespace
}  // namespace tarnix
