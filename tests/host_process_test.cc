// SPDX-License-Identifier: MIT
// The process-header model: the built-in handle area, far addresses of
// static blocks, and the handle-table enlargement that raises the process's
// open-file limit.
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "host/files.h"
#include "host/posix_host.h"
#include "host/process_header.h"
#include "tests/support/temp_dir.h"

namespace tarnix::host {
namespace {

// The numbered files of these tests: a table of their own, reporting
// through the process's failure reporting.
FileTable& Files() {
  static FileTable table(ProcessFailures());
  return table;
}

std::uint16_t Word(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

std::uint32_t TableAddress(const std::uint8_t* header) {
  const std::uint8_t* at = header + kHandleTableAddressOffset;
  return Word(at) | (std::uint32_t{Word(at + 2)} << 16);  // offset word, then segment word
}

rlim_t SoftLimit() {
  struct rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

void SetSoftLimit(rlim_t soft) {
  struct rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = soft;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

rlim_t HardLimit() {
  struct rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_max;
}

TEST(ProcessHeader, StartsWithTheBuiltInHandleArea) {
  PosixHost host;
  const std::uint8_t* header = host.ProcessHeader();
  for (std::size_t i = 0; i < kHandleAreaSize; ++i) {
    EXPECT_EQ(header[kHandleAreaOffset + i], i < 5 ? i : 0xFF) << "entry " << i;
  }
  EXPECT_EQ(Word(header + kHandleCountOffset), 20);
  EXPECT_EQ(TableAddress(header), host.FarAddress(header + kHandleAreaOffset));
}

TEST(ProcessHeader, EveryBlockHasAnAddressOfItsOwn) {
  static std::uint8_t tableA[255];
  static std::uint8_t tableB[64];
  PosixHost host;
  const std::uint32_t a = host.FarAddress(tableA);
  const std::uint32_t b = host.FarAddress(tableB);
  EXPECT_NE(a, b);
  EXPECT_EQ(host.FarAddress(tableA), a);  // the same block keeps its address
  EXPECT_EQ(a & 0xFFFF, 0u);               // offset word 0 at the block's start
  EXPECT_NE(a >> 16, 0u);                  // and a segment word that is not 0
}

// Exits 0 when the soft limit went up to a hard limit of 100 and no further.
[[noreturn]] void RaiseUnderALowHardLimit(Host& host) {
  struct rlimit low;
  low.rlim_cur = 30;
  low.rlim_max = 100;
  if (setrlimit(RLIMIT_NOFILE, &low) != 0) std::exit(2);
  host.HandleTableChanged();
  std::exit(SoftLimit() == 100 ? 0 : 1);
}

class HandleTable : public tarnix::testing::InTempDir {};
using HandleTableDeathTest = HandleTable;

TEST_F(HandleTable, EnlargingItLetsTheProcessOpenTwoHundredFiftyFiles) {
  if (HardLimit() != RLIM_INFINITY && HardLimit() < 400) GTEST_SKIP() << "hard open-file limit too low";
  SetSoftLimit(40);
  EXPECT_EQ(PosixHost().SystemFileCount(), 40);
  static std::uint8_t table[255];
  PosixHost host;
  SetHost(&host);
  InstallHandleTable(host, table, 255);
  EXPECT_GE(SoftLimit(), 255u);
  EXPECT_EQ(TableAddress(host.ProcessHeader()), host.FarAddress(table));

  for (int n = 1; n <= 250; ++n) Files().OpenFile(n, "MANY.DAT", ShareMode::kShared);
  for (int n = 1; n <= 250; ++n) Files().CloseFile(n);
  SetHost(nullptr);
}

TEST_F(HandleTableDeathTest, TheLimitIsNeverLoweredNorRaisedPastTheHardOne) {
  PosixHost host;
  const rlim_t hard = HardLimit();
  if (hard == RLIM_INFINITY || hard < 400) GTEST_SKIP() << "needs a finite hard limit of 400 or more";
  SetSoftLimit(hard);
  static std::uint8_t table[255];
  InstallHandleTable(host, table, 255);
  EXPECT_EQ(SoftLimit(), hard);

  // A hard limit below what the table promises: raised as far as it goes.
  // In a child, since a hard limit once lowered stays lowered.
  EXPECT_EXIT(RaiseUnderALowHardLimit(host), ::testing::ExitedWithCode(0), "");
}

TEST(SystemFiles, TheCountIsTheOpenFileLimitClampedToSixteenBits) {
  PosixHost host;
  SetSoftLimit(123);
  EXPECT_EQ(host.SystemFileCount(), 123);
  if (HardLimit() == RLIM_INFINITY || HardLimit() > 40000) {
    SetSoftLimit(40000);
    EXPECT_EQ(host.SystemFileCount(), 32767);
  }
}

}  // namespace
}  // namespace tarnix::host
