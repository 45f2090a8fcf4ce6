// SPDX-License-Identifier: MIT
// Insertion (kOpAddKeyRecord, kOpAddKey, kOpStoreKey): find the key's place, refuse duplicates,
// check the disk and the format's limits, take the data record where one is
// needed, and put the entry into its node, splitting over-full nodes from
// the bottom up along the stored path and growing a new root when the root
// splits. Every changed node is written within the call, in the order of
// engine/buffer.h, and the key count last; nothing is written before every
// refusal has had its chance.
#include <cstring>

#include "engine/codec.h"
#include "engine/node.h"
#include "engine/core.h"
#include "engine/status.h"

namespace tarnix::engine {

namespace {

// Node numbers end at 65,535, and nextNode must still hold the number after
// the last node taken, so the highest node taken from the file's end is
// 65,534. Record numbers end at 16,777,215 with the same rule for
// nextRecord, and a record must end within the host's signed 32-bit offsets.
constexpr std::uint32_t kLastNodeFromEnd = kMaxNodes;
constexpr std::uint32_t kLastRecordFromEnd = kMaxRecordNumber - 1;
constexpr std::uint64_t kOffsetLimit = 0x80000000ull;

}  // namespace

inline bool Engine::UsesDataFile() const { return work_.request.op != kOpStoreKey; }

// The free-space checks before an insertion.
inline bool Engine::RoomOnDisk() {
  const std::int16_t keyDrive = work_.request.keyDrive;
  if (!UsesDataFile()) return CheckDiskSpace(keyDrive, 2, 0);
  const std::int16_t dataDrive = work_.request.dataDrive;
  const std::uint32_t length = work_.data.recordLength;
  if (keyDrive == dataDrive) return CheckDiskSpace(keyDrive, 2, length);
  return CheckDiskSpace(dataDrive, 0, length) && CheckDiskSpace(keyDrive, 2, 0);
}

// Whether kOpAddKeyRecord can have its record: the record released last, else one
// from the file's end that the formats and the host can still reach.
inline bool Engine::RecordWithinLimits() {
  DataHeader& d = work_.data;
  // A chain that points past the records ever handed out cannot be
  // followed without writing where no record is; records come from the end.
  if (d.freeRecordHead != 0 && d.freeRecordHead >= d.nextRecord) d.freeRecordHead = 0;
  if (d.freeRecordHead != 0) return true;
  const std::uint32_t r = d.nextRecord;
  if (r == 0 || r > kLastRecordFromEnd) return false;
  return kDataHeaderSize + static_cast<std::uint64_t>(r) * RecordLength() <= kOffsetLimit;
}

// Whether the splits this insertion may cause can get their nodes. Only a
// full leaf splits; the exact count is only worked out near the limit.
inline bool Engine::NodesWithinLimits() {
  KeyHeader& k = work_.key;
  if (Count(NodeBuf()) < k.maxKeys) return true;
  const int ancestors = k.pathDepth / static_cast<int>(kPathElementSize);
  const std::uint32_t fromEnd =
      k.nextNode > kLastNodeFromEnd ? 0 : kLastNodeFromEnd + 1 - k.nextNode;
  if (static_cast<std::uint32_t>(ancestors) + 2 <= fromEnd) return true;

  const std::uint16_t leaf = k.currentNode;
  std::uint32_t needed = 1;
  bool rootSplits = true;
  for (int i = ancestors - 1; i >= 0; --i) {
    FetchNode(k.path[i].node);
    if (Count(NodeBuf()) < k.maxKeys) {
      rootSplits = false;
      break;
    }
    ++needed;
  }
  if (rootSplits) ++needed;
  std::uint32_t available = fromEnd;
  for (std::uint16_t n = k.freeNodeHead; n != 0 && available < needed; ++available) {
    n = FreeNodeLink(n);
  }
  FetchNode(leaf);
  return available >= needed;
}

// Puts the carried entry into the current node at currentSlot, splitting
// and moving up the path as long as a node overflows; returns whether any
// node split. In the order of engine/buffer.h: a node that splits keeps its
// whole old contents on disk while the new right node is written (and
// counted, when taken from the end) and the level above takes the middle
// entry: a parent, or a new root that the header then names. Only then are
// the left halves written, from the top down, each dropping the entries
// that now stand above it or to its right. A stop in between leaves those
// entries standing twice.
inline bool Engine::InsertEntry() {
  KeyHeader& k = work_.key;
  CarriedEntry& carried = work_.carried;
  const int keyLength = KeyLen();
  const int entryLength = EntryLen();
  std::uint8_t* work = work_.scratchNode;
  const std::uint16_t countedEnd = k.nextNode;
  bool newRoot = false;
  work_.leftHalves = 0;
  // The entry at slot s of the node at `node`, which holds c entries, the
  // entries from s on moving one place up.
  auto put = [&](std::uint8_t* node, int c, int s) {
    std::memmove(node + ChildAt(s) + entryLength, node + ChildAt(s), EntryAt(c) - ChildAt(s));
    SetChild(node, s, carried.leftChild);
    std::memcpy(node + EntryAt(s), carried.key, static_cast<std::size_t>(keyLength));
    Put24(node + EntryAt(s) + keyLength, carried.recordNo);
    SetChild(node, s + 1, carried.rightChild);
    node[0] = static_cast<std::uint8_t>(c + 1);
  };
  for (;;) {
    int c = Count(NodeBuf());
    if (k.currentSlot > c) k.currentSlot = static_cast<std::uint8_t>(c);
    const int s = k.currentSlot;
    if (c < k.maxKeys) {
      // The entry fits: put in the buffered node itself. Nodes taken from
      // the end are counted before a node in the tree refers to them; a
      // new root is written first, then named and counted with them in one
      // header write.
      if (!newRoot && k.nextNode != countedEnd) StoreKeyHeader();
      put(NodeBuf(), c, s);
      StoreNode();
      if (newRoot) StoreKeyHeader();
      break;
    }
    std::memcpy(work, NodeBuf(), kNodeSize);
    put(work, c, s);
    ++c;

    // Split: entries 0 to m - 1 stay, entry m moves up, the rest go to a
    // new node on the right.
    const int m = c / 2;
    carried.leftChild = k.currentNode;
    std::memcpy(carried.key, work + EntryAt(m), static_cast<std::size_t>(keyLength));
    carried.recordNo = Get24(work + EntryAt(m) + keyLength);
    work_.leftHalfNode[work_.leftHalves] = k.currentNode;
    std::memcpy(work_.leftHalf[work_.leftHalves], work, kNodeSize);
    work_.leftHalf[work_.leftHalves][0] = static_cast<std::uint8_t>(m);
    ++work_.leftHalves;

    TakeNode();
    carried.rightChild = k.currentNode;
    const int moved = c - m - 1;
    std::uint8_t* right = NodeBuf();
    std::memcpy(right + ChildAt(0), work + ChildAt(m + 1),
                static_cast<std::size_t>(moved) * entryLength + kChildSize);
    right[0] = static_cast<std::uint8_t>(moved);
    StoreNode();

    if (PopPath()) {
      FetchNode(k.currentNode);
      continue;
    }
    // The root split: a new root holds the middle entry alone.
    TakeNode();
    k.rootNode = k.currentNode;
    newRoot = true;
  }

  for (int i = work_.leftHalves - 1; i >= 0; --i) {
    std::memcpy(NodeBuf(), work_.leftHalf[i], kNodeSize);
    k.currentNode = work_.leftHalfNode[i];
    StoreNode();
  }
  return work_.leftHalves > 0;
}

void Engine::InsertKey() {
  KeyHeader& k = work_.key;
  const bool keyed = UsesDataFile();
  if (KeyFileEmpty()) k.rootNode = 1;
  // After a search for the same key that found nothing (a caller that asks
  // before it adds), the position holds what this search would give.
  if (work_.request.positionFromSearch && KeyInGapOfLeaf()) {
    work_.status = kKeyNotFound;
  } else {
    SearchFromRoot();
  }
  if (work_.status == kOk) {
    work_.status = kDuplicateKey;
    if (keyed) work_.data.currentRecord = 0;
    return;
  }
  if (work_.status != kKeyNotFound) return;  // kIndexTooDeep
  work_.status = kOk;

  if (!RoomOnDisk() || (work_.request.op == kOpAddKeyRecord && !RecordWithinLimits()) ||
      !NodesWithinLimits()) {
    work_.status = kDiskFull;
    if (keyed) work_.data.currentRecord = 0;
    return;
  }

  std::uint32_t recordNo;
  switch (work_.request.op) {
    case kOpStoreKey:
      recordNo = static_cast<std::uint32_t>(work_.request.recordNo) & kMaxRecordNumber;
      break;
    case kOpAddKey:
      recordNo = work_.data.currentRecord;
      if (recordNo == 0) {
        work_.status = kNoCurrentRecord;
        return;
      }
      break;
    default:  // kOpAddKeyRecord: the record is written before a key names it
      if (!StoreNewRecord()) return;
      recordNo = work_.data.currentRecord;
      break;
  }

  work_.carried.leftChild = 0;
  std::memcpy(work_.carried.key, ArgKey(), static_cast<std::size_t>(KeyLen()));
  work_.carried.recordNo = recordNo;
  work_.carried.rightChild = 0;
  const bool split = InsertEntry();
  k.keyCount = (k.keyCount + 1) & kMaxRecordNumber;
  StoreKeyHeader();
  if (split) {
    SearchFromRoot();
  } else {
    k.gapFlag = 0;
  }
  work_.status = kOk;
}

}  // namespace tarnix::engine
