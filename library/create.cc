// CreateDataFile and CreateKeyFile: the drive's figures and the path are
// tested first, then the new file is written whole under a host file number
// of its own and closed again; no table slot is touched.
#include <array>
#include <cstring>

#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/key_format.h"
#include "host/files.h"
#include "library/file_slots.h"
#include "library/paths.h"
#include "library/tarnix.h"

namespace tarnix {

namespace {

constexpr std::uint16_t kKeyFileSectorSize = 512;

// The bytes of the file being created; static, as no call allocates.
std::array<std::uint8_t, engine::kKeyHeaderSize> headerBytes;
std::array<std::uint8_t, engine::kIdentBlockSize> identBytes;
std::array<std::uint8_t, engine::kNodeSize> nodeBytes;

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

}  // namespace

std::int16_t CreateDataFile(const std::string& pathname, std::int16_t recordlength) {
  if (recordlength < engine::kMinRecordLength ||
      recordlength > static_cast<int>(engine::kMaxRecordLength)) {
    return kBadRecordLength;
  }
  const Drive drive = DriveOf(pathname);
  if (!drive.exists) return kBadDrive;
  // The first record takes whole clusters; a drive reporting no cluster size
  // is taken as needing nothing beyond its free bytes.
  std::uint64_t needed = static_cast<std::uint64_t>(recordlength);
  if (drive.clusterSize != 0) needed = (needed + drive.clusterSize - 1) / drive.clusterSize * drive.clusterSize;
  if (needed > drive.freeBytes) return kDiskFull;
  if (FileExists(pathname) != 0) return kFileExists;

  engine::DataHeader header;
  header.recordLength = static_cast<std::uint16_t>(recordlength);
  std::array<std::uint8_t, engine::kDataHeaderSize> bytes;
  engine::EncodeDataHeader(header, bytes.data());
  const int h = OpenHostFile(pathname, HostFileUse::kCreate);
  OpenedHostFile creating(h);
  host::WriteAt(h, 0, bytes.data(), bytes.size());
  creating.Keep();
  host::CloseFile(h);
  return kOk;
}

std::int16_t CreateKeyFile(const std::string& pathname, std::int16_t keylength) {
  if (keylength < 1 || keylength > static_cast<int>(engine::kMaxKeyLength)) return kBadKeyLength;
  const Drive drive = DriveOf(pathname);
  if (!drive.exists || drive.bytesPerSector < kKeyFileSectorSize) return kBadDrive;
  // Room for two clusters: the header block and node 1.
  if (2 * drive.clusterSize > drive.freeBytes) return kDiskFull;
  if (FileExists(pathname) != 0) return kFileExists;

  headerBytes.fill(0);
  engine::EncodeKeyHeader(engine::NewKeyHeader(keylength), headerBytes.data());
  engine::FillIdentBlock(identBytes.data());
  engine::FillFirstNode(keylength, nodeBytes.data());
  const int h = OpenHostFile(pathname, HostFileUse::kCreate);
  OpenedHostFile creating(h);
  host::WriteAt(h, 0, headerBytes.data(), headerBytes.size());
  host::WriteNext(h, identBytes.data(), identBytes.size());
  host::WriteNext(h, nodeBytes.data(), nodeBytes.size());
  creating.Keep();
  host::CloseFile(h);
  return kOk;
}

}  // namespace tarnix
