// SPDX-License-Identifier: MIT
#include "engine/buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/codec.h"
#include "engine/node.h"
#include "engine/ops.h"
#include "engine/state.h"
#include "engine/transfer.h"

namespace tarnix::engine {

namespace {

// The header fields the node layout depends on. A header that breaks them
// would make every offset wrong, so nothing is read with it.
void CheckKeyHeader() {
  // Checked before any node is read, since the entry limit in FetchNode comes from this header.
  // Node number 0 in the report stands for the header itself.
  if (!KeyShapeValid(Work.key.keyLength, Work.key.maxKeys)) {
    ReportDamagedNode(0, "key length or entries per node out of range in the header");
  }
}

// n must name a node that exists: 1 to nextNode - 1.
void CheckNodeNumber(std::uint16_t n) {
  if (n == 0 || n >= Work.key.nextNode) ReportDamagedNode(n, "node number beyond the end of the file");
}

// Makes n current even when the buffer already holds it, so a repeated fetch costs no read but
// still moves currentNode.
void LoadNode(std::uint16_t n) {
  Work.key.currentNode = n;
  if (Work.key.bufferedNode != n) {
    Work.key.bufferedNode = n;
    ReadNodeBlock(n);
  }
}

}  // namespace

void FetchNode(std::uint16_t n) {
  CheckKeyHeader();
  CheckNodeNumber(n);
  LoadNode(n);
  const int count = Count(NodeBuf());
  if (count < 1 || count > Work.key.maxKeys) {
    // Forget the buffer's tag: its contents are not a node to trust.
    Work.key.bufferedNode = 0;
    ReportDamagedNode(n, "entry count out of range");
  }
}

void FetchChild(std::uint16_t holder, std::uint16_t c) {
  // FetchNode would catch this too, but would blame the missing node c. Testing here names the
  // node whose pointer is wrong.
  if (c == 0 || c >= Work.key.nextNode) {
    static char text[80];
    std::snprintf(text, sizeof text, "%s %u beyond the end of the file",
                  holder == 0 ? "root node" : "child pointer", static_cast<unsigned>(c));
    ReportDamagedNode(holder, text);
  }
  FetchNode(c);
}

// Tags the buffer with currentNode before writing, so the cache matches even when the caller built
// the contents in memory and never read that node.
void StoreNode() {
  Work.key.bufferedNode = Work.key.currentNode;
  WriteNodeBlock(Work.key.currentNode);
}

// Goes through LoadNode, not FetchNode, because a free node starts with its link and has no entry
// count to test. A link of 0 ends the chain and is accepted.
std::uint16_t FreeNodeLink(std::uint16_t n) {
  CheckNodeNumber(n);
  if (n == 1) ReportDamagedNode(n, "node 1 on the free chain");
  LoadNode(n);
  const std::uint16_t link = Get16(NodeBuf());
  if (link >= Work.key.nextNode) ReportDamagedNode(n, "free chain link beyond the end of the file");
  return link;
}

void TakeNode() {
  if (Work.key.freeNodeHead != 0) {
    const std::uint16_t n = Work.key.freeNodeHead;
    // FreeNodeLink has also made n the current node, so this branch need not set it. The link has
    // to be read before the memset below wipes it.
    Work.key.freeNodeHead = FreeNodeLink(n);
    StoreKeyHeader();
  } else {
    Work.key.currentNode = Work.key.nextNode;
    Work.key.nextNode = static_cast<std::uint16_t>(Work.key.nextNode + 1);
  }
  std::memset(NodeBuf(), 0, kNodeSize);
  Work.key.bufferedNode = Work.key.currentNode;
  Work.key.currentSlot = 0;
  Work.key.gapFlag = 1;
}

void ReleaseNode() {
  // The link replaces the node's first two bytes. With head 7 and current node 4, node 4 gets link
  // 7 and the head becomes 4, so the chain runs 4, 7.
  Put16(NodeBuf(), Work.key.freeNodeHead);
  StoreNode();
  Work.key.freeNodeHead = Work.key.currentNode;
}

void StoreKeyHeader() {
  // Only the persistent fields are encoded into the request's header; its other bytes stay as they
  // were.
  EncodePersistentKeyHeader(Work.key, Work.request.keyHeader);
  WriteKeyHeader(Work.request.keyHeader);
}

void StoreDataHeader() {
  EncodePersistentDataHeader(Work.data, Work.request.dataHeader);
  // The flag is true just while a data file call runs. Each function here that makes such a call
  // sets it before and clears it after.
  Work.recordTransfer = true;
  WriteDataHeader(Work.request.dataHeader);
  Work.recordTransfer = false;
}

bool RecordWithinFile(std::uint32_t r) {
  Work.recordTransfer = true;
  const bool within = RecordInFile(r);
  Work.recordTransfer = false;
  return within;
}

std::uint16_t RecordLength() {
  // The cap keeps the copies through the record buffer within its size, whatever length the header
  // gives.
  return std::min<std::uint16_t>(Work.data.recordLength, static_cast<std::uint16_t>(kMaxRecordLength));
}

bool ReadRecordInto(std::uint32_t r, std::uint16_t c, std::uint8_t* dest) {
  Work.recordTransfer = true;
  const bool within = ReadRecordBytes(r, c);
  Work.recordTransfer = false;
  if (!within) return false;
  std::memcpy(dest, Work.request.recordBuffer, c);
  return true;
}

// Overwrites the record buffer, so bytes left there by an earlier read are gone afterwards. c must
// fit that buffer.
void WriteRecordFrom(std::uint32_t r, std::uint16_t c, const std::uint8_t* src) {
  std::memcpy(Work.request.recordBuffer, src, c);
  Work.recordTransfer = true;
  WriteRecordBytes(r, c);
  Work.recordTransfer = false;
}

bool StoreNewRecord() {
  DataHeader& d = Work.data;
  const std::uint32_t r = d.freeRecordHead;
  if (r != 0) {
    // Taken from the chain: the header records it as taken before the
    // record's bytes, its link among them, are overwritten.
    std::uint8_t link[3];
    if (!ReadRecordInto(r, 3, link)) {
      d.currentRecord = 0;
      Work.status = kBadRecordNumber;
      return false;
    }
    // With free records 9 then 4, record 9 is taken and its link makes 4 the new head.
    d.freeRecordHead = Get24(link);
    d.recordCount = (d.recordCount + 1) & kMaxRecordNumber;
    StoreDataHeader();
    WriteRecordFrom(r, RecordLength(), Work.request.recordArg);
    d.currentRecord = r;
  } else {
    // Taken from the end: written there first, then counted.
    const std::uint32_t next = d.nextRecord;
    WriteRecordFrom(next, RecordLength(), Work.request.recordArg);
    d.nextRecord = (next + 1) & kMaxRecordNumber;
    d.recordCount = (d.recordCount + 1) & kMaxRecordNumber;
    StoreDataHeader();
    d.currentRecord = next;
  }
  return true;
}

// Expects a current record, as it does not test for 0. Only the record's first three bytes are
// overwritten. Afterwards no record is current, so a rewrite that follows ends with
// kNoCurrentRecord.
void ReleaseRecord() {
  DataHeader& d = Work.data;
  std::uint8_t link[3];
  Put24(link, d.freeRecordHead);
  WriteRecordFrom(d.currentRecord, 3, link);
  d.recordCount = (d.recordCount - 1) & kMaxRecordNumber;
  d.freeRecordHead = d.currentRecord;
  d.currentRecord = 0;
  StoreDataHeader();
}

void RewriteCurrentRecord() {
  const std::uint32_t r = Work.data.currentRecord;
  if (r == 0) {
    Work.status = kNoCurrentRecord;
    return;
  }
  // Without this test a stale record number could make the write extend the file.
  if (!RecordWithinFile(r)) {
    Work.status = kBadRecordNumber;
    return;
  }
  WriteRecordFrom(r, RecordLength(), Work.request.recordArg);
}

bool CheckDiskSpace(std::int16_t drive, std::uint32_t baseClusters, std::uint32_t byteCount) {
  std::uint16_t sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0;
  bool ok = DriveFreeSpace(drive, sectorsPerCluster, bytesPerSector, freeClusters);
  // Widened before multiplying: 128 sectors of 512 bytes make 65536, one more than 16 bits hold.
  const std::uint32_t clusterSize = static_cast<std::uint32_t>(sectorsPerCluster) * bytesPerSector;
  if (ok && clusterSize != 0) {
    std::uint32_t needed = baseClusters;
    // Rounds up to whole clusters: 5000 bytes in clusters of 2048 give 7047 / 2048 = 3. With
    // baseClusters 2, five free clusters are needed.
    if (byteCount != 0) needed += (byteCount + clusterSize - 1) / clusterSize;
    ok = freeClusters >= needed;
  } else {
    ok = false;  // no figures for the drive: room cannot be shown
  }
  if (!ok) Work.status = kDiskFull;
  return ok;
}

}  // namespace tarnix::engine
