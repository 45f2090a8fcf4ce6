// SPDX-License-Identifier: MIT
#include "library/classic/paths.h"

#include "tarnix/tarnix.h"

namespace tarnix {

namespace {

// Takes a path's drive from its first character when the second is a colon, else answers '@' or
// asks CurrentDrive().
bool HasDrive(const std::string& pathname) { return pathname.size() >= 2 && pathname[1] == ':'; }

}  // namespace

char DriveLetterOf(const std::string& pathname) { return HasDrive(pathname) ? pathname[0] : '@'; }

std::int16_t DriveNumberOf(const std::string& pathname) {
  int letter = HasDrive(pathname) ? static_cast<unsigned char>(pathname[0]) : CurrentDrive();
  // 'c' (99) becomes 'C' (67), which gives 3.
  if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
  return static_cast<std::int16_t>(letter - 64);
}

}  // namespace tarnix
