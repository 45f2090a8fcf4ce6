// SPDX-License-Identifier: MIT
// The library as the engine's Storage: nodes, record bytes and the
// headers' persistent fields move between the files of the call in progress
// (currentKeyFile and currentDataFile) and their buffers in the file
// tables, through the library's numbered host files.
#include "engine/transfer.h"

#include <algorithm>
#include <cstdio>

#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/key_format.h"
#include "host/host.h"
#include "host/posix_host.h"
#include "host/side_area.h"
#include "library/classic/read_call.h"
#include "library/classic/state.h"

namespace tarnix {

// The engine runs only after the calls have checked their file numbers, so
// a number out of range or not open here is a fault of the library itself.
KeyFileSlot& Library::CurrentKeyFileSlot() {
  if (transferKey == nullptr || !transferKey->IsOpen()) [[unlikely]] {
    failures.Message("TARNIX: node transfer without an open key file");
  }
  return *transferKey;
}

DataFileSlot& Library::CurrentDataFileSlot() {
  if (transferData == nullptr || !transferData->IsOpen()) [[unlikely]] {
    failures.Message("TARNIX: record transfer without an open data file");
  }
  return *transferData;
}

// Offset of record r. Record 0 is no record: its offset would fall into the
// header, so asking for it means the file or the engine is broken.
std::uint64_t Library::RecordOffsetOf(const DataFileSlot& file, std::uint32_t r) {
  if (r == 0) {
    std::snprintf(message, sizeof message, "TARNIX: record 0 asked for in data file %s",
                  files.PathOf(file.hostFile));
    failures.Message(message, files.PathOf(file.hostFile));
  }
  return engine::RecordOffset(r, static_cast<std::uint16_t>(file.RecordLength()));
}

// A write of the call in progress: the old bytes go into the call's log
// first (host/side_area.h). Inline into each write of the engine. Inside a
// transaction the write goes to its overlay, and the file keeps its bytes.
// Bytes inside the mapped file's known length the default host would copy
// into the mapping: the call copies them itself.
__attribute__((always_inline)) inline void Library::WriteLogged(int hostFile, std::uint64_t offset,
                                                                 const std::uint8_t* bytes, std::size_t n) {
  if (files.Overlaid()) [[unlikely]] {
    files.WriteAt(hostFile, offset, bytes, n);
    return;
  }
  std::uint8_t* const mapped = host::BeforeChange(files.HandleOf(hostFile), offset, n);
  if (mapped != nullptr && host::defaultHostInUse.load(std::memory_order_relaxed)) [[likely]] {
    files.WriteInside(hostFile, mapped, offset, bytes, n);
    return;
  }
  files.WriteAt(hostFile, offset, bytes, n);
}

// The position that GetPosition reports. A call naming no key file (an
// UpdateRecord) still charges the last key file named, if that number is
// one of the table's.
void Library::NotePosition(std::uint32_t r) {
  if (KeyFileSlot* slot = KeySlot(*this, currentKeyFile)) slot->position = static_cast<std::int32_t>(r);
}

void Library::ReadNodeBlock(std::uint16_t n) {
  KeyFileSlot& file = CurrentKeyFileSlot();
  files.ReadAt(file.hostFile, static_cast<std::uint64_t>(n) * engine::kNodeSize, file.nodeBuffer.data(),
               engine::kNodeSize);
}

// In place only where ReadNodeBlock would copy from the default host's
// mapping: never inside a transaction, whose overlay may hold nodes.
const std::uint8_t* Library::LookAtKeyFile(std::uint64_t& length) {
  if (files.Overlaid() || !host::defaultHostInUse.load(std::memory_order_relaxed)) [[unlikely]] return nullptr;
  return host::BeginLook(files.HandleOf(CurrentKeyFileSlot().hostFile), length);
}

bool Library::KeyFileLookDone() { return host::EndLook(files.HandleOf(CurrentKeyFileSlot().hostFile)); }

void Library::NodeWanted(std::uint16_t n) {
  files.WillRead(CurrentKeyFileSlot().hostFile, static_cast<std::uint64_t>(n) * engine::kNodeSize, engine::kNodeSize);
}

void Library::WriteNodeBlock(std::uint16_t n) {
  KeyFileSlot& file = CurrentKeyFileSlot();
  if (n == 0) {
    // Node 0 is the header block; writing it would destroy the file.
    std::snprintf(message, sizeof message, "TARNIX: node 0 written in key file %s", files.PathOf(file.hostFile));
    failures.Message(message, files.PathOf(file.hostFile));
  }
  WriteLogged(file.hostFile, static_cast<std::uint64_t>(n) * engine::kNodeSize, file.nodeBuffer.data(),
                engine::kNodeSize);
}

bool Library::ReadRecordBytes(std::uint32_t r, std::uint16_t c) {
  DataFileSlot& file = CurrentDataFileSlot();
  const std::size_t n = std::min<std::size_t>(c, engine::kMaxRecordLength);
  std::uint8_t* buffer = file.recordBuffer.data();
  // The rest of the buffer is spaces; past recordBufferInUse it is already.
  file.recordBufferInUse = std::max(file.recordBufferInUse, n);
  if (!files.ReadWithin(file.hostFile, RecordOffsetOf(file, r), buffer, n)) return false;
  std::fill(buffer + n, buffer + file.recordBufferInUse, static_cast<std::uint8_t>(' '));
  file.recordBufferInUse = n;
  NotePosition(r);
  return true;
}

void Library::WriteRecordBytes(std::uint32_t r, std::uint16_t c) {
  DataFileSlot& file = CurrentDataFileSlot();
  const std::size_t n = std::min<std::size_t>(c, engine::kMaxRecordLength);
  // The engine put the record's bytes there.
  file.recordBufferInUse = std::max(file.recordBufferInUse, n);
  WriteLogged(file.hostFile, RecordOffsetOf(file, r), file.recordBuffer.data(), n);
  NotePosition(r);
}

bool Library::RecordInFile(std::uint32_t r) {
  DataFileSlot& file = CurrentDataFileSlot();
  return files.FileReaches(file.hostFile, RecordOffsetOf(file, r) + static_cast<std::uint16_t>(file.RecordLength()));
}

void Library::WriteKeyHeader(const std::uint8_t* header) {
  WriteLogged(CurrentKeyFileSlot().hostFile, 0, header, engine::kPersistentKeyHeaderSize);
}

void Library::WriteDataHeader(const std::uint8_t* header) {
  WriteLogged(CurrentDataFileSlot().hostFile, 0, header, engine::kPersistentDataHeaderSize);
}

bool Library::DriveFreeSpace(std::int16_t drive, std::uint16_t& sectorsPerCluster, std::uint16_t& bytesPerSector,
                    std::uint16_t& freeClusters) {
  host::DiskFigures figures;
  // The default host answers from its kept figures without a call.
  const bool fresh = host::defaultHostInUse.load(std::memory_order_relaxed) &&
                     static_cast<const host::PosixHost&>(host::CurrentHost()).FreshFigures(drive, figures);
  if (!fresh && !host::CurrentHost().RecentDiskFree(drive, figures)) return false;
  sectorsPerCluster = figures.sectorsPerCluster;
  bytesPerSector = figures.bytesPerSector;
  freeClusters = figures.freeClusters;
  return true;
}

void Library::ReportDamagedNode(std::uint16_t node, const char* what) {
  // Read half written while another program changed the file: the read
  // call answers 207 (library/classic/read_call.h).
  if (reading && (Crossed(transferKey) || Crossed(transferData))) throw ChangedUnderneath{};
  const KeyFileSlot* slot = KeySlot(*this, currentKeyFile);
  const char* path = slot != nullptr ? files.PathOf(slot->hostFile) : "";
  std::snprintf(message, sizeof message, "TARNIX: damaged key file %s: node %u: %s", path,
                static_cast<unsigned>(node), what);
  failures.Message(message, path);
}

// The engine's Storage is the library.
namespace engine {

namespace {
Library& Of(Storage& storage) { return static_cast<Library&>(storage); }
}  // namespace

void ReadNodeBlock(Storage& storage, std::uint16_t n) { Of(storage).ReadNodeBlock(n); }
const std::uint8_t* LookAtKeyFile(Storage& storage, std::uint64_t& length) { return Of(storage).LookAtKeyFile(length); }
bool KeyFileLookDone(Storage& storage) { return Of(storage).KeyFileLookDone(); }
void WriteNodeBlock(Storage& storage, std::uint16_t n) { Of(storage).WriteNodeBlock(n); }
void NodeWanted(Storage& storage, std::uint16_t n) { Of(storage).NodeWanted(n); }
bool ReadRecordBytes(Storage& storage, std::uint32_t r, std::uint16_t c) { return Of(storage).ReadRecordBytes(r, c); }
void WriteRecordBytes(Storage& storage, std::uint32_t r, std::uint16_t c) { Of(storage).WriteRecordBytes(r, c); }
bool RecordInFile(Storage& storage, std::uint32_t r) { return Of(storage).RecordInFile(r); }
void WriteKeyHeader(Storage& storage, const std::uint8_t* header) { Of(storage).WriteKeyHeader(header); }
void WriteDataHeader(Storage& storage, const std::uint8_t* header) { Of(storage).WriteDataHeader(header); }
DriveSpace DriveFreeSpace(Storage& storage, std::int16_t drive) {
  DriveSpace space;
  space.known = Of(storage).DriveFreeSpace(drive, space.sectorsPerCluster, space.bytesPerSector, space.freeClusters);
  return space;
}
void ReportDamagedNode(Storage& storage, std::uint16_t node, const char* what) {
  Of(storage).ReportDamagedNode(node, what);
}

}  // namespace engine

}  // namespace tarnix
