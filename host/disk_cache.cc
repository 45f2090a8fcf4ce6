// SPDX-License-Identifier: MIT
#include "host/disk_cache.h"

#include <cstring>

namespace tarnix::host {

namespace {

// Each drive has one entry, which Keep overwrites and Find answers from only while the directory,
// the age and the bytes written since all still fit. The product is taken in 64 bits, so it cannot
// wrap.
std::uint64_t FreeBytes(const DiskFigures& f) {
  return std::uint64_t{f.sectorsPerCluster} * f.bytesPerSector * f.freeClusters;
}

// strcmp, inline: the directory is asked for before every insertion, and
// is most often the current one, ".".
bool SameDirectory(const char* a, const char* b) {
  for (; *a == *b; ++a, ++b) {
    if (*a == '\0') return true;
  }
  return false;
}

}  // namespace

bool DiskCache::Find(int drive, const char* directory, std::uint64_t now, std::uint64_t written,
                     DiskFigures& out) const {
  if (drive < 1 || drive > kDrives) return false;
  const Entry& e = entries_[drive];
  if (!e.valid || !SameDirectory(e.directory, directory)) return false;
  // A time before takenAt counts as expired. An age of 99,999,999 ns still passes, 100,000,000
  // does not.
  if (now < e.takenAt || now - e.takenAt >= kDiskCacheTime) return false;
  if (written < e.writtenAt || written - e.writtenAt >= kDiskCacheBytes) return false;
  out = e.figures;
  return true;
}

void DiskCache::Keep(int drive, const char* directory, std::uint64_t now, std::uint64_t written,
                     const DiskFigures& figures) {
  if (drive < 1 || drive > kDrives) return;
  Entry& e = entries_[drive];
  // Cleared first, so that figures refused below also drop the older, roomier ones.
  e.valid = false;
  // A name of 255 characters is the longest that fits with its terminator.
  if (FreeBytes(figures) < kDiskCacheLowSpace || std::strlen(directory) >= sizeof e.directory) return;
  std::strcpy(e.directory, directory);
  e.figures = figures;
  e.takenAt = now;
  e.writtenAt = written;
  e.valid = true;
}

}  // namespace tarnix::host
