// SPDX-License-Identifier: MIT
// Adding, finding, stepping through and rewriting keyed records: how records
// and keys are padded and cut, what the Get calls hand back on success and
// on failure, and which record is current after each call.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tests/keyed_fixture.h"
#include "tests/support/library_fixture.h"

namespace tarnix::testing {
namespace {

class KeyedRecords : public KeyedFiles {};

TEST_F(KeyedRecords, RecordsArePaddedOrCutToTheRecordLength) {
  Open(4, 16);
  struct Case {
    const char* key;
    std::string given;
    std::string stored;
  };
  const Case cases[] = {
      {"A", "abcde", "abcde           "},
      {"B", "0123456789abcdefWXYZ", "0123456789abcdef"},
      {"C", "", std::string(16, ' ')},
      {"D", std::string("\0\xFFz", 3), std::string("\0\xFFz", 3) + std::string(13, ' ')},
  };
  std::uint32_t r = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_EQ(AddKeyRecord(0, 0, c.key, c.given), kOk);
    ++r;
    EXPECT_EQ(RecordOnDisk(r), c.stored);
  }
  EXPECT_EQ(ReadFileBytes("D0").size(), 32u + 4u * 16u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string rec = "caller's own";
    ASSERT_EQ(GetEqual(0, 0, c.key, rec), kOk);
    EXPECT_EQ(rec, c.stored);
  }
  // A shorter record after a search that found a long one is padded over
  // the bytes the search left in the record argument.
  std::string found;
  ASSERT_EQ(GetEqual(0, 0, "B", found), kOk);
  ASSERT_EQ(AddKeyRecord(0, 0, "E", "e"), kOk);
  EXPECT_EQ(RecordOnDisk(5), "e" + std::string(15, ' '));
}

TEST_F(KeyedRecords, StepsReturnKeysOfExactlyTheKeyLength) {
  Open(9, 8);
  ASSERT_EQ(AddKeyRecord(0, 0, "AB", "r1"), kOk);
  ASSERT_EQ(AddKeyRecord(0, 0, "ABCDEFGHIJKL", "r2"), kOk);  // stored as ABCDEFGHI
  std::string key = "x", rec;
  ASSERT_EQ(GetFirst(0, 0, key, rec), kOk);
  EXPECT_EQ(key, "AB       ");
  EXPECT_EQ(rec, Padded("r1", 8));
  ASSERT_EQ(GetNext(0, 0, key, rec), kOk);
  EXPECT_EQ(key, "ABCDEFGHI");
  EXPECT_EQ(rec, Padded("r2", 8));
  // The longer key matches the stored one on its first nine bytes; the
  // refused add writes no record.
  const std::vector<unsigned char> before = ReadFileBytes("D0");
  EXPECT_EQ(AddKeyRecord(0, 0, "ABCDEFGHIxyz", "r3"), kDuplicateKey);
  EXPECT_EQ(ReadFileBytes("D0"), before);
  std::int16_t reclength = 0, bfileno = 0;
  std::int32_t recs = 0;
  ASSERT_EQ(StatDataFile(0, reclength, recs, bfileno), kOk);
  EXPECT_EQ(recs, 2);
}

TEST_F(KeyedRecords, GetEqualMissKeepsTheCallersRecordAndLeavesNoCurrentRecord) {
  Open(1, 8);
  ASSERT_EQ(AddKeyRecord(0, 0, "B", "bee"), kOk);
  ASSERT_EQ(AddKeyRecord(0, 0, "D", "dee"), kOk);

  std::string rec = "mine";
  EXPECT_EQ(GetEqual(0, 0, "C", rec), kKeyNotFound);
  EXPECT_EQ(rec, "mine    ");
  EXPECT_EQ(UpdateRecord(0, "lost"), kNoCurrentRecord);

  std::string longRec = "far too long for eight";
  EXPECT_EQ(GetEqual(0, 0, "C", longRec), kKeyNotFound);
  EXPECT_EQ(longRec, "far too ");

  // The position is in the gap where C would stand.
  std::string key;
  ASSERT_EQ(GetNext(0, 0, key, rec), kOk);
  EXPECT_EQ(key, "D");
  EXPECT_EQ(rec, Padded("dee", 8));
  EXPECT_EQ(RecordOnDisk(2), Padded("dee", 8));  // the refused update wrote nothing
}

TEST_F(KeyedRecords, StepsPastTheEndKeepTheLastKeyAndRecord) {
  Open(1, 4);
  ASSERT_EQ(AddKeyRecord(0, 0, "B", "bbbb"), kOk);
  ASSERT_EQ(AddKeyRecord(0, 0, "A", "aaaa"), kOk);
  std::string key, rec;
  ASSERT_EQ(GetFirst(0, 0, key, rec), kOk);
  EXPECT_EQ(key + rec, "Aaaaa");
  ASSERT_EQ(GetNext(0, 0, key, rec), kOk);
  EXPECT_EQ(key + rec, "Bbbbb");
  key = "?";
  rec = "?";
  EXPECT_EQ(GetNext(0, 0, key, rec), kEndOfFile);
  EXPECT_EQ(key + rec, "Bbbbb");
  EXPECT_EQ(GetNext(0, 0, key, rec), kEndOfFile);
  EXPECT_EQ(UpdateRecord(0, "zzzz"), kNoCurrentRecord);
  // From the end a step back finds the last key again.
  ASSERT_EQ(GetPrev(0, 0, key, rec), kOk);
  EXPECT_EQ(key + rec, "Bbbbb");
}

TEST_F(KeyedRecords, GetLastAndGetPrevWalkBackToTheBeginning) {
  Open(2, 4);
  for (const char* k : {"M", "C", "X", "A"}) ASSERT_EQ(AddKeyRecord(0, 0, k, std::string("r") + k), kOk);
  std::string key, rec;
  ASSERT_EQ(GetLast(0, 0, key, rec), kOk);
  EXPECT_EQ(key, "X ");
  EXPECT_EQ(rec, "rX  ");
  std::string walked = key.substr(0, 1);
  std::int16_t status;
  while ((status = GetPrev(0, 0, key, rec)) == 0) walked += key.substr(0, 1);
  EXPECT_EQ(status, kBeginningOfFile);
  EXPECT_EQ(walked, "XMCA");
  // The step before A lands on the sentinel entry, which has no record.
  EXPECT_EQ(UpdateRecord(0, "none"), kNoCurrentRecord);
  // The position was reset, so the next forward step starts at the front.
  ASSERT_EQ(GetNext(0, 0, key, rec), kOk);
  EXPECT_EQ(key, "A ");
}

TEST_F(KeyedRecords, EveryFindOnAnEmptyIndexReportsEmptyKeyFile) {
  Open(3, 5);
  std::string key = "kkk", rec = "rrrrr";
  EXPECT_EQ(GetFirst(0, 0, key, rec), kEmptyKeyFile);
  EXPECT_EQ(GetLast(0, 0, key, rec), kEmptyKeyFile);
  EXPECT_EQ(GetNext(0, 0, key, rec), kEmptyKeyFile);
  EXPECT_EQ(GetPrev(0, 0, key, rec), kEmptyKeyFile);
  EXPECT_EQ(GetEqual(0, 0, "abc", rec), kEmptyKeyFile);
  EXPECT_EQ(DeleteKeyRecord(0, 0, "abc"), kEmptyKeyFile);
  EXPECT_EQ(UpdateRecord(0, "x"), kNoCurrentRecord);
}

TEST_F(KeyedRecords, AddKeyIndexesTheCurrentRecordInASecondKeyFile) {
  Open(4, 6);
  OpenSecondKeyFile(6);
  ASSERT_EQ(AddKeyRecord(0, 0, "K1", "first"), kOk);
  ASSERT_EQ(AddKey(1, 0, "K2"), kOk);
  ASSERT_EQ(AddKeyRecord(0, 0, "K3", "second"), kOk);
  ASSERT_EQ(AddKey(1, 0, "K4"), kOk);

  std::string rec;
  ASSERT_EQ(GetEqual(1, 0, "K2", rec), kOk);
  EXPECT_EQ(rec, "first ");
  ASSERT_EQ(GetEqual(1, 0, "K4", rec), kOk);
  EXPECT_EQ(rec, "second");
  // An update through the second index changes the one record both share.
  ASSERT_EQ(UpdateRecord(0, "third"), kOk);
  ASSERT_EQ(GetEqual(0, 0, "K3", rec), kOk);
  EXPECT_EQ(rec, "third ");

  std::int16_t keylength = 0, bfileno = 0;
  std::int32_t keys = 0, recs = 0;
  ASSERT_EQ(StatKeyFile(1, keylength, keys, bfileno), kOk);
  EXPECT_EQ(keys, 2);
  ASSERT_EQ(StatDataFile(0, keylength, recs, bfileno), kOk);
  EXPECT_EQ(recs, 2);
}

TEST_F(KeyedRecords, AddKeyRightAfterOpeningFindsNoCurrentRecord) {
  Open(4, 6);
  ASSERT_EQ(AddKeyRecord(0, 0, "K1", "first"), kOk);
  ASSERT_EQ(CloseDataFile(0), kOk);
  ASSERT_EQ(OpenDataFile("D0", 0), kOk);
  EXPECT_EQ(AddKey(0, 0, "K2"), kNoCurrentRecord);
  std::string rec;
  EXPECT_EQ(GetEqual(0, 0, "K2", rec), kKeyNotFound);
  std::int16_t keylength = 0, bfileno = 0;
  std::int32_t keys = 0;
  ASSERT_EQ(StatKeyFile(0, keylength, keys, bfileno), kOk);
  EXPECT_EQ(keys, 1);
}

// The data file's current record after each kind of call, read from its
// header slot: the record UpdateRecord rewrites and AddKey indexes.
TEST_F(KeyedRecords, CurrentRecordFollowsEachCall) {
  Open(2, 4);
  OpenSecondKeyFile(2);
  ASSERT_EQ(AddKeyRecord(0, 0, "A", "aaaa"), kOk);  // record 1
  ASSERT_EQ(AddKeyRecord(0, 0, "B", "bbbb"), kOk);  // record 2
  ASSERT_EQ(AddKeyRecord(0, 0, "C", "cccc"), kOk);  // record 3
  std::string key, rec;
  struct Step {
    const char* what;
    std::int16_t (*call)(std::string&, std::string&);
    std::int16_t status;
    std::uint32_t current;
  };
  const Step steps[] = {
      {"GetEqual finds B", [](std::string&, std::string& r) { return GetEqual(0, 0, "B", r); }, 0, 2},
      {"UpdateRecord keeps it", [](std::string&, std::string&) { return UpdateRecord(0, "BBBB"); }, 0, 2},
      {"AddKey keeps it", [](std::string&, std::string&) { return AddKey(1, 0, "b"); }, 0, 2},
      {"GetEqual misses", [](std::string&, std::string& r) { return GetEqual(0, 0, "BB", r); }, 200, 0},
      {"GetNext finds C", [](std::string& k, std::string& r) { return GetNext(0, 0, k, r); }, 0, 3},
      {"GetNext runs off the end", [](std::string& k, std::string& r) { return GetNext(0, 0, k, r); }, 202, 0},
      {"GetPrev finds C", [](std::string& k, std::string& r) { return GetPrev(0, 0, k, r); }, 0, 3},
      {"AddKeyRecord of a present key", [](std::string&, std::string&) { return AddKeyRecord(0, 0, "A", "x"); },
       201, 0},
      {"GetFirst finds A", [](std::string& k, std::string& r) { return GetFirst(0, 0, k, r); }, 0, 1},
      {"AddKey of a present key", [](std::string&, std::string&) { return AddKey(1, 0, "b"); }, 201, 0},
      {"AddKeyRecord adds D", [](std::string&, std::string&) { return AddKeyRecord(0, 0, "D", "dddd"); }, 0, 4},
      {"DeleteKeyRecord misses", [](std::string&, std::string&) { return DeleteKeyRecord(0, 0, "Q"); }, 200, 4},
      {"DeleteKeyRecord of B", [](std::string&, std::string&) { return DeleteKeyRecord(0, 0, "B"); }, 0, 0},
      {"GetLast finds D", [](std::string& k, std::string& r) { return GetLast(0, 0, k, r); }, 0, 4},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.call(key, rec), s.status);
    EXPECT_EQ(CurrentRecord(), s.current);
  }
  EXPECT_EQ(RecordOnDisk(2).substr(3), "B");  // updated, then released: link + old byte
}

// A key whose record number lies beyond the data file's end, as the host
// has the file now, gets 224 from every keyed call that would read or write
// that record, and nothing is written. A record another program appended
// after this one read the header is within the file.
TEST_F(KeyedRecords, RecordsBeyondTheDataFilesEndAreNeitherReadNorWritten) {
  Open(4, 16);
  ASSERT_EQ(AddKeyRecord(0, 0, "A", "first"), kOk);
  ASSERT_EQ(StoreKey(0, "B", 3), kOk);          // one slot past the end
  ASSERT_EQ(StoreKey(0, "Z", 16777215), kOk);   // far past it
  const std::vector<unsigned char> before = ReadFileBytes("D0");
  const std::uint32_t freeHead = FreeRecordHead();

  std::string key, rec = "caller";
  EXPECT_EQ(GetEqual(0, 0, "B", rec), kBadRecordNumber);
  EXPECT_EQ(rec, Padded("caller", 16));
  EXPECT_EQ(CurrentRecord(), 0u);
  ASSERT_EQ(GetFirst(0, 0, key, rec), kOk);
  EXPECT_EQ(key, "A   ");
  EXPECT_EQ(GetNext(0, 0, key, rec), kBadRecordNumber);
  EXPECT_EQ(key, "A   ");  // the key argument is not written on a failure
  EXPECT_EQ(CurrentRecord(), 0u);
  EXPECT_EQ(GetLast(0, 0, key, rec), kBadRecordNumber);
  EXPECT_EQ(GetEqual(0, 0, "A", rec), kOk);
  EXPECT_EQ(GetNext(0, 0, key, rec), kBadRecordNumber);
  EXPECT_EQ(GetPrev(0, 0, key, rec), kOk);  // from B, where the step stopped, back to A
  EXPECT_EQ(key, "A   ");

  for (const char* k : {"B", "Z"}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(DeleteKeyRecord(0, 0, k), kBadRecordNumber);
    std::int32_t recno = 0;
    EXPECT_EQ(RetrieveEqual(0, k, recno), kOk);  // the key stays
  }
  // A current record beyond the end, as a stale slot might name one.
  engine::PutSplit24(DefaultLibrary().dataFiles[0].header.data() + engine::data_header::kCurrentRecordLow,
                     DefaultLibrary().dataFiles[0].header.data() + engine::data_header::kCurrentRecordHigh, 9);
  EXPECT_EQ(UpdateRecord(0, "rewritten"), kBadRecordNumber);
  EXPECT_EQ(ReadFileBytes("D0"), before);
  EXPECT_EQ(FreeRecordHead(), freeHead);

  // Record 3 appears, written by someone else: now B reads it.
  std::vector<unsigned char> grown = before;
  grown.resize(32 + 3 * 16, 'x');
  WriteFileBytes("D0", grown);
  ASSERT_EQ(GetEqual(0, 0, "B", rec), kOk);
  EXPECT_EQ(rec, std::string(16, 'x'));
  EXPECT_EQ(UpdateRecord(0, "rewritten"), kOk);
  EXPECT_EQ(RecordOnDisk(3), Padded("rewritten", 16));
  EXPECT_EQ(DeleteKey(0, "Z"), kOk);  // no record to touch
}

// A key with record number 0 names no record: it is found, no record is
// current after it, the record argument is left as on a miss or as the
// buffers held it, and deleting it with its record releases none.
TEST_F(KeyedRecords, AKeyWithRecordNumberZeroNamesNoRecord) {
  Open(4, 8);
  ASSERT_EQ(AddKeyRecord(0, 0, "A", "recA"), kOk);
  ASSERT_EQ(StoreKey(0, "B", 0), kOk);
  const std::vector<unsigned char> before = ReadFileBytes("D0");

  std::string key, rec = "mine";
  EXPECT_EQ(GetEqual(0, 0, "B", rec), kOk);
  EXPECT_EQ(rec, Padded("mine", 8));
  EXPECT_EQ(CurrentRecord(), 0u);
  EXPECT_EQ(UpdateRecord(0, "changed"), kNoCurrentRecord);
  ASSERT_EQ(GetFirst(0, 0, key, rec), kOk);
  EXPECT_EQ(CurrentRecord(), 1u);
  EXPECT_EQ(GetNext(0, 0, key, rec), kOk);
  EXPECT_EQ(key, "B   ");
  EXPECT_EQ(rec, Padded("recA", 8));  // what the buffer last held
  EXPECT_EQ(CurrentRecord(), 0u);

  EXPECT_EQ(DeleteKeyRecord(0, 0, "B"), kOk);
  std::int32_t recno = 0;
  EXPECT_EQ(RetrieveEqual(0, "B", recno), kKeyNotFound);
  EXPECT_EQ(ReadFileBytes("D0"), before);  // no record released
  EXPECT_EQ(FreeRecordHead(), 0u);
}

}  // namespace
}  // namespace tarnix::testing
