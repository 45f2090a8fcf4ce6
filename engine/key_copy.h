// SPDX-License-Identifier: MIT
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

// Copies the block of B bytes at s to d when n has the bit B, and moves both
// on past it.
template <std::size_t B>
inline void CopyBlockIf(std::size_t n, std::uint8_t*& d, const std::uint8_t*& s) {
  if (n & B) {
    std::memcpy(d, s, B);
    d += B;
    s += B;
  }
}

// Copies n bytes, n at most kMaxKeyLength, between buffers that do not
// overlap: one block for each bit of n, no loop. No two stores overlap, so
// that a load of the copied bytes soon after (a word of the key being
// compared or copied on) can be served from the stores still in flight.
inline void CopyKeyBytes(void* to, const void* from, std::size_t n) {
  static_assert(kMaxKeyLength == 64);
  auto* d = static_cast<std::uint8_t*>(to);
  const auto* s = static_cast<const std::uint8_t*>(from);
  CopyBlockIf<64>(n, d, s);
  CopyBlockIf<32>(n, d, s);
  CopyBlockIf<16>(n, d, s);
  CopyBlockIf<8>(n, d, s);
  CopyBlockIf<4>(n, d, s);
  CopyBlockIf<2>(n, d, s);
  CopyBlockIf<1>(n, d, s);
}

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_KEY_COPY_H
