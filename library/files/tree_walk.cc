// SPDX-License-Identifier: MIT
#include "library/files/tree_walk.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/codec.h"
#include "engine/key_format.h"

namespace tarnix::files {

namespace {

// A tree has at most 11 levels: the ten ancestors a path holds and the
// node of the position.
constexpr int kMaxLevels = static_cast<int>(engine::kPathElements) + 1;

// Text longer than 255 characters is cut, not overrun. The argument list is used up here; the
// callers start and end it.
Problem FormatProblem(ProblemKind kind, const std::string& file, std::uint32_t node, int entry, std::uint32_t record,
                      const char* format, va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  return {kind, file, text, node, entry, record};
}

}  // namespace

Problem MakeProblem(ProblemKind kind, const std::string& file, std::uint32_t node, int entry, std::uint32_t record,
                    const char* format, ...) {
  va_list args;
  va_start(args, format);
  Problem problem = FormatProblem(kind, file, node, entry, record, format, args);
  va_end(args);
  return problem;
}

// Covers the key and the three bytes of its record number, so an all-zero key with a nonzero
// record is not the sentinel.
bool IsSentinelEntry(const std::uint8_t* entry, int keyLength) {
  for (int i = 0; i < keyLength + 3; ++i) {
    if (entry[i] != 0) return false;
  }
  return true;
}

// The kinds that keep a tree from being taken as it stands. An entry standing twice is not among
// them: RepairKeyBytes rebuilds the tree from its entries in that case.
bool IsTreeDamage(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::kNodeBeyondEnd:
    case ProblemKind::kNodeReachedTwice:
    case ProblemKind::kTooDeep:
    case ProblemKind::kEntryCount:
    case ProblemKind::kKeyOrder:
    case ProblemKind::kKeyFirstByte:
    case ProblemKind::kSentinel:
      return true;
    default:
      return false;
  }
}

// Run neither clears the marks nor resets the counters, so each walk object serves for one Run.
TreeWalk::TreeWalk(const KeyFile& key)
    : key_(key),
      h_(key.header()),
      keyLength_(key.header().keyLength) {
  marks.assign(key.nodesInFile(), kUnseen);
}

void TreeWalk::Add(ProblemKind kind, std::uint32_t node, int entry, const char* format, ...) {
  va_list args;
  va_start(args, format);
  problems.push_back(FormatProblem(kind, key_.name(), node, entry, 0, format, args));
  va_end(args);
  if (IsTreeDamage(kind)) ++treeDamage;
}

int TreeWalk::Compare(const std::uint8_t* a, const std::uint8_t* b) const {
  return std::memcmp(a, b, static_cast<std::size_t>(keyLength_));
}

// Walks from `fromRoot`, or from the header's root when it is 0. The order matters: the tree is
// marked first so that the free chain can be checked against it, and leaks are what neither has
// marked. Callbacks must be set beforehand.
void TreeWalk::Run(std::uint16_t fromRoot) {
  root = fromRoot != 0 ? fromRoot : h_.rootNode;
  if (h_.signature != engine::kKeySignature) {
    Add(ProblemKind::kHeader, 0, -1, "header: signature is not '*'");
    return;
  }
  // Entry and child offsets are worked out from the key length, and counts are checked against
  // maxKeys, so no node is read until the two agree.
  if (!engine::KeyShapeValid(h_.keyLength, h_.maxKeys)) {
    if (h_.keyLength < 1 || h_.keyLength > engine::kMaxKeyLength) {
      Add(ProblemKind::kHeader, 0, -1, "header: key length %d out of range", h_.keyLength);
    } else {
      Add(ProblemKind::kHeader, 0, -1, "header: %d entries per node, not %d", h_.maxKeys,
          engine::MaxKeysFor(h_.keyLength));
    }
    return;
  }
  const std::uint64_t counted = static_cast<std::uint64_t>(h_.nextNode) * engine::kNodeSize;
  if (h_.nextNode < 2) {
    Add(ProblemKind::kHeader, 0, -1, "header: next node %u", h_.nextNode);
  } else if (std::string why; CutShort(key_, why)) {
    Add(ProblemKind::kFileLength, 0, -1, "%s", why.c_str());
  }
  // With no root to start from, `started` stays false. The free chain is still followed, but leaks
  // are not reported, as every node off the chain would seem to be one.
  if (root == 0 || key_.node(root) == nullptr) {
    Add(ProblemKind::kNodeBeyondEnd, 0, -1, "header: root node %u beyond the end of the file", root);
  } else {
    started = true;
    Visit(root, nullptr, nullptr, 1, 0, 0);
    if (marks.size() > 1 && marks[1] != kInTree) {
      Add(ProblemKind::kSentinel, 1, -1, "node 1, which holds the sentinel, is not in the tree");
    }
    // `entries` includes the sentinel but leaves out copies found to stand twice. The smaller
    // count is taken from the larger because both are unsigned; 101 against 100 gives 1, the
    // off-by-one kind.
    if (entries != h_.keyCount) {
      const std::uint32_t off = entries > h_.keyCount ? entries - h_.keyCount : h_.keyCount - entries;
      Add(off == 1 ? ProblemKind::kKeyCountOffByOne : ProblemKind::kKeyCount, 0, -1,
          "the tree holds %u entries, the header counts %u", entries, h_.keyCount);
    }
  }
  FollowFreeChain();
  // Nodes on the free chain count as in use here too. The next node must lie above them all: with
  // node 12 in use, a next node of 12 is stale and 13 is not.
  if (highestInUse >= h_.nextNode && h_.nextNode >= 2 && key_.length() >= counted) {
    Add(ProblemKind::kStaleNextNode, highestInUse, -1, "node %u is in use, but the header's next node is %u",
        highestInUse, h_.nextNode);
  }
  if (started) ReportLeaks();
}

// Visits the subtree in key order. `lo` and `hi` are exclusive bounds pointing at keys in the
// file's bytes; null leaves that side open.
void TreeWalk::Visit(std::uint16_t n, const std::uint8_t* lo, const std::uint8_t* hi, int level,
                     std::uint16_t parent, int childIndex) {
  const std::uint8_t* node = key_.node(n);
  if (node == nullptr) {
    Add(ProblemKind::kNodeBeyondEnd, parent, childIndex,
        "node %u, child %d: names node %u beyond the end of the file", parent, childIndex, n);
    return;
  }
  if (level > kMaxLevels) {
    Add(ProblemKind::kTooDeep, n, -1, "node %u lies deeper than %d levels", n, kMaxLevels);
    return;
  }
  // Marking a node before going down to its children makes a loop of pointers end here instead of
  // recursing on.
  if (marks[n] != kUnseen) {
    Add(ProblemKind::kNodeReachedTwice, n, -1, "node %u is reached twice (again from node %u, child %d)", n,
        parent, childIndex);
    return;
  }
  marks[n] = kInTree;
  ++nodes;
  levels = std::max(levels, level);
  highestInUse = std::max(highestInUse, n);
  const int count = node[0];
  // The node stays marked as in the tree, but nothing in it is read, so children reached only
  // through it remain unseen.
  if (count < 1 || count > h_.maxKeys) {
    Add(ProblemKind::kEntryCount, n, -1, "node %u: entry count %d out of range (1 to %d)", n, count,
        h_.maxKeys);
    return;
  }

  // The range of child i is that of the node narrowed by the entries on
  // either side. A child whose range is empty lies wholly under entries
  // standing outside the node's range: the copies of a stopped call, whose
  // children are reached where the copies belong.
  auto entryAt = [&](int i) { return node + engine::EntryOffset(keyLength_, i); };
  // With a range of D to M and entries B, F and P, child 0 gets D to B and child 3 gets P to M,
  // both empty; child 1 gets D to F and child 2 gets F to M. Only the middle two are visited.
  auto childLow = [&](int i) {
    if (i == 0) return lo;
    const std::uint8_t* k = entryAt(i - 1);
    return lo == nullptr || Compare(k, lo) > 0 ? k : lo;
  };
  auto childHigh = [&](int i) {
    if (i == count) return hi;
    const std::uint8_t* k = entryAt(i);
    return hi == nullptr || Compare(k, hi) < 0 ? k : hi;
  };
  auto childOf = [&](int i) { return engine::Get16(node + engine::ChildOffset(keyLength_, i)); };
  auto visible = [&](int i) {
    const std::uint8_t* a = childLow(i);
    const std::uint8_t* b = childHigh(i);
    return childOf(i) != 0 && (a == nullptr || b == nullptr || Compare(a, b) < 0);
  };

  // Called before the children are visited, and lists only those children that the loop below will
  // go down to.
  if (onNode) {
    TreeNode info;
    info.number = n;
    info.level = level;
    info.entries = count;
    info.firstKey = entryAt(0);
    info.lastKey = entryAt(count - 1);
    for (int i = 0; i <= count; ++i) {
      if (visible(i)) info.children.push_back(childOf(i));
    }
    onNode(info);
  }
  // Child i comes before entry i, which gives the entries in key order; the last child has no
  // entry after it.
  for (int i = 0; i <= count; ++i) {
    if (visible(i)) Visit(childOf(i), childLow(i), childHigh(i), level + 1, n, i);
    if (i == count) break;
    ClassifyEntry(n, i, entryAt(i), lo, hi, i > 0 ? entryAt(i - 1) : nullptr);
  }
}

// Entries reported for their order or first byte are still counted and passed to onEntry; only a
// copy that stands twice is held back.
void TreeWalk::ClassifyEntry(std::uint16_t n, int i, const std::uint8_t* entry, const std::uint8_t* lo,
                             const std::uint8_t* hi, const std::uint8_t* previous) {
  const std::uint32_t record = engine::Get24(entry + keyLength_);
  const bool sentinel = n == 1 && i == 0 && IsSentinelEntry(entry, keyLength_);
  // The walk is in key order, so the first entry to arrive is the leftmost of the tree, and only
  // that one is tested for being the sentinel.
  if (!sentinelSeen_) {
    sentinelSeen_ = true;
    if (!sentinel) {
      Add(ProblemKind::kSentinel, n, i,
          "the smallest entry (node %u, entry %d) is not the sentinel at the front of node 1", n, i);
    }
  }
  if (!sentinel && (entry[0] == 0 || entry[0] == 0xFF)) {
    Add(ProblemKind::kKeyFirstByte, n, i, "node %u, entry %d: the key begins with byte 0x%02X", n, i, entry[0]);
  }
  // An equal key is out of order too. The node's range is looked at only when the order within the
  // node holds, so an entry gets one order problem at most.
  if (previous != nullptr && Compare(entry, previous) <= 0) {
    Add(ProblemKind::kKeyOrder, n, i, "node %u, entry %d: key out of order", n, i);
  } else if ((lo != nullptr && Compare(entry, lo) <= 0) || (hi != nullptr && Compare(entry, hi) >= 0)) {
    std::uint16_t where = 0;
    int slot = 0;
    // The lookup from the root leads to where the key belongs. If the same entry is there in
    // another node, this one is left out, so that the pair is not counted double.
    if (StandsElsewhere(n, entry, record, where, slot)) {
      Add(ProblemKind::kEntryTwice, n, i,
          "node %u, entry %d: stands twice, outside the node's range and also at node %u, entry %d", n, i,
          where, slot);
      ++twice;
      return;
    }
    Add(ProblemKind::kKeyOrder, n, i, "node %u, entry %d: key out of order across nodes", n, i);
  }
  ++entries;
  if (onEntry) onEntry(n, i, entry, record);
}

// Goes down from `root`, so Run must have set it. The scan stops at the first entry not below the
// key: among B, F and P, a search for H stops at P and takes child 2. The level limit ends the
// search even if pointers form a loop.
const std::uint8_t* TreeWalk::Find(const std::uint8_t* key, std::uint16_t& where, int& slot) const {
  std::uint16_t m = root;
  for (int level = 1; level <= kMaxLevels && m != 0; ++level) {
    const std::uint8_t* node = key_.node(m);
    if (node == nullptr) return nullptr;
    const int count = node[0];
    if (count < 1 || count > h_.maxKeys) return nullptr;
    int i = 0;
    int c = 1;
    for (; i < count; ++i) {
      c = Compare(node + engine::EntryOffset(keyLength_, i), key);
      if (c >= 0) break;
    }
    if (i < count && c == 0) {
      where = m;
      slot = i;
      return node + engine::EntryOffset(keyLength_, i);
    }
    m = engine::Get16(node + engine::ChildOffset(keyLength_, i));
  }
  return nullptr;
}

// Whether a lookup finds the key, with the same record, in a node other
// than n.
bool TreeWalk::StandsElsewhere(std::uint16_t n, const std::uint8_t* key, std::uint32_t record,
                               std::uint16_t& where, int& slot) const {
  const std::uint8_t* entry = Find(key, where, slot);
  return entry != nullptr && where != n && engine::Get24(entry + keyLength_) == record;
}

// The same key with another record does not count as held, nor does one whose search path meets an
// unreadable node.
bool TreeWalk::Holds(const std::uint8_t* key, std::uint32_t record) const {
  std::uint16_t where = 0;
  int slot = 0;
  const std::uint8_t* entry = Find(key, where, slot);
  return entry != nullptr && engine::Get24(entry + keyLength_) == record;
}

// Each free node's first two bytes name the next, and 0 ends the chain. Following stops at the
// first bad link, so nodes further along stay unseen and may be reported as leaked.
void TreeWalk::FollowFreeChain() {
  for (std::uint16_t n = h_.freeNodeHead; n != 0;) {
    const std::uint8_t* node = key_.node(n);
    if (node == nullptr) {
      Add(ProblemKind::kFreeChainBeyondEnd, n, -1, "the free chain names node %u beyond the end of the file", n);
      return;
    }
    if (marks[n] == kInTree) {
      Add(ProblemKind::kFreeNodeInTree, n, -1, "node %u is both in the tree and on the free chain", n);
      return;
    }
    if (marks[n] == kFree) {
      Add(ProblemKind::kFreeChainLoop, n, -1, "the free chain returns to node %u", n);
      return;
    }
    marks[n] = kFree;
    ++freeNodes;
    highestInUse = std::max(highestInUse, n);
    n = engine::Get16(node);
  }
}

// Nodes neither in the tree nor free, in runs, and bytes past the last
// whole node.
void TreeWalk::ReportLeaks() {
  const std::uint32_t end = static_cast<std::uint32_t>(marks.size());
  for (std::uint32_t n = 1; n < end;) {
    if (marks[n] != kUnseen) {
      ++n;
      continue;
    }
    // A run is split where the header's next node falls: with a next node of 10, unseen nodes 8 to
    // 11 are reported as 8 to 9 and 10 to 11.
    const bool past = n >= h_.nextNode;
    std::uint32_t last = n;
    while (last + 1 < end && marks[last + 1] == kUnseen && (last + 1 >= h_.nextNode) == past) ++last;
    const char* where = past ? "past the counted end of the file" : "neither in the tree nor free";
    if (last == n) {
      Add(ProblemKind::kLeakedNode, n, -1, "node %u is %s", n, where);
    } else {
      Add(ProblemKind::kLeakedNode, n, -1, "nodes %u to %u are %s", n, last, where);
    }
    n = last + 1;
  }
  const std::uint64_t whole = static_cast<std::uint64_t>(end) * engine::kNodeSize;
  const std::uint64_t counted = static_cast<std::uint64_t>(h_.nextNode) * engine::kNodeSize;
  // Both tests are needed: in a file shorter than the header counts, the odd bytes are the start
  // of a counted node, not a surplus.
  if (key_.length() > whole && key_.length() > counted) {
    Add(ProblemKind::kLeakedNode, 0, -1, "the file ends in %llu bytes past its last whole node",
        static_cast<unsigned long long>(key_.length() - whole));
  }
}

}  // namespace tarnix::files
