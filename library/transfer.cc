// The transfer operations the engine runs on: nodes and record bytes move
// between the files of the call in progress (Lib.currentKeyFile and
// Lib.currentDataFile) and their buffers in the file tables, through the
// numbered host files.
#include "engine/transfer.h"

#include <algorithm>
#include <cstdio>

#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/key_format.h"
#include "host/fatal.h"
#include "host/files.h"
#include "host/host.h"
#include "library/state.h"

namespace tarnix::engine {

namespace {

char message[256];

// The engine runs only after the calls have checked their file numbers, so
// a number out of range or not open here is a fault of the library itself.
int KeyNumber() {
  const int k = Lib.currentKeyFile;
  if (!KeyNumberInRange(Lib.currentKeyFile) || Lib.keyHostFiles[k] == 0) {
    host::FatalMessage("TARNIX: node transfer without an open key file");
  }
  return k;
}

int DataNumber() {
  const int d = Lib.currentDataFile;
  if (!DataNumberInRange(Lib.currentDataFile) || Lib.dataHostFiles[d] == 0) {
    host::FatalMessage("TARNIX: record transfer without an open data file");
  }
  return d;
}

// Offset of record r. Record 0 is no record: its offset would fall into the
// header, so asking for it means the file or the engine is broken.
std::uint64_t RecordOffsetOf(int d, std::uint32_t r) {
  if (r == 0) {
    std::snprintf(message, sizeof message, "TARNIX: record 0 asked for in data file %s",
                  host::PathOf(Lib.dataHostFiles[d]));
    host::FatalMessage(message);
  }
  const std::uint32_t length = Get16(Lib.dataHeaders[d].data() + data_header::kRecordLength);
  return RecordOffset(r, length);
}

// The position that GetPosition reports. A call naming no key file (an
// UpdateRecord) still charges the last key file named, if that number is
// one of the table's.
void NotePosition(std::uint32_t r) {
  if (KeyNumberInRange(Lib.currentKeyFile)) Lib.positionTable[Lib.currentKeyFile] = static_cast<std::int32_t>(r);
}

}  // namespace

void ReadNodeBlock(std::uint16_t n) {
  const int k = KeyNumber();
  host::ReadAt(Lib.keyHostFiles[k], static_cast<std::uint64_t>(n) * kNodeSize, Lib.nodeBuffers[k].data(), kNodeSize);
}

void WriteNodeBlock(std::uint16_t n) {
  const int k = KeyNumber();
  if (n == 0) {
    // Node 0 is the header block; writing it would destroy the file.
    std::snprintf(message, sizeof message, "TARNIX: node 0 written in key file %s",
                  host::PathOf(Lib.keyHostFiles[k]));
    host::FatalMessage(message);
  }
  host::WriteAt(Lib.keyHostFiles[k], static_cast<std::uint64_t>(n) * kNodeSize, Lib.nodeBuffers[k].data(), kNodeSize);
}

void ReadRecordBytes(std::uint32_t r, std::uint16_t c) {
  const int d = DataNumber();
  const std::size_t n = std::min<std::size_t>(c, kMaxRecordLength);
  std::uint8_t* buffer = Lib.recordBuffers[d].data();
  host::ReadAt(Lib.dataHostFiles[d], RecordOffsetOf(d, r), buffer, n);
  std::fill(buffer + n, buffer + kMaxRecordLength, static_cast<std::uint8_t>(' '));
  NotePosition(r);
}

void WriteRecordBytes(std::uint32_t r, std::uint16_t c) {
  const int d = DataNumber();
  const std::size_t n = std::min<std::size_t>(c, kMaxRecordLength);
  host::WriteAt(Lib.dataHostFiles[d], RecordOffsetOf(d, r), Lib.recordBuffers[d].data(), n);
  NotePosition(r);
}

bool DriveFreeSpace(std::int16_t drive, std::uint16_t& sectorsPerCluster, std::uint16_t& bytesPerSector,
                    std::uint16_t& freeClusters) {
  host::DiskFigures figures;
  if (!host::CurrentHost().RecentDiskFree(drive, figures)) return false;
  sectorsPerCluster = figures.sectorsPerCluster;
  bytesPerSector = figures.bytesPerSector;
  freeClusters = figures.freeClusters;
  return true;
}

void ReportDamagedNode(std::uint16_t node, const char* what) {
  const int k = Lib.currentKeyFile;
  const char* path = KeyNumberInRange(Lib.currentKeyFile) ? host::PathOf(Lib.keyHostFiles[k]) : "";
  std::snprintf(message, sizeof message, "TARNIX: damaged key file %s: node %u: %s", path,
                static_cast<unsigned>(node), what);
  host::FatalMessage(message);
}

}  // namespace tarnix::engine
