// SPDX-License-Identifier: MIT
// Search and traversal, and the operations built on them: find an equal key
// (kOpFindEqual, kOpRetrieveEqual), step to the next key (kOpFindNext,
// kOpRetrieveNext) and to the previous key (kOpFindPrev, kOpRetrievePrev).

#include <algorithm>
#include <cstring>

#include "engine/node.h"
#include "engine/core.h"
#include "engine/transfer.h"

namespace tarnix::engine {

// A position taken from the descriptor may name a slot the node no longer
// has (the node changed under another file number); keep it inside the node.
// On an entry the slot is below the entry count; a gap may also lie after
// the last entry.
inline void Engine::BoundSlot(bool mayLieAfterLast) {
  const int count = Count(NodeBuf());
  const int highest = mayLieAfterLast ? count : count - 1;
  if (work_.key.currentSlot > highest) work_.key.currentSlot = static_cast<std::uint8_t>(highest);
}

inline void Engine::CopyFoundKey() {
  std::memcpy(work_.request.keyArg, KeyOf(NodeBuf(), work_.key.currentSlot),
              static_cast<std::size_t>(KeyLen()));
}

inline bool Engine::IsRetrieveOp() const { return work_.request.op >= kOpRetrieveEqual; }

// The end of a search or step: deliver the entry found, or clear the
// current record.
inline void Engine::Finish() {
  if (work_.status == kOk) {
    DeliverFound();
  } else {
    work_.data.currentRecord = 0;
  }
}

// The common start of the find and retrieve operations: a key file holding
// only the sentinel has nothing to find.
inline bool Engine::RefuseEmpty() {
  if (!KeyFileEmpty()) return false;
  ClearPosition();
  work_.status = kEmptyKeyFile;
  work_.data.currentRecord = 0;
  return true;
}

// Whether the tree is empty, for a key count of the sentinel alone: the
// file's own header counts the same (else the count is this program's copy,
// taken before another program or file number added keys: it answers by
// that copy, as every call does until the header is loaded again) and its
// root holds the sentinel alone, with no subtree. The node buffer, the node
// it is tagged with and the position stay as they were. A root that is no
// node of the file holds nothing to find, as the count says.
__attribute__((noinline)) bool Engine::TreeEmpty() {
  KeyHeader& k = work_.key;
  if (k.rootNode == 0 || k.rootNode >= k.nextNode || !KeyShapeValid(k.keyLength, k.maxKeys)) return true;
  std::uint8_t* node = NodeBuf();
  std::uint8_t saved[kNodeSize];
  std::memcpy(saved, node, kNodeSize);
  ReadNodeBlock(storage_, 0);  // the header block
  bool empty = GetSplit24(node + key_header::kKeyCountLow, node + key_header::kKeyCountHigh) != k.keyCount;
  if (!empty) {
    ReadNodeBlock(storage_, k.rootNode);
    const int count = Count(node);
    empty = count == 0 || (count == 1 && Child(node, 0) == 0 && Child(node, 1) == 0);
  }
  std::memcpy(node, saved, kNodeSize);
  return empty;
}

// A count of 1 (the sentinel) says the tree is empty. But a count left one
// short by a call an older version stopped halfway would hide a key, so
// that count is checked against the tree.
bool Engine::KeyFileEmpty() { return work_.key.keyCount <= 1 && TreeEmpty(); }

void Engine::ClearPosition() {
  work_.key.currentNode = 0;
  work_.key.currentSlot = 0;
  work_.key.pathDepth = 0;
}

bool Engine::ScanNode() {
  const NodeSlot at = FindInNode(NodeBuf(), Count(NodeBuf()), ArgKey(), KeyLen());
  work_.key.currentSlot = static_cast<std::uint8_t>(at.slot);
  work_.key.gapFlag = at.equal ? 0 : 1;
  return at.equal;
}

bool Engine::PushPath() {
  KeyHeader& k = work_.key;
  if (k.pathDepth >= kMaxPathDepth) {
    work_.status = kIndexTooDeep;
    return false;
  }
  const std::size_t element = k.pathDepth / kPathElementSize;
  k.path[element] = PathElement{k.currentNode, k.currentSlot, 1};
  k.pathDepth = static_cast<std::uint8_t>((element + 1) * kPathElementSize);
  work_.pathElementsLive = std::max(work_.pathElementsLive, element + 1);
  return true;
}

bool Engine::PopPath() {
  KeyHeader& k = work_.key;
  if (k.pathDepth < kPathElementSize) return false;
  const int top = std::min<int>(k.pathDepth, kMaxPathDepth) / static_cast<int>(kPathElementSize) - 1;
  k.pathDepth = static_cast<std::uint8_t>(top * static_cast<int>(kPathElementSize));
  k.currentNode = k.path[top].node;
  k.currentSlot = k.path[top].childIndex;
  k.gapFlag = k.path[top].gapFlag;
  return true;
}

// The inner nodes of a descent are looked at where the library holds the
// key file's bytes, without a copy into the node buffer: only the node the
// search stops at is read into it, so the buffer and its tag end the search
// as a descent that read every node would leave them. A node is passed so
// only when a descent reading it would go on below it: it is a node of the
// file, its count is in range, its first child is not 0 (a leaf is read
// into the buffer anyway), the key is not among its entries and the child
// before the gap is not 0. Each of those values is read once; whatever the
// node holds, the look reads within its 512 bytes, and a node changed under
// the look steers the descent at worst as a node read half written would.
// Anything else is read into the buffer and takes the checks of FetchChild.
bool Engine::PassedInPlace(const std::uint8_t* file, std::uint64_t length, std::uint16_t& holder,
                           std::uint16_t& n) {
  KeyHeader& k = work_.key;
  if (n == 0 || n >= k.nextNode || k.pathDepth >= kMaxPathDepth) return false;
  const std::uint64_t offset = static_cast<std::uint64_t>(n) * kNodeSize;
  if (offset + kNodeSize > length) return false;
  const std::uint8_t* const node = file + offset;
  const int count = ReadOnce(node);
  if (count < 1 || count > k.maxKeys || ReadOnce16(node + ChildAt(0)) == 0) return false;
  const NodeSlot at = FindInNode(node, count, ArgKey(), KeyLen());
  if (at.equal) return false;
  const std::uint16_t child = ReadOnce16(node + ChildAt(at.slot));
  if (child == 0) return false;
  k.currentNode = n;
  k.currentSlot = static_cast<std::uint8_t>(at.slot);
  k.gapFlag = 1;
  PushPath();  // the depth is within the limit
  holder = n;
  n = child;
  return true;
}

void Engine::DescendInPlace(std::uint16_t& holder, std::uint16_t& n) {
  KeyHeader& k = work_.key;
  if (!KeyShapeValid(k.keyLength, k.maxKeys)) return;
  std::uint64_t length = 0;
  const std::uint8_t* const file = LookAtKeyFile(storage_, length);
  if (file == nullptr) return;
  const std::uint16_t atNode = k.currentNode;
  const std::uint8_t atSlot = k.currentSlot;
  const std::uint8_t atGap = k.gapFlag;
  const std::uint8_t atDepth = k.pathDepth;
  const std::uint16_t fromHolder = holder;
  const std::uint16_t from = n;
  bool passed = false;
  while (PassedInPlace(file, length, holder, n)) passed = true;
  // The node the descent stops at is copied into the buffer from the same
  // look, as FetchChild would read it (which then finds it there and takes
  // its checks).
  const std::uint64_t offset = static_cast<std::uint64_t>(n) * kNodeSize;
  const bool copied = n != 0 && n < k.nextNode && offset + kNodeSize <= length;
  if (copied) CopyNode(NodeBuf(), file + offset);
  if (!KeyFileLookDone(storage_)) [[unlikely]] {
    // The file was cut short under the look: its steps are dropped, and
    // what it copied.
    k.currentNode = atNode;
    k.currentSlot = atSlot;
    k.gapFlag = atGap;
    k.pathDepth = atDepth;
    if (copied) k.bufferedNode = 0;
    holder = fromHolder;
    n = from;
    return;
  }
  if (copied) {
    k.bufferedNode = n;
  } else if (passed) {
    k.bufferedNode = 0;  // a descent reading every node would have displaced it
  }
}

// Every node the descent comes to is read afresh unless the buffer holds it
// already: a node is taken from the buffer only while no node was read
// since (passing nodes in place reads the node the descent stops at).
void Engine::SearchFromRoot() {
  KeyHeader& k = work_.key;
  k.pathDepth = 0;
  k.gapFlag = 0;
  std::uint16_t holder = 0;
  std::uint16_t n = k.rootNode;
  for (;;) {
    if (n != k.bufferedNode) DescendInPlace(holder, n);
    FetchChild(holder, n);
    if (ScanNode()) {
      work_.status = kOk;
      return;
    }
    const std::uint16_t c = Child(NodeBuf(), k.currentSlot);
    if (c == 0) {
      work_.status = kKeyNotFound;
      return;
    }
    if (!PushPath()) return;
    holder = n;
    n = c;
  }
}

bool Engine::KeyInGapOfLeaf() {
  const KeyHeader& k = work_.key;
  if (k.gapFlag == 0 || k.currentNode == 0 || k.currentNode != k.bufferedNode) return false;
  if (k.pathDepth % kPathElementSize != 0 || k.pathDepth > kMaxPathDepth) return false;
  const std::uint8_t* node = NodeBuf();
  const int count = Count(node);
  const int s = k.currentSlot;
  if (count < 1 || count > k.maxKeys || s < 1 || s >= count || Child(node, s) != 0) return false;
  // Two entries side by side in a leaf are neighbours in the whole tree:
  // no separator above lies between them, so a key between them is not
  // stored and every search for it comes down this path to this gap.
  return CompareKeys(KeyOf(node, s - 1), ArgKey()) < 0 && CompareKeys(KeyOf(node, s), ArgKey()) > 0;
}

void Engine::StepForward() {
  KeyHeader& k = work_.key;
  bool goDown;
  if (k.currentNode == 0) {
    k.pathDepth = 0;
    FetchChild(0, k.rootNode);
    k.currentSlot = 0;
    k.gapFlag = 1;
    goDown = true;
  } else {
    FetchNode(k.currentNode);
    BoundSlot(k.gapFlag != 0);
    // From an entry, the next key is the smallest of the subtree to its
    // right. From a gap, it is the entry after the gap: a gap position is
    // only ever left where the subtree before it was already passed.
    goDown = k.gapFlag == 0;
    if (goDown) {
      k.currentSlot = static_cast<std::uint8_t>(k.currentSlot + 1);
      k.gapFlag = 1;
    }
  }
  if (goDown) {
    for (;;) {
      const std::uint16_t c = Child(NodeBuf(), k.currentSlot);
      if (c == 0) break;
      if (!PushPath()) return;
      FetchChild(k.currentNode, c);
      k.currentSlot = 0;
      k.gapFlag = 1;
    }
  }
  for (;;) {
    if (k.currentSlot < Count(NodeBuf())) {
      k.gapFlag = 0;
      return;
    }
    if (!PopPath()) {
      work_.status = kEndOfFile;
      return;
    }
    FetchNode(k.currentNode);
    BoundSlot(true);
  }
}

void Engine::StepBackward() {
  KeyHeader& k = work_.key;
  if (k.currentNode == 0) {
    work_.status = kBeginningOfFile;
    return;
  }
  FetchNode(k.currentNode);
  BoundSlot(true);
  const int s = k.currentSlot;
  const std::uint16_t c = Child(NodeBuf(), s);
  if (c != 0) {
    // The previous key is the greatest of the subtree left of entry s.
    k.gapFlag = 1;
    if (!PushPath()) return;
    FetchChild(k.currentNode, c);
    for (;;) {
      const int count = Count(NodeBuf());
      const std::uint16_t last = Child(NodeBuf(), count);
      if (last == 0) {
        k.currentSlot = static_cast<std::uint8_t>(count - 1);
        k.gapFlag = 0;
        return;
      }
      k.currentSlot = static_cast<std::uint8_t>(count);
      k.gapFlag = 1;
      if (!PushPath()) return;
      FetchChild(k.currentNode, last);
    }
  }
  if (s > 0) {
    k.currentSlot = static_cast<std::uint8_t>(s - 1);
    k.gapFlag = 0;
    return;
  }
  // Left edge of the node: the previous key is the separator before the
  // subtree just finished, in the first ancestor not entered at child 0.
  for (;;) {
    if (KeyOf(NodeBuf(), 0)[0] == 0 || !PopPath()) {
      ClearPosition();
      work_.status = kBeginningOfFile;
      return;
    }
    FetchNode(k.currentNode);
    BoundSlot(true);
    if (k.currentSlot > 0) {
      k.currentSlot = static_cast<std::uint8_t>(k.currentSlot - 1);
      k.gapFlag = 0;
      return;
    }
  }
}

void Engine::DeliverFound() {
  const std::uint32_t r = RecordOf(NodeBuf(), work_.key.currentSlot);
  work_.data.currentRecord = r;
  if (IsRetrieveOp()) {
    work_.request.recordNo = static_cast<std::int32_t>(r);
  } else if (r != 0 && !ReadRecordInto(r, RecordLength(), work_.request.recordArg)) {
    // The key names a record beyond the data file's end.
    work_.data.currentRecord = 0;
    work_.status = kBadRecordNumber;
  }
}

void Engine::FindEqual() {
  if (RefuseEmpty()) return;
  SearchFromRoot();
  Finish();
}

void Engine::FindNext() {
  if (RefuseEmpty()) return;
  StepForward();
  Finish();
  if (work_.status == kOk) CopyFoundKey();
}

void Engine::FindPrev() {
  work_.key.gapFlag = 0;
  if (RefuseEmpty()) return;
  StepBackward();
  Finish();
  if (work_.status == kOk) CopyFoundKey();
}

}  // namespace tarnix::engine
