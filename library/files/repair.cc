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

// Candidate roots tried when the header's root gives no whole tree.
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

// The nodes outside the tree and off the free chain that are released
// ones whose chain the header lost: a node whose link (its first two
// bytes), and the links after it through other such nodes, end at 0, on the
// free chain, or (in a file shorter than its header says) past the cut, no
// node on the way being named by two links, as no node of a chain is. (The
// free chain's head may be named by one more: a node released, or taken,
// whose header write a stopped call never made.)
class LostChain {
 public:
  LostChain(const KeyFile& key, const TreeWalk& walk)
      : key_(key), walk_(walk), nodes_(key.nodesInFile()), memo_(nodes_, 0), named_(kMaxNodes + 2, 0) {
    const std::uint16_t head = key.header().freeNodeHead;
    if (head != 0) named_[head] = 1;
    for (std::uint32_t n = 1; n < nodes_; ++n) {
      std::uint8_t& named = named_[engine::Get16(key.node(n))];
      if (walk.marks[n] != kInTree && named < 255) ++named;
    }
    cut_ = key.length() < static_cast<std::uint64_t>(key.header().nextNode) * engine::kNodeSize;
  }

  bool Released(std::uint32_t n) {
    const std::uint16_t head = key_.header().freeNodeHead;
    std::vector<std::uint32_t> followed;
    bool released = false;
    for (std::uint32_t m = n;;) {
      if (memo_[m] != 0) {
        released = memo_[m] == 1;
        break;
      }
      if (named_[m] > 1) break;
      memo_[m] = 3;  // being followed: a link back to it is a loop
      followed.push_back(m);
      const std::uint16_t link = engine::Get16(key_.node(m));
      if (link == 0) {
        released = true;
        break;
      }
      if (link >= nodes_) {
        released = cut_ && link < key_.header().nextNode && named_[link] == 1;
        break;
      }
      if (walk_.marks[link] == kFree) {
        released = named_[link] == 1 || (link == head && named_[link] == 2);
        break;
      }
      if (walk_.marks[link] == kInTree) break;
      m = link;
    }
    for (const std::uint32_t m : followed) memo_[m] = released ? 1 : 2;
    return released;
  }

 private:
  const KeyFile& key_;
  const TreeWalk& walk_;
  const std::uint32_t nodes_;
  std::vector<std::uint8_t> memo_;   // per node: 0 not yet known, 1 released, 2 not, 3 being followed
  std::vector<std::uint8_t> named_;  // per node number: the links (and the header's head) naming it, up to 255
  bool cut_ = false;
};

// Why the tree of a walk is not the file's whole tree: a node outside it
// and off the free chain that holds entries the tree lacks and is no
// released node. The nodes a stopped call leaves outside the tree hold
// copies of the tree's entries (a split's new node before its parent names
// it), are released ones (a node taken from the free chain but not yet
// written, one released but not yet named by the header), or hold the one
// key of a deletion that emptied them, stopped before their release; so do
// the nodes of a free chain the header lost. Anything else may be a part of
// the tree that no pointer reaches (or the keys of such a leftover, deleted
// since from the tree), which only a salvage may leave out. Empty when every
// node is accounted for.
std::string Unaccounted(const KeyFile& key, const TreeWalk& walk) {
  const KeyHeaderFields& h = key.header();
  const int keyLength = h.keyLength;
  LostChain chain(key, walk);
  bool emptiedSeen = false;
  for (std::uint32_t n = 1; n < key.nodesInFile(); ++n) {
    const std::uint8_t* node = key.node(n);
    if (walk.marks[n] != kUnseen || !ValidCount(key, node)) continue;
    int lacked = 0;
    for (int i = 0; i < node[0]; ++i) {
      const std::uint8_t* entry = node + engine::EntryOffset(keyLength, i);
      if (entry[0] == 0 || entry[0] == 0xFF) continue;  // the sentinel, or no key a caller stored
      if (!walk.Holds(entry, engine::Get24(entry + keyLength))) ++lacked;
    }
    if (lacked == 0 || chain.Released(n)) continue;
    if (lacked == 1 && !emptiedSeen) {
      emptiedSeen = true;
      continue;
    }
    return "node " + std::to_string(n) + ", outside the tree from node " + std::to_string(walk.root) +
           " and off the free chain, holds " + Counted(lacked, "entry", "entries") +
           " the tree lacks: a part of the tree no pointer reaches, or the keys of an old leftover";
  }
  return {};
}

// Why the tree from `root` cannot be taken as the file's tree, or empty
// when it can: it is readable, not itself damaged, and accounts for every
// node that is not free.
std::string WhyNotTheTree(const KeyFile& key, std::uint16_t root, bool lost, std::uint32_t& entries) {
  TreeWalk walk(key);
  walk.Run(root);
  if (!walk.started) return "the root node " + std::to_string(root) + " lies beyond the end of the file";
  for (const Problem& p : walk.problems) {
    // A lost root is taken only with the free chain beside its tree.
    if (IsTreeDamage(p.kind) || (lost && p.kind == ProblemKind::kFreeNodeInTree)) return p.message;
  }
  entries = walk.entries;
  return Unaccounted(key, walk);
}

// The root of the file's tree: the header's when its tree is sound and
// accounts for every node that is not free; else the one node no other
// node points to whose tree does (a root the header lost), said in a line
// of the report. 0, with the header's root's fault in `why`, when neither.
std::uint16_t ChooseRoot(const KeyFile& key, RepairReport& report, std::string& why) {
  const std::uint16_t header = key.header().rootNode;
  std::uint32_t entries = 0;
  why = WhyNotTheTree(key, header, false, entries);
  if (why.empty()) return header;

  TreeWalk walk(key);
  walk.Run();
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
  std::uint16_t best = 0;
  std::uint32_t bestEntries = 0;
  int tried = 0;
  for (std::uint32_t n = nodes; n-- > 1 && tried < kMostRootCandidates;) {
    if (pointedTo[n] || n == header || walk.marks[n] == kFree || !ValidCount(key, key.node(n))) continue;
    ++tried;
    if (WhyNotTheTree(key, static_cast<std::uint16_t>(n), true, entries).empty() && entries > bestEntries) {
      best = static_cast<std::uint16_t>(n);
      bestEntries = entries;
    }
  }
  if (best != 0) {
    report.lines.push_back("the root is node " + std::to_string(best) + ", not node " + std::to_string(header) +
                           " as the header says (" + why + "): its tree of " +
                           Counted(bestEntries, "entry", "entries") + " accounts for every node that is not free");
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
  std::string why;
  const std::uint16_t root = ChooseRoot(key, report, why);
  if (root == 0) {
    error = "the tree is damaged (" + why + ")";
    return false;
  }

  TreeWalk walk(key);
  const int keyLength = h.keyLength;
  EntryList entries(keyLength);
  walk.onEntry = [&](std::uint16_t, int, const std::uint8_t* k, std::uint32_t r) {
    if (!IsSentinelEntry(k, keyLength)) entries.Add(k, r);
  };
  walk.Run(root);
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

namespace {

// Whether a sorted, unique list holds the key; its record in `record`.
bool Lookup(const EntryList& list, const std::uint8_t* key, std::uint32_t& record) {
  const std::size_t k = static_cast<std::size_t>(list.keyLength());
  std::size_t lo = 0;
  std::size_t hi = list.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = std::memcmp(list.key(mid), key, k);
    if (c == 0) {
      record = list.record(mid);
      return true;
    }
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return false;
}

}  // namespace

EntryList SalvageEntries(const KeyFile& key, RepairReport& report, bool keepUnreferenced) {
  const KeyHeaderFields& h = key.header();
  const int keyLength = h.keyLength;
  EntryList tree(keyLength);
  if (!engine::KeyShapeValid(h.keyLength, h.maxKeys)) {
    report.lines.push_back("the header's key length and entries per node are impossible: nothing can be read");
    return tree;
  }
  std::uint32_t badFirstByte = 0;
  auto take = [&](EntryList& list, const std::uint8_t* k, std::uint32_t r) {
    if (k[0] == 0 || k[0] == 0xFF) {
      ++badFirstByte;
      return;
    }
    list.Add(k, r);
  };
  std::uint32_t conflicts = 0;
  auto dropped = [&](const std::uint8_t* k, std::uint32_t kept, std::uint32_t lost) {
    if (++conflicts <= kMostNamedEntries) {
      report.lines.push_back("dropped: key " + Hex(k, keyLength) + " with record " + std::to_string(lost) +
                             " (record " + std::to_string(kept) + " keeps the key)");
    }
  };

  // First the entries the tree reaches from the header's root.
  TreeWalk walk(key);
  walk.onEntry = [&](std::uint16_t, int, const std::uint8_t* k, std::uint32_t r) {
    if (!IsSentinelEntry(k, keyLength)) take(tree, k, r);
  };
  walk.Run();
  std::uint32_t copies = 0;
  tree.Sort();
  tree.RemoveDuplicates([&](const std::uint8_t* k, std::uint32_t kept, std::uint32_t lost) {
    if (kept == lost) {
      ++copies;
    } else {
      dropped(k, kept, lost);
    }
  });

  // Then every node the tree does not reach: never one on the free chain,
  // whose entries were deleted; the others may hold a part of the tree that
  // the damage cut off, or the stale entries of a node released or taken
  // without the header saying so, which no one can tell apart.
  EntryList outside(keyLength);
  LostChain chain(key, walk);
  std::uint32_t outsideNodes = 0;
  std::uint32_t freeNodes = 0;
  std::uint32_t lostChainNodes = 0;
  std::vector<std::string> unread;
  for (std::uint32_t n = 1; n < key.nodesInFile(); ++n) {
    const std::uint8_t* node = key.node(n);
    if (walk.marks[n] == kFree) {
      ++freeNodes;
      continue;
    }
    if (walk.marks[n] == kUnseen && chain.Released(n)) {
      ++lostChainNodes;
      continue;
    }
    if (!ValidCount(key, node)) {
      unread.push_back("node " + std::to_string(n) + " (entry count " + std::to_string(node[0]) + ")");
      continue;
    }
    if (walk.marks[n] != kUnseen) continue;
    bool found = false;
    for (int i = 0; i < node[0]; ++i) {
      const std::uint8_t* entry = node + engine::EntryOffset(keyLength, i);
      if (IsSentinelEntry(entry, keyLength)) continue;
      const std::uint32_t r = engine::Get24(entry + keyLength);
      std::uint32_t inTree = 0;
      if (Lookup(tree, entry, inTree)) {
        if (inTree == r) {
          ++copies;
        } else {
          dropped(entry, inTree, r);
        }
        continue;
      }
      take(outside, entry, r);
      found = true;
    }
    if (found) ++outsideNodes;
  }
  outside.Sort();
  outside.RemoveDuplicates([&](const std::uint8_t* k, std::uint32_t kept, std::uint32_t lost) {
    if (kept == lost) {
      ++copies;
    } else {
      dropped(k, kept, lost);
    }
  });

  report.outside = static_cast<std::uint32_t>(outside.size());
  report.dropped = conflicts + badFirstByte + (keepUnreferenced ? 0 : report.outside);
  std::vector<std::string> lines;
  lines.push_back("kept " + Counted(tree.size(), "entry", "entries") + " read in the tree from node " +
                  std::to_string(walk.root) + " (" + std::to_string(copies) + " copies met twice taken once)");
  if (outside.size() > 0) {
    lines.push_back(std::string(keepUnreferenced ? "kept " : "not kept: ") +
                    Counted(outside.size(), "entry", "entries") + " found only in " +
                    Counted(outsideNodes, "node", "nodes") +
                    " outside the tree and off the free chain; they may be deleted ones" +
                    (keepUnreferenced ? "" : " (--keep-unreferenced keeps them)"));
  }
  if (keepUnreferenced) {
    for (std::size_t i = 0; i < outside.size(); ++i) tree.Add(outside.key(i), outside.record(i));
    tree.Sort();
  }
  report.kept = static_cast<std::uint32_t>(tree.size());
  report.lines.insert(report.lines.begin(), lines.begin(), lines.end());
  if (conflicts > kMostNamedEntries) {
    report.lines.push_back("dropped: " + std::to_string(conflicts - kMostNamedEntries) +
                           " more keys that stood with another record");
  }
  if (badFirstByte > 0) {
    report.lines.push_back("dropped: " + std::to_string(badFirstByte) +
                           " entries whose key begins with byte 0 or 255");
  }
  if (freeNodes > 0) report.lines.push_back("not read: " + Counted(freeNodes, "node", "nodes") + " on the free chain");
  if (lostChainNodes > 0) {
    report.lines.push_back("not read: " + Counted(lostChainNodes, "released node", "released nodes") +
                           " of a part of the free chain the header lost");
  }
  for (const std::string& node : unread) report.lines.push_back("not readable: " + node);
  return tree;
}

bool RepairDataBytes(const DataFile& data, const std::vector<bool>& inUse, std::vector<std::uint8_t>& out,
                     RepairReport& report, std::string& error) {
  const DataHeaderFields& h = data.header();
  if (!engine::RecordLengthValid(h.recordLength)) {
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
