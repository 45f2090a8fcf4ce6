// SPDX-License-Identifier: MIT
// tnx repair leaves alone a file that another program has open: while a
// second process holds a key file or data file open through the classic
// calls or the C++ layer, repair of it (or of a data file over a key file
// it holds) is refused with exit 2 and changes nothing; once that process
// has closed the file, though it runs on, the repair is done. A program
// that opens a file held alone is not refused: its calls answer as ever.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "tarnix/tarnix_files.h"
#include "tests/sharing_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tnx_run.h"

namespace tarnix {
namespace {

using testing::Channel;
using testing::Peer;
using testing::ReadFileBytes;
using testing::Tnx;
using testing::TnxResult;
using testing::WriteFileBytes;

constexpr std::int32_t kOpened = 1;
constexpr std::int32_t kClosed = 2;
constexpr std::int32_t kGoOn = 3;

// The child: opens, says so, closes when told, says so, and waits to end.
int HoldOpen(const Channel& channel, const std::function<bool()>& open, const std::function<bool()>& close) {
  if (!open()) return 10;
  channel.Send(kOpened);
  if (channel.Receive() != kGoOn) return 11;
  if (!close()) return 12;
  channel.Send(kClosed);
  channel.Receive();  // until the test lets it end
  return 0;
}

class TnxInUse : public testing::InTempDir {
 protected:
  // KEYS over DATA, 100 keyed records, each file with a leftover that
  // repair mends: a node and a record written past the counted end.
  static void FilesWithLeftovers() {
    ASSERT_EQ(InitTARNIX(2, 2), kOk);
    ASSERT_EQ(CreateKeyFile("KEYS", 8), kOk);
    ASSERT_EQ(CreateDataFile("DATA", 24), kOk);
    ASSERT_EQ(OpenKeyFile("KEYS", 0), kOk);
    ASSERT_EQ(OpenDataFile("DATA", 0), kOk);
    for (int i = 0; i < 100; ++i) {
      const std::string key = "K" + std::to_string(1000 + i * 7);
      ASSERT_EQ(AddKeyRecord(0, 0, key, key + " record"), kOk);
    }
    ASSERT_EQ(ExitTARNIX(), kOk);
    for (const auto& [path, extra] : {std::pair<const char*, std::size_t>{"KEYS", 512}, {"DATA", 24}}) {
      std::vector<unsigned char> bytes = ReadFileBytes(path);
      bytes.resize(bytes.size() + extra, 'x');
      WriteFileBytes(path, bytes);
    }
  }
};

TEST_F(TnxInUse, RepairRefusesAFileAnotherProgramHasOpen) {
  testing::LeavesDamagedFiles();  // leftovers made on purpose; only one file is repaired
  // The classic calls and the layer; the child starts its own library.
  std::optional<tnx::Session> session;
  std::optional<tnx::KeyFile> layerKeys;
  const struct {
    const char* name;
    const char* repair;    // the tnx arguments
    const char* repaired;  // the file the repair rewrites
    std::function<bool()> open;
    std::function<bool()> close;
  } cases[] = {
      {"OpenKeyFile", "repair KEYS", "KEYS",
       [] { return InitTARNIX(2, 2) == kOk && OpenKeyFile("KEYS", 1) == kOk; },
       [] { return CloseKeyFile(1) == kOk; }},
      {"OpenDataFile", "repair DATA --index KEYS", "DATA",
       [] { return InitTARNIX(2, 2) == kOk && OpenDataFile("DATA", 1) == kOk; },
       [] { return CloseDataFile(1) == kOk; }},
      {"OpenKeyFile of the index", "repair DATA --index KEYS", "DATA",
       [] { return InitTARNIX(2, 2) == kOk && OpenKeyFile("KEYS", 1) == kOk; },
       [] { return CloseKeyFile(1) == kOk; }},
      {"tnx::KeyFile::Open", "repair KEYS", "KEYS",
       [&] {
         session.emplace(2, 2);
         layerKeys.emplace(tnx::KeyFile::Open("KEYS"));
         return layerKeys->IsOpen();
       },
       [&] {
         layerKeys->Close();
         return !layerKeys->IsOpen();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* path : {"KEYS", "DATA", "KEYS.bak", "DATA.bak"}) std::remove(path);
    FilesWithLeftovers();
    const std::string bak = std::string(c.repaired) + ".bak";
    const std::vector<unsigned char> before = ReadFileBytes(c.repaired);
    Peer child([&](const Channel& channel) { return HoldOpen(channel, c.open, c.close); });
    ASSERT_EQ(child.Receive(), kOpened);

    const TnxResult refused = Tnx(c.repair);
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("in use by another program"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFileBytes(c.repaired), before);
    EXPECT_EQ(FileExists(bak), 0);

    ASSERT_EQ(child.Ask(kGoOn), kClosed);  // closed, and still running
    const std::vector<unsigned char> closed = ReadFileBytes(c.repaired);  // as the close left it
    const TnxResult repaired = Tnx(c.repair);
    EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
    EXPECT_EQ(ReadFileBytes(bak), closed);
    EXPECT_EQ(Tnx(std::string("check ") + c.repaired).status, 0);
    child.Send(kGoOn);
    EXPECT_EQ(child.Wait(), 0);
  }
}

// A file held alone (as repair holds it) is still opened and changed as
// ever by a program that comes meanwhile: the mark is for the rewrite to
// see, and an open call's answers do not depend on it.
TEST_F(TnxInUse, AnOpenWhileTheFileIsHeldAloneAnswersAsEver) {
  testing::LeavesDamagedFiles();  // leftovers made on purpose
  FilesWithLeftovers();
  files::SoleUse held;
  std::string error;
  ASSERT_EQ(held.Take("KEYS", error), files::SoleUse::Outcome::kHeld) << error;
  files::SoleUse again;
  EXPECT_EQ(again.Take("KEYS", error), files::SoleUse::Outcome::kInUse);
  ASSERT_EQ(InitTARNIX(2, 2), kOk);
  ASSERT_EQ(OpenKeyFile("KEYS", 0), kOk);
  EXPECT_EQ(StoreKey(0, "NEWKEY", 7), kOk);
  std::int32_t recno = 0;
  EXPECT_EQ(RetrieveEqual(0, "NEWKEY", recno), kOk);
  EXPECT_EQ(recno, 7);
  EXPECT_EQ(CloseKeyFile(0), kOk);
  EXPECT_EQ(ExitTARNIX(), kOk);
  EXPECT_EQ(again.Take("MISSING", error), files::SoleUse::Outcome::kUnreadable);
  EXPECT_NE(error.find("MISSING: cannot open"), std::string::npos) << error;
}

}  // namespace
}  // namespace tarnix
