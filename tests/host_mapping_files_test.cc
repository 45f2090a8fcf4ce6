// SPDX-License-Identifier: MIT
// The same calls make the same files whether the host maps them or not.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/posix_host.h"
#include "tarnix/tarnix.h"
#include "tests/support/temp_dir.h"

namespace tarnix {
namespace {

using tarnix::testing::ReadFileBytes;
using tarnix::testing::TempDir;

// The files RunCalls creates. One added there must be added here as well, or it is not compared.
const char* const kFiles[] = {"INDEX.I", "KEYONE.II", "KEYTWO.II", "DATA.II"};

// Index-only keys, keyed records, updates and deletions that make nodes
// split, merge and go to the free chains, records get released and reused,
// and files grow; then everything is closed.
void RunCalls() {
  ASSERT_EQ(InitTARNIX(3, 1), kOk);
  // The sizes match the text formatted below: a letter and eight digits make 9, "%07d" makes 7,
  // "%08d" makes 8, and "REC" with 13 digits makes a record of 16.
  ASSERT_EQ(CreateKeyFile("INDEX.I", 9), kOk);
  ASSERT_EQ(CreateKeyFile("KEYONE.II", 7), kOk);
  ASSERT_EQ(CreateKeyFile("KEYTWO.II", 8), kOk);
  ASSERT_EQ(CreateDataFile("DATA.II", 16), kOk);
  ASSERT_EQ(OpenKeyFile("INDEX.I", 0), kOk);
  ASSERT_EQ(OpenKeyFile("KEYONE.II", 1), kOk);
  ASSERT_EQ(OpenKeyFile("KEYTWO.II", 2), kOk);
  ASSERT_EQ(OpenDataFile("DATA.II", 0), kOk);

  char key[32];
  std::uint32_t seed = 7;
  // The seed is fixed and the arithmetic wraps at 32 bits, so both runs store the same keys in the
  // same order.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 3000; ++i) {
    std::snprintf(key, sizeof key, "%c%08u", 'A' + static_cast<int>(next() % 26), next() % 100000000u);
    const std::int16_t status = StoreKey(0, key, i + 1);
    ASSERT_TRUE(status == 0 || status == 201) << status;
  }
  std::string k;
  std::int32_t recno = 0;
  int seen = 0;
  for (std::int16_t s = RetrieveFirst(0, k, recno); s == 0; s = RetrieveNext(0, k, recno)) {
    // Deletes the second, fourth, sixth key and so on during the walk, so RetrieveNext has to go
    // on from a key that has just been removed.
    if (++seen % 2 == 0) {
      ASSERT_EQ(DeleteKey(0, k), kOk);
    }
  }
  for (int i = 0; i < 1500; ++i) {
    // 7919 shares no factor with 10000000, so the 1500 keys are all different even after the
    // product passes the modulus. The same holds for 104729 below.
    std::snprintf(key, sizeof key, "%07d", (i * 7919) % 10000000);
    char record[32];
    std::snprintf(record, sizeof record, "REC%013d", i);
    ASSERT_EQ(AddKeyRecord(1, 0, key, record), kOk);
    std::snprintf(key, sizeof key, "%08d", (i * 104729) % 100000000);
    ASSERT_EQ(AddKey(2, 0, key), kOk);
    if (i % 5 == 0) {
      // "UPDATED " and the eight-digit key again fill exactly 16 characters.
      ASSERT_EQ(UpdateRecord(0, std::string("UPDATED ") + key), kOk);
    }
    if (i % 3 == 0) {
      ASSERT_EQ(DeleteKeyRecord(2, 0, key), kOk);
    }
  }
  ASSERT_EQ(FlushKeyFile(1, 1), kOk);
  ASSERT_EQ(FlushDataFile(0, 0), kOk);
  ASSERT_EQ(ExitTARNIX(), kOk);
}

// Each run gets its own directory and host, and mapping is set before any file is opened. The
// files are read after RunCalls has closed them and before the directory object goes away.
std::vector<std::vector<unsigned char>> FilesMadeWithMapping(bool mapping) {
  TempDir dir;
  host::PosixHost host;
  host.SetMapping(mapping);
  host::SetHost(&host);
  RunCalls();
  host::SetHost(nullptr);
  std::vector<std::vector<unsigned char>> files;
  for (const char* name : kFiles) files.push_back(ReadFileBytes(name));
  return files;
}

TEST(MappingOnAndOff, TheFilesAreByteForByteTheSame) {
  const auto mapped = FilesMadeWithMapping(true);
  const auto plain = FilesMadeWithMapping(false);
  for (std::size_t i = 0; i < std::size(kFiles); ++i) {
    // Without this check, two runs that both made empty files would count as equal.
    EXPECT_GT(plain[i].size(), 512u) << kFiles[i];
    EXPECT_EQ(mapped[i].size(), plain[i].size()) << kFiles[i];
    EXPECT_TRUE(mapped[i] == plain[i]) << kFiles[i] << " differs";
  }
}

}  // namespace
}  // namespace tarnix
