// SPDX-License-Identifier: MIT
// Search and traversal, and the operations built on them: find an equal key
// (kOpFindEqual, kOpRetrieveEqual), step to the next key (kOpFindNext,
// kOpRetrieveNext) and to the previous key (kOpFindPrev, kOpRetrievePrev).
#include "engine/search.h"

#include <algorithm>
#include <cstring>

#include "engine/buffer.h"
#include "engine/node.h"
#include "engine/ops.h"
#include "engine/state.h"
#include "engine/transfer.h"

namespace tarnix::engine {

namespace {

// A position taken from the descriptor may name a slot the node no longer
// has (the node changed under another file number); keep it inside the node.
// On an entry the slot is below the entry count; a gap may also lie after
// the last entry.
void BoundSlot(bool mayLieAfterLast) {
  const int count = Count(NodeBuf());
  const int highest = mayLieAfterLast ? count : count - 1;
  if (Work.key.currentSlot > highest) Work.key.currentSlot = static_cast<std::uint8_t>(highest);
}

void CopyFoundKey() {
  std::memcpy(Work.request.keyArg, KeyOf(NodeBuf(), Work.key.currentSlot),
              static_cast<std::size_t>(KeyLen()));
}

bool IsRetrieveOp() { return Work.request.op >= kOpRetrieveEqual; }

// The end of a search or step: deliver the entry found, or clear the
// current record.
void Finish() {
  if (Work.status == kOk) {
    DeliverFound();
  } else {
    Work.data.currentRecord = 0;
  }
}

// The common start of the find and retrieve operations: a key file holding
// only the sentinel has nothing to find.
bool RefuseEmpty() {
  if (!KeyFileEmpty()) return false;
  ClearPosition();
  Work.status = kEmptyKeyFile;
  Work.data.currentRecord = 0;
  return true;
}

// Whether the tree is empty, for a key count of the sentinel alone: the
// file's own header counts the same (else the count is this program's copy,
// taken before another program or file number added keys: it answers by
// that copy, as every call does until the header is loaded again) and its
// root holds the sentinel alone, with no subtree. The node buffer, the node
// it is tagged with and the position stay as they were. A root that is no
// node of the file holds nothing to find, as the count says.
__attribute__((noinline)) bool TreeEmpty() {
  KeyHeader& k = Work.key;
  if (k.rootNode == 0 || k.rootNode >= k.nextNode || !KeyShapeValid(k.keyLength, k.maxKeys)) return true;
  std::uint8_t* node = NodeBuf();
  std::uint8_t saved[kNodeSize];
  std::memcpy(saved, node, kNodeSize);
  ReadNodeBlock(0);  // the header block
  bool empty = GetSplit24(node + key_header::kKeyCountLow, node + key_header::kKeyCountHigh) != k.keyCount;
  if (!empty) {
    ReadNodeBlock(k.rootNode);
    const int count = Count(node);
    empty = count == 0 || (count == 1 && Child(node, 0) == 0 && Child(node, 1) == 0);
  }
  std::memcpy(node, saved, kNodeSize);
  return empty;
}

}  // namespace

// A count of 1 (the sentinel) says the tree is empty. But a count left one
// short by a call an older version stopped halfway would hide a key, so
// that count is checked against the tree.
bool KeyFileEmpty() { return Work.key.keyCount <= 1 && TreeEmpty(); }

void ClearPosition() {
  Work.key.currentNode = 0;
  Work.key.currentSlot = 0;
  Work.key.pathDepth = 0;
}

bool ScanNode() {
  const std::uint8_t* node = NodeBuf();
  const int count = Count(node);
  const std::uint8_t* key = ArgKey();
  const std::size_t step = static_cast<std::size_t>(EntryLen());
  const std::uint8_t* entry = KeyOf(node, 0);
  Work.key.gapFlag = 0;
  for (int i = 0; i < count; ++i, entry += step) {
    const int c = CompareKeys(entry, key);
    if (c == 0) {
      Work.key.currentSlot = static_cast<std::uint8_t>(i);
      return true;
    }
    if (c > 0) {
      Work.key.currentSlot = static_cast<std::uint8_t>(i);
      Work.key.gapFlag = 1;
      return false;
    }
  }
  Work.key.currentSlot = static_cast<std::uint8_t>(count);
  Work.key.gapFlag = 1;
  return false;
}

bool PushPath() {
  KeyHeader& k = Work.key;
  if (k.pathDepth >= kMaxPathDepth) {
    Work.status = kIndexTooDeep;
    return false;
  }
  const std::size_t element = k.pathDepth / kPathElementSize;
  k.path[element] = PathElement{k.currentNode, k.currentSlot, 1};
  k.pathDepth = static_cast<std::uint8_t>((element + 1) * kPathElementSize);
  Work.pathElementsLive = std::max(Work.pathElementsLive, element + 1);
  return true;
}

bool PopPath() {
  KeyHeader& k = Work.key;
  if (k.pathDepth < kPathElementSize) return false;
  const int top = std::min<int>(k.pathDepth, kMaxPathDepth) / static_cast<int>(kPathElementSize) - 1;
  k.pathDepth = static_cast<std::uint8_t>(top * static_cast<int>(kPathElementSize));
  k.currentNode = k.path[top].node;
  k.currentSlot = k.path[top].childIndex;
  k.gapFlag = k.path[top].gapFlag;
  return true;
}

void SearchFromRoot() {
  KeyHeader& k = Work.key;
  k.pathDepth = 0;
  k.gapFlag = 0;
  FetchChild(0, k.rootNode);
  for (;;) {
    if (ScanNode()) {
      Work.status = kOk;
      return;
    }
    const std::uint16_t c = Child(NodeBuf(), k.currentSlot);
    if (c == 0) {
      Work.status = kKeyNotFound;
      return;
    }
    if (!PushPath()) return;
    FetchChild(k.currentNode, c);
  }
}

void StepForward() {
  KeyHeader& k = Work.key;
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
      Work.status = kEndOfFile;
      return;
    }
    FetchNode(k.currentNode);
    BoundSlot(true);
  }
}

void StepBackward() {
  KeyHeader& k = Work.key;
  if (k.currentNode == 0) {
    Work.status = kBeginningOfFile;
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
      Work.status = kBeginningOfFile;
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

void DeliverFound() {
  const std::uint32_t r = RecordOf(NodeBuf(), Work.key.currentSlot);
  Work.data.currentRecord = r;
  if (IsRetrieveOp()) {
    Work.request.recordNo = static_cast<std::int32_t>(r);
  } else if (r != 0 && !ReadRecordInto(r, RecordLength(), Work.request.recordArg)) {
    // The key names a record beyond the data file's end.
    Work.data.currentRecord = 0;
    Work.status = kBadRecordNumber;
  }
}

void FindEqual() {
  if (RefuseEmpty()) return;
  SearchFromRoot();
  Finish();
}

void FindNext() {
  if (RefuseEmpty()) return;
  StepForward();
  Finish();
  if (Work.status == kOk) CopyFoundKey();
}

void FindPrev() {
  Work.key.gapFlag = 0;
  if (RefuseEmpty()) return;
  StepBackward();
  Finish();
  if (Work.status == kOk) CopyFoundKey();
}

}  // namespace tarnix::engine
