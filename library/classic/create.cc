// SPDX-License-Identifier: MIT
// CreateDataFile and CreateKeyFile: the drive's figures and the path are
// tested first, then the new file is written whole under a host file number
// of its own and closed again; no table slot is touched. A create that
// fails part way (a write or the close) removes the file it made before the
// failure is reported, as fatal as ever.
#include <array>
#include <cstring>
#include <initializer_list>

#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/key_format.h"
#include "host/fatal.h"
#include "host/files.h"
#include "host/host.h"
#include "library/classic/calls.h"
#include "library/classic/file_slots.h"
#include "library/classic/paths.h"
#include "tarnix/tarnix.h"

namespace tarnix {

namespace {

constexpr std::uint16_t kKeyFileSectorSize = 512;

struct Drive {
  bool exists = false;
  // Wide enough that no product of the drive's 16-bit figures wraps.
  std::uint64_t clusterSize = 0;  // bytes
  std::uint64_t freeBytes = 0;
  std::uint16_t bytesPerSector = 0;
};

Drive DriveOf(const std::string& pathname) {
  std::uint16_t freeClusters = 0, totalClusters = 0, bytesPerSector = 0, sectorsPerCluster = 0;
  std::int32_t freeBytes = -1;
  DiskFreeSpace(std::string(1, DriveLetterOf(pathname)), freeClusters, totalClusters, bytesPerSector,
                sectorsPerCluster, freeBytes);
  Drive d;
  if (freeBytes == -1) return d;
  d.exists = true;
  d.clusterSize = static_cast<std::uint64_t>(bytesPerSector) * sectorsPerCluster;
  d.freeBytes = static_cast<std::uint32_t>(freeBytes);  // the host's unsigned figure
  d.bytesPerSector = bytesPerSector;
  return d;
}

// Writes the pieces of a new file one after another from offset 0 and
// closes it; on a failure the file is removed before it is reported.
struct Piece {
  const std::uint8_t* bytes;
  std::size_t size;
};

void WriteNewFile(Library& lib, const std::string& pathname, int h, std::initializer_list<Piece> pieces) {
  int err = 0;
  std::uint64_t offset = 0;
  const char* failed = nullptr;
  for (const Piece& piece : pieces) {
    if (!lib.files.TryWriteAt(h, offset, piece.bytes, piece.size, err)) {
      failed = "write";
      int ignored = 0;
      lib.files.TryCloseFile(h, ignored);
      break;
    }
    offset += piece.size;
  }
  if (failed == nullptr && !lib.files.TryCloseFile(h, err)) failed = "close";
  if (failed == nullptr) return;
  int ignored = 0;
  host::CurrentHost().Delete(pathname.c_str(), ignored);
  lib.failures.Fatal(failed, pathname.c_str(), err);
}

}  // namespace

std::int16_t CreateDataFile(Library& lib, const std::string& pathname, std::int16_t recordlength) {
  const CallOnPending waiting(lib, Waiting::kBringIn);
  if (!engine::RecordLengthValid(recordlength)) return kBadRecordLength;
  const Drive drive = DriveOf(pathname);
  if (!drive.exists) return kBadDrive;
  // The first record takes whole clusters; a drive reporting no cluster size
  // is taken as needing nothing beyond its free bytes.
  std::uint64_t needed = static_cast<std::uint64_t>(recordlength);
  if (drive.clusterSize != 0) needed = (needed + drive.clusterSize - 1) / drive.clusterSize * drive.clusterSize;
  if (needed > drive.freeBytes) return kDiskFull;
  if (FileExists(lib, pathname) != 0) return kFileExists;

  engine::DataHeader header;
  header.recordLength = static_cast<std::uint16_t>(recordlength);
  std::array<std::uint8_t, engine::kDataHeaderSize> bytes;
  engine::EncodeDataHeader(header, bytes.data());
  WriteNewFile(lib, pathname, OpenHostFile(lib, pathname, HostFileUse::kCreate), {{bytes.data(), bytes.size()}});
  return kOk;
}

std::int16_t CreateKeyFile(Library& lib, const std::string& pathname, std::int16_t keylength) {
  const CallOnPending waiting(lib, Waiting::kBringIn);
  if (keylength < 1 || keylength > static_cast<int>(engine::kMaxKeyLength)) return kBadKeyLength;
  const Drive drive = DriveOf(pathname);
  if (!drive.exists || drive.bytesPerSector < kKeyFileSectorSize) return kBadDrive;
  // Room for two clusters: the header block and node 1.
  if (2 * drive.clusterSize > drive.freeBytes) return kDiskFull;
  if (FileExists(lib, pathname) != 0) return kFileExists;

  // The bytes of the new file go into the library's buffers, as no call
  // allocates.
  lib.newHeader.fill(0);
  engine::EncodeKeyHeader(engine::NewKeyHeader(keylength), lib.newHeader.data());
  engine::FillIdentBlock(lib.newIdent.data());
  engine::FillFirstNode(keylength, lib.newNode.data());
  WriteNewFile(lib, pathname, OpenHostFile(lib, pathname, HostFileUse::kCreate),
               {{lib.newHeader.data(), lib.newHeader.size()},
                {lib.newIdent.data(), lib.newIdent.size()},
                {lib.newNode.data(), lib.newNode.size()}});
  return kOk;
}

// The classic calls, on the process's default library.
std::int16_t CreateDataFile(const std::string& pathname, std::int16_t recordlength) {
  return CreateDataFile(DefaultLibrary(), pathname, recordlength);
}

std::int16_t CreateKeyFile(const std::string& pathname, std::int16_t keylength) {
  return CreateKeyFile(DefaultLibrary(), pathname, keylength);
}

}  // namespace tarnix
