// The byte-range lock request that every lock and unlock call makes.
#ifndef TARNIX_LIBRARY_LOCKING_H
#define TARNIX_LIBRARY_LOCKING_H

#include <cstdint>

namespace tarnix {

// Locks (mode 0) or unlocks (mode 1) `length` bytes from `offset` of the
// file behind an operating-system handle. Modes above 1 count as 1, below 0
// as 0. Returns 0 or the host's error code (6 invalid handle, 33 lock
// violation, anything else another failure). Never retries.
int LockRange(int handle, int mode, std::int32_t offset, std::int32_t length);

}  // namespace tarnix

#endif  // TARNIX_LIBRARY_LOCKING_H
