// SPDX-License-Identifier: MIT
// Nodes torn by a kill in the middle of their 512-byte copy: any of the
// node's 64-byte pieces new and the rest old, or any prefix of its bytes
// new, made from real before and after images of insertions, deletions and
// a split's parent. Each torn file is either damage to the checker, or only
// leftovers, which a repair mends; neither a repair nor a refusal loses an
// entry the torn file's tree holds.
#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/codec.h"
#include "engine/key_format.h"
#include "tarnix/tarnix.h"
#include "tarnix/tarnix_files.h"
#include "tests/support/index_fixture.h"

namespace tarnix {
namespace {

using testing::IndexTest;
using testing::ReadFileBytes;
using Bytes = std::vector<std::uint8_t>;
using Entries = std::vector<std::pair<std::string, std::uint32_t>>;

// A node write: the file as it stands when node `node` is written, and the
// node's new bytes.
struct Write {
  std::string what;
  Bytes file;
  std::uint16_t node = 0;
  Bytes image;
};

Entries EntriesOf(const Bytes& bytes) {
  files::KeyFile key;
  std::string error;
  EXPECT_TRUE(key.Adopt("T", bytes, bytes.data(), error)) << error;
  Entries entries;
  const int keyLength = key.header().keyLength;
  files::ForEachEntry(key, [&](const std::uint8_t* k, std::uint32_t r) {
    entries.emplace_back(std::string(reinterpret_cast<const char*>(k), static_cast<std::size_t>(keyLength)), r);
  });
  return entries;
}

// The bytes of a node that mean something: its count and what it counts.
Bytes Counted(const std::uint8_t* node, int keyLength) {
  const int c = node[0];
  if (c < 1 || c > engine::MaxKeysFor(keyLength)) return Bytes(node, node + engine::kNodeSize);
  return Bytes(node, node + engine::EntryOffset(keyLength, c));
}

// Every 64-byte piece pattern but all old and all new, then every prefix.
std::vector<std::vector<bool>> TornPatterns() {
  std::vector<std::vector<bool>> patterns;
  for (int m = 1; m < 255; ++m) {
    std::vector<bool> fresh(engine::kNodeSize);
    for (std::size_t i = 0; i < fresh.size(); ++i) fresh[i] = (m >> (i / 64)) & 1;
    patterns.push_back(fresh);
  }
  for (std::size_t n = 1; n < engine::kNodeSize; ++n) {
    std::vector<bool> fresh(engine::kNodeSize, false);
    std::fill(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(n), true);
    patterns.push_back(fresh);
  }
  return patterns;
}

class TornNodes : public IndexTest {
 protected:
  // Grows a key file and keeps node writes of each kind: an insertion or a
  // deletion that changes one leaf alone (the key count follows it), and
  // the parent of a split (after the new right node is written and
  // counted, before the left half).
  void CollectWrites(int keyLength, std::vector<Write>& writes) {
    ASSERT_TRUE(StartAfresh());
    NewKeyFile(keyLength);
    std::mt19937 random(static_cast<unsigned>(keyLength));
    const int space = keyLength == 1 ? 250 : 3000;
    auto key = [&](int v) {
      std::string k(static_cast<std::size_t>(keyLength), ' ');
      if (keyLength == 1) {
        k[0] = static_cast<char>(1 + v % 254);
      } else {
        const std::string digits = std::to_string(100000 + v);
        std::copy_n(digits.begin(), std::min<std::size_t>(digits.size(), k.size()), k.begin());
      }
      return k;
    };
    std::set<int> stored;
    for (int i = 0; i < (keyLength == 1 ? 150 : 120); ++i) {
      const int v = static_cast<int>(random() % static_cast<unsigned>(space));
      if (StoreKey(0, key(v), v + 1) == kOk) stored.insert(v);
    }
    int inserts = 0, deletes = 0, splits = 0;
    for (int step = 0; step < 2000 && (inserts < 2 || deletes < 2 || splits < 1); ++step) {
      const bool remove = random() % 3 == 0 && !stored.empty();
      int v = static_cast<int>(random() % static_cast<unsigned>(space));
      if (remove) {
        auto at = stored.begin();
        std::advance(at, static_cast<long>(random() % stored.size()));
        v = *at;
      } else if (stored.count(v) > 0) {
        continue;
      }
      const Bytes before = ReadFileBytes("KEYS");
      ASSERT_EQ(remove ? DeleteKey(0, key(v)) : StoreKey(0, key(v), v + 1), kOk);
      if (remove) {
        stored.erase(v);
      } else {
        stored.insert(v);
      }
      const Bytes after = ReadFileBytes("KEYS");
      std::vector<std::uint16_t> changed;
      for (std::size_t n = 1; n < after.size() / engine::kNodeSize; ++n) {
        const std::size_t at = n * engine::kNodeSize;
        if (at + engine::kNodeSize > before.size() ||
            !std::equal(before.begin() + at, before.begin() + at + engine::kNodeSize, after.begin() + at)) {
          changed.push_back(static_cast<std::uint16_t>(n));
        }
      }
      auto image = [&](std::uint16_t n) {
        return Bytes(after.begin() + n * engine::kNodeSize, after.begin() + (n + 1) * engine::kNodeSize);
      };
      if (changed.size() == 1 && before.size() == after.size()) {
        int& kept = remove ? deletes : inserts;
        if (kept < 2) writes.push_back({remove ? "deletion" : "insertion", before, changed[0], image(changed[0])});
        ++kept;
      } else if (!remove && changed.size() == 3 && splits < 1) {
        // The new node is the one past the old end or the free chain's
        // head; the parent is the one that gained an entry over children.
        std::uint16_t fresh = 0, parent = 0;
        for (const std::uint16_t n : changed) {
          const std::size_t at = n * engine::kNodeSize;
          if (at + engine::kNodeSize > before.size() || n == engine::Get16(before.data() + 6)) {
            fresh = n;
          } else if (after[at] == before[at] + 1 && engine::Get16(after.data() + at + 1) != 0) {
            parent = n;
          }
        }
        if (fresh == 0 || parent == 0) continue;
        Bytes file = before;
        file.resize(after.size());
        std::copy_n(after.begin() + fresh * engine::kNodeSize, engine::kNodeSize,
                    file.begin() + fresh * engine::kNodeSize);
        std::copy_n(after.begin() + 6, 4, file.begin() + 6);  // the free chain's head and the next node
        writes.push_back({"a split's parent", file, parent, image(parent)});
        ++splits;
      }
    }
    ASSERT_EQ(CloseKeyFile(0), kOk);
  }
};

TEST_F(TornNodes, AreDamageOrLeftoversARepairMendsAndNoRepairLosesAnEntry) {
  tarnix::testing::LeavesDamagedFiles();  // torn on purpose
  const std::vector<std::vector<bool>> patterns = TornPatterns();
  for (const int keyLength : {1, 9, 64}) {
    std::vector<Write> writes;
    CollectWrites(keyLength, writes);
    ASSERT_GE(writes.size(), 4u) << "key length " << keyLength;
    for (const Write& w : writes) {
      SCOPED_TRACE(w.what + ", key length " + std::to_string(keyLength) + ", node " + std::to_string(w.node));
      const std::size_t at = w.node * engine::kNodeSize;
      const std::uint8_t* old = w.file.data() + at;
      const Bytes countedOld = Counted(old, keyLength);
      const Bytes countedNew = Counted(w.image.data(), keyLength);
      int damage = 0, leftovers = 0;
      for (std::size_t p = 0; p < patterns.size(); ++p) {
        Bytes file = w.file;
        for (std::size_t i = 0; i < engine::kNodeSize; ++i) file[at + i] = patterns[p][i] ? w.image[i] : old[i];
        const Bytes counted = Counted(file.data() + at, keyLength);
        if (counted == countedOld || counted == countedNew) continue;  // as a stop between writes leaves it
        SCOPED_TRACE(p < 254 ? "pieces " + std::to_string(p + 1) : "prefix " + std::to_string(p - 253));
        files::KeyFile torn;
        std::string error;
        ASSERT_TRUE(torn.Adopt("TORN", file, file.data(), error)) << error;
        const std::vector<files::Problem> problems = files::Check(torn);
        const bool onlyLeftovers = files::OnlyLeftovers(problems);
        (onlyLeftovers ? leftovers : damage) += 1;
        Bytes mended;
        files::RepairReport report;
        const bool repaired = files::RepairKeyBytes(torn, mended, report, error);
        // Leftovers are mended; damage may be refused.
        if (onlyLeftovers) {
          ASSERT_TRUE(repaired) << error;
        }
        if (!repaired) continue;
        ASSERT_EQ(EntriesOf(mended), EntriesOf(file)) << (report.lines.empty() ? "" : report.lines[0]);
        files::KeyFile again;
        ASSERT_TRUE(again.Adopt("MENDED", mended, mended.data(), error)) << error;
        ASSERT_TRUE(files::Check(again).empty());
      }
      // Most torn images break the tree's rules where the checker sees them.
      EXPECT_GT(damage, 0);
      RecordProperty(w.what + " " + std::to_string(keyLength) + " " + std::to_string(w.node),
                     std::to_string(damage) + " damage, " + std::to_string(leftovers) + " leftovers");
    }
  }
}

}  // namespace
}  // namespace tarnix
