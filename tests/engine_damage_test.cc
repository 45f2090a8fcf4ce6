// SPDX-License-Identifier: MIT
// Key files damaged byte by byte: the engine never reads or writes outside
// its buffers. A node that cannot be valid is a fatal error naming the file
// and the node; a cycle of child pointers ends at the path limit (210). The
// structural check finds every one of these faults.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/codec.h"
#include "engine/key_format.h"
#include "host/host.h"
#include "tarnix/tarnix.h"
#include "tests/support/index_fixture.h"

namespace tarnix {
namespace {

using testing::IndexTest;
using testing::Padded;
using testing::ReadFileBytes;
using testing::ThrowFatal;
using testing::WriteFileBytes;

class DamageTest : public IndexTest {
 protected:
  DamageTest() { previous_ = SetFatalHandler(ThrowFatal); }
  ~DamageTest() override { SetFatalHandler(previous_); }

  static std::string K(int i) { return Padded("K0" + std::to_string(i), 64); }

  // Key length 64, seven keys: root 3 over node 1 (sentinel, K01-K03) and
  // node 2 (K05-K07). Closed, so the header on disk is current.
  void SevenKeysClosed() {
    NewKeyFile(64);
    for (int i = 1; i <= 7; ++i) ASSERT_EQ(StoreKey(0, K(i), i), kOk);
    ASSERT_EQ(CloseKeyFile(0), kOk);
  }

  static void Patch16(std::size_t offset, std::uint16_t value) {
    std::vector<unsigned char> file = ReadFileBytes("KEYS");
    engine::Put16(file.data() + offset, value);
    WriteFileBytes("KEYS", file);
  }
  static void Patch8(std::size_t offset, std::uint8_t value) {
    std::vector<unsigned char> file = ReadFileBytes("KEYS");
    file[offset] = value;
    WriteFileBytes("KEYS", file);
  }

  static std::size_t ChildOffset(std::uint16_t node, int i) {
    return node * engine::kNodeSize + engine::ChildOffset(64, i);
  }

  FatalHandler previous_ = nullptr;
};

struct DamageCase {
  const char* name;
  std::function<void()> damage;
  std::function<std::int16_t()> run;  // the call that meets the damage
  const char* fatal;                  // expected in the message; nullptr: a status
  std::int16_t status;
  const char* problem;                // expected in the structural check's report
};

TEST_F(DamageTest, DamagedNodesAreReportedNeverFollowed) {
  tarnix::testing::LeavesDamagedFiles();  // damaged on purpose
  auto findK6 = [] {
    std::int32_t recno = 0;
    return RetrieveEqual(0, K(6), recno);
  };
  auto first = [] {
    std::string key;
    std::int32_t recno = 0;
    return RetrieveFirst(0, key, recno);
  };
  auto last = [] {
    std::string key;
    std::int32_t recno = 0;
    return RetrieveLast(0, key, recno);
  };
  const DamageCase cases[] = {
      {"entry count above the node's room", [] { Patch8(2 * 512, 8); }, findK6,
       "node 2: entry count out of range", 0, "node 2: entry count 8"},
      {"entry count 255", [] { Patch8(2 * 512, 255); }, last, "node 2: entry count out of range", 0,
       "node 2: entry count 255"},
      {"empty node in the tree", [] { Patch8(1 * 512, 0); }, first, "node 1: entry count out of range", 0,
       "node 1: entry count 0"},
      {"empty root", [] { Patch8(3 * 512, 0); }, findK6, "node 3: entry count out of range", 0,
       "node 3: entry count 0"},
      {"root's entry count above its room", [] { Patch8(3 * 512, 200); }, findK6, "node 3: entry count out of range",
       0, "node 3: entry count 200"},
      {"child pointer past the end", [] { Patch16(ChildOffset(3, 1), 900); }, findK6,
       "node 3: child pointer 900 beyond the end", 0, "node 900 beyond the end"},
      {"root past the end", [] { Patch16(engine::key_header::kRootNode, 4); }, findK6,
       "node 0: root node 4 beyond the end", 0, "root node 4"},
      {"child pointer at the highest node number", [] { Patch16(ChildOffset(3, 0), 0xFFFF); }, first,
       "node 3: child pointer 65535 beyond the end", 0, "node 65535 beyond the end"},
      {"cycle through the leftmost child", [] { Patch16(ChildOffset(1, 0), 3); }, first, nullptr, kIndexTooDeep,
       "node 3 is reached twice"},
      {"cycle at the right edge", [] { Patch16(ChildOffset(2, 3), 3); }, last, nullptr, kIndexTooDeep,
       "node 3 is reached twice"},
      {"cycle in the way of an insertion", [] { Patch16(ChildOffset(1, 1), 3); },
       [] { return StoreKey(0, "A", 1); }, nullptr, kIndexTooDeep, "node 3 is reached twice"},
      {"cycle in the way of a deletion", [] { Patch16(ChildOffset(1, 1), 3); },
       [] { return DeleteKey(0, "A"); }, nullptr, kIndexTooDeep, "node 3 is reached twice"},
  };
  // Through a host of the tests' and through the default host, whose mapping
  // a search reads the inner nodes in.
  for (const bool defaultHost : {false, true}) {
    for (const DamageCase& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(defaultHost ? "the default host" : "a host of the tests'");
      host::SetHost(defaultHost ? nullptr : &host_);
      ASSERT_TRUE(StartAfresh());
      SevenKeysClosed();
      c.damage();

      std::string problem;
      EXPECT_FALSE(CheckKeyFile("KEYS", problem));
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;

      ASSERT_EQ(OpenKeyFile("KEYS", 0), kOk);
      const std::vector<unsigned char> before = ReadFileBytes("KEYS");
      if (c.fatal != nullptr) {
        try {
          c.run();
          ADD_FAILURE() << "no fatal error";
        } catch (const std::runtime_error& e) {
          const std::string message = e.what();
          EXPECT_NE(message.find("KEYS"), std::string::npos) << message;
          EXPECT_NE(message.find(c.fatal), std::string::npos) << message;
        }
      } else {
        EXPECT_EQ(c.run(), c.status);
      }
      EXPECT_EQ(ReadFileBytes("KEYS"), before);  // nothing written
      CloseKeyFile(0);
    }
  }
}

// A broken free chain is found before a released node is used twice or a
// node past the end is taken.
TEST_F(DamageTest, AFreeChainLinkPastTheEndIsFatal) {
  tarnix::testing::LeavesDamagedFiles();  // damaged on purpose
  NewKeyFile(64);
  for (int i = 1; i <= 7; ++i) ASSERT_EQ(StoreKey(0, K(i), i), kOk);
  ASSERT_EQ(DeleteKey(0, K(6)), kOk);  // chain 3 -> 2, node 1 full
  ASSERT_EQ(CloseKeyFile(0), kOk);
  Patch16(3 * 512, 900);
  std::string problem;
  EXPECT_FALSE(CheckKeyFile("KEYS", problem));
  EXPECT_NE(problem.find("free chain names node 900"), std::string::npos) << problem;

  ASSERT_EQ(OpenKeyFile("KEYS", 0), kOk);
  try {
    StoreKey(0, K(8), 8);  // splits node 1 and takes node 3
    ADD_FAILURE() << "no fatal error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("node 3: free chain link"), std::string::npos) << e.what();
  }
}

// The structural check also sees faults the engine does not meet on its way:
// keys out of order, a wrong key count, a node both free and in the tree,
// a node lost from both, a file of the wrong length.
TEST_F(DamageTest, TheStructuralCheckFindsSilentFaults) {
  tarnix::testing::LeavesDamagedFiles();  // damaged on purpose
  const struct {
    const char* name;
    std::function<void()> damage;
    const char* problem;
  } cases[] = {
      {"keys out of order", [] { Patch8(2 * 512 + 3 + 2, '9'); }, "key out of order"},  // K05 -> K95
      {"key count", [] { Patch8(engine::key_header::kKeyCountLow, 9); }, "the header counts 9"},
      {"free node in the tree", [] { Patch16(engine::key_header::kFreeNodeHead, 2); },
       "node 2 is both in the tree and on the free chain"},
      {"lost node", [] { Patch16(engine::key_header::kNextNode, 5); }, "file is 2048 bytes long"},
      {"sentinel", [] { Patch8(512 + 3, 1); }, "not the sentinel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(StartAfresh());
    SevenKeysClosed();
    std::string problem;
    ASSERT_TRUE(CheckKeyFile("KEYS", problem)) << problem;
    c.damage();
    EXPECT_FALSE(CheckKeyFile("KEYS", problem));
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

// A file too short for a header, an empty one included, is refused by the
// structural check without a read of bytes that are not there.
TEST_F(DamageTest, TheStructuralCheckRefusesAFileTooShortForAHeader) {
  tarnix::testing::LeavesDamagedFiles();  // cut on purpose
  SevenKeysClosed();
  const std::vector<unsigned char> whole = ReadFileBytes("KEYS");
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, engine::kKeyHeaderSize - 1}) {
    SCOPED_TRACE(length);
    WriteFileBytes("KEYS", std::vector<unsigned char>(whole.begin(), whole.begin() + length));
    std::string problem;
    EXPECT_FALSE(CheckKeyFile("KEYS", problem));
    EXPECT_NE(problem.find("too short"), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace tarnix
