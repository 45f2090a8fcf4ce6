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
  if (!KeyShapeValid(Work.key.keyLength, Work.key.maxKeys)) {
    ReportDamagedNode(0, "key length or entries per node out of range in the header");
  }
}

// n must name a node that exists: 1 to nextNode - 1.
void CheckNodeNumber(std::uint16_t n) {
  if (n == 0 || n >= Work.key.nextNode) ReportDamagedNode(n, "node number beyond the end of the file");
}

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
  if (c == 0 || c >= Work.key.nextNode) {
    static char text[80];
    std::snprintf(text, sizeof text, "%s %u beyond the end of the file",
                  holder == 0 ? "root node" : "child pointer", static_cast<unsigned>(c));
    ReportDamagedNode(holder, text);
  }
  FetchNode(c);
}

void StoreNode() {
  Work.key.bufferedNode = Work.key.currentNode;
  WriteNodeBlock(Work.key.currentNode);
}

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
    Work.key.freeNodeHead = FreeNodeLink(n);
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
  Put16(NodeBuf(), Work.key.freeNodeHead);
  StoreNode();
  Work.key.freeNodeHead = Work.key.currentNode;
}

std::uint16_t RecordLength() {
  return std::min<std::uint16_t>(Work.data.recordLength, static_cast<std::uint16_t>(kMaxRecordLength));
}

void ReadRecordInto(std::uint32_t r, std::uint16_t c, std::uint8_t* dest) {
  Work.recordTransfer = true;
  ReadRecordBytes(r, c);
  Work.recordTransfer = false;
  std::memcpy(dest, Work.request.recordBuffer, c);
}

void WriteRecordFrom(std::uint32_t r, std::uint16_t c, const std::uint8_t* src) {
  std::memcpy(Work.request.recordBuffer, src, c);
  Work.recordTransfer = true;
  WriteRecordBytes(r, c);
  Work.recordTransfer = false;
}

void TakeRecord() {
  std::uint32_t r;
  if (Work.data.freeRecordHead != 0) {
    r = Work.data.freeRecordHead;
    std::uint8_t link[3];
    ReadRecordInto(r, 3, link);
    Work.data.freeRecordHead = Get24(link);
  } else {
    r = Work.data.nextRecord;
    Work.data.nextRecord = (Work.data.nextRecord + 1) & kMaxRecordNumber;
  }
  Work.data.currentRecord = r;
}

void ReleaseRecord() {
  Work.data.recordCount = (Work.data.recordCount - 1) & kMaxRecordNumber;
  std::uint8_t link[3];
  Put24(link, Work.data.freeRecordHead);
  WriteRecordFrom(Work.data.currentRecord, 3, link);
  Work.data.freeRecordHead = Work.data.currentRecord;
  Work.data.currentRecord = 0;
}

void RewriteCurrentRecord() {
  if (Work.data.currentRecord == 0) {
    Work.status = kNoCurrentRecord;
    return;
  }
  WriteRecordFrom(Work.data.currentRecord, RecordLength(), Work.request.recordArg);
}

bool CheckDiskSpace(std::int16_t drive, std::uint32_t baseClusters, std::uint32_t byteCount) {
  std::uint16_t sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0;
  bool ok = DriveFreeSpace(drive, sectorsPerCluster, bytesPerSector, freeClusters);
  const std::uint32_t clusterSize = static_cast<std::uint32_t>(sectorsPerCluster) * bytesPerSector;
  if (ok && clusterSize != 0) {
    std::uint32_t needed = baseClusters;
    if (byteCount != 0) needed += (byteCount + clusterSize - 1) / clusterSize;
    ok = freeClusters >= needed;
  } else {
    ok = false;  // no figures for the drive: room cannot be shown
  }
  if (!ok) Work.status = kDiskFull;
  return ok;
}

}  // namespace tarnix::engine
