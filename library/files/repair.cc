// SPDX-License-Identifier: MIT
// Repairs: a key file whose tree is sound gets its header and free chain
// back from the tree; a damaged one is salvaged from every entry that can
// still be read; a data file gets its header and free chain back from the
// records in use. Each produces the bytes of a new file; the caller writes
// them beside the old one.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/key_format.h"
#include "tarnix/tarnix_files.h"
#include "library/files/tree_walk.h"

namespace tarnix::files {

namespace {

// Candidate roots tried when the header's root gives no sound tree.
constexpr int kMostRootCandidates = 64;
// Entries named one by one in a report; the rest are counted.
constexpr int kMostNamedEntries = 20;

bool ValidCount(const KeyFile& key, const std::uint8_t* node) {
  return node != nullptr && node[0] >= 1 && node[0] <= key.header().maxKeys;
}

std::uint16_t ChildOf(const KeyFile& key, const std::uint8_t* node, int i) {
  return engine::Get16(node + engine::ChildOffset(key.header().keyLength, i));
}

// "1 record", "2 records": a count and its noun, for the report's lines.
std::string Counted(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Hex(const std::uint8_t* bytes, int n) {
  std::string text;
  char pair[3];
  for (int i = 0; i < n; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

// The root of the file's sound tree: the header's when the walk from it
// finds no damage of the tree, unless a node no other node points to roots
// a larger sound tree (a root split whose new root the header never got).
// 0 when no root gives a sound tree.
std::uint16_t SoundRoot(const KeyFile& key) {
  std::uint16_t best = 0;
  std::uint32_t bestEntries = 0;
  auto consider = [&](std::uint16_t root) {
    TreeWalk walk(key);
    walk.Run(root);
    if (walk.started && walk.treeDamage == 0 && walk.entries > bestEntries) {
      best = root;
      bestEntries = walk.entries;
    }
  };
  if (key.node(key.header().rootNode) != nullptr) consider(key.header().rootNode);

  const std::uint32_t nodes = key.nodesInFile();
  std::vector<bool> pointedTo(nodes, false);
  for (std::uint32_t n = 1; n < nodes; ++n) {
    const std::uint8_t* node = key.node(n);
    if (!ValidCount(key, node)) continue;
    for (int i = 0; i <= node[0]; ++i) {
      const std::uint16_t c = ChildOf(key, node, i);
      if (c < nodes && c != n) pointedTo[c] = true;
    }
  }
  int tried = 0;
  for (std::uint32_t n = nodes; n-- > 1 && tried < kMostRootCandidates;) {
    if (pointedTo[n] || n == key.header().rootNode || !ValidCount(key, key.node(n))) continue;
    consider(static_cast<std::uint16_t>(n));
    ++tried;
  }
  return best;
}

}  // namespace

bool RepairKeyBytes(const KeyFile& key, std::vector<std::uint8_t>& out, RepairReport& report,
                    std::string& error) {
  const KeyHeaderFields& h = key.header();
  if (!engine::KeyShapeValid(h.keyLength, h.maxKeys)) {
    error = "the header's key length and entries per node are impossible";
    return false;
  }
  const std::uint16_t root = SoundRoot(key);
  if (root == 0) {
    TreeWalk walk(key);
    walk.Run();
    error = "the tree is damaged";
    for (const Problem& p : walk.problems) {
      if (IsTreeDamage(p.kind) || p.kind == ProblemKind::kNodeBeyondEnd) {
        error += " (" + p.message + ")";
        break;
      }
    }
    return false;
  }

  TreeWalk walk(key);
  const int keyLength = h.keyLength;
  EntryList entries(keyLength);
  walk.onEntry = [&](std::uint16_t, int, const std::uint8_t* k, std::uint32_t r) {
    if (!IsSentinelEntry(k, keyLength)) entries.Add(k, r);
  };
  walk.Run(root);
  if (root != h.rootNode) {
    report.lines.push_back("the root is node " + std::to_string(root) + ", not node " +
                           std::to_string(h.rootNode) + " as the header says");
  }
  report.kept = static_cast<std::uint32_t>(entries.size());
  if (walk.twice > 0) {
    if (!BuildKeyBytes(entries, out, error)) return false;
    report.lines.push_back(Counted(walk.twice, "entry", "entries") + " standing twice taken out; the tree rebuilt from its " +
                           Counted(entries.size(), "key", "keys"));
    return true;
  }

  // The tree stays as it is; the header and the free chain are made anew.
  const std::uint32_t nodes = std::min<std::uint32_t>(key.nodesInFile(), kMaxNodes + 1);
  out.assign(static_cast<std::size_t>(nodes) * engine::kNodeSize, 0);
  std::memcpy(out.data(), key.bytes(), out.size());
  engine::KeyHeader fresh = engine::NewKeyHeader(keyLength);
  fresh.rootNode = root;
  fresh.keyCount = walk.entries;
  fresh.nextNode = static_cast<std::uint16_t>(nodes);
  fresh.bufferedNode = 0;
  std::uint32_t free = 0;
  for (std::uint32_t n = nodes; n-- > 1;) {
    if (walk.marks[n] == kInTree) continue;
    engine::Put16(out.data() + static_cast<std::size_t>(n) * engine::kNodeSize, fresh.freeNodeHead);
    fresh.freeNodeHead = static_cast<std::uint16_t>(n);
    ++free;
  }
  std::memset(out.data(), 0, engine::kKeyHeaderSize);
  engine::EncodeKeyHeader(fresh, out.data());
  report.lines.push_back("header: root node " + std::to_string(root) + ", " + std::to_string(walk.entries) +
                         " entries (was " + std::to_string(h.keyCount) + "), next node " +
                         std::to_string(nodes) + " (was " + std::to_string(h.nextNode) + ")");
  report.lines.push_back(Counted(free, "node", "nodes") + " on the free chain (was " +
                         std::to_string(walk.freeNodes) + ")");
  if (key.length() > out.size()) {
    report.lines.push_back(Counted(key.length() - out.size(), "byte", "bytes") + " past the last whole node dropped");
  }
  return true;
}

EntryList SalvageEntries(const KeyFile& key, RepairReport& report) {
  const KeyHeaderFields& h = key.header();
  const int keyLength = h.keyLength;
  EntryList entries(keyLength);
  if (!engine::KeyShapeValid(h.keyLength, h.maxKeys)) {
    report.lines.push_back("the header's key length and entries per node are impossible: nothing can be read");
    return entries;
  }
  std::uint32_t badFirstByte = 0;
  auto take = [&](const std::uint8_t* k, std::uint32_t r) {
    if (k[0] == 0 || k[0] == 0xFF) {
      ++badFirstByte;
      return;
    }
    entries.Add(k, r);
  };
  TreeWalk walk(key);
  walk.onEntry = [&](std::uint16_t, int, const std::uint8_t* k, std::uint32_t r) {
    if (!IsSentinelEntry(k, keyLength)) take(k, r);
  };
  walk.Run();
  const std::size_t fromTree = entries.size();

  // Then every other node that is not on the free chain: leaked nodes, and
  // nodes the walk could not reach past the damage.
  std::uint32_t read = 0;
  std::vector<std::string> unread;
  for (std::uint32_t n = 1; n < key.nodesInFile(); ++n) {
    const std::uint8_t* node = key.node(n);
    if (!ValidCount(key, node)) {
      if (walk.marks[n] != kFree) {
        unread.push_back("node " + std::to_string(n) + " (entry count " + std::to_string(node[0]) + ")");
      }
      continue;
    }
    if (walk.marks[n] != kUnseen) continue;
    ++read;
    for (int i = 0; i < node[0]; ++i) {
      const std::uint8_t* entry = node + engine::EntryOffset(keyLength, i);
      if (!IsSentinelEntry(entry, keyLength)) take(entry, engine::Get24(entry + keyLength));
    }
  }

  entries.Sort();
  std::uint32_t copies = 0;
  std::uint32_t conflicts = 0;
  entries.RemoveDuplicates([&](const std::uint8_t* k, std::uint32_t kept, std::uint32_t dropped) {
    if (kept == dropped) {
      ++copies;
      return;
    }
    if (++conflicts <= kMostNamedEntries) {
      report.lines.push_back("dropped: key " + Hex(k, keyLength) + " with record " + std::to_string(dropped) +
                             " (record " + std::to_string(kept) + " keeps the key)");
    }
  });
  report.kept = static_cast<std::uint32_t>(entries.size());
  report.dropped = conflicts + badFirstByte;
  report.lines.insert(report.lines.begin(),
                      "kept " + std::to_string(entries.size()) + " entries: " + std::to_string(fromTree) +
                          " read in the tree, the rest from " + std::to_string(read) + " nodes outside it (" +
                          std::to_string(copies) + " copies met twice taken once)");
  if (conflicts > kMostNamedEntries) {
    report.lines.push_back("dropped: " + std::to_string(conflicts - kMostNamedEntries) +
                           " more keys that stood with another record");
  }
  if (badFirstByte > 0) {
    report.lines.push_back("dropped: " + std::to_string(badFirstByte) +
                           " entries whose key begins with byte 0 or 255");
  }
  for (const std::string& node : unread) report.lines.push_back("not readable: " + node);
  return entries;
}

bool RepairDataBytes(const DataFile& data, const std::vector<bool>& inUse, std::vector<std::uint8_t>& out,
                     RepairReport& report, std::string& error) {
  const DataHeaderFields& h = data.header();
  if (h.recordLength < engine::kMinRecordLength || h.recordLength > engine::kMaxRecordLength) {
    error = "the record length " + std::to_string(h.recordLength) + " is impossible";
    return false;
  }
  const std::uint32_t slots = data.slots();
  std::vector<std::uint8_t> records;
  if (slots > 0) records.assign(data.record(1), data.record(1) + static_cast<std::size_t>(slots) * h.recordLength);
  out = BuildDataFile(h.recordLength, records, inUse);
  engine::DataHeader fresh;
  engine::DecodeDataHeader(out.data(), fresh);
  report.kept = fresh.recordCount;
  report.lines.push_back("header: " + Counted(fresh.recordCount, "record", "records") + " in use (was " +
                         std::to_string(h.recordCount) + "), next record " + std::to_string(fresh.nextRecord) +
                         " (was " + std::to_string(h.nextRecord) + ")");
  report.lines.push_back(Counted(slots - fresh.recordCount, "record", "records") + " on the free chain");
  const std::uint64_t whole = engine::RecordOffset(slots + 1, h.recordLength);
  if (data.length() > whole) {
    report.lines.push_back(Counted(data.length() - whole, "byte", "bytes") + " past the last whole record dropped");
  }
  return true;
}

}  // namespace tarnix::files
