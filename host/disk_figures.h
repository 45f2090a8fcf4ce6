// SPDX-License-Identifier: MIT
// DOS's free-space figures for a disk of any size. DOS counts in 16 bits and
// its callers multiply sectors per cluster × free clusters × bytes per sector
// in 32 bits, so a modern disk has to be described by the largest figures
// that keep those products honest.
//
// The rule: sectors are 512 bytes. A cluster starts as the file system's
// block (at least one sector, rounded up to a power of two) and is doubled
// while the disk has more than 65,535 of them, up to 32 KiB (64 sectors).
// The free and total cluster counts are then cut to 65,535. So the product
// is at most 65,535 × 32,768 = 2,147,450,880 bytes, below 2^31: freebytes
// never wraps and never turns negative. A disk too big for the figures
// shows as 2 GiB, of which at most 2 GiB free.
#ifndef TARNIX_HOST_DISK_FIGURES_H
#define TARNIX_HOST_DISK_FIGURES_H

#include <cstdint>

#include "host/host.h"

namespace tarnix::host {

inline constexpr std::uint16_t kSectorSize = 512;
inline constexpr std::uint32_t kLargestCluster = 32768;

// The figures of a disk whose file system has blocks of `blockSize` bytes,
// `freeBlocks` of them available and `totalBlocks` in all.
DiskFigures DosDiskFigures(std::uint64_t blockSize, std::uint64_t freeBlocks, std::uint64_t totalBlocks);

}  // namespace tarnix::host

#endif  // TARNIX_HOST_DISK_FIGURES_H
