// SPDX-License-Identifier: MIT
// The engine's storage layer: the one-node cache of a key file (the node
// buffer tagged with bufferedNode), taking and releasing nodes and records
// through their free chains, record transfer, the writes of the headers'
// persistent fields, and the free-space check before an insertion.
// Everything the search, insertion and deletion read or write goes through
// here.
//
// The order of writes. A program may stop between any two writes (killed,
// or ended by a failing host call), and every call that completed before
// must then still stand whole on disk. So every changing call writes in
// this order:
// - a node or record taken from the file's end is written there first (the
//   file grows), then counted in the header, and only then referred to; one
//   taken from a free chain is recorded as taken in the header first. So a
//   file is never shorter than its header says;
// - a released node or record is first no longer referred to, then gets
//   its link, and only then does the header name it as the chain's head;
// - a new or changed child is written before the parent that points to it;
// - entries that move (a split's upper half and middle entry, a successor
//   that replaces a deleted key in an inner node, a merge's entries) are
//   written to their new place before they leave the old one;
// - the key count follows the entries.
// A stop can then leave only two kinds of leftover, both from the call in
// flight: a leak (a node or record neither in use nor free, or written past
// the counted end) and an entry that stands twice (a moved key still in its
// old node, outside the range the tree gives that node). A count may be off
// by one with them. Lookups answer right with either.

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "engine/codec.h"
#include "engine/node.h"
#include "engine/core.h"
#include "engine/transfer.h"

namespace tarnix::engine {

// The header fields the node layout depends on. A header that breaks them
// would make every offset wrong, so nothing is read with it.
inline void Engine::CheckKeyHeader() {
  if (!KeyShapeValid(work_.key.keyLength, work_.key.maxKeys)) {
    ReportDamagedNode(storage_, 0, "key length or entries per node out of range in the header");
  }
}

// n must name a node that exists: 1 to nextNode - 1.
inline void Engine::CheckNodeNumber(std::uint16_t n) {
  if (n == 0 || n >= work_.key.nextNode) ReportDamagedNode(storage_, n, "node number beyond the end of the file");
}

inline void Engine::LoadNode(std::uint16_t n) {
  work_.key.currentNode = n;
  if (work_.key.bufferedNode != n) {
    work_.key.bufferedNode = n;
    ReadNodeBlock(storage_, n);
  }
}

// FetchNode's body, made inline into FetchNode and FetchChild: a descent
// fetches every node through FetchChild.
__attribute__((always_inline)) inline void Engine::Fetch(std::uint16_t n) {
  CheckKeyHeader();
  CheckNodeNumber(n);
  LoadNode(n);
  const int count = Count(NodeBuf());
  if (count < 1 || count > work_.key.maxKeys) {
    // Forget the buffer's tag: its contents are not a node to trust.
    work_.key.bufferedNode = 0;
    ReportDamagedNode(storage_, n, "entry count out of range");
  }
}

void Engine::FetchNode(std::uint16_t n) { Fetch(n); }

void Engine::FetchChild(std::uint16_t holder, std::uint16_t c) {
  if (c == 0 || c >= work_.key.nextNode) {
    std::snprintf(damageText_, sizeof damageText_, "%s %u beyond the end of the file",
                  holder == 0 ? "root node" : "child pointer", static_cast<unsigned>(c));
    ReportDamagedNode(storage_, holder, damageText_);
  }
  Fetch(c);
}

void Engine::StoreNode() {
  work_.key.bufferedNode = work_.key.currentNode;
  WriteNodeBlock(storage_, work_.key.currentNode);
}

std::uint16_t Engine::FreeNodeLink(std::uint16_t n) {
  CheckNodeNumber(n);
  if (n == 1) ReportDamagedNode(storage_, n, "node 1 on the free chain");
  LoadNode(n);
  const std::uint16_t link = Get16(NodeBuf());
  if (link >= work_.key.nextNode) ReportDamagedNode(storage_, n, "free chain link beyond the end of the file");
  return link;
}

void Engine::TakeNode() {
  if (work_.key.freeNodeHead != 0) {
    const std::uint16_t n = work_.key.freeNodeHead;
    work_.key.freeNodeHead = FreeNodeLink(n);
    StoreKeyHeader();
  } else {
    work_.key.currentNode = work_.key.nextNode;
    work_.key.nextNode = static_cast<std::uint16_t>(work_.key.nextNode + 1);
  }
  std::memset(NodeBuf(), 0, kNodeSize);
  work_.key.bufferedNode = work_.key.currentNode;
  work_.key.currentSlot = 0;
  work_.key.gapFlag = 1;
}

void Engine::ReleaseNode() {
  Put16(NodeBuf(), work_.key.freeNodeHead);
  StoreNode();
  work_.key.freeNodeHead = work_.key.currentNode;
}

void Engine::StoreKeyHeader() {
  EncodePersistentKeyHeader(work_.key, work_.request.keyHeader);
  WriteKeyHeader(storage_, work_.request.keyHeader);
}

void Engine::StoreDataHeader() {
  EncodePersistentDataHeader(work_.data, work_.request.dataHeader);
  work_.recordTransfer = true;
  WriteDataHeader(storage_, work_.request.dataHeader);
  work_.recordTransfer = false;
}

bool Engine::RecordWithinFile(std::uint32_t r) {
  work_.recordTransfer = true;
  const bool within = RecordInFile(storage_, r);
  work_.recordTransfer = false;
  return within;
}

std::uint16_t Engine::RecordLength() const {
  return std::min<std::uint16_t>(work_.data.recordLength, static_cast<std::uint16_t>(kMaxRecordLength));
}

bool Engine::ReadRecordInto(std::uint32_t r, std::uint16_t c, std::uint8_t* dest) {
  work_.recordTransfer = true;
  const bool within = ReadRecordBytes(storage_, r, c);
  work_.recordTransfer = false;
  if (!within) return false;
  std::memcpy(dest, work_.request.recordBuffer, c);
  return true;
}

void Engine::WriteRecordFrom(std::uint32_t r, std::uint16_t c, const std::uint8_t* src) {
  std::memcpy(work_.request.recordBuffer, src, c);
  work_.recordTransfer = true;
  WriteRecordBytes(storage_, r, c);
  work_.recordTransfer = false;
}

bool Engine::StoreNewRecord() {
  DataHeader& d = work_.data;
  const std::uint32_t r = d.freeRecordHead;
  if (r != 0) {
    // Taken from the chain: the header records it as taken before the
    // record's bytes, its link among them, are overwritten.
    std::uint8_t link[3];
    if (!ReadRecordInto(r, 3, link)) {
      d.currentRecord = 0;
      work_.status = kBadRecordNumber;
      return false;
    }
    d.freeRecordHead = Get24(link);
    d.recordCount = (d.recordCount + 1) & kMaxRecordNumber;
    StoreDataHeader();
    WriteRecordFrom(r, RecordLength(), work_.request.recordArg);
    d.currentRecord = r;
  } else {
    // Taken from the end: written there first, then counted.
    const std::uint32_t next = d.nextRecord;
    WriteRecordFrom(next, RecordLength(), work_.request.recordArg);
    d.nextRecord = (next + 1) & kMaxRecordNumber;
    d.recordCount = (d.recordCount + 1) & kMaxRecordNumber;
    StoreDataHeader();
    d.currentRecord = next;
  }
  return true;
}

void Engine::ReleaseRecord() {
  DataHeader& d = work_.data;
  std::uint8_t link[3];
  Put24(link, d.freeRecordHead);
  WriteRecordFrom(d.currentRecord, 3, link);
  d.recordCount = (d.recordCount - 1) & kMaxRecordNumber;
  d.freeRecordHead = d.currentRecord;
  d.currentRecord = 0;
  StoreDataHeader();
}

void Engine::RewriteCurrentRecord() {
  const std::uint32_t r = work_.data.currentRecord;
  if (r == 0) {
    work_.status = kNoCurrentRecord;
    return;
  }
  if (!RecordWithinFile(r)) {
    work_.status = kBadRecordNumber;
    return;
  }
  WriteRecordFrom(r, RecordLength(), work_.request.recordArg);
}

bool Engine::CheckDiskSpace(std::int16_t drive, std::uint32_t baseClusters, std::uint32_t byteCount) {
  const DriveSpace space = DriveFreeSpace(storage_, drive);
  const std::uint32_t clusterSize = static_cast<std::uint32_t>(space.sectorsPerCluster) * space.bytesPerSector;
  bool ok;
  if (space.known && clusterSize != 0) {
    std::uint32_t needed = baseClusters;
    if (byteCount != 0) {
      // Clusters are a power of two bytes wherever a disk is real: a shift
      // then, not a division.
      const std::uint32_t rounded = byteCount + clusterSize - 1;
      const bool powerOfTwo = (clusterSize & (clusterSize - 1)) == 0;
      needed += powerOfTwo ? rounded >> std::countr_zero(clusterSize) : rounded / clusterSize;
    }
    ok = space.freeClusters >= needed;
  } else {
    ok = false;  // no figures for the drive: room cannot be shown
  }
  if (!ok) work_.status = kDiskFull;
  return ok;
}

}  // namespace tarnix::engine
