// SPDX-License-Identifier: MIT
// CreateDataFile and CreateKeyFile: the bytes of a new file, and the checks
// in their order (length, drive, room, existence).
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/classic/state.h"
#include "host/files.h"
#include "tarnix/tarnix.h"
#include "tests/support/library_fixture.h"

namespace tarnix {
namespace {

using testing::ReadFileBytes;
using testing::ThrowFatal;
using testing::WriteFileBytes;

using Bytes = std::vector<unsigned char>;

class CreateTest : public testing::LibraryTest {};

// A new key file written out from the layout, independently of the code that
// builds one.
Bytes ExpectedKeyFile(int keyLength, int maxKeys) {
  Bytes b(1024, 0);
  b[0] = '*';
  b[1] = 1;   // rootNode
  b[3] = 1;   // keyCount: the sentinel
  b[8] = 2;   // nextNode
  b[10] = static_cast<unsigned char>(keyLength);
  b[11] = static_cast<unsigned char>(maxKeys);
  b[12] = 1;  // bufferedNode
  for (int i = 62; i <= 472; ++i) b[i] = ' ';
  b[473] = '\r';
  b[474] = '\n';
  const std::string line = "TARNIX ver 5.00";
  for (std::size_t i = 0; i < line.size(); ++i) b[475 + i] = static_cast<unsigned char>(line[i]);
  b[510] = '\r';
  b[511] = '\n';
  b[512] = 1;  // node 1: one entry, child[0] 0, then the all-zero sentinel
  for (int i = 512 + 3 + keyLength + 5; i < 1024; ++i) b[i] = ' ';
  return b;
}

TEST_F(CreateTest, CreateKeyFileWritesHeaderIdentificationAndSentinelNode) {
  struct Case {
    int keyLength;
    int maxKeys;
  };
  for (const Case c : {Case{10, 33}, Case{1, 84}, Case{64, 7}, Case{9, 36}}) {
    SCOPED_TRACE(c.keyLength);
    const std::string name = "K" + std::to_string(c.keyLength);
    ASSERT_EQ(CreateKeyFile(name, static_cast<std::int16_t>(c.keyLength)), kOk);
    Bytes file = ReadFileBytes(name);
    ASSERT_EQ(file.size(), 1024u);
    // The 20 characters after "TARNIX ver 5.00" are our notice: printable.
    for (int i = 490; i < 510; ++i) {
      EXPECT_GE(file[i], 0x20) << i;
      EXPECT_LT(file[i], 0x7F) << i;
    }
    Bytes expected = ExpectedKeyFile(c.keyLength, c.maxKeys);
    for (int i = 490; i < 510; ++i) expected[i] = file[i];
    EXPECT_EQ(file, expected);
  }
}

TEST_F(CreateTest, CreateDataFileWritesTheHeaderAlone) {
  ASSERT_EQ(CreateDataFile("D100", 100), kOk);
  Bytes expected(32, 0);
  expected[0] = 'S';
  expected[1] = 100;
  expected[9] = 1;  // nextRecord
  EXPECT_EQ(ReadFileBytes("D100"), expected);

  ASSERT_EQ(CreateDataFile("D2048", 2048), kOk);
  expected[1] = 0x00;
  expected[2] = 0x08;
  EXPECT_EQ(ReadFileBytes("D2048"), expected);
}

TEST_F(CreateTest, LengthsOutsideTheirBoundsAreRefused) {
  struct Case {
    bool key;
    std::int16_t length;
    std::int16_t status;
  };
  const Case cases[] = {
      {false, 2, kBadRecordLength}, {false, 2049, kBadRecordLength}, {false, -3, kBadRecordLength},
      {false, 3, kOk},              {false, 2048, kOk},              {true, 0, kBadKeyLength},
      {true, 65, kBadKeyLength},    {true, -1, kBadKeyLength},       {true, 1, kOk},
      {true, 64, kOk},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "F" + std::to_string(n++);
    SCOPED_TRACE(name);
    const std::int16_t status = c.key ? CreateKeyFile(name, c.length) : CreateDataFile(name, c.length);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(FileExists(name) != 0, c.status == kOk);
  }
}

// The room a create needs on a drive of 512-byte sectors and 4 sectors per
// cluster (2,048-byte clusters): one cluster for a data file of any record
// length, two for a key file.
TEST_F(CreateTest, RoomNeededIsWholeClusters) {
  struct Case {
    bool key;
    std::int16_t length;
    std::uint16_t freeClusters;
    std::int16_t status;
  };
  const Case cases[] = {
      {false, 3, 1, kOk},  {false, 2048, 1, kOk},  {false, 3, 0, kDiskFull}, {false, 2048, 0, kDiskFull},
      {true, 10, 2, kOk},  {true, 64, 2, kOk},     {true, 10, 1, kDiskFull},  {true, 1, 0, kDiskFull},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "F" + std::to_string(n++);
    SCOPED_TRACE(name);
    host_.SetDrive('C', {4, c.freeClusters, 512, 1000});
    const std::int16_t status = c.key ? CreateKeyFile(name, c.length) : CreateDataFile(name, c.length);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(FileExists(name) != 0, c.status == kOk);
  }
  // Larger clusters: a record of 2,049 bytes cannot exist, but 2,048 on
  // 1,024-byte clusters needs two of them.
  host_.SetDrive('C', {2, 1, 512, 1000});
  EXPECT_EQ(CreateDataFile("two", 2048), kDiskFull);
  host_.SetDrive('C', {2, 2, 512, 1000});
  EXPECT_EQ(CreateDataFile("two", 2048), kOk);
}

TEST_F(CreateTest, DrivesThatCannotHoldTheFile) {
  // A letter the system does not have.
  EXPECT_EQ(CreateDataFile("Q:DATA", 10), kBadDrive);
  EXPECT_EQ(CreateKeyFile("q:KEYS", 10), kBadDrive);
  // Sectors below 512 bytes do for data files, not for key files.
  host_.SetDrive('C', {8, 1000, 256, 2000});
  EXPECT_EQ(CreateKeyFile("KEYS", 10), kBadDrive);
  EXPECT_EQ(CreateDataFile("DATA", 10), kOk);
}

TEST_F(CreateTest, ANamedDriveIsTheOneMeasuredAndWritten) {
  std::filesystem::create_directory("d");
  host_.SetDrive('D', {4, 1, 512, 100}, (dir_.path() + "/d").c_str());
  EXPECT_EQ(CreateDataFile("D:DATA", 10), kOk);
  EXPECT_EQ(ReadFileBytes("d/DATA").size(), 32u);
  EXPECT_EQ(CreateKeyFile("d:KEYS", 10), kDiskFull);  // D: has one cluster free
  EXPECT_EQ(CreateKeyFile("KEYS", 10), kOk);          // C: has room
}

TEST_F(CreateTest, AnExistingFileIsLeftAlone) {
  const Bytes old = {'o', 'l', 'd'};
  WriteFileBytes("OLD", old);
  EXPECT_EQ(CreateDataFile("OLD", 10), kFileExists);
  EXPECT_EQ(CreateKeyFile("OLD", 10), kFileExists);
  EXPECT_EQ(ReadFileBytes("OLD"), old);
}

// Each check comes before the next: length, drive, room, existence.
TEST_F(CreateTest, CreateChecksComeInOrder) {
  WriteFileBytes("OLD", {'x'});
  struct Case {
    const char* what;
    bool key;
    const char* path;
    std::int16_t length;
    host::DiskFigures drive;
    std::int16_t status;
  };
  const host::DiskFigures roomy{4, 100, 512, 1000}, full{4, 0, 512, 1000}, small{4, 100, 256, 1000};
  const Case cases[] = {
      {"length before drive", false, "Q:NEW", 2, roomy, kBadRecordLength},
      {"length before drive", true, "Q:NEW", 0, roomy, kBadKeyLength},
      {"drive before room", true, "OLD", 10, {4, 0, 256, 1000}, kBadDrive},
      {"room before existence", false, "OLD", 10, full, kDiskFull},
      {"room before existence", true, "OLD", 10, full, kDiskFull},
      {"drive before existence", true, "OLD", 10, small, kBadDrive},
      {"existence last", false, "OLD", 10, roomy, kFileExists},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.SetDrive('C', c.drive);
    EXPECT_EQ(c.key ? CreateKeyFile(c.path, c.length) : CreateDataFile(c.path, c.length), c.status);
  }
  EXPECT_EQ(ReadFileBytes("OLD"), Bytes{'x'});
}

// A new file is held exclusively while it is written, where the host can
// share files; before InitTARNIX has read the host version, and on hosts
// below 3.00, compatibility mode is used.
TEST_F(CreateTest, CreateModeFollowsTheHostVersion) {
  ASSERT_EQ(CreateDataFile("BEFORE", 10), kOk);
  host_.SetVersion(330);
  ASSERT_EQ(InitTARNIX(1, 1), kOk);
  ASSERT_EQ(CreateKeyFile("AFTER", 10), kOk);
  ASSERT_EQ(ExitTARNIX(), kOk);
  host_.SetVersion(211);
  ASSERT_EQ(InitTARNIX(1, 1), kOk);
  ASSERT_EQ(CreateDataFile("OLDHOST", 10), kOk);
  const std::vector<host::ShareMode> expected = {host::ShareMode::kCompatibility, host::ShareMode::kExclusive,
                                                 host::ShareMode::kCompatibility};
  EXPECT_EQ(host_.modes, expected);
}

TEST_F(CreateTest, CreatedFilesAreClosedAgain) {
  const int before = DefaultLibrary().files.LowestFreeFile();
  ASSERT_EQ(CreateKeyFile("KEYS", 10), kOk);
  ASSERT_EQ(CreateDataFile("DATA", 10), kOk);
  EXPECT_EQ(DefaultLibrary().files.LowestFreeFile(), before);
  EXPECT_EQ(host_.counters().opens, host_.counters().closes);
}

}  // namespace
}  // namespace tarnix

namespace tarnix {
namespace {

// Failures of the host's file operations are not statuses: they end the
// program with a message naming the file.
using CreateDeathTest = CreateTest;

TEST_F(CreateDeathTest, APathInAMissingDirectoryIsFatal) {
  EXPECT_DEATH(CreateDataFile("nowhere/DATA", 10), "nowhere/DATA");
  EXPECT_DEATH(CreateKeyFile("nowhere/KEYS", 10), "nowhere/KEYS");
}

// A create whose open, write or close fails removes what it made before the
// failure is reported (here through a handler that throws), and leaves no
// host file number taken.
TEST_F(CreateTest, ACreateThatFailsPartWayRemovesItsFile) {
  const FatalHandler previous = SetFatalHandler(ThrowFatal);
  const int freeHostFile = DefaultLibrary().files.LowestFreeFile();
  // The key file takes an open, three writes and a close; the data file an
  // open, one write and a close.
  for (const bool key : {true, false}) {
    for (int n = 1; n <= (key ? 5 : 3); ++n) {
      SCOPED_TRACE(std::string(key ? "key file, operation " : "data file, operation ") + std::to_string(n));
      host_.FailFileOperationAfter(n);
      EXPECT_THROW(key ? CreateKeyFile("NEW", 10) : CreateDataFile("NEW", 10), std::runtime_error);
      EXPECT_FALSE(std::filesystem::exists("NEW"));
      EXPECT_EQ(DefaultLibrary().files.LowestFreeFile(), freeHostFile);
    }
  }
  host_.FailFileOperationAfter(0);
  SetFatalHandler(previous);
  EXPECT_EQ(CreateKeyFile("NEW", 10), kOk);
  EXPECT_EQ(ReadFileBytes("NEW").size(), 1024u);
}

TEST_F(CreateDeathTest, NoFreeHostFileNumberIsFatal) {
  EXPECT_DEATH(
      {
        while (DefaultLibrary().files.LowestFreeFile() != 0) DefaultLibrary().files.OpenFile(DefaultLibrary().files.LowestFreeFile(), "FILLER", host::ShareMode::kShared);
        CreateDataFile("DATA", 10);
      },
      "no free host file number");
}

}  // namespace
}  // namespace tarnix
