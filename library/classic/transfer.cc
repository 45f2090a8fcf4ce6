// SPDX-License-Identifier: MIT
// The transfer operations the engine runs on: nodes, record bytes and the
// headers' persistent fields move between the files of the call in
// progress (Lib.currentKeyFile and Lib.currentDataFile) and their buffers in
// the file tables, through the numbered host files.
#include "engine/transfer.h"

#include <algorithm>
#include <cstdio>

#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/key_format.h"
#include "host/fatal.h"
#include "host/files.h"
#include "host/host.h"
#include "host/side_area.h"
#include "library/classic/state.h"

namespace tarnix::engine {

namespace {

char message[256];

// The engine runs only after the calls have checked their file numbers, so
// a number out of range or not open here is a fault of the library itself.
KeyFileSlot& CurrentKeyFile() {
  const Found<KeyFileSlot> file = FindKeyFile(Lib.currentKeyFile);
  if (file.status != kOk) host::FatalMessage("TARNIX: node transfer without an open key file");
  return *file.slot;
}

DataFileSlot& CurrentDataFile() {
  const Found<DataFileSlot> file = FindDataFile(Lib.currentDataFile);
  if (file.status != kOk) host::FatalMessage("TARNIX: record transfer without an open data file");
  return *file.slot;
}

// Offset of record r. Record 0 is no record: its offset would fall into the
// header, so asking for it means the file or the engine is broken.
std::uint64_t RecordOffsetOf(const DataFileSlot& file, std::uint32_t r) {
  if (r == 0) {
    std::snprintf(message, sizeof message, "TARNIX: record 0 asked for in data file %s",
                  host::PathOf(file.hostFile));
    host::FatalMessage(message, host::PathOf(file.hostFile));
  }
  return RecordOffset(r, static_cast<std::uint16_t>(file.RecordLength()));
}

// The position that GetPosition reports. A call naming no key file (an
// UpdateRecord) still charges the last key file named, if that number is
// one of the table's.
void NotePosition(std::uint32_t r) {
  if (KeyFileSlot* slot = KeySlot(Lib.currentKeyFile)) slot->position = static_cast<std::int32_t>(r);
}

// A write of the call in progress: the old bytes go into the call's log
// first (host/side_area.h).
void WriteLogged(int hostFile, std::uint64_t offset, const std::uint8_t* bytes, std::size_t n) {
  host::BeforeChange(host::detail::OpenSlot(hostFile, "write").handle, offset, n);
  host::WriteAt(hostFile, offset, bytes, n);
}

}  // namespace

void ReadNodeBlock(std::uint16_t n) {
  KeyFileSlot& file = CurrentKeyFile();
  host::ReadAt(file.hostFile, static_cast<std::uint64_t>(n) * kNodeSize, file.nodeBuffer.data(), kNodeSize);
}

void NodeWanted(std::uint16_t n) {
  host::WillRead(CurrentKeyFile().hostFile, static_cast<std::uint64_t>(n) * kNodeSize, kNodeSize);
}

void WriteNodeBlock(std::uint16_t n) {
  KeyFileSlot& file = CurrentKeyFile();
  if (n == 0) {
    // Node 0 is the header block; writing it would destroy the file.
    std::snprintf(message, sizeof message, "TARNIX: node 0 written in key file %s", host::PathOf(file.hostFile));
    host::FatalMessage(message, host::PathOf(file.hostFile));
  }
  WriteLogged(file.hostFile, static_cast<std::uint64_t>(n) * kNodeSize, file.nodeBuffer.data(), kNodeSize);
}

bool ReadRecordBytes(std::uint32_t r, std::uint16_t c) {
  DataFileSlot& file = CurrentDataFile();
  const std::size_t n = std::min<std::size_t>(c, kMaxRecordLength);
  std::uint8_t* buffer = file.recordBuffer.data();
  if (!host::ReadWithin(file.hostFile, RecordOffsetOf(file, r), buffer, n)) return false;
  std::fill(buffer + n, buffer + kMaxRecordLength, static_cast<std::uint8_t>(' '));
  NotePosition(r);
  return true;
}

void WriteRecordBytes(std::uint32_t r, std::uint16_t c) {
  DataFileSlot& file = CurrentDataFile();
  const std::size_t n = std::min<std::size_t>(c, kMaxRecordLength);
  WriteLogged(file.hostFile, RecordOffsetOf(file, r), file.recordBuffer.data(), n);
  NotePosition(r);
}

bool RecordInFile(std::uint32_t r) {
  DataFileSlot& file = CurrentDataFile();
  return host::FileReaches(file.hostFile, RecordOffsetOf(file, r) + static_cast<std::uint16_t>(file.RecordLength()));
}

void WriteKeyHeader(const std::uint8_t* header) {
  WriteLogged(CurrentKeyFile().hostFile, 0, header, kPersistentKeyHeaderSize);
}

void WriteDataHeader(const std::uint8_t* header) {
  WriteLogged(CurrentDataFile().hostFile, 0, header, kPersistentDataHeaderSize);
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
  const KeyFileSlot* slot = KeySlot(Lib.currentKeyFile);
  const char* path = slot != nullptr ? host::PathOf(slot->hostFile) : "";
  std::snprintf(message, sizeof message, "TARNIX: damaged key file %s: node %u: %s", path,
                static_cast<unsigned>(node), what);
  host::FatalMessage(message, path);
}

}  // namespace tarnix::engine
