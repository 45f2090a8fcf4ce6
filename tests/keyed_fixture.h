// SPDX-License-Identifier: MIT
// A small setting for the keyed record tests: the library started with two
// key file numbers and one data file number, and files created and opened
// in a fresh directory. Helpers read the data file's header slot and the
// record slots on disk.
#ifndef TARNIX_TESTS_KEYED_FIXTURE_H
#define TARNIX_TESTS_KEYED_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/codec.h"
#include "engine/data_format.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tests/support/library_fixture.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {

class KeyedFiles : public InTempDir {
 protected:
  // Creates and opens key file 0 ("K0") with `keylength` and data file 0
  // ("D0") with `reclength`; key file 1 stays free until OpenSecondKeyFile.
  void Open(int keylength, int reclength) {
    reclength_ = reclength;
    ASSERT_EQ(InitTARNIX(1, 0), kOk);
    ASSERT_EQ(CreateKeyFile("K0", static_cast<std::int16_t>(keylength)), kOk);
    ASSERT_EQ(CreateDataFile("D0", static_cast<std::int16_t>(reclength)), kOk);
    ASSERT_EQ(OpenKeyFile("K0", 0), kOk);
    ASSERT_EQ(OpenDataFile("D0", 0), kOk);
  }

  void OpenSecondKeyFile(int keylength) {
    ASSERT_EQ(CreateKeyFile("K1", static_cast<std::int16_t>(keylength)), kOk);
    ASSERT_EQ(OpenKeyFile("K1", 1), kOk);
  }

  // Fields of data file 0's header slot.
  static std::uint32_t CurrentRecord() {
    const std::uint8_t* h = DefaultLibrary().dataFiles[0].header.data();
    return engine::GetSplit24(h + engine::data_header::kCurrentRecordLow, h + engine::data_header::kCurrentRecordHigh);
  }
  static std::uint32_t FreeRecordHead() {
    const std::uint8_t* h = DefaultLibrary().dataFiles[0].header.data();
    return engine::GetSplit24(h + engine::data_header::kFreeRecordHeadLow,
                              h + engine::data_header::kFreeRecordHeadHigh);
  }
  static std::uint32_t NextRecord() {
    const std::uint8_t* h = DefaultLibrary().dataFiles[0].header.data();
    return engine::GetSplit24(h + engine::data_header::kNextRecordLow, h + engine::data_header::kNextRecordHigh);
  }

  // Record r of "D0" as it stands on disk (records are written at once).
  std::string RecordOnDisk(std::uint32_t r) const {
    const std::vector<unsigned char> bytes = ReadFileBytes("D0");
    const std::size_t at = engine::RecordOffset(r, static_cast<std::uint32_t>(reclength_));
    if (bytes.size() < at + static_cast<std::size_t>(reclength_)) return "<missing>";
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at) + reclength_);
  }

  // The record number GetPosition reports for key file 0.
  static std::int32_t Position(std::int16_t kfile = 0) {
    std::int32_t recno = -1;
    EXPECT_EQ(GetPosition(kfile, recno), kOk);
    return recno;
  }

  int reclength_ = 0;
};

}  // namespace tarnix::testing

#endif  // TARNIX_TESTS_KEYED_FIXTURE_H
