// SPDX-License-Identifier: MIT
// InitTARNIX: sizing the tables, the limits on the number of files, the
// handle table it installs for more than 15, and LibraryVersion.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/codec.h"
#include "host/host.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tests/support/library_fixture.h"

namespace tarnix {
namespace {

using Bytes = std::vector<unsigned char>;

class InitTest : public testing::LibraryTest {
 protected:
  InitTest() {
    // A recognisable built-in handle area: the five standard handles and a
    // few more in use.
    std::uint8_t* header = host_.ProcessHeader();
    for (std::size_t i = 0; i < host::kHandleAreaSize; ++i) {
      header[host::kHandleAreaOffset + i] = i < 8 ? static_cast<std::uint8_t>(i + 1) : 0xFF;
    }
  }
  Bytes ProcessHeader() {
    const std::uint8_t* h = host_.ProcessHeader();
    return Bytes(h, h + host::kProcessHeaderSize);
  }
  std::uint32_t TableAddress() {
    const std::uint8_t* h = host_.ProcessHeader() + host::kHandleTableAddressOffset;
    return engine::Get16(h) | (static_cast<std::uint32_t>(engine::Get16(h + 2)) << 16);
  }
};

TEST_F(InitTest, SizesTheTablesOnce) {
  ASSERT_EQ(InitTARNIX(2, 1), kOk);
  EXPECT_EQ(InitTARNIX(5, 5), kAlreadyInitialised);
  EXPECT_EQ(CloseKeyFile(2), kFileNotOpen);
  EXPECT_EQ(CloseKeyFile(3), kBadFileNumber);
  EXPECT_EQ(CloseDataFile(1), kFileNotOpen);
  EXPECT_EQ(CloseDataFile(2), kBadFileNumber);
  EXPECT_EQ(DefaultLibrary().hostVersion, 500);
  for (int k = 0; k <= 2; ++k) EXPECT_EQ(DefaultLibrary().keyFiles[k].position, 0);
}

// More than 15 files need the enlarged handle table, so a host of 3.00 or
// later, and at most 250 of them.
TEST_F(InitTest, FileCountLimits) {
  struct Case {
    std::int16_t keys;
    std::int16_t data;
    int version;
    std::int16_t status;
    bool installs;
  };
  const Case cases[] = {
      {10, 5, 211, kOk, false},  {10, 6, 211, kHostFilesFailure, false}, {10, 6, 299, kHostFilesFailure, false},
      {10, 6, 300, kOk, true},   {200, 50, 330, kOk, true},             {200, 51, 330, kHostFilesFailure, false},
      {32767, 32767, 500, kHostFilesFailure, false},                      {0, 0, 0, kOk, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.keys << "," << c.data << " on " << c.version);
    host_.SetVersion(c.version);
    const Bytes before = ProcessHeader();
    EXPECT_EQ(InitTARNIX(c.keys, c.data), c.status);
    EXPECT_EQ(DefaultLibrary().hostVersion, c.version);
    EXPECT_EQ(ProcessHeader() != before, c.installs);
    if (c.status == kOk) {
      EXPECT_EQ(CloseKeyFile(c.keys), kFileNotOpen);
      EXPECT_EQ(CloseKeyFile(static_cast<std::int16_t>(c.keys + 1)), kBadFileNumber);
      EXPECT_EQ(CloseDataFile(c.data), kFileNotOpen);
      ASSERT_EQ(ExitTARNIX(), kOk);
    } else {
      // Nothing changed: still uninitialised, the tables of program start.
      EXPECT_EQ(OpenKeyFile("ANY", 0), kNotInitialised);
      EXPECT_EQ(CloseKeyFile(1), kBadFileNumber);
      EXPECT_EQ(CloseKeyFile(0), kFileNotOpen);
    }
    // Each case starts from a header that points at no table of ours.
    std::memset(host_.ProcessHeader() + host::kHandleCountOffset, 0, 6);
  }
}

TEST_F(InitTest, NegativeMaximaAreRefusedAndChangeNothing) {
  for (auto [keys, data] : {std::pair<std::int16_t, std::int16_t>{-1, 0}, {0, -1}, {-20, 40}, {-5, -5}}) {
    SCOPED_TRACE(::testing::Message() << keys << "," << data);
    const Bytes before = ProcessHeader();
    EXPECT_EQ(InitTARNIX(keys, data), kBadFileNumber);
    EXPECT_EQ(ProcessHeader(), before);
    EXPECT_EQ(ExitTARNIX(), kNotInitialised);
    EXPECT_EQ(CloseKeyFile(1), kBadFileNumber);
  }
  EXPECT_EQ(InitTARNIX(0, 0), kOk);
}

TEST_F(InitTest, InstallsTheHandleTable) {
  const Bytes area(host_.ProcessHeader() + host::kHandleAreaOffset,
                   host_.ProcessHeader() + host::kHandleAreaOffset + host::kHandleAreaSize);
  ProcessHandleTable().fill(0);
  ASSERT_EQ(InitTARNIX(16, 0), kOk);

  // The built-in entries first, then free entries.
  EXPECT_EQ(Bytes(ProcessHandleTable().begin(), ProcessHandleTable().begin() + 20), area);
  EXPECT_TRUE(std::all_of(ProcessHandleTable().begin() + 20, ProcessHandleTable().end(), [](std::uint8_t b) { return b == 0xFF; }));
  const std::uint8_t* header = host_.ProcessHeader();
  EXPECT_EQ(engine::Get16(header + host::kHandleCountOffset), 255);
  EXPECT_EQ(TableAddress(), host_.FarAddress(ProcessHandleTable().data()));
  // The built-in area itself is left as it was.
  EXPECT_EQ(Bytes(header + host::kHandleAreaOffset, header + host::kHandleAreaOffset + 20), area);
}

TEST_F(InitTest, FifteenFilesOrFewerLeaveTheProcessHeaderAlone) {
  const Bytes before = ProcessHeader();
  ProcessHandleTable().fill(0x11);
  ASSERT_EQ(InitTARNIX(10, 5), kOk);
  EXPECT_EQ(ProcessHeader(), before);
  EXPECT_TRUE(std::all_of(ProcessHandleTable().begin(), ProcessHandleTable().end(), [](std::uint8_t b) { return b == 0x11; }));
}

// A second InitTARNIX after ExitTARNIX finds the table installed; entries of
// files open at that moment (here one beyond the built-in 20) survive.
TEST_F(InitTest, ReinstallingKeepsTheEntriesInUse) {
  ASSERT_EQ(InitTARNIX(20, 20), kOk);
  ProcessHandleTable()[30] = 9;
  ProcessHandleTable()[3] = 12;
  ASSERT_EQ(ExitTARNIX(), kOk);
  EXPECT_EQ(TableAddress(), host_.FarAddress(ProcessHandleTable().data()));  // still installed
  ASSERT_EQ(InitTARNIX(100, 100), kOk);
  EXPECT_EQ(ProcessHandleTable()[30], 9);
  EXPECT_EQ(ProcessHandleTable()[3], 12);
  EXPECT_EQ(engine::Get16(host_.ProcessHeader() + host::kHandleCountOffset), 255);
}

TEST(LibraryVersion, IsFiveHundredWithOrWithoutInit) {
  std::int16_t version = 0;
  EXPECT_EQ(LibraryVersion(version), kOk);
  EXPECT_EQ(version, 500);
  ASSERT_EQ(InitTARNIX(1, 1), kOk);
  version = 0;
  EXPECT_EQ(LibraryVersion(version), kOk);
  EXPECT_EQ(version, 500);
  EXPECT_EQ(ExitTARNIX(), kOk);
}

}  // namespace
}  // namespace tarnix
