// SPDX-License-Identifier: MIT
// OpenDataFile and OpenKeyFile: checks in their order, what a file that is
// not ours gets, and what the slot holds after a successful open.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/key_format.h"
#include "host/files.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tests/support/library_fixture.h"

namespace tarnix {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;
using Bytes = std::vector<unsigned char>;

class OpenTest : public testing::LibraryTest {
 protected:
  OpenTest() { Start({}); }

  static bool KeyOpen(std::int16_t k) {
    std::int16_t length = 0, bfileno = -1;
    std::int32_t keys = 0;
    StatKeyFile(k, length, keys, bfileno);
    return bfileno != 0;
  }
  static bool DataOpen(std::int16_t d) {
    std::int16_t length = 0, bfileno = -1;
    std::int32_t recs = 0;
    StatDataFile(d, length, recs, bfileno);
    return bfileno != 0;
  }
};

TEST_F(OpenTest, OpenChecksComeInOrder) {
  struct Case {
    const char* what;
    bool initialise;
    bool key;
    const char* path;
    std::int16_t number;
    std::int16_t status;
  };
  const Case cases[] = {
      {"not initialised before anything", false, true, "MISSING", 9, kNotInitialised},
      {"not initialised before anything", false, false, "MISSING", -1, kNotInitialised},
      {"missing before the number", true, true, "MISSING", 9, kFileMissing},
      {"missing before the number", true, false, "MISSING", -1, kFileMissing},
      {"number above the maximum", true, true, "KEYS", 3, kBadFileNumber},
      {"negative number", true, false, "DATA", -1, kBadFileNumber},
      {"data file opened as key file", true, true, "DATA", 0, kNotTarnixFile},
      {"key file opened as data file", true, false, "KEYS", 0, kNotTarnixFile},
      {"highest number", true, true, "KEYS", 2, kOk},
      {"highest number", true, false, "DATA", 1, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.initialise) {
      ASSERT_EQ(InitTARNIX(2, 1), kOk);
    }
    EXPECT_EQ(c.key ? OpenKeyFile(c.path, c.number) : OpenDataFile(c.path, c.number), c.status);
    if (c.initialise) {
      ASSERT_EQ(ExitTARNIX(), kOk);
    }
  }
}

// Headers that cannot be ours: the number stays free and the host file
// number is given back.
TEST_F(OpenTest, FilesThatAreNotOursAreRefused) {
  struct Case {
    const char* what;
    bool key;
    std::function<void(Bytes&)> damage;
  };
  const Case cases[] = {
      {"key signature", true, [](Bytes& b) { b[0] = 'S'; }},
      {"key length 0", true, [](Bytes& b) { b[10] = 0; }},
      {"key length 65", true, [](Bytes& b) { b[10] = 65; b[11] = 7; }},
      {"maxKeys not from the key length", true, [](Bytes& b) { b[11] = 34; }},
      {"empty key file", true, [](Bytes& b) { b.clear(); }},
      {"data signature", false, [](Bytes& b) { b[0] = '*'; }},
      {"record length 2", false, [](Bytes& b) { b[1] = 2; }},
      {"record length 2049", false, [](Bytes& b) { b[1] = 0x01; b[2] = 0x08; }},
      {"short data file", false, [](Bytes& b) { b.resize(1); }},
  };
  ASSERT_EQ(InitTARNIX(2, 1), kOk);
  const int freeHostFile = DefaultLibrary().files.LowestFreeFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.key ? "KEYS" : "DATA";
    Bytes file = ReadFileBytes(path);
    c.damage(file);
    WriteFileBytes("BAD", file);
    EXPECT_EQ(c.key ? OpenKeyFile("BAD", 1) : OpenDataFile("BAD", 1), kNotTarnixFile);
    EXPECT_FALSE(c.key ? KeyOpen(1) : DataOpen(1));
    EXPECT_EQ(DefaultLibrary().files.LowestFreeFile(), freeHostFile);
  }
}

// Files too short for what their headers count are refused and left as
// they are: a cut file, or one whose create never finished.
TEST_F(OpenTest, FilesShorterThanTheirHeadersSayAreRefused) {
  tarnix::testing::LeavesDamagedFiles();  // cut short on purpose
  struct Case {
    const char* what;
    bool key;
    std::size_t length;
    std::function<void(Bytes&)> change;
  };
  const auto noChange = [](Bytes&) {};
  const Case cases[] = {
      {"key file: header alone", true, 62, noChange},
      {"key file: header block without node 1", true, 512, noChange},
      {"key file: a node short of next node", true, 1024, [](Bytes& b) { b[8] = 3; }},
      {"data file: part of a header", false, 20, noChange},
      {"data file: a record short of next record", false, 32 + 100, [](Bytes& b) { b[9] = 3; }},
  };
  ASSERT_EQ(InitTARNIX(2, 1), kOk);
  const int freeHostFile = DefaultLibrary().files.LowestFreeFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = ReadFileBytes(c.key ? "KEYS" : "DATA");
    file.resize(c.length, 'x');
    c.change(file);
    WriteFileBytes("SHORT", file);
    EXPECT_EQ(c.key ? OpenKeyFile("SHORT", 1) : OpenDataFile("SHORT", 1), kNotTarnixFile);
    EXPECT_FALSE(c.key ? KeyOpen(1) : DataOpen(1));
    EXPECT_EQ(DefaultLibrary().files.LowestFreeFile(), freeHostFile);
    EXPECT_EQ(ReadFileBytes("SHORT"), file);
  }
  // One record more in the file than counted is no fault.
  Bytes data = ReadFileBytes("DATA");
  data.resize(32 + 2 * 100, 'x');
  data[9] = 2;
  WriteFileBytes("LONG", data);
  EXPECT_EQ(OpenDataFile("LONG", 1), kOk);
}

// Opening creates nothing: a symbolic link whose target is missing is a
// missing file, and the target is not made.
TEST_F(OpenTest, ADanglingLinkIsAMissingFile) {
  std::filesystem::create_symlink("NOWHERE", "LINK");
  ASSERT_EQ(InitTARNIX(2, 1), kOk);
  EXPECT_EQ(OpenKeyFile("LINK", 1), kFileMissing);
  EXPECT_EQ(OpenDataFile("LINK", 1), kFileMissing);
  EXPECT_FALSE(KeyOpen(1));
  EXPECT_FALSE(DataOpen(1));
  EXPECT_FALSE(std::filesystem::exists("NOWHERE"));
  std::string problem;
  EXPECT_FALSE(CheckKeyFile("LINK", problem));
  EXPECT_FALSE(std::filesystem::exists("NOWHERE"));
}

TEST_F(OpenTest, OpenDataFileClearsTheCurrentRecordAndTheBuffer) {
  tarnix::testing::LeavesDamagedFiles();  // header fields set by hand
  Bytes file = ReadFileBytes("DATA");
  for (int i = 12; i < 32; ++i) file[i] = 0x5A;  // a stale current record and junk
  file[3] = 3;                                   // three records
  WriteFileBytes("DATA", file);
  ASSERT_EQ(InitTARNIX(1, 1), kOk);
  DefaultLibrary().dataFiles[1].recordBuffer.fill(0);
  ASSERT_EQ(OpenDataFile("DATA", 1), kOk);

  Bytes slot(DefaultLibrary().dataFiles[1].header.begin(), DefaultLibrary().dataFiles[1].header.end());
  Bytes expected(file.begin(), file.begin() + 32);
  for (int i = 12; i < 32; ++i) expected[i] = 0;
  EXPECT_EQ(slot, expected);
  for (std::uint8_t b : DefaultLibrary().dataFiles[1].recordBuffer) ASSERT_EQ(b, ' ');
  std::int16_t reclength = 0, bfileno = 0;
  std::int32_t recs = 0;
  EXPECT_EQ(StatDataFile(1, reclength, recs, bfileno), kOk);
  EXPECT_EQ(reclength, 100);
  EXPECT_EQ(recs, 3);
  EXPECT_STREQ(DefaultLibrary().files.PathOf(bfileno), "DATA");
}

TEST_F(OpenTest, OpenKeyFileResetsThePositionAndTheBufferedNode) {
  Bytes file = ReadFileBytes("KEYS");
  file[14] = 7;   // currentNode
  file[16] = 4;   // currentSlot
  file[17] = 1;   // gapFlag, which the reset leaves
  file[18] = 8;   // pathDepth
  file[19] = 9;   // path, which the reset leaves
  file[59] = file[60] = file[61] = 0xEE;
  WriteFileBytes("KEYS", file);
  ASSERT_EQ(InitTARNIX(1, 1), kOk);
  DefaultLibrary().keyFiles[1].nodeBuffer.fill(0x42);
  ASSERT_EQ(OpenKeyFile("KEYS", 1), kOk);

  Bytes expected(file.begin(), file.begin() + 62);
  expected[12] = expected[13] = 0;                 // bufferedNode: nothing buffered
  expected[14] = expected[16] = expected[18] = 0;  // no position
  expected[59] = expected[60] = expected[61] = 0;
  EXPECT_EQ(Bytes(DefaultLibrary().keyFiles[1].header.begin(), DefaultLibrary().keyFiles[1].header.end()), expected);
  // The node buffer is not touched: bufferedNode 0 says it holds nothing.
  for (std::uint8_t b : DefaultLibrary().keyFiles[1].nodeBuffer) ASSERT_EQ(b, 0x42);
  EXPECT_EQ(DefaultLibrary().currentKeyFile, 1);
}

TEST_F(OpenTest, TheDriveOfThePathIsRecorded) {
  std::filesystem::create_directory("e");
  host_.SetDrive('E', {4, 100, 512, 1000}, (dir_.path() + "/e").c_str());
  ASSERT_EQ(CreateKeyFile("E:KEYS", 10), kOk);
  ASSERT_EQ(CreateDataFile("e:DATA", 10), kOk);
  ASSERT_EQ(InitTARNIX(1, 1), kOk);
  ASSERT_EQ(OpenKeyFile("KEYS", 0), kOk);
  ASSERT_EQ(OpenKeyFile("e:KEYS", 1), kOk);
  ASSERT_EQ(OpenDataFile("DATA", 0), kOk);
  ASSERT_EQ(OpenDataFile("e:DATA", 1), kOk);
  EXPECT_EQ(DefaultLibrary().keyFiles[0].drive, 3);  // the current drive, C:
  EXPECT_EQ(DefaultLibrary().keyFiles[1].drive, 5);
  EXPECT_EQ(DefaultLibrary().dataFiles[0].drive, 3);
  EXPECT_EQ(DefaultLibrary().dataFiles[1].drive, 5);

  ASSERT_EQ(CloseKeyFile(0), kOk);
  host_.SetDrive('D', {4, 100, 512, 1000});
  host_.SetCurrentDrive('D');
  ASSERT_EQ(OpenKeyFile("KEYS", 0), kOk);
  EXPECT_EQ(DefaultLibrary().keyFiles[0].drive, 4);
}

// Opening a number that is in use first closes the file attached to it, so
// its working fields reach the disk and its host file number is given back.
TEST_F(OpenTest, ReopeningANumberClosesItsFileFirst) {
  ASSERT_EQ(CreateKeyFile("OTHER", 20), kOk);
  ASSERT_EQ(CreateDataFile("DATA2", 50), kOk);
  ASSERT_EQ(InitTARNIX(1, 1), kOk);
  const int freeHostFile = DefaultLibrary().files.LowestFreeFile();
  ASSERT_EQ(OpenKeyFile("KEYS", 1), kOk);
  ASSERT_EQ(OpenDataFile("DATA", 1), kOk);
  DefaultLibrary().keyFiles[1].header[16] = 5;  // currentSlot, as a search would leave it
  DefaultLibrary().dataFiles[1].header[13] = 4;  // currentRecord

  ASSERT_EQ(OpenKeyFile("OTHER", 1), kOk);
  ASSERT_EQ(OpenDataFile("DATA2", 1), kOk);
  EXPECT_EQ(ReadFileBytes("KEYS")[16], 5);  // closed as CloseKeyFile does
  EXPECT_EQ(ReadFileBytes("DATA")[13], 4);
  std::int16_t length = 0, bfileno = 0;
  std::int32_t count = 0;
  ASSERT_EQ(StatKeyFile(1, length, count, bfileno), kOk);
  EXPECT_EQ(length, 20);
  ASSERT_EQ(StatDataFile(1, length, count, bfileno), kOk);
  EXPECT_EQ(length, 50);
  // Two files open, two host file numbers in use, none leaked.
  ASSERT_EQ(CloseKeyFile(1), kOk);
  ASSERT_EQ(CloseDataFile(1), kOk);
  EXPECT_EQ(DefaultLibrary().files.LowestFreeFile(), freeHostFile);
}

TEST_F(OpenTest, OpenModeFollowsTheHostVersion) {
  host_.modes.clear();
  host_.SetVersion(300);
  ASSERT_EQ(InitTARNIX(1, 1), kOk);
  ASSERT_EQ(OpenKeyFile("KEYS", 0), kOk);
  ASSERT_EQ(OpenKeyFile("KEYS", 1), kOk);  // shared: a second open of one file
  ASSERT_EQ(ExitTARNIX(), kOk);
  host_.SetVersion(210);
  ASSERT_EQ(InitTARNIX(1, 1), kOk);
  ASSERT_EQ(OpenDataFile("DATA", 0), kOk);
  const std::vector<host::ShareMode> expected = {host::ShareMode::kShared, host::ShareMode::kShared,
                                                 host::ShareMode::kCompatibility};
  EXPECT_EQ(host_.modes, expected);
}

}  // namespace
}  // namespace tarnix
