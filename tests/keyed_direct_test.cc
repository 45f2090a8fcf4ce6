// SPDX-License-Identifier: MIT
// GetDirect reads any record slot of a data file by number, without the
// engine; GetPosition reports the record last moved through a key file.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tests/keyed_fixture.h"

namespace tarnix::testing {
namespace {

class KeyedDirect : public KeyedFiles {};

TEST_F(KeyedDirect, ReadsEverySlotAndRefusesNumbersOutsideTheFile) {
  Open(2, 8);
  for (const char* k : {"A", "B", "C"}) ASSERT_EQ(AddKeyRecord(0, 0, k, std::string("rec-") + k), kOk);
  struct Case {
    std::int32_t drecno;
    std::int16_t status;
    std::string qrec;  // after the call, from "untouched"
  };
  const Case cases[] = {
      {1, 0, "rec-A   "},
      {3, 0, "rec-C   "},
      {4, 224, ""},           // one past the last slot: emptied
      {1000000, 224, ""},
      {0, 224, "untouched"},  // refused before the file is looked at
      {-1, 224, "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drecno);
    std::string rec = "untouched";
    EXPECT_EQ(GetDirect(0, c.drecno, rec), c.status);
    EXPECT_EQ(rec, c.qrec);
  }

  std::string rec = "untouched";
  EXPECT_EQ(GetDirect(1, 1, rec), kBadFileNumber);
  EXPECT_EQ(rec, "untouched");
  EXPECT_EQ(GetDirect(-1, 1, rec), kBadFileNumber);
  EXPECT_EQ(GetDirect(1, 0, rec), kBadRecordNumber);  // the record number is tested first
  ASSERT_EQ(CloseDataFile(0), kOk);
  EXPECT_EQ(GetDirect(0, 1, rec), kFileNotOpen);
  EXPECT_EQ(rec, "");
}

TEST_F(KeyedDirect, SlotsComeFromTheFileLengthReleasedOnesIncluded) {
  Open(2, 8);
  for (const char* k : {"A", "B", "C"}) ASSERT_EQ(AddKeyRecord(0, 0, k, std::string("rec-") + k), kOk);
  ASSERT_EQ(DeleteKeyRecord(0, 0, "C"), kOk);
  ASSERT_EQ(DeleteKeyRecord(0, 0, "A"), kOk);
  std::string rec;
  ASSERT_EQ(GetDirect(0, 1, rec), kOk);
  EXPECT_EQ(rec, std::string("\x03\0\0", 3) + "-A   ");
  ASSERT_EQ(GetDirect(0, 3, rec), kOk);  // the last slot, though only B is live
  EXPECT_EQ(rec, std::string("\0\0\0", 3) + "-C   ");
  EXPECT_EQ(GetDirect(0, 4, rec), kBadRecordNumber);

  // A partial slot at the end of the file is not a slot.
  ASSERT_EQ(CloseDataFile(0), kOk);
  {
    FILE* f = fopen("D0", "ab");
    ASSERT_NE(f, nullptr);
    fputs("12345", f);
    fclose(f);
  }
  ASSERT_EQ(OpenDataFile("D0", 0), kOk);
  EXPECT_EQ(GetDirect(0, 4, rec), kBadRecordNumber);
}

TEST_F(KeyedDirect, GetDirectMovesNoCurrentRecordPositionOrBuffer) {
  Open(2, 8);
  for (const char* k : {"A", "B"}) ASSERT_EQ(AddKeyRecord(0, 0, k, std::string("rec-") + k), kOk);
  std::string rec;
  ASSERT_EQ(GetEqual(0, 0, "A", rec), kOk);
  const DataHeaderBytes slot = DefaultLibrary().dataFiles[0].header;
  const RecordBuffer buffer = DefaultLibrary().dataFiles[0].recordBuffer;
  const auto recordArg = DefaultLibrary().recordArgBuffer;
  ASSERT_EQ(GetDirect(0, 2, rec), kOk);
  EXPECT_EQ(rec, "rec-B   ");
  EXPECT_EQ(DefaultLibrary().dataFiles[0].header, slot);
  EXPECT_EQ(DefaultLibrary().dataFiles[0].recordBuffer, buffer);
  EXPECT_EQ(DefaultLibrary().recordArgBuffer, recordArg);
  EXPECT_EQ(Position(), 1);
  ASSERT_EQ(UpdateRecord(0, "new A"), kOk);  // A is still the current record
  EXPECT_EQ(RecordOnDisk(1), "new A   ");
}

TEST_F(KeyedDirect, GetPositionReportsTheLastRecordMovedThroughEachKeyFile) {
  Open(2, 8);
  OpenSecondKeyFile(2);
  std::int32_t recno = -1;
  EXPECT_EQ(GetPosition(1, recno), kOk);
  EXPECT_EQ(recno, 0);  // nothing moved yet
  EXPECT_EQ(GetPosition(2, recno), kBadFileNumber);
  EXPECT_EQ(GetPosition(-1, recno), kBadFileNumber);
  EXPECT_EQ(recno, 0);

  for (const char* k : {"A", "B", "C"}) ASSERT_EQ(AddKeyRecord(0, 0, k, std::string("rec-") + k), kOk);
  EXPECT_EQ(Position(0), 3);
  ASSERT_EQ(AddKey(1, 0, "c"), kOk);  // moves no record
  EXPECT_EQ(Position(1), 0);

  std::string key, rec;
  struct Step {
    const char* what;
    std::function<std::int16_t()> call;
    std::int32_t position;
  };
  const Step steps[] = {
      {"GetEqual", [&] { return GetEqual(0, 0, "B", rec); }, 2},
      {"GetFirst", [&] { return GetFirst(0, 0, key, rec); }, 1},
      {"GetLast", [&] { return GetLast(0, 0, key, rec); }, 3},
      {"GetPrev", [&] { return GetPrev(0, 0, key, rec); }, 2},
      {"GetDirect", [&] { return GetDirect(0, 1, rec); }, 2},
      {"DeleteKeyRecord", [&] { return DeleteKeyRecord(0, 0, "A"); }, 1},
      {"AddKeyRecord", [&] { return AddKeyRecord(0, 0, "D", "rec-D"); }, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    ASSERT_EQ(s.call(), 0);
    EXPECT_EQ(Position(0), s.position);
  }

  // UpdateRecord names no key file: its write is recorded under the key
  // file that the call before it named.
  ASSERT_EQ(GetEqual(0, 0, "B", rec), kOk);
  std::int32_t stored = 0;
  ASSERT_EQ(RetrieveEqual(1, "c", stored), kOk);  // names key file 1, leaves B current
  ASSERT_EQ(UpdateRecord(0, "new B"), kOk);
  EXPECT_EQ(RecordOnDisk(2), "new B   ");
  EXPECT_EQ(Position(1), 2);
  EXPECT_EQ(Position(0), 2);
  ASSERT_EQ(GetEqual(0, 0, "C", rec), kOk);
  EXPECT_EQ(Position(0), 3);
  EXPECT_EQ(Position(1), 2);

  // The table is kept per number, open or not.
  ASSERT_EQ(CloseKeyFile(0), kOk);
  EXPECT_EQ(Position(0), 3);
}

}  // namespace
}  // namespace tarnix::testing
