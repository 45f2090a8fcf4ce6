// SPDX-License-Identifier: MIT
// A reader without locks beside a writer. A child process changes a keyed
// file for a few seconds under the lock protocol (lock, reload, add or
// delete, unlock); the parent reads it all the while without taking any
// lock: searches for keys, whole scans, steps back. Every answer must be
// one that was true at some moment, or 207 (changed underneath: reload):
// a record found is its key's, a scan's keys ascend, a key the writer never
// deletes is never missing, and no read ends in a report of damage.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKeys = 3000;
constexpr int kRecordLength = 24;
constexpr auto kWriting = std::chrono::seconds(3);

std::string Key(int i) {
  char key[16];
  std::snprintf(key, sizeof key, "k%05d", i);
  return key;
}

// Every key's record says whose it is.
std::string Record(const std::string& key) {
  std::string r = "record of " + key;
  r.resize(kRecordLength, '.');
  return r;
}

// Keys the writer adds before the reader starts and never deletes.
bool Permanent(int i) { return i % 10 == 0; }

std::int16_t Locked(std::int16_t (*lock)(std::int16_t), std::int16_t file) {
  std::int16_t status;
  while ((status = lock(file)) == kLocked) std::this_thread::sleep_for(std::chrono::microseconds(20));
  return status;
}

// Adds and deletes the keys that are not permanent, at random, each change
// under the protocol, until the time is up.
[[noreturn]] void Writer() {
  if (InitTARNIX(0, 0) != kOk || OpenKeyFile("K", 0) != kOk || OpenDataFile("D", 0) != kOk) _exit(1);
  std::mt19937 random(7);
  std::vector<bool> present(kKeys, false);
  for (int i = 0; i < kKeys; i += 10) present[static_cast<std::size_t>(i)] = true;
  const Clock::time_point end = Clock::now() + kWriting;
  long changes = 0;
  while (Clock::now() < end) {
    int i = static_cast<int>(random() % kKeys);
    if (Permanent(i)) ++i;
    const std::string key = Key(i);
    if (Locked(LockKeyFile, 0) != kOk || Locked(LockDataHeader, 0) != kOk) _exit(2);
    if (LoadKeyHeader(0) != kOk || LoadDataHeader(0) != kOk) _exit(3);
    const std::int16_t s = present[static_cast<std::size_t>(i)] ? DeleteKeyRecord(0, 0, key)
                                                                 : AddKeyRecord(0, 0, key, Record(key));
    if (s != kOk) _exit(4);
    present[static_cast<std::size_t>(i)] = !present[static_cast<std::size_t>(i)];
    if (UnlockDataHeader(0) != kOk || UnlockKeyFile(0) != kOk) _exit(5);
    ++changes;
  }
  _exit(ExitTARNIX() == kOk && changes > 1000 ? 0 : 6);
}

struct Tally {
  long answers = 0;      // answers checked and found true
  long changed = 0;      // 207s
  long scanSteps = 0;
  std::vector<std::string> wrong;

  void Wrong(const std::string& what) {
    if (wrong.size() < 20) wrong.push_back(what);
  }
};

// After a 207: the headers again, as the file has them now.
void Reload() {
  while (LoadKeyHeader(0) == kChangedUnderneath) {
  }
  while (LoadDataHeader(0) == kChangedUnderneath) {
  }
}

void Search(Tally& t, int i) {
  const std::string key = Key(i);
  std::string record;
  const std::int16_t s = GetEqual(0, 0, key, record);
  if (s == kChangedUnderneath) {
    ++t.changed;
    return;
  }
  if (s == kOk && record != Record(key)) t.Wrong("GetEqual " + key + " gave the record \"" + record + "\"");
  if (s == kKeyNotFound && Permanent(i)) t.Wrong("GetEqual " + key + ": a key never deleted is missing");
  if (s != kOk && s != kKeyNotFound) t.Wrong("GetEqual " + key + ": status " + std::to_string(s));
  std::int32_t recno = 0;
  const std::int16_t r = RetrieveEqual(0, key, recno);
  if (r == kChangedUnderneath) {
    ++t.changed;
    return;
  }
  if (r == kKeyNotFound && Permanent(i)) t.Wrong("RetrieveEqual " + key + ": a key never deleted is missing");
  if (r != kOk && r != kKeyNotFound) t.Wrong("RetrieveEqual " + key + ": status " + std::to_string(r));
  ++t.answers;
}

// A whole scan, forward with the keyed calls or backward with the index
// calls, from the first key to the end or to a 207.
void Scan(Tally& t, bool backward) {
  std::string key, record, previous;
  std::int32_t recno = 0;
  std::int16_t s = backward ? RetrieveLast(0, key, recno) : GetFirst(0, 0, key, record);
  for (; s == kOk; s = backward ? RetrievePrev(0, key, recno) : GetNext(0, 0, key, record)) {
    ++t.scanSteps;
    if (!previous.empty() && (backward ? key >= previous : key <= previous)) {
      t.Wrong("a step " + std::string(backward ? "back" : "on") + " from " + previous + " gave " + key);
      return;
    }
    if (!backward && record != Record(key)) t.Wrong("GetNext gave " + key + " with \"" + record + "\"");
    previous = key;
  }
  if (s == kChangedUnderneath) {
    ++t.changed;
    Reload();
    return;
  }
  if (s != (backward ? kBeginningOfFile : kEndOfFile)) t.Wrong("a scan ended with status " + std::to_string(s));
  ++t.answers;
}

TEST(UnlockedReader, EveryAnswerIsTrueAtSomeMomentOrSaysTheFileChanged) {
  TempDir dir;
  ASSERT_EQ(InitTARNIX(0, 0), kOk);
  ASSERT_EQ(CreateKeyFile("K", 6), kOk);
  ASSERT_EQ(CreateDataFile("D", kRecordLength), kOk);
  ASSERT_EQ(OpenKeyFile("K", 0), kOk);
  ASSERT_EQ(OpenDataFile("D", 0), kOk);
  for (int i = 0; i < kKeys; i += 10) ASSERT_EQ(AddKeyRecord(0, 0, Key(i), Record(Key(i))), kOk);
  ASSERT_EQ(ExitTARNIX(), kOk);

  const pid_t writer = fork();
  if (writer == 0) Writer();
  ASSERT_GT(writer, 0);
  ASSERT_EQ(InitTARNIX(0, 0), kOk);
  ASSERT_EQ(OpenKeyFile("K", 0), kOk);
  ASSERT_EQ(OpenDataFile("D", 0), kOk);
  Tally t;
  std::mt19937 random(11);
  int status = 0;
  for (long round = 0; waitpid(writer, &status, WNOHANG) == 0; ++round) {
    for (int n = 0; n < 50; ++n) Search(t, static_cast<int>(random() % kKeys));
    Scan(t, round % 2 == 1);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer failed";
  for (const std::string& w : t.wrong) ADD_FAILURE() << w;
  // The reader got through beside the writer, not only 207s. How far it
  // gets in the writer's seconds depends on the machine (under ASan on a
  // loaded one, under a thousand answers), so the floor is low.
  EXPECT_GT(t.answers, 100);
  EXPECT_GT(t.scanSteps, 100);
  std::printf("answers %ld, scan steps %ld, changed underneath %ld\n", t.answers, t.scanSteps, t.changed);

  // Once the writer is done, a reload shows every permanent key.
  Reload();
  for (int i = 0; i < kKeys; i += 10) {
    std::string record;
    EXPECT_EQ(GetEqual(0, 0, Key(i), record), kOk);
    EXPECT_EQ(record, Record(Key(i)));
  }
  EXPECT_EQ(ExitTARNIX(), kOk);
}

}  // namespace
}  // namespace tarnix::testing
