// SPDX-License-Identifier: MIT
// Two real programs sharing a key file and a data file: this test and a
// forked child, each with its own opens of the files, synchronised through
// pipes. Locks are the host's byte-range locks on the open files, so they
// conflict between the two exactly as between two programs on a network.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tests/sharing_peer.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

constexpr int kRecordLength = 16;

std::string KeyOf(int i) { return "key" + std::to_string(1000 + i); }
std::string RecordOf(int i) {
  std::string r = "record " + std::to_string(i);
  r.resize(kRecordLength, ' ');
  return r;
}

// What the child can be asked to do; most commands answer with a status.
enum Command : std::int32_t {
  kQuit,
  kLockKeyFile,
  kUnlockKeyFile,
  kLockDataHeader,
  kUnlockDataHeader,
  kLockRecord,    // argument: record number
  kUnlockRecord,  // argument: record number
  kReload,        // LoadKeyHeader and LoadDataHeader
  kAddRange,      // argument: n; adds KeyOf(i), RecordOf(i) for i below n
  kFind,          // argument: i; answers the status, then the record
  kCommitKeyFile, // FlushKeyFile with the host's commit
};

// The child's side: open the shared files under numbers 0 and answer
// commands until told to quit.
int RunCommands(const Channel& ch) {
  if (InitTARNIX(0, 0) != 0 || OpenKeyFile("K", 0) != 0 || OpenDataFile("D", 0) != 0) return 10;
  ch.Send(0);  // ready
  for (;;) {
    const std::int32_t command = ch.Receive();
    switch (command) {
      case kQuit:
      case -999:
        return 0;
      case kLockKeyFile: ch.Send(LockKeyFile(0)); break;
      case kUnlockKeyFile: ch.Send(UnlockKeyFile(0)); break;
      case kLockDataHeader: ch.Send(LockDataHeader(0)); break;
      case kUnlockDataHeader: ch.Send(UnlockDataHeader(0)); break;
      case kLockRecord: ch.Send(LockRecord(0, ch.Receive())); break;
      case kUnlockRecord: ch.Send(UnlockRecord(0, ch.Receive())); break;
      case kReload: {
        const std::int16_t k = LoadKeyHeader(0);
        ch.Send(k != 0 ? k : LoadDataHeader(0));
        break;
      }
      case kAddRange: {
        const std::int32_t n = ch.Receive();
        std::int16_t status = 0;
        for (int i = 0; i < n && status == 0; ++i) status = AddKeyRecord(0, 0, KeyOf(i), RecordOf(i));
        ch.Send(status);
        break;
      }
      case kFind: {
        std::string rec;
        ch.Send(GetEqual(0, 0, KeyOf(ch.Receive()), rec));
        ch.SendString(rec);
        break;
      }
      case kCommitKeyFile: ch.Send(FlushKeyFile(0, 1)); break;
      default:
        return 11;
    }
  }
}

class Sharing : public InTempDir {
 protected:
  void SetUp() override {
    // The files exist before either program starts the library.
    ASSERT_EQ(CreateKeyFile("K", 7), kOk);
    ASSERT_EQ(CreateDataFile("D", kRecordLength), kOk);
  }
  // Starts the child, then this program's library and opens.
  void Start() {
    peer_ = std::make_unique<Peer>(RunCommands);
    ASSERT_EQ(peer_->Receive(), 0) << "the child could not open the files";
    ASSERT_EQ(InitTARNIX(0, 0), kOk);
    ASSERT_EQ(OpenKeyFile("K", 0), kOk);
    ASSERT_EQ(OpenDataFile("D", 0), kOk);
  }
  std::int32_t Ask(Command c) { return peer_->Ask(c); }
  std::int32_t Ask(Command c, std::int32_t argument) { return peer_->Ask(c, argument); }
  void TearDown() override {
    if (peer_) {
      peer_->Send(kQuit);
      EXPECT_EQ(peer_->Wait(), 0);
    }
  }
  std::unique_ptr<Peer> peer_;
};

TEST_F(Sharing, AKeyFileLockedByOneProgramIsRefusedToTheOther) {
  Start();
  ASSERT_EQ(Ask(kLockKeyFile), 0);
  EXPECT_EQ(LockKeyFile(0), kLocked);
  EXPECT_EQ(LockKeyFile(0), kLocked);  // no waiting, no retry: the caller decides
  ASSERT_EQ(Ask(kUnlockKeyFile), 0);
  EXPECT_EQ(LockKeyFile(0), kOk);
  EXPECT_EQ(Ask(kLockKeyFile), 229);
  EXPECT_EQ(UnlockKeyFile(0), kOk);
  EXPECT_EQ(Ask(kLockKeyFile), 0);
  EXPECT_EQ(Ask(kUnlockKeyFile), 0);
}

// A flush with commit duplicates the file's handle and closes the
// duplicate; that must not drop a lock the program holds on the file.
TEST_F(Sharing, ALockSurvivesACommitOfTheLockedFile) {
  Start();
  ASSERT_EQ(Ask(kLockKeyFile), 0);
  ASSERT_EQ(Ask(kCommitKeyFile), 0);
  EXPECT_EQ(LockKeyFile(0), kLocked);
  ASSERT_EQ(Ask(kUnlockKeyFile), 0);
  EXPECT_EQ(LockKeyFile(0), kOk);
  ASSERT_EQ(FlushKeyFile(0, 1), kOk);
  EXPECT_EQ(Ask(kLockKeyFile), 229);
  EXPECT_EQ(UnlockKeyFile(0), kOk);
}

// The header, all the records and a single record are separate ranges of
// the data file: a lock conflicts with another program's only where the two
// ranges overlap. Record length 16: record 3 is bytes 64 to 79.
TEST_F(Sharing, DataFileRangesConflictOnlyWhereTheyOverlap) {
  Start();
  struct Held {
    const char* what;
    Command lock, unlock;
    std::int32_t recno;
  };
  enum Try { kHeader, kAllRecords, kRecord2, kRecord3, kRecord4, kRecord1000 };
  struct Case {
    Held held;
    std::int16_t expected[6];  // for each Try
  };
  const Case cases[] = {
      {{"the header", kLockDataHeader, kUnlockDataHeader, 0}, {229, 0, 0, 0, 0, 0}},
      {{"all records", kLockRecord, kUnlockRecord, 0}, {0, 229, 229, 229, 229, 229}},
      {{"record 3", kLockRecord, kUnlockRecord, 3}, {0, 229, 0, 229, 0, 0}},
      {{"the key file", kLockKeyFile, kUnlockKeyFile, 0}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("the child holds ") + c.held.what);
    const bool recordLock = c.held.lock == kLockRecord;
    ASSERT_EQ(recordLock ? Ask(c.held.lock, c.held.recno) : Ask(c.held.lock), 0);
    for (int t = kHeader; t <= kRecord1000; ++t) {
      SCOPED_TRACE(t);
      const std::int32_t recno = t == kAllRecords ? 0 : t == kRecord2 ? 2 : t == kRecord3 ? 3 : t == kRecord4 ? 4 : 1000;
      const std::int16_t got = t == kHeader ? LockDataHeader(0) : LockRecord(0, recno);
      EXPECT_EQ(got, c.expected[t]);
      if (got == 0) {
        EXPECT_EQ(t == kHeader ? UnlockDataHeader(0) : UnlockRecord(0, recno), 0);
      }
    }
    ASSERT_EQ(recordLock ? Ask(c.held.unlock, c.held.recno) : Ask(c.held.unlock), 0);
  }
}

// One program adds under the locks and unlocks; the other sees nothing of
// it in its own header copies until it reloads them, and then sees every key
// and record, including nodes it had read before.
TEST_F(Sharing, ReloadedHeadersShowTheOtherProgramsChanges) {
  Start();
  std::string key, rec;
  ASSERT_EQ(GetFirst(0, 0, key, rec), kEmptyKeyFile);  // reads the root into the node buffer

  constexpr int kKeys = 120;  // enough to split the root
  ASSERT_EQ(Ask(kLockKeyFile), 0);
  ASSERT_EQ(Ask(kLockDataHeader), 0);
  ASSERT_EQ(Ask(kReload), 0);
  ASSERT_EQ(Ask(kAddRange, kKeys), 0);
  ASSERT_EQ(Ask(kUnlockDataHeader), 0);
  ASSERT_EQ(Ask(kUnlockKeyFile), 0);

  std::int16_t length = 0, bfileno = 0;
  std::int32_t count = 0;
  ASSERT_EQ(StatKeyFile(0, length, count, bfileno), kOk);
  EXPECT_EQ(count, 0) << "this program's header copy is not reloaded by itself";

  ASSERT_EQ(LockKeyFile(0), kOk);
  ASSERT_EQ(LockDataHeader(0), kOk);
  ASSERT_EQ(LoadKeyHeader(0), kOk);
  ASSERT_EQ(LoadDataHeader(0), kOk);
  ASSERT_EQ(StatKeyFile(0, length, count, bfileno), kOk);
  EXPECT_EQ(count, kKeys);
  ASSERT_EQ(StatDataFile(0, length, count, bfileno), kOk);
  EXPECT_EQ(count, kKeys);
  int seen = 0;
  for (std::int16_t s = GetFirst(0, 0, key, rec); s == 0; s = GetNext(0, 0, key, rec), ++seen) {
    ASSERT_EQ(key, KeyOf(seen));
    ASSERT_EQ(rec, RecordOf(seen));
  }
  EXPECT_EQ(seen, kKeys);

  // And back: this program adds one more and unlocks; the child reloads.
  ASSERT_EQ(AddKeyRecord(0, 0, KeyOf(kKeys), RecordOf(kKeys)), kOk);
  ASSERT_EQ(UnlockDataHeader(0), kOk);
  ASSERT_EQ(UnlockKeyFile(0), kOk);
  ASSERT_EQ(Ask(kLockKeyFile), 0);
  ASSERT_EQ(Ask(kLockDataHeader), 0);
  ASSERT_EQ(Ask(kReload), 0);
  EXPECT_EQ(Ask(kFind, kKeys), 0);
  EXPECT_EQ(peer_->channel().ReceiveString(), RecordOf(kKeys));
  ASSERT_EQ(Ask(kUnlockDataHeader), 0);
  ASSERT_EQ(Ask(kUnlockKeyFile), 0);
}

}  // namespace
}  // namespace tarnix::testing
