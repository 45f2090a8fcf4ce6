// The checks that the public calls share: the file-number checks that open
// every call taking a file number, and the position reset used by the open
// and reload calls and by GetFirst and RetrieveFirst.
#ifndef TARNIX_LIBRARY_CHECKS_H
#define TARNIX_LIBRARY_CHECKS_H

#include <cstdint>
#include <string>

#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/key_format.h"
#include "library/state.h"
#include "library/tarnix.h"

namespace tarnix {

// Key file check: sets CurrentKeyFile, then 219 when the number is out of
// range, 222 when no file is open under it; 0 to go on, with the file's key
// length in `keylength`. It asks what StatKeyFile tells, straight from the
// tables, since every call that takes a key file number begins with it.
inline std::int16_t KeyFileCheck(std::int16_t kfile, std::int16_t& keylength) {
  Lib.currentKeyFile = kfile;
  if (!KeyNumberInRange(kfile)) return kBadFileNumber;
  if (Lib.keyHostFiles[kfile] == 0) return kFileNotOpen;
  keylength = Lib.keyHeaders[kfile][engine::key_header::kKeyLength];
  return kOk;
}

// The data file half of the same check (does not set CurrentDataFile): 219,
// 222 or 0 with the record length in `reclength`.
inline std::int16_t DataFileCheck(std::int16_t dfile, std::int16_t& reclength) {
  if (!DataNumberInRange(dfile)) return kBadFileNumber;
  if (Lib.dataHostFiles[dfile] == 0) return kFileNotOpen;
  reclength = static_cast<std::int16_t>(
      engine::Get16(Lib.dataHeaders[dfile].data() + engine::data_header::kRecordLength));
  return kOk;
}

// The key test: true when a key cannot be used. Its first byte 0 belongs to
// the sentinel entry, and a key beginning with 255 is the search key that
// lands after every stored key, which the calls that add, store or delete a
// key refuse (`refuseHigh`). An empty key has no first byte and is refused.
bool KeyRefused(const std::string& Qkey, bool refuseHigh);

// Puts the key file's position before its first key (engine op 0) after the
// key file check: 0, 219 or 222.
std::int16_t ResetPosition(std::int16_t kfile);

}  // namespace tarnix

#endif  // TARNIX_LIBRARY_CHECKS_H
