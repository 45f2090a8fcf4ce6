// SPDX-License-Identifier: MIT
// Several programs adding and deleting keyed records at the same time in one
// data file indexed by two key files, each following the sharing protocol:
// lock both key files and the data header (retrying while another program
// holds them), reload the headers, change, unlock. Afterwards the files must
// be sound and hold exactly the changes every program committed.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tests/sharing_peer.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

constexpr int kPrograms = 4;
constexpr int kChangesEach = 400;
constexpr int kRecordLength = 20;
constexpr auto kTimeLimit = std::chrono::seconds(60);

std::string KeyOf(int program, int n) {
  char key[16];
  std::snprintf(key, sizeof key, "%c%06d", 'a' + program, 100000 + n * 7919 % 100000);
  return key;
}
// The record's key in the second index: the same digits, another order.
std::string SecondKeyOf(const std::string& key) {
  return std::string(key.rbegin(), key.rend());
}
std::string RecordOf(const std::string& key) {
  std::string r = "rec:" + key + ":" + key;
  r.resize(kRecordLength, '.');
  return r;
}

void Pause() {
  const timespec t{0, 200 * 1000};  // 0.2 ms
  nanosleep(&t, nullptr);
}

// Retries a lock while another program holds the range, counting the
// refusals.
std::int16_t LockWithRetry(std::int16_t (*lock)(std::int16_t), std::int16_t file, int& refusals) {
  std::int16_t status;
  while ((status = lock(file)) == 229) {
    ++refusals;
    Pause();
  }
  return status;
}

// One program's run. It reports the keys it holds at the end, one string
// each, then the number of committed changes and of refused locks; a
// nonzero exit status names the first failure.
int RunProgram(int program, const Channel& ch) {
  if (InitTARNIX(1, 0) != 0 || OpenKeyFile("K", 0) != 0 || OpenKeyFile("L", 1) != 0 ||
      OpenDataFile("D", 0) != 0) {
    return 10;
  }
  ch.Receive();  // start together
  std::mt19937 rng(1234u + static_cast<unsigned>(program));
  std::set<std::string> mine;
  int next = 0, committed = 0, refusals = 0;
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  for (int i = 0; i < kChangesEach && std::chrono::steady_clock::now() < deadline; ++i) {
    // Every program takes the locks in the same order.
    if (LockWithRetry(LockKeyFile, 0, refusals) != 0) return 20;
    if (LockWithRetry(LockKeyFile, 1, refusals) != 0) return 21;
    if (LockWithRetry(LockDataHeader, 0, refusals) != 0) return 22;
    if (LoadKeyHeader(0) != 0 || LoadKeyHeader(1) != 0 || LoadDataHeader(0) != 0) return 23;

    const bool remove = !mine.empty() && rng() % 3 == 0;
    std::string key;
    if (remove) {
      auto it = mine.begin();
      std::advance(it, static_cast<long>(rng() % mine.size()));
      key = *it;
      if (DeleteKeyRecord(0, 0, key) != 0) return 30;
      if (DeleteKey(1, SecondKeyOf(key)) != 0) return 31;
    } else {
      key = KeyOf(program, next++);
      if (AddKeyRecord(0, 0, key, RecordOf(key)) != 0) return 32;
      if (AddKey(1, 0, SecondKeyOf(key)) != 0) return 33;
    }

    if (UnlockDataHeader(0) != 0) return 40;
    if (UnlockKeyFile(1) != 0) return 41;
    if (UnlockKeyFile(0) != 0) return 42;
    // Committed: the headers are on disk and the locks are released.
    if (remove) mine.erase(key);
    else mine.insert(key);
    ++committed;
    if (rng() % 4 == 0) Pause();  // give the others a turn now and then
  }
  // The files are closed under the locks, from freshly loaded headers, as a
  // program that follows the protocol to the letter closes them (closing
  // writes only the working fields, so a close outside the locks loses
  // nothing either: sharing_reader_test.cc). The locks go with the files.
  if (LockWithRetry(LockKeyFile, 0, refusals) != 0) return 50;
  if (LockWithRetry(LockKeyFile, 1, refusals) != 0) return 51;
  if (LockWithRetry(LockDataHeader, 0, refusals) != 0) return 52;
  if (LoadKeyHeader(0) != 0 || LoadKeyHeader(1) != 0 || LoadDataHeader(0) != 0) return 53;
  if (CloseDataFile(0) != 0 || CloseKeyFile(1) != 0 || CloseKeyFile(0) != 0) return 54;
  ch.Send(static_cast<std::int32_t>(mine.size()));
  for (const std::string& k : mine) ch.SendString(k);
  ch.Send(committed);
  ch.Send(refusals);
  return 0;
}

TEST(SharingStress, ProgramsChangingUnderTheLocksLoseNothing) {
  TempDir dir;
  ASSERT_EQ(CreateKeyFile("K", 7), kOk);
  ASSERT_EQ(CreateKeyFile("L", 7), kOk);
  ASSERT_EQ(CreateDataFile("D", kRecordLength), kOk);

  const ProgramsReport report = RunPrograms(kPrograms, RunProgram);
  ASSERT_TRUE(report.failure.empty()) << report.failure;
  const std::set<std::string>& expected = report.keys;
  const int committed = report.first, refusals = report.second;
  EXPECT_GT(committed, kPrograms * 10);
  // How often the programs met each other's locks (not a condition: a
  // scheduler may happen to run them one after another).
  RecordProperty("committed", committed);
  RecordProperty("refused_locks", refusals);
  std::printf("%d changes committed, %d locks refused and retried\n", committed, refusals);

  for (const char* k : {"K", "L"}) {
    std::string problem;
    EXPECT_TRUE(CheckKeyFile(k, problem)) << k << ": " << problem;
  }

  ASSERT_EQ(InitTARNIX(1, 0), kOk);
  ASSERT_EQ(OpenKeyFile("K", 0), kOk);
  ASSERT_EQ(OpenKeyFile("L", 1), kOk);
  ASSERT_EQ(OpenDataFile("D", 0), kOk);
  std::set<std::string> found;
  std::string key, rec;
  std::int16_t status;
  for (status = GetFirst(0, 0, key, rec); status == 0; status = GetNext(0, 0, key, rec)) {
    EXPECT_EQ(rec, RecordOf(key)) << key;
    found.insert(key);
  }
  EXPECT_EQ(status, expected.empty() ? 204 : 202);
  EXPECT_EQ(found, expected);
  // The second index holds the same records under their other keys.
  std::set<std::string> second;
  for (status = GetFirst(1, 0, key, rec); status == 0; status = GetNext(1, 0, key, rec)) {
    const std::string first = SecondKeyOf(key);
    EXPECT_EQ(rec, RecordOf(first)) << key;
    second.insert(first);
  }
  EXPECT_EQ(second, expected);
  std::int16_t length = 0, bfileno = 0;
  std::int32_t keys = 0, recs = 0;
  ASSERT_EQ(StatKeyFile(0, length, keys, bfileno), kOk);
  EXPECT_EQ(keys, static_cast<std::int32_t>(expected.size()));
  ASSERT_EQ(StatKeyFile(1, length, keys, bfileno), kOk);
  EXPECT_EQ(keys, static_cast<std::int32_t>(expected.size()));
  ASSERT_EQ(StatDataFile(0, length, recs, bfileno), kOk);
  EXPECT_EQ(recs, static_cast<std::int32_t>(expected.size()));
}

}  // namespace
}  // namespace tarnix::testing
