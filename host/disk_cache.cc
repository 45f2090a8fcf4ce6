// SPDX-License-Identifier: MIT
#include "host/disk_cache.h"

#include <cstring>

namespace tarnix::host {

namespace {

// Stores a drive's figures with their directory and times, unless free space is under
// kDiskCacheLowSpace or the directory name does not fit.
std::uint64_t FreeBytes(const DiskFigures& f) {
  return std::uint64_t{f.sectorsPerCluster} * f.bytesPerSector * f.freeClusters;
}

}  // namespace

void DiskCache::Keep(int drive, const char* directory, std::uint64_t now, std::uint64_t written,
                     const DiskFigures& figures) {
  if (drive < 1 || drive > kDrives) return;
  Entry& e = entries_[drive];
  // Cleared before the checks, so figures refused below also drop the older ones.
  e.valid = false;
  if (FreeBytes(figures) < kDiskCacheLowSpace || std::strlen(directory) >= sizeof e.directory) return;
  std::strcpy(e.directory, directory);
  e.figures = figures;
  e.takenAt = now;
  e.writtenAt = written;
  e.valid = true;
}

}  // namespace tarnix::host
