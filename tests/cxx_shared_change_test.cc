// SPDX-License-Identifier: MIT
//
// tnx::SharedChange between two programs: this test and a forked child,
// each with its own Session and opens of one table's files. While one
// holds a change, the other waits, and gives up with Error 229 when its
// timeout passes; once the first is done, the second sees its change.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "tests/sharing_peer.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kRecordLength = 16;

// A table of 16-byte records indexed by their first 8 bytes.
struct Shared {
  tnx::DataFile data = tnx::DataFile::Open("SHARED.DAT");
  tnx::KeyFile keys = tnx::KeyFile::Open("SHARED.KEY");
  tnx::Table table{data, {{&keys, {0, 8}}}};
};

std::string Record(const std::string& key) {
  std::string r = key;
  r.resize(8, ' ');
  r += "payload";
  r.resize(kRecordLength, ' ');
  return r;
}

enum Command : std::int32_t {
  kQuit,
  kHold,          // take a change, add a record, answer 0, wait for kRelease
  kRelease,       // (while holding) end the change, answer 0
  kHoldAWhile,    // take a change, add a record, answer 0, end it after the argument's milliseconds
  kFind,          // argument: which record; answers 1 when found under a change of its own
  kLockDataOnly,  // the data file's header lock alone, with the classic call; answers its status
  kUnlockDataOnly,
  kAddMany,       // argument: n; adds n records, each under a change of its own; answers 0
};

std::string KeyOf(std::int32_t i) { return "child" + std::to_string(i); }

int Child(const Channel& ch) {
  try {
    tnx::Session session(1, 1);
    Shared files;
    ch.Send(0);
    for (std::int32_t n = 0;; ++n) {
      switch (ch.Receive()) {
        case kHold: {
          {
            tnx::SharedChange change(files.table);
            files.table.Insert(Record(KeyOf(n)));
            ch.Send(0);
            if (ch.Receive() != kRelease) return 12;
          }
          ch.Send(0);
          break;
        }
        case kHoldAWhile: {
          const std::int32_t ms = ch.Receive();
          tnx::SharedChange change(files.table);
          files.table.Insert(Record(KeyOf(n)));
          ch.Send(0);
          std::this_thread::sleep_for(milliseconds(ms));
          break;
        }
        case kLockDataOnly: ch.Send(LockDataHeader(files.data.Number())); break;
        case kUnlockDataOnly: ch.Send(UnlockDataHeader(files.data.Number())); break;
        case kAddMany: {
          const std::int32_t count = ch.Receive();
          for (std::int32_t i = 0; i < count; ++i) {
            tnx::SharedChange change(files.table);
            files.table.Insert(Record("many" + std::to_string(i)));
          }
          ch.Send(0);
          break;
        }
        case kFind: {
          const std::int32_t which = ch.Receive();
          tnx::SharedChange change(files.table);
          ch.Send(files.table.Get(0, which == 0 ? "parent" : KeyOf(which)).has_value() ? 1 : 0);
          break;
        }
        case kQuit:
        case -999:
          return 0;
        default:
          return 11;
      }
    }
  } catch (const std::exception&) {
    return 13;
  }
}

class SharedChangeTest : public InTempDir {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateKeyFile("SHARED.KEY", 8), kOk);
    ASSERT_EQ(CreateDataFile("SHARED.DAT", kRecordLength), kOk);
    peer_ = std::make_unique<Peer>(Child);
    ASSERT_EQ(peer_->Receive(), 0) << "the child could not open the files";
    session_.emplace(1, 1);
    files_.emplace();
  }
  void TearDown() override {
    files_.reset();
    session_.reset();
    peer_->Send(kQuit);
    EXPECT_EQ(peer_->Wait(), 0);
  }
  std::int32_t Ask(Command c) { return peer_->Ask(c); }
  std::int32_t Ask(Command c, std::int32_t argument) { return peer_->Ask(c, argument); }

  std::unique_ptr<Peer> peer_;
  std::optional<tnx::Session> session_;
  std::optional<Shared> files_;
};

TEST_F(SharedChangeTest, TheSecondTimesOutWith229AndSeesTheFirstsChangeAfter) {
  ASSERT_EQ(Ask(kHold), 0);
  const Clock::time_point start = Clock::now();
  try {
    tnx::SharedChange change(files_->table, milliseconds(200));
    FAIL() << "the change was had while the child held its own";
  } catch (const tnx::Error& e) {
    EXPECT_EQ(e.status(), kLocked);
    EXPECT_EQ(e.path(), "SHARED.KEY");
  }
  EXPECT_GE(Clock::now() - start, milliseconds(200));
  ASSERT_EQ(Ask(kRelease), 0);
  {
    tnx::SharedChange change(files_->table, milliseconds(200));
    EXPECT_EQ(files_->table.Get(0, KeyOf(0)), Record(KeyOf(0)));
    EXPECT_TRUE(files_->table.Insert(Record("parent")));
  }
  EXPECT_EQ(Ask(kFind, 0), 1) << "the child sees the parent's change";
}

TEST_F(SharedChangeTest, TheSecondWaitsUntilTheFirstIsDone) {
  ASSERT_EQ(Ask(kHoldAWhile, 300), 0);
  const Clock::time_point start = Clock::now();
  tnx::SharedChange change(files_->table);
  EXPECT_GE(Clock::now() - start, milliseconds(200));
  EXPECT_EQ(files_->table.Get(0, KeyOf(0)), Record(KeyOf(0)));
  EXPECT_EQ(files_->keys.Size(), 1);
  EXPECT_EQ(files_->data.RecordCount(), 1);
}

TEST_F(SharedChangeTest, AChangeThatGivesUpPartWayPutsBackNoOldHeader) {
  // The child adds a record, then holds the data file's header lock alone:
  // this program's change gets the key file's lock and gives up at the
  // data file's; its unlock of the key file writes that file's header.
  ASSERT_EQ(Ask(kHoldAWhile, 0), 0);
  ASSERT_EQ(Ask(kLockDataOnly), kOk);
  EXPECT_THROW(tnx::SharedChange(files_->table, milliseconds(50)), tnx::Error);
  ASSERT_EQ(Ask(kUnlockDataOnly), kOk);
  tnx::SharedChange change(files_->table);
  EXPECT_EQ(files_->keys.Size(), 1);
  EXPECT_EQ(files_->table.Get(0, KeyOf(0)), Record(KeyOf(0)));
}

TEST_F(SharedChangeTest, AnIteratorGoesOnFromItsRecordAfterAChangeReloadedTheHeaders) {
  {
    tnx::SharedChange change(files_->table);
    for (const char* key : {"a", "b", "d"}) ASSERT_TRUE(files_->table.Insert(Record(key)));
  }
  tnx::Table::Iterator it = files_->table.Records(0).begin();
  ASSERT_EQ(*++it, Record("b"));
  ASSERT_EQ(Ask(kHoldAWhile, 0), 0);  // the child adds "child0"
  {
    tnx::SharedChange change(files_->table);
    EXPECT_EQ(*++it, Record(KeyOf(0)));
  }
  EXPECT_EQ(*++it, Record("d"));
  EXPECT_EQ(++it, tnx::Table::Iterator());
}

TEST_F(SharedChangeTest, AReaderClosesItsFilesOutsideAnyChangeAndLosesNothing) {
  // This program reads, then the child adds records, then this program
  // closes the files it opened before the child's change, outside any
  // SharedChange: closing writes only what no other program relies on.
  EXPECT_EQ(files_->table.Get(0, "many0"), std::nullopt);
  ASSERT_EQ(Ask(kAddMany, 300), 0);
  files_.reset();
  files_.emplace();
  tnx::SharedChange change(files_->table);
  EXPECT_EQ(files_->keys.Size(), 300);
  EXPECT_EQ(files_->data.RecordCount(), 300);
  EXPECT_EQ(files_->table.Get(0, "many299"), Record("many299"));
  std::string problem;
  EXPECT_TRUE(CheckOpenKeyFile(files_->keys.Number(), problem)) << problem;
}

}  // namespace
}  // namespace tarnix::testing
