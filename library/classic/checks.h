// SPDX-License-Identifier: MIT
// The checks that the public calls share: the file checks that open every
// record-access call, the key test, and the position reset used by the open
// and reload calls and by GetFirst and RetrieveFirst.
#ifndef TARNIX_LIBRARY_CHECKS_H
#define TARNIX_LIBRARY_CHECKS_H

#include <cstdint>
#include <string>

#include "library/classic/request.h"
#include "library/classic/state.h"
#include "tarnix/status.h"

namespace tarnix {

// The key file check of the calls that take a key file: sets CurrentKeyFile
// to the number, refused or not, then looks up its open file (219, 222).
inline Found<KeyFileSlot> KeyFileCheck(Library& lib, std::int16_t kfile) {
  lib.currentKeyFile = kfile;
  return FindKeyFile(lib, kfile);
}

// The open key file and data file of a keyed call, or no files and the
// status that refuses the call.
struct KeyedFiles : RequestFiles {
  std::int16_t status = kOk;
};

// Sets CurrentKeyFile and CurrentDataFile, then: 219 when either number is
// out of range, 222 when the key file is not open, 222 when the data file
// is not open, kOk with both slots to go on. Inline, as KeyRefused: every
// keyed call begins here.
inline KeyedFiles KeyedFileCheck(Library& lib, std::int16_t kfile, std::int16_t dfile) {
  lib.currentKeyFile = kfile;
  lib.currentDataFile = dfile;
  // Both ranges first: a bad number of either kind is 219 before any file
  // is looked up.
  if (!KeyNumberInRange(lib, kfile) || !DataNumberInRange(lib, dfile)) return {{}, kBadFileNumber};
  const Found<KeyFileSlot> key = FindKeyFile(lib, kfile);
  if (key.status != kOk) return {{}, key.status};
  const Found<DataFileSlot> data = FindDataFile(lib, dfile);
  return {{key.slot, data.slot}, data.status};
}

// What a call does with a key whose first byte is 255: a search may look for
// it (it lands after every stored key), the calls that add, store or delete
// a key refuse it.
enum class HighKey { kAllowed, kRefused };

// The key test: true when a key cannot be used. Its first byte 0 belongs to
// the sentinel entry; an empty key has no first byte and is refused.
inline bool KeyRefused(const std::string& Qkey, HighKey high) {
  if (Qkey.empty()) return true;
  const auto first = static_cast<std::uint8_t>(Qkey[0]);
  return first == 0 || (high == HighKey::kRefused && first == 0xFF);
}

// Puts the key file's position before its first key (kOpClearPosition)
// after the key file check: 0, 219 or 222.
std::int16_t ResetPosition(Library& lib, std::int16_t kfile);

}  // namespace tarnix

#endif  // TARNIX_LIBRARY_CHECKS_H
