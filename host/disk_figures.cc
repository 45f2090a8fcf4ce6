// SPDX-License-Identifier: MIT
#include "host/disk_figures.h"

#include <algorithm>

namespace tarnix::host {

// Turns block counts into 16-bit cluster figures by doubling the cluster until the count fits. For
// 262,144 blocks of 4,096 bytes (1 GiB), 16 KiB clusters would give 65,536, one too many, so it
// ends with 32,768 clusters of 64 sectors.
DiskFigures DosDiskFigures(std::uint64_t blockSize, std::uint64_t freeBlocks, std::uint64_t totalBlocks) {
  const std::uint64_t block = std::max<std::uint64_t>(blockSize, 1);
  const std::uint64_t freeBytes = freeBlocks * block;    // exact for every real disk (< 2^64)
  const std::uint64_t totalBytes = totalBlocks * block;

  std::uint64_t cluster = kSectorSize;
  while (cluster < block && cluster < kLargestCluster) cluster *= 2;
  while (totalBytes / cluster > 0xFFFF && cluster < kLargestCluster) cluster *= 2;

  DiskFigures figures;
  figures.bytesPerSector = kSectorSize;
  figures.sectorsPerCluster = static_cast<std::uint16_t>(cluster / kSectorSize);
  figures.totalClusters = static_cast<std::uint16_t>(std::min<std::uint64_t>(totalBytes / cluster, 0xFFFF));
  // Also held to the total, so free never exceeds it.
  figures.freeClusters = static_cast<std::uint16_t>(
      std::min<std::uint64_t>({freeBytes / cluster, 0xFFFF, figures.totalClusters}));
  return figures;
}

}  // namespace tarnix::host
