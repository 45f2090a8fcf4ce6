// SPDX-License-Identifier: MIT
// The index-only calls: key preparation, the refusals before the engine,
// what each call writes back, sentinel skipping and the record numbers.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tests/support/index_fixture.h"

namespace tarnix {
namespace {

using testing::IndexTest;
using testing::ReadFileBytes;

// Runs the store, search, step and delete calls on small key files and checks the status, the key
// and record number handed back, and in places the library state or the file's bytes. A search or
// step leaves a position from which the next RetrieveNext or RetrievePrev continues, so the order
// of calls within a test matters. The file also holds a sentinel key of zero bytes that sorts
// before the stored keys: scans do not return it as a found key, while NodeKeys and the header's
// keyCount include it.
class IndexCallsTest : public IndexTest {};

TEST_F(IndexCallsTest, KeysArePaddedOrCutToTheKeyLength) {
  NewKeyFile(4);
  ASSERT_EQ(StoreKey(0, "ABCDEFGH", 1), kOk);
  ASSERT_EQ(StoreKey(0, "AB", 2), kOk);
  // Both keys share node 1 with the sentinel, in key order rather than the order of storing.
  EXPECT_EQ(NodeKeys(1, 4), (std::vector<std::string>{std::string(4, '\0'), "AB  ", "ABCD"}));

  std::int32_t recno = -1;
  EXPECT_EQ(RetrieveEqual(0, "AB", recno), kOk);
  EXPECT_EQ(recno, 2);
  EXPECT_EQ(RetrieveEqual(0, "ABCDxyz", recno), kOk);  // cut to ABCD
  EXPECT_EQ(recno, 1);

  std::string key;
  // Steps back from ABCD, where the search with the cut key left the position.
  ASSERT_EQ(RetrievePrev(0, key, recno), kOk);
  EXPECT_EQ(key, "AB  ");
  EXPECT_EQ(recno, 2);
  ASSERT_EQ(RetrieveNext(0, key, recno), kOk);
  EXPECT_EQ(key, "ABCD");
  EXPECT_EQ(recno, 1);
  EXPECT_EQ(StoreKey(0, "ABCD", 9), kDuplicateKey);  // as cut, already there
}

TEST_F(IndexCallsTest, RefusedKeysChangeNothing) {
  NewKeyFile(4);
  ASSERT_EQ(StoreKey(0, "MM", 5), kOk);
  // Three snapshots, the file, the header in memory and the key argument buffer, let the loop show
  // that a refusal comes before any of them is touched.
  const std::vector<unsigned char> file = ReadFileBytes("KEYS");
  const KeyHeaderBytes slot = DefaultLibrary().keyFiles[0].header;
  const auto keyArg = DefaultLibrary().keyArgBuffer;

  struct Case {
    const char* call;
    std::string key;
  };
  // The explicit length keeps the leading zero byte, which would otherwise end the string. The
  // second literal is split because A is a hex digit and would be read as part of the escape.
  const std::string zero("\0A", 2), high("\xFF" "A", 2);
  std::int32_t recno = 77;
  // RetrieveEqual with the 255 key is left out here because it is not refused; it is tried after
  // the loop.
  for (const Case& c : {Case{"StoreKey", zero}, Case{"StoreKey", high}, Case{"StoreKey", ""},
                        Case{"RetrieveEqual", zero}, Case{"RetrieveEqual", ""},
                        Case{"DeleteKey", zero}, Case{"DeleteKey", high}, Case{"DeleteKey", ""}}) {
    SCOPED_TRACE(std::string(c.call) + " of a key of " + std::to_string(c.key.size()) + " bytes");
    const std::string call = c.call;
    const std::int16_t status = call == "StoreKey"        ? StoreKey(0, c.key, 1)
                                : call == "RetrieveEqual" ? RetrieveEqual(0, c.key, recno)
                                                          : DeleteKey(0, c.key);
    EXPECT_EQ(status, kBadKey);
    EXPECT_EQ(recno, 77);
    EXPECT_EQ(DefaultLibrary().keyFiles[0].header, slot);
    EXPECT_EQ(DefaultLibrary().keyArgBuffer, keyArg);
  }
  EXPECT_EQ(ReadFileBytes("KEYS"), file);

  // Searching for a key that begins with 255 is allowed: it lands after the last.
  EXPECT_EQ(RetrieveEqual(0, high, recno), kKeyNotFound);
  // A miss writes 0 to the record number, whereas a refused key left it at 77.
  EXPECT_EQ(recno, 0);
}

TEST_F(IndexCallsTest, FileNumbersAreCheckedFirstAndNothingIsWritten) {
  NewKeyFile(4, 3);  // 3 is MaxKeyFiles
  ASSERT_EQ(StoreKey(3, "AA", 1), kOk);
  std::int32_t recno = 0;
  EXPECT_EQ(RetrieveEqual(3, "AA", recno), kOk);
  EXPECT_EQ(recno, 1);

  // With a maximum of 3, -1 and 4 are out of range, while 1 is in range but has no open file,
  // hence the two different statuses.
  for (std::int16_t kfile : {std::int16_t{-1}, std::int16_t{4}, std::int16_t{1}}) {
    SCOPED_TRACE(kfile);
    const std::int16_t expected = kfile == 1 ? kFileNotOpen : kBadFileNumber;
    std::string key = "untouched";
    recno = 55;
    EXPECT_EQ(StoreKey(kfile, "BB", 2), expected);
    EXPECT_EQ(RetrieveEqual(kfile, "AA", recno), expected);
    EXPECT_EQ(RetrieveNext(kfile, key, recno), expected);
    EXPECT_EQ(RetrievePrev(kfile, key, recno), expected);
    EXPECT_EQ(RetrieveFirst(kfile, key, recno), expected);
    EXPECT_EQ(RetrieveLast(kfile, key, recno), expected);
    EXPECT_EQ(DeleteKey(kfile, "AA"), expected);
    EXPECT_EQ(key, "untouched");
    EXPECT_EQ(recno, 55);
    // The number is recorded as current even when the call refuses it.
    EXPECT_EQ(DefaultLibrary().currentKeyFile, kfile);
  }
  EXPECT_EQ(AllKeys(3), (std::vector<std::string>{"AA  "}));
}

// Only the low 24 bits of a record number are kept.
TEST_F(IndexCallsTest, RecordNumbersKeepTheirLow24Bits) {
  NewKeyFile(2);
  const struct {
    const char* key;
    std::int32_t stored;
    std::int32_t kept;
  } cases[] = {{"A", 0, 0}, {"B", 70000, 70000}, {"C", 16777215, 16777215},
               {"D", 16777216, 0}, {"E", 16777217, 1}, {"F", -1, 16777215}};
  for (const auto& c : cases) ASSERT_EQ(StoreKey(0, c.key, c.stored), kOk) << c.key;
  for (const auto& c : cases) {
    // A start value that no case expects, so a kept number of 0 must really have been written.
    std::int32_t recno = -5;
    EXPECT_EQ(RetrieveEqual(0, c.key, recno), kOk);
    EXPECT_EQ(recno, c.kept) << c.key;
  }
  EXPECT_EQ(StoreKey(0, "B", 12), kDuplicateKey);
  std::int32_t recno = 0;
  EXPECT_EQ(RetrieveEqual(0, "B", recno), kOk);
  EXPECT_EQ(recno, 70000);  // the duplicate changed nothing
}

TEST_F(IndexCallsTest, ForwardScanSkipsTheSentinelAndStaysAtTheEnd) {
  NewKeyFile(1);
  ASSERT_EQ(StoreKey(0, "B", 2), kOk);
  ASSERT_EQ(StoreKey(0, "A", 1), kOk);
  ASSERT_EQ(StoreKey(0, "C", 3), kOk);
  std::string key;
  std::int32_t recno = 0;
  ASSERT_EQ(RetrieveFirst(0, key, recno), kOk);
  EXPECT_EQ(key, "A");
  EXPECT_EQ(recno, 1);
  ASSERT_EQ(RetrieveNext(0, key, recno), kOk);
  EXPECT_EQ(key, "B");
  ASSERT_EQ(RetrieveNext(0, key, recno), kOk);
  EXPECT_EQ(key, "C");
  EXPECT_EQ(recno, 3);
  // The second round shows that stepping past the end neither wraps to the first key nor moves
  // further.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(RetrieveNext(0, key, recno), kEndOfFile);
    EXPECT_EQ(key, "C");  // what the buffer last held
    EXPECT_EQ(recno, 0);
  }
  // From past the end, one step back gives the last key again, not the one before it.
  ASSERT_EQ(RetrievePrev(0, key, recno), kOk);
  EXPECT_EQ(key, "C");
}

TEST_F(IndexCallsTest, BackwardScanFromTheLastKeyEndsAtTheBeginningOfFile) {
  NewKeyFile(1);
  ASSERT_EQ(StoreKey(0, "A", 10), kOk);
  ASSERT_EQ(StoreKey(0, "C", 30), kOk);
  std::string key;
  std::int32_t recno = 0;
  ASSERT_EQ(RetrieveLast(0, key, recno), kOk);
  EXPECT_EQ(key, "C");
  EXPECT_EQ(recno, 30);
  ASSERT_EQ(RetrievePrev(0, key, recno), kOk);
  EXPECT_EQ(key, "A");
  EXPECT_EQ(recno, 10);
  EXPECT_EQ(RetrievePrev(0, key, recno), kBeginningOfFile);  // landed on the sentinel
  EXPECT_EQ(recno, 0);
  // The key is overwritten even though the call fails: it holds the sentinel's single zero byte.
  EXPECT_EQ(key, std::string(1, '\0'));
  EXPECT_EQ(RetrievePrev(0, key, recno), kBeginningOfFile);  // position reset
  ASSERT_EQ(RetrieveNext(0, key, recno), kOk);                 // starts again
  EXPECT_EQ(key, "A");
}

TEST_F(IndexCallsTest, MissesLeaveThePositionInTheGap) {
  NewKeyFile(1);
  ASSERT_EQ(StoreKey(0, "B", 2), kOk);
  ASSERT_EQ(StoreKey(0, "D", 4), kOk);
  std::string key;
  std::int32_t recno = 9;
  // C sorts between B and D, so the miss leaves the position between them and the next step
  // forward gives D.
  EXPECT_EQ(RetrieveEqual(0, "C", recno), kKeyNotFound);
  EXPECT_EQ(recno, 0);
  ASSERT_EQ(RetrieveNext(0, key, recno), kOk);
  EXPECT_EQ(key, "D");
  // The step forward moved the position to D; searching again returns it to the gap before
  // stepping the other way.
  EXPECT_EQ(RetrieveEqual(0, "C", recno), kKeyNotFound);
  ASSERT_EQ(RetrievePrev(0, key, recno), kOk);
  EXPECT_EQ(key, "B");
  EXPECT_EQ(recno, 2);
}

// A key file holding only its sentinel: every search and step gives 204, and
// the first-byte rule of RetrievePrev does not hide it (the key buffer starts
// as spaces). RetrievePrev on a file with keys right after opening: 203.
TEST_F(IndexCallsTest, EmptyFilesAndFreshPositions) {
  NewKeyFile(3);
  std::string key = "x";
  std::int32_t recno = 4;
  // Must be the first call after creation, while the key buffer still holds its initial spaces.
  EXPECT_EQ(RetrievePrev(0, key, recno), kEmptyKeyFile);
  EXPECT_EQ(key, "   ");
  EXPECT_EQ(RetrieveFirst(0, key, recno), kEmptyKeyFile);
  EXPECT_EQ(RetrieveNext(0, key, recno), kEmptyKeyFile);
  EXPECT_EQ(RetrieveEqual(0, "AB", recno), kEmptyKeyFile);
  EXPECT_EQ(RetrieveLast(0, key, recno), kEmptyKeyFile);
  // After RetrieveLast the key is byte 255 padded with spaces, which sorts above whatever StoreKey
  // accepts, since it refuses keys beginning with 255.
  EXPECT_EQ(key, "\xFF  ");
  EXPECT_EQ(recno, 0);
  EXPECT_EQ(DeleteKey(0, "AB"), kEmptyKeyFile);
  EXPECT_EQ(Header().currentNode, 0);

  ASSERT_EQ(StoreKey(0, "AB", 1), kOk);
  // Closing and reopening drops the position left by the store, so the step back has nowhere to
  // start from and the step forward begins at the first key.
  ASSERT_EQ(CloseKeyFile(0), kOk);
  ASSERT_EQ(OpenKeyFile("KEYS", 0), kOk);
  EXPECT_EQ(RetrievePrev(0, key, recno), kBeginningOfFile);
  ASSERT_EQ(RetrieveNext(0, key, recno), kOk);
  EXPECT_EQ(key, "AB ");
}

TEST_F(IndexCallsTest, DeleteKeyRemovesOnlyThatKey) {
  NewKeyFile(2);
  for (const char* k : {"AA", "BB", "CC"}) ASSERT_EQ(StoreKey(0, k, 1), kOk);
  EXPECT_EQ(DeleteKey(0, "BX"), kKeyNotFound);
  // Three stored keys plus the sentinel; the failed delete of BX, which would sort just after BB,
  // took nothing away.
  EXPECT_EQ(Header().keyCount, 4u);
  EXPECT_EQ(DeleteKey(0, "BB"), kOk);
  EXPECT_EQ(Header().keyCount, 3u);
  EXPECT_EQ(AllKeys(), (std::vector<std::string>{"AA", "CC"}));
  EXPECT_EQ(DeleteKey(0, "BB"), kKeyNotFound);
  EXPECT_TRUE(Sound());
}

}  // namespace
}  // namespace tarnix
