// SPDX-License-Identifier: MIT
// Deleting keys with their records: released records carry the link of the
// free chain in their first three bytes, are reused last-released-first, and
// a deletion that finds no key changes nothing.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tests/keyed_fixture.h"

namespace tarnix::testing {
namespace {

class KeyedDelete : public KeyedFiles {
 protected:
  // Keys "01" to "10" with records "rec01".. in records 1 to 10.
  void AddTen() {
    for (int i = 1; i <= 10; ++i) {
      char n[3], rec[16];
      std::snprintf(n, sizeof n, "%02d", i);
      std::snprintf(rec, sizeof rec, "rec%s-tail", n);
      ASSERT_EQ(AddKeyRecord(0, 0, n, rec), kOk);
      ASSERT_EQ(Position(), i);
    }
  }
};

TEST_F(KeyedDelete, ReleasedRecordHoldsTheChainLinkAndKeepsItsOtherBytes) {
  Open(2, 12);
  AddTen();
  ASSERT_EQ(DeleteKeyRecord(0, 0, "05"), kOk);
  EXPECT_EQ(Position(), 5);  // the released record
  EXPECT_EQ(FreeRecordHead(), 5u);
  EXPECT_EQ(CurrentRecord(), 0u);
  EXPECT_EQ(RecordOnDisk(5), std::string("\0\0\0", 3) + "05-tail  ");

  // Nothing is current, so an update cannot reach the released record.
  EXPECT_EQ(UpdateRecord(0, "overwrite it"), kNoCurrentRecord);
  EXPECT_EQ(RecordOnDisk(5), std::string("\0\0\0", 3) + "05-tail  ");

  ASSERT_EQ(DeleteKeyRecord(0, 0, "09"), kOk);
  EXPECT_EQ(RecordOnDisk(9), std::string("\x05\0\0", 3) + "09-tail  ");
  std::int16_t reclength = 0, bfileno = 0;
  std::int32_t recs = 0;
  ASSERT_EQ(StatDataFile(0, reclength, recs, bfileno), kOk);
  EXPECT_EQ(recs, 8);
  std::string rec;
  EXPECT_EQ(GetEqual(0, 0, "09", rec), kKeyNotFound);
}

TEST_F(KeyedDelete, ReleasedRecordsAreReusedLastReleasedFirst) {
  Open(2, 12);
  AddTen();
  ASSERT_EQ(DeleteKeyRecord(0, 0, "03"), kOk);
  ASSERT_EQ(DeleteKeyRecord(0, 0, "08"), kOk);
  const std::uint32_t next = NextRecord();
  EXPECT_EQ(next, 11u);

  ASSERT_EQ(AddKeyRecord(0, 0, "20", "twenty"), kOk);
  EXPECT_EQ(Position(), 8);
  EXPECT_EQ(CurrentRecord(), 8u);
  EXPECT_EQ(FreeRecordHead(), 3u);
  ASSERT_EQ(AddKeyRecord(0, 0, "21", "twenty-one"), kOk);
  EXPECT_EQ(Position(), 3);
  EXPECT_EQ(FreeRecordHead(), 0u);
  EXPECT_EQ(NextRecord(), next);
  EXPECT_EQ(RecordOnDisk(8), Padded("twenty", 12));
  EXPECT_EQ(RecordOnDisk(3), Padded("twenty-one", 12));
  ASSERT_EQ(AddKeyRecord(0, 0, "22", "from the end"), kOk);
  EXPECT_EQ(Position(), 11);
  EXPECT_EQ(ReadFileBytes("D0").size(), 32u + 11u * 12u);
}

TEST_F(KeyedDelete, DeletingAMissingKeyLeavesTheDataFileAlone) {
  Open(2, 12);
  AddTen();
  std::string rec;
  ASSERT_EQ(GetEqual(0, 0, "04", rec), kOk);
  const std::vector<unsigned char> before = ReadFileBytes("D0");
  const DataHeaderBytes slot = DefaultLibrary().dataFiles[0].header;
  EXPECT_EQ(DeleteKeyRecord(0, 0, "4"), kKeyNotFound);
  EXPECT_EQ(DeleteKeyRecord(0, 0, "99"), kKeyNotFound);
  EXPECT_EQ(ReadFileBytes("D0"), before);
  EXPECT_EQ(DefaultLibrary().dataFiles[0].header, slot);  // record 4 is still current
  ASSERT_EQ(UpdateRecord(0, "new four"), kOk);
  EXPECT_EQ(RecordOnDisk(4), Padded("new four", 12));
}

// The key test comes after the file checks and refuses keys the index
// reserves: a first byte of 0 (the sentinel) and, for the calls that add or
// delete, 255 (the end marker). An empty key has no first byte and is refused.
TEST_F(KeyedDelete, KeysWithReservedFirstBytesAreRefused) {
  Open(3, 4);
  OpenSecondKeyFile(3);
  ASSERT_EQ(AddKeyRecord(0, 0, "abc", "rrrr"), kOk);
  const std::string zero("\0bc", 3), high("\xFF" "bc", 3), empty;
  struct Case {
    const char* call;
    const std::string* key;
    std::int16_t status;
  };
  auto run = [](const char* call, const std::string& key) -> std::int16_t {
    std::string rec = "keep";
    const std::string name = call;
    if (name == "AddKeyRecord") return AddKeyRecord(0, 0, key, "rrrr");
    if (name == "AddKey") return AddKey(1, 0, key);
    if (name == "DeleteKeyRecord") return DeleteKeyRecord(0, 0, key);
    std::int16_t s = GetEqual(0, 0, key, rec);
    if (s == 223) {
      EXPECT_EQ(rec, "keep");  // refused before the request: not written
    }
    return s;
  };
  const Case cases[] = {
      {"AddKeyRecord", &zero, 223}, {"AddKeyRecord", &high, 223}, {"AddKeyRecord", &empty, 223},
      {"AddKey", &zero, 223},       {"AddKey", &high, 223},       {"AddKey", &empty, 223},
      {"DeleteKeyRecord", &zero, 223}, {"DeleteKeyRecord", &high, 223}, {"DeleteKeyRecord", &empty, 223},
      {"GetEqual", &zero, 223},     {"GetEqual", &empty, 223},    {"GetEqual", &high, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " with key of " + std::to_string(c.key->size()) + " bytes");
    std::string rec;
    ASSERT_EQ(GetEqual(0, 0, "abc", rec), kOk) << "makes record 1 current";
    const auto keyArg = DefaultLibrary().keyArgBuffer;
    EXPECT_EQ(run(c.call, *c.key), c.status);
    if (c.status == 223) {
      EXPECT_EQ(DefaultLibrary().keyArgBuffer, keyArg);
      EXPECT_EQ(CurrentRecord(), 1u);
    }
  }
  std::int16_t keylength = 0, bfileno = 0;
  std::int32_t keys = 0;
  ASSERT_EQ(StatKeyFile(0, keylength, keys, bfileno), kOk);
  EXPECT_EQ(keys, 1);
  ASSERT_EQ(StatKeyFile(1, keylength, keys, bfileno), kOk);
  EXPECT_EQ(keys, 0);
}

}  // namespace
}  // namespace tarnix::testing
