// SPDX-License-Identifier: MIT
// Free-space figures kept for a short while, so that the check before every
// insertion does not ask the file system each time.
//
// Figures taken for a drive stay good for kDiskCacheTime nanoseconds and
// while fewer than kDiskCacheBytes bytes have been written through the host
// since they were taken, whichever ends first; a drive whose directory
// changed (TARNIX_DRIVES) is asked afresh. PosixHost counts the bytes that
// grow a file, not those that overwrite bytes a file holds already, which
// take no new room. Figures showing less than
// kDiskCacheLowSpace bytes free are never kept: near a full disk every check
// asks the file system, so a disk that fills up refuses insertions as soon
// as it would without the cache. With plenty of room the figures an
// insertion sees can be too high by at most what this process wrote since
// (below kDiskCacheBytes) plus what other programs wrote in the last
// kDiskCacheTime.
//
// The cache takes the time and the count of bytes written from its caller,
// so it can be shown to expire without waiting.
#ifndef TARNIX_HOST_DISK_CACHE_H
#define TARNIX_HOST_DISK_CACHE_H

#include <cstdint>

#include "host/host.h"

namespace tarnix::host {

inline constexpr std::uint64_t kDiskCacheTime = 100'000'000;  // 0.1 s
inline constexpr std::uint64_t kDiskCacheBytes = 256 * 1024;
inline constexpr std::uint64_t kDiskCacheLowSpace = 16 * kDiskCacheBytes;

class DiskCache {
 public:
  // The figures kept for drive (1 = A:) with this directory, if they are
  // still good at time `now` with `written` bytes written so far.
  // Inline: the check before every insertion asks it.
  bool Find(int drive, const char* directory, std::uint64_t now, std::uint64_t written, DiskFigures& out) const {
    if (drive < 1 || drive > kDrives) return false;
    const Entry& e = entries_[drive];
    if (!e.valid || !SameDirectory(e.directory, directory)) return false;
    if (now - e.takenAt >= kDiskCacheTime || now < e.takenAt) return false;
    if (written - e.writtenAt >= kDiskCacheBytes || written < e.writtenAt) return false;
    out = e.figures;
    return true;
  }
  // Keeps figures taken at `now` with `written` bytes written so far.
  void Keep(int drive, const char* directory, std::uint64_t now, std::uint64_t written, const DiskFigures& figures);

 private:
  static constexpr int kDrives = 26;
  static constexpr int kDirectoryKept = 256;

  // strcmp, inline: the directory is most often the current one, ".".
  static bool SameDirectory(const char* a, const char* b) {
    for (; *a == *b; ++a, ++b) {
      if (*a == '\0') return true;
    }
    return false;
  }

  struct Entry {
    bool valid = false;
    DiskFigures figures;
    std::uint64_t takenAt = 0;
    std::uint64_t writtenAt = 0;
    char directory[kDirectoryKept] = {};
  };
  Entry entries_[kDrives + 1];  // by drive number; 0 unused
};

}  // namespace tarnix::host

#endif  // TARNIX_HOST_DISK_CACHE_H
