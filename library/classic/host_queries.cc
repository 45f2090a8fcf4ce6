// SPDX-License-Identifier: MIT
// The host query calls: whether a path exists, the current drive, a drive's
// free space, the host version and the number of system file entries, each
// asked of the current host; no table slot is touched.
#include <algorithm>
#include <cctype>

#include "host/host.h"
#include "library/classic/calls.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"

namespace tarnix {

std::int16_t FileExists(Library& lib, const std::string& pathname) {
  // The path and its zero byte go into PathBuffer, the rest of it spaces. A
  // path of more than 63 bytes leaves no room for the zero byte; the buffer
  // then keeps its first 63 bytes for the record and the host is asked
  // about the whole path, so the answer is still right.
  auto& buffer = lib.pathBuffer;
  const std::size_t kept = std::min(pathname.size(), buffer.size() - 1);
  std::copy_n(reinterpret_cast<const std::uint8_t*>(pathname.data()), kept, buffer.begin());
  buffer[kept] = 0;
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(kept) + 1, buffer.end(), static_cast<std::uint8_t>(' '));
  const char* path = kept == pathname.size() ? reinterpret_cast<const char*>(buffer.data()) : pathname.c_str();
  return host::CurrentHost().PathExists(path) ? -1 : 0;
}

std::int16_t CurrentDrive() { return static_cast<std::int16_t>(host::CurrentHost().CurrentDriveIndex() + 65); }

void DiskFreeSpace(const std::string& drive, std::uint16_t& freeclusters, std::uint16_t& totalclusters,
                   std::uint16_t& bytespersector, std::uint16_t& sectorspercluster, std::int32_t& freebytes) {
  // "@" (or no letter at all) stands for the current drive.
  int letter = drive.empty() || drive[0] == '@' ? CurrentDrive() : static_cast<unsigned char>(drive[0]);
  letter = std::toupper(letter);
  const int number = letter - 64;
  host::DiskFigures figures;
  if (number < 1 || number > 26 || !host::CurrentHost().DiskFree(number, figures)) {
    freebytes = -1;
    return;
  }
  sectorspercluster = figures.sectorsPerCluster;
  freeclusters = figures.freeClusters;
  bytespersector = figures.bytesPerSector;
  totalclusters = figures.totalClusters;
  const std::uint32_t bytes = static_cast<std::uint32_t>(figures.sectorsPerCluster) * figures.freeClusters *
                              figures.bytesPerSector;
  freebytes = static_cast<std::int32_t>(bytes);
}

std::int16_t DosVersion() { return static_cast<std::int16_t>(host::CurrentHost().Version()); }

std::int16_t SystemFileCount() { return static_cast<std::int16_t>(host::CurrentHost().SystemFileCount()); }

// The classic calls, on the process's default library.
std::int16_t FileExists(const std::string& pathname) { return FileExists(DefaultLibrary(), pathname); }

}  // namespace tarnix
