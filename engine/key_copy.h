// The copy of a key (1 to 64 bytes), made inline. A scan step copies its
// key twice (from the node into the key argument, and from there to the
// caller), and a call to the general copy would cost more than the copy.
#ifndef TARNIX_ENGINE_KEY_COPY_H
#define TARNIX_ENGINE_KEY_COPY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/key_format.h"

namespace tarnix::engine {

// Copies n bytes, n at most kMaxKeyLength, between buffers that do not
// overlap: one block for each bit of n, no loop. No two stores overlap, so
// that a load of the copied bytes soon after (a word of the key being
// compared or copied on) can be served from the stores still in flight.
inline void CopyKeyBytes(void* to, const void* from, std::size_t n) {
  static_assert(kMaxKeyLength == 64);
  auto* d = static_cast<std::uint8_t*>(to);
  const auto* s = static_cast<const std::uint8_t*>(from);
  if (n & 64) {
    std::memcpy(d, s, 64);
    return;
  }
  std::size_t i = 0;
  if (n & 32) {
    std::memcpy(d + i, s + i, 32);
    i += 32;
  }
  if (n & 16) {
    std::memcpy(d + i, s + i, 16);
    i += 16;
  }
  if (n & 8) {
    std::memcpy(d + i, s + i, 8);
    i += 8;
  }
  if (n & 4) {
    std::memcpy(d + i, s + i, 4);
    i += 4;
  }
  if (n & 2) {
    std::memcpy(d + i, s + i, 2);
    i += 2;
  }
  if (n & 1) d[i] = s[i];
}

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_KEY_COPY_H
