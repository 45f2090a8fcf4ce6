// SPDX-License-Identifier: MIT
// The lock and unlock calls as the host sees them: the byte range and mode
// of every request, the header's working fields written before a header
// range is released,
// the mapping of the host's answers to statuses, and the checks that refuse
// a call before it reaches the host.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/files.h"
#include "tests/support/sim_host.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

// Records every lock request and every write the library makes.
class RecordingHost : public host::SimHost {
 public:
  // Offset and length are 64 bits wide so that Lock's 32-bit and WriteAt's 64-bit arguments are
  // both kept unchanged. The defaulted equality lets a test compare a whole sequence of events at
  // once, order included.
  struct Event {
    char kind;  // 'L' lock request, 'W' write
    int handle;
    // In a lock request 0 takes the range and 1 releases it; a write has no mode and is recorded
    // with 0.
    int mode;
    std::uint64_t offset;
    std::uint64_t length;
    bool operator==(const Event&) const = default;
  };
  int Lock(int handle, int mode, std::uint32_t offset, std::uint32_t length) override {
    // Recorded before the request is passed on, so a request the host refuses is in the list too.
    events.push_back({'L', handle, mode, offset, length});
    return SimHost::Lock(handle, mode, offset, length);
  }
  bool WriteAt(int handle, std::uint64_t offset, const void* buffer, std::size_t n, int& err) override {
    events.push_back({'W', handle, 0, offset, n});
    return SimHost::WriteAt(handle, offset, buffer, n, err);
  }
  std::vector<Event> events;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print events when a comparison
// fails.
std::ostream& operator<<(std::ostream& os, const RecordingHost::Event& e) {
  return os << e.kind << "(handle " << e.handle << ", mode " << e.mode << ", " << e.offset << ", " << e.length << ")";
}

// The length expected for open-ended ranges, 2^31 - 1. Started at byte 32 it ends at 2147483679,
// still within 32 bits.
constexpr std::uint64_t kWhole = 2147483647;

// Each test starts with one key file and one 16-byte-record data file open under number 0, and
// with an empty event list.
class SharingLocks : public InTempDir {
 protected:
  void SetUp() override {
    // Set before the library starts, so that the files are opened through the recording host and
    // their handles belong to it.
    host::SetHost(&host_);
    ASSERT_EQ(InitTARNIX(0, 0), kOk);
    ASSERT_EQ(CreateKeyFile("K", 8), kOk);
    ASSERT_EQ(CreateDataFile("D", 16), kOk);
    ASSERT_EQ(OpenKeyFile("K", 0), kOk);
    ASSERT_EQ(OpenDataFile("D", 0), kOk);
    keyHandle_ = DefaultLibrary().files.HandleOf(DefaultLibrary().keyFiles[0].hostFile);
    dataHandle_ = DefaultLibrary().files.HandleOf(DefaultLibrary().dataFiles[0].hostFile);
    // Creating and opening the files has left events behind; clearing them last means a test sees
    // only what its own calls cause.
    host_.events.clear();
    host_.ResetCounters();
  }
  void TearDown() override {
    // The library shuts down while its host is still in place. The global pointer is then reset,
    // because host_ is destroyed with the fixture.
    ExitTARNIX();
    host::SetHost(nullptr);
  }
  RecordingHost host_;
  int keyHandle_ = -1, dataHandle_ = -1;
};

TEST_F(SharingLocks, EachCallLocksItsByteRange) {
  using E = RecordingHost::Event;
  struct Case {
    const char* call;
    // A plain function pointer, so the lambdas below capture nothing and spell out their
    // arguments.
    std::int16_t (*run)();
    bool keyFile;
    int mode;
    std::uint64_t offset, length;
  };
  // Records are numbered from 1 and follow the 32-byte header, so record n starts at 32 + (n - 1)
  // * 16: record 3 at 64, record 200000 at 3200016. Record number 0 means all records, from byte
  // 32 on.
  const Case cases[] = {
      {"LockDataHeader", [] { return LockDataHeader(0); }, false, 0, 0, 32},
      {"LockKeyFile", [] { return LockKeyFile(0); }, true, 0, 0, kWhole},
      {"LockRecord 0", [] { return LockRecord(0, 0); }, false, 0, 32, kWhole},
      {"LockRecord 1", [] { return LockRecord(0, 1); }, false, 0, 32, 16},
      {"LockRecord 3", [] { return LockRecord(0, 3); }, false, 0, 64, 16},
      {"LockRecord 200000", [] { return LockRecord(0, 200000); }, false, 0, 32 + 199999ull * 16, 16},
      {"UnlockRecord 3", [] { return UnlockRecord(0, 3); }, false, 1, 64, 16},
      {"UnlockRecord 0", [] { return UnlockRecord(0, 0); }, false, 1, 32, kWhole},
      {"UnlockRecord 200000", [] { return UnlockRecord(0, 200000); }, false, 1, 32 + 199999ull * 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    host_.events.clear();
    DefaultLibrary().currentKeyFile = 5;  // the lock calls leave the current numbers alone
    DefaultLibrary().currentDataFile = 6;
    EXPECT_EQ(c.run(), 0);
    const E expected{'L', c.keyFile ? keyHandle_ : dataHandle_, c.mode, c.offset, c.length};
    // Comparing the whole list also proves that the call made no second request and no write.
    EXPECT_EQ(host_.events, std::vector<E>{expected});
    EXPECT_EQ(DefaultLibrary().currentKeyFile, 5);
    EXPECT_EQ(DefaultLibrary().currentDataFile, 6);
  }
}

// The persistent fields of a header are on disk once the call that changed
// them returns; a header unlock writes the slot's working fields and only
// then releases the range.
TEST_F(SharingLocks, HeaderUnlocksWriteTheHeaderBeforeReleasing) {
  using E = RecordingHost::Event;
  ASSERT_EQ(LockKeyFile(0), kOk);
  ASSERT_EQ(LockDataHeader(0), kOk);
  // Changes both files while both locks are held, so each header unlock below has working fields
  // to write.
  ASSERT_EQ(AddKeyRecord(0, 0, "A", "first"), kOk);
  ASSERT_EQ(LockRecord(0, 1), kOk);
  // Drops the writes of the add itself; what follows is the unlocks' alone.
  host_.events.clear();

  ASSERT_EQ(UnlockRecord(0, 1), kOk);
  EXPECT_EQ(host_.events, (std::vector<E>{{'L', dataHandle_, 1, 32, 16}})) << "no header write";
  host_.events.clear();
  ASSERT_EQ(UnlockDataHeader(0), kOk);
  // The write covers bytes 12 to 31, up to the end of the 32-byte header, and has to come before
  // the release: after it, another program could lock the range and read old fields.
  EXPECT_EQ(host_.events, (std::vector<E>{{'W', dataHandle_, 0, 12, 20}, {'L', dataHandle_, 1, 0, 32}}));
  host_.events.clear();
  ASSERT_EQ(UnlockKeyFile(0), kOk);
  // Here the write covers bytes 12 to 61, the end of the 62 header bytes compared below.
  EXPECT_EQ(host_.events, (std::vector<E>{{'W', keyHandle_, 0, 12, 50}, {'L', keyHandle_, 1, 0, kWhole}}));

  // The unlocks wrote nothing below byte 12, so equality from byte 0 also needs the earlier bytes
  // to be on disk already. The size checks keep the iterators within the file's contents.
  const std::vector<unsigned char> data = ReadFileBytes("D");
  ASSERT_GE(data.size(), 32u);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 32, DefaultLibrary().dataFiles[0].header.begin()));
  const std::vector<unsigned char> key = ReadFileBytes("K");
  ASSERT_GE(key.size(), 62u);
  EXPECT_TRUE(std::equal(key.begin(), key.begin() + 62, DefaultLibrary().keyFiles[0].header.begin()));
}

TEST_F(SharingLocks, HostAnswersMapToStatuses) {
  struct Answer {
    int code;
    std::int16_t status;
  };
  // 6 and 33 have statuses of their own, 222 and 229; the other three codes share 232.
  const Answer answers[] = {{6, 222}, {33, 229}, {1, 232}, {36, 232}, {5, 232}};
  struct Call {
    const char* name;
    std::int16_t (*run)();
  };
  const Call calls[] = {
      {"LockDataHeader", [] { return LockDataHeader(0); }},
      {"LockKeyFile", [] { return LockKeyFile(0); }},
      {"LockRecord", [] { return LockRecord(0, 2); }},
      {"UnlockDataHeader", [] { return UnlockDataHeader(0); }},
      {"UnlockKeyFile", [] { return UnlockKeyFile(0); }},
      {"UnlockRecord", [] { return UnlockRecord(0, 0); }},
  };
  for (const Answer& a : answers) {
    // The answer stays set for all six calls, so locks and unlocks are shown to map a code alike.
    host_.SetLockResult(a.code);
    for (const Call& c : calls) {
      SCOPED_TRACE(std::string(c.name) + " answered " + std::to_string(a.code));
      EXPECT_EQ(c.run(), a.status);
    }
  }
  // With the host answering 0 again the same file locks and unlocks normally, so the failed calls
  // left nothing behind that blocks it.
  host_.SetLockResult(0);
  EXPECT_EQ(LockKeyFile(0), kOk);
  EXPECT_EQ(UnlockKeyFile(0), kOk);
}

TEST_F(SharingLocks, RefusedNumbersNeverReachTheHost) {
  // With number 0 closed, two refusals can be told apart: 219 for a number out of range, which 1
  // already is after InitTARNIX(0, 0), and 222 for a valid number with no open file.
  ASSERT_EQ(CloseKeyFile(0), kOk);
  ASSERT_EQ(CloseDataFile(0), kOk);
  // Closing may itself use the host, so counting starts after it.
  host_.ResetCounters();
  struct Case {
    const char* name;
    std::int16_t (*run)();
    std::int16_t status;
  };
  const Case cases[] = {
      {"LockDataHeader(1)", [] { return LockDataHeader(1); }, 219},
      {"LockDataHeader(-1)", [] { return LockDataHeader(-1); }, 219},
      {"LockDataHeader(0)", [] { return LockDataHeader(0); }, 222},
      {"LockKeyFile(1)", [] { return LockKeyFile(1); }, 219},
      {"LockKeyFile(0)", [] { return LockKeyFile(0); }, 222},
      {"LockRecord(1, 1)", [] { return LockRecord(1, 1); }, 219},
      {"LockRecord(0, 1)", [] { return LockRecord(0, 1); }, 222},
      {"UnlockDataHeader(2)", [] { return UnlockDataHeader(2); }, 219},
      {"UnlockDataHeader(0)", [] { return UnlockDataHeader(0); }, 222},
      {"UnlockKeyFile(-3)", [] { return UnlockKeyFile(-3); }, 219},
      {"UnlockKeyFile(0)", [] { return UnlockKeyFile(0); }, 222},
      {"UnlockRecord(1, 0)", [] { return UnlockRecord(1, 0); }, 219},
      {"UnlockRecord(0, 0)", [] { return UnlockRecord(0, 0); }, 222},
      {"LoadDataHeader(1)", [] { return LoadDataHeader(1); }, 219},
      {"LoadDataHeader(0)", [] { return LoadDataHeader(0); }, 222},
      {"LoadKeyHeader(-1)", [] { return LoadKeyHeader(-1); }, 219},
      {"LoadKeyHeader(0)", [] { return LoadKeyHeader(0); }, 222},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(), c.status);
  }
  EXPECT_EQ(host_.counters().locks, 0);
  // Reads are counted for the two Load calls, which would otherwise read a header from the file.
  EXPECT_EQ(host_.counters().reads, 0);
  EXPECT_EQ(host_.counters().writes, 0);
}

TEST_F(SharingLocks, NegativeRecordNumbersAreRefusedBeforeTheHost) {
  EXPECT_EQ(LockRecord(0, -1), kBadRecordNumber);
  EXPECT_EQ(UnlockRecord(0, -1), kBadRecordNumber);
  // The smallest 32-bit value, written as a subtraction because 2147483648 does not fit an int.
  EXPECT_EQ(LockRecord(0, -2147483647 - 1), kBadRecordNumber);
  EXPECT_TRUE(host_.events.empty());
  // The file checks still come first.
  EXPECT_EQ(LockRecord(1, -1), kBadFileNumber);
}

// The record range is worked out in 64 bits: a record whose bytes would end
// past 2^32 is refused rather than given a range that wraps onto the
// header's. With 16-byte records, record 268,435,454 ends exactly at 2^32.
TEST_F(SharingLocks, RecordRangesThatWouldWrapAreRefused) {
  using E = RecordingHost::Event;
  // Its start is 32 + 268435453 * 16 = 4294967280, the last 16 bytes below 2^32.
  EXPECT_EQ(LockRecord(0, 268435454), kOk);
  EXPECT_EQ(UnlockRecord(0, 268435454), kOk);
  EXPECT_EQ(host_.events, (std::vector<E>{{'L', dataHandle_, 0, 4294967280u, 16}, {'L', dataHandle_, 1, 4294967280u, 16}}));
  host_.events.clear();
  // Cut to 32 bits, these starts would be 0, 16 and 0, all inside the header's 32 bytes.
  for (std::int32_t recno : {268435455, 268435456, 0x7fffffff}) {
    SCOPED_TRACE(recno);
    EXPECT_EQ(LockRecord(0, recno), kBadRecordNumber);
    EXPECT_EQ(UnlockRecord(0, recno), kBadRecordNumber);
  }
  EXPECT_TRUE(host_.events.empty());
}

}  // namespace
}  // namespace tarnix::testing
