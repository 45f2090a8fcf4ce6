// SPDX-License-Identifier: MIT
// A reader beside a writer. One process adds keyed records under the lock
// protocol (lock, reload, add, unlock); another, at the same time, opens the
// same files again and again, reads a few keys under the key file's lock,
// and closes them without any lock. Closing writes only the working fields
// of its headers, so it puts back nothing: every key the writer added is
// there at the end, and the files are sound.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix_files.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

constexpr int kKeys = 1500;

std::string Key(int i) { return "key " + std::to_string(1000 + i); }

// Retries a lock call while another program holds the range.
std::int16_t Locked(std::int16_t (*lock)(std::int16_t), std::int16_t file) {
  std::int16_t status;
  while ((status = lock(file)) == kLocked) std::this_thread::sleep_for(std::chrono::microseconds(50));
  return status;
}

[[noreturn]] void Writer() {
  if (InitTARNIX(0, 0) != kOk || OpenKeyFile("K", 0) != kOk || OpenDataFile("D", 0) != kOk) _exit(1);
  for (int i = 0; i < kKeys; ++i) {
    if (Locked(LockKeyFile, 0) != kOk || Locked(LockDataHeader, 0) != kOk) _exit(2);
    if (LoadKeyHeader(0) != kOk || LoadDataHeader(0) != kOk) _exit(3);
    if (AddKeyRecord(0, 0, Key(i), "record " + std::to_string(i)) != kOk) _exit(4);
    if (UnlockDataHeader(0) != kOk || UnlockKeyFile(0) != kOk) _exit(5);
    if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  _exit(ExitTARNIX() == kOk ? 0 : 6);
}

TEST(SharingReader, AReaderThatClosesUnlockedLosesTheWriterNothing) {
  TempDir dir;
  ASSERT_EQ(CreateKeyFile("K", 16), kOk);
  ASSERT_EQ(CreateDataFile("D", 20), kOk);
  const pid_t writer = fork();
  if (writer == 0) Writer();
  ASSERT_GT(writer, 0);

  int reads = 0;
  int status = 0;
  while (waitpid(writer, &status, WNOHANG) == 0) {
    ASSERT_EQ(InitTARNIX(0, 0), kOk);
    ASSERT_EQ(OpenKeyFile("K", 0), kOk);
    ASSERT_EQ(OpenDataFile("D", 0), kOk);
    ASSERT_EQ(Locked(LockKeyFile, 0), kOk);
    ASSERT_EQ(LoadKeyHeader(0), kOk);
    ASSERT_EQ(LoadDataHeader(0), kOk);
    std::string key, record;
    for (std::int16_t s = GetFirst(0, 0, key, record); s == kOk && reads % 7 != 6; s = GetNext(0, 0, key, record)) {
      ++reads;
    }
    ++reads;
    ASSERT_EQ(UnlockKeyFile(0), kOk);
    // The writer goes on meanwhile; then this program closes, unlocked.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    ASSERT_EQ(CloseKeyFile(0), kOk);
    ASSERT_EQ(CloseDataFile(0), kOk);
    ASSERT_EQ(ExitTARNIX(), kOk);
  }
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GT(reads, 0);

  ASSERT_EQ(InitTARNIX(0, 0), kOk);
  ASSERT_EQ(OpenKeyFile("K", 0), kOk);
  ASSERT_EQ(OpenDataFile("D", 0), kOk);
  std::int16_t length = 0, bfileno = 0;
  std::int32_t count = 0;
  ASSERT_EQ(StatKeyFile(0, length, count, bfileno), kOk);
  EXPECT_EQ(count, kKeys);
  ASSERT_EQ(StatDataFile(0, length, count, bfileno), kOk);
  EXPECT_EQ(count, kKeys);
  for (int i = 0; i < kKeys; ++i) {
    std::string record;
    ASSERT_EQ(GetEqual(0, 0, Key(i), record), kOk) << Key(i);
    EXPECT_EQ(record, "record " + std::to_string(i) + std::string(20 - 7 - std::to_string(i).size(), ' '));
  }
  ASSERT_EQ(ExitTARNIX(), kOk);

  files::KeyFile key;
  files::DataFile data;
  std::string error;
  ASSERT_TRUE(key.Open("K", error)) << error;
  ASSERT_TRUE(data.Open("D", error)) << error;
  EXPECT_TRUE(files::Check(key).empty());
  EXPECT_TRUE(files::Check(data).empty());
  EXPECT_TRUE(files::CheckRecords({&key}, data, nullptr).empty());
}

}  // namespace
}  // namespace tarnix::testing
