// The checks that the public calls share: the file-number checks that open
// every call taking a file number, and the position reset used by the open
// and reload calls and by GetFirst and RetrieveFirst.
#ifndef TARNIX_LIBRARY_CHECKS_H
#define TARNIX_LIBRARY_CHECKS_H

#include <cstdint>
#include <string>

namespace tarnix {

// Key file check: sets CurrentKeyFile, then 219 when the number is out of
// range, 222 when no file is open under it; 0 to go on, with the file's key
// length in `keylength`.
std::int16_t KeyFileCheck(std::int16_t kfile, std::int16_t& keylength);

// The data file half of the same check (does not set CurrentDataFile): 219,
// 222 or 0 with the record length in `reclength`.
std::int16_t DataFileCheck(std::int16_t dfile, std::int16_t& reclength);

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
