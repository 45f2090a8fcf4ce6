// SPDX-License-Identifier: MIT
// Deletion (kOpDeleteKeyRecord, kOpDeleteKey): find the entry (first in the current node, then
// from the root), replace an entry that has subtrees on both sides by its
// in-order successor, remove the entry from its node, and repair upwards
// along the stored path: an emptied node is released and replaced by its
// one remaining child; a node below half full merges with a sibling when
// the two fit into one node. There is no redistribution, so leaves may end
// at different depths; the searches and steps work on such trees.
#include <algorithm>
#include <cstring>

#include "engine/codec.h"
#include "engine/node.h"
#include "engine/core.h"
#include "engine/status.h"
#include "engine/transfer.h"

namespace tarnix::engine {

// Removes entry s and its right child pointer from the node in the node
// buffer; child[s] becomes `keep`.
inline void Engine::RemoveEntry(int s, std::uint16_t keep) {
  std::uint8_t* node = NodeBuf();
  const int c = Count(node);
  SetChild(node, s, keep);
  std::memmove(node + EntryAt(s), node + EntryAt(s + 1), EntryAt(c) - EntryAt(s + 1));
  node[0] = static_cast<std::uint8_t>(c - 1);
}

// Whether the siblings `left` and `right`, children of `parent`, exist and
// fit into one node together with their separator. Reads the right node
// first, then the left one, which stays in the node buffer.
inline bool Engine::PairFits(std::uint16_t parent, std::uint16_t left, std::uint16_t right) {
  if (left == 0 || right == 0) return false;
  if (left == right || left == parent || right == parent || right == 1) {
    ReportDamagedNode(storage_, parent, "child pointers that repeat a node");
  }
  FetchChild(parent, right);
  const int b = Count(NodeBuf());
  FetchChild(parent, left);
  const int a = Count(NodeBuf());
  return a + b + 1 <= work_.key.maxKeys;
}

// The merge attempt for an under-full node whose parent and child index
// are the position (just popped). On a merge the merged left node is
// written first, while the parent still points at both nodes (the
// separator and the right node's entries then stand twice, in the left
// node and where they were); the parent is left in the node buffer as the
// current node, without the separator and its pointer to the right node,
// not yet written; and the right node waits for its release until the
// parent no longer refers to it. Returns false when no sibling fits.
inline bool Engine::MergeWithSibling() {
  KeyHeader& k = work_.key;
  const std::uint16_t parent = k.currentNode;
  FetchNode(parent);
  std::uint8_t* work = work_.scratchNode;
  std::memcpy(work, NodeBuf(), kNodeSize);
  const int count = Count(work);
  const int s = k.currentSlot > count ? count : k.currentSlot;

  int t = -1;
  if (s > 0 && PairFits(parent, Child(work, s - 1), Child(work, s))) {
    t = s - 1;
  } else if (s < count && PairFits(parent, Child(work, s), Child(work, s + 1))) {
    t = s;
  }
  if (t < 0) return false;

  const int keyLength = KeyLen();
  const std::uint16_t left = Child(work, t);
  const std::uint16_t right = Child(work, t + 1);
  std::memcpy(work_.carried.key, work + EntryAt(t), static_cast<std::size_t>(keyLength));
  work_.carried.recordNo = Get24(work + EntryAt(t) + keyLength);

  // Left node, then the separator, then the right node's child[0] and its
  // entries with their right child pointers.
  FetchNode(left);
  std::memcpy(work, NodeBuf(), kNodeSize);
  const int a = Count(work);
  std::memcpy(work + EntryAt(a), work_.carried.key, static_cast<std::size_t>(keyLength));
  Put24(work + EntryAt(a) + keyLength, work_.carried.recordNo);
  FetchNode(right);
  const int b = Count(NodeBuf());
  std::memcpy(work + ChildAt(a + 1), NodeBuf() + ChildAt(0),
              static_cast<std::size_t>(b) * EntryLen() + kChildSize);
  work[0] = static_cast<std::uint8_t>(a + b + 1);

  work_.mergedRight = right;
  std::memcpy(NodeBuf(), work, kNodeSize);
  k.currentNode = left;
  StoreNode();

  FetchNode(parent);
  RemoveEntry(t, left);
  return true;
}

// Releases the right node of the last merge, which its parent, now
// written, no longer refers to: its old contents with the link in front.
// The header that names it comes after.
inline void Engine::ReleaseMergedRight() {
  const std::uint16_t right = work_.mergedRight;
  work_.mergedRight = 0;
  FetchNode(right);
  ReleaseNode();
}

// Repairs upwards from the current node, which has just lost an entry and
// is in the node buffer (not yet written). Returns true when the header,
// written last, is on disk as it stands.
inline bool Engine::Repair() {
  KeyHeader& k = work_.key;
  work_.mergedRight = 0;
  for (;;) {
    std::uint8_t* node = NodeBuf();
    const int count = Count(node);
    if (count == 0) {
      const std::uint16_t emptied = k.currentNode;
      const std::uint16_t c = Child(node, 0);
      if (emptied == 1) ReportDamagedNode(storage_, 1, "the node of the sentinel lost its last entry");
      // Its parent, or the header for the root, takes its one child first;
      // then nothing refers to it, and it is released.
      std::memcpy(work_.scratchNode, node, kNodeSize);
      if (PopPath()) {
        FetchNode(k.currentNode);
        const int parentCount = Count(NodeBuf());
        SetChild(NodeBuf(), k.currentSlot > parentCount ? parentCount : k.currentSlot, c);
        StoreNode();
      } else {
        if (c == 0) ReportDamagedNode(storage_, emptied, "the root lost its last entry and has no child");
        k.rootNode = c;
        StoreKeyHeader();
      }
      if (work_.mergedRight != 0) ReleaseMergedRight();
      std::memcpy(NodeBuf(), work_.scratchNode, kNodeSize);
      k.currentNode = emptied;
      ReleaseNode();
      StoreKeyHeader();
      return true;
    }
    StoreNode();
    const bool merged = work_.mergedRight != 0;
    if (merged) {
      ReleaseMergedRight();
      StoreKeyHeader();
    }
    if (count >= k.maxKeys / 2 || !PopPath() || !MergeWithSibling()) return merged;
  }
}

void Engine::RemoveKeyOp() {
  KeyHeader& k = work_.key;
  if (KeyFileEmpty()) {
    work_.status = kEmptyKeyFile;
    return;
  }
  bool found = false;
  if (k.currentNode != 0) {
    FetchNode(k.currentNode);
    found = ScanNode();
  }
  if (!found) {
    SearchFromRoot();
    if (work_.status != kOk) return;
  }

  // Op 8 releases the key's record: one that lies beyond the data file's
  // end is refused before anything is written.
  const std::uint32_t record = RecordOf(NodeBuf(), k.currentSlot);
  if (work_.request.op == kOpDeleteKeyRecord && record != 0 && !RecordWithinFile(record)) {
    work_.status = kBadRecordNumber;
    return;
  }

  const std::uint32_t previousRecord = work_.data.currentRecord;
  k.keyCount = (k.keyCount - 1) & kMaxRecordNumber;
  work_.data.currentRecord = record;

  int s = k.currentSlot;
  if (Child(NodeBuf(), s) != 0 && Child(NodeBuf(), s + 1) != 0) {
    // The in-order successor, the first entry of the leftmost node under
    // child[s + 1], takes the entry's place; it is then removed instead.
    // The inner node is written first, so the successor stands twice until
    // its leaf is written.
    const std::uint16_t holder = k.currentNode;
    std::uint8_t* work = work_.scratchNode;
    std::memcpy(work, NodeBuf(), kNodeSize);
    StepForward();
    if (work_.status != kOk) {  // kIndexTooDeep: nothing written yet
      k.keyCount = (k.keyCount + 1) & kMaxRecordNumber;
      work_.data.currentRecord = previousRecord;
      return;
    }
    const std::uint16_t leaf = k.currentNode;
    const std::size_t from = EntryAt(k.currentSlot);
    std::memcpy(work + EntryAt(s), NodeBuf() + from, static_cast<std::size_t>(KeyLen()) + kRecordNumberSize);
    std::swap_ranges(work, work + kNodeSize, NodeBuf());
    k.currentNode = holder;
    StoreNode();
    std::swap_ranges(work, work + kNodeSize, NodeBuf());
    k.currentNode = leaf;
    k.bufferedNode = leaf;
    s = k.currentSlot;
  }
  const std::uint16_t left = Child(NodeBuf(), s);
  RemoveEntry(s, left != 0 ? left : Child(NodeBuf(), s + 1));
  if (!Repair()) StoreKeyHeader();  // the key count follows the entries

  if (KeyFileEmpty()) {
    ClearPosition();
  } else {
    SearchFromRoot();
  }
  work_.status = kOk;
  if (work_.request.op == kOpDeleteKeyRecord && work_.data.currentRecord != 0) ReleaseRecord();
}

}  // namespace tarnix::engine
