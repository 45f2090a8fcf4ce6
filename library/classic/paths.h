// SPDX-License-Identifier: MIT
// The drive a path names. A path whose second character is ':' is on the
// drive its first character names; any other path is on the current drive.
#ifndef TARNIX_LIBRARY_PATHS_H
#define TARNIX_LIBRARY_PATHS_H

#include <cstdint>
#include <string>

namespace tarnix {

// The drive as DiskFreeSpace takes it: the path's drive letter as given, or
// '@' for the current drive.
char DriveLetterOf(const std::string& pathname);

// The drive number (1 = A:) of the drive that holds the path; the current
// drive's when the path names none.
std::int16_t DriveNumberOf(const std::string& pathname);

}  // namespace tarnix

#endif  // TARNIX_LIBRARY_PATHS_H
