// SPDX-License-Identifier: MIT
// Access to the fields of a node held in memory (the node buffer or the
// scratch node), for the key length of the key file in the working state
// (the accessors are the Engine's, engine/core.h). The geometry is
// engine/key_format.h's: entry i starts at EntryOffset and child[i] sits in
// the two bytes just before it. Here: the entry count, and the comparison
// of keys.
#ifndef TARNIX_ENGINE_NODE_H
#define TARNIX_ENGINE_NODE_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/codec.h"
#include "engine/key_format.h"
#include "engine/core.h"

namespace tarnix::engine {

inline int Count(const std::uint8_t* node) { return node[0]; }

// The first W bytes at a and b, as big-endian words, compared: -1, 0 or 1.
template <typename W>
inline int CompareWord(const std::uint8_t* a, const std::uint8_t* b) {
  W x;
  W y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  if (x == y) return 0;
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof(W) == 8) {
      x = __builtin_bswap64(x), y = __builtin_bswap64(y);
    } else if constexpr (sizeof(W) == 4) {
      x = __builtin_bswap32(x), y = __builtin_bswap32(y);
    } else {
      x = __builtin_bswap16(x), y = __builtin_bswap16(y);
    }
  }
  return x < y ? -1 : 1;
}

// Keys compare byte by byte as unsigned values, the first byte most
// significant. Searches compare many short keys, so the comparison is done
// inline, eight bytes at a time as one big-endian word, and the rest as one
// word of four bytes, one of two and a byte, as far as n has them.
inline int CompareKeyBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  for (; n >= 8; n -= 8, a += 8, b += 8) {
    if (const int c = CompareWord<std::uint64_t>(a, b)) return c;
  }
  if (n >= 4) {
    if (const int c = CompareWord<std::uint32_t>(a, b)) return c;
    n -= 4, a += 4, b += 4;
  }
  if (n >= 2) {
    if (const int c = CompareWord<std::uint16_t>(a, b)) return c;
    n -= 2, a += 2, b += 2;
  }
  if (n > 0 && *a != *b) return *a < *b ? -1 : 1;
  return 0;
}

// Over the key length of the request's key file.
inline int Engine::CompareKeys(const std::uint8_t* a, const std::uint8_t* b) const {
  return CompareKeyBytes(a, b, static_cast<std::size_t>(KeyLen()));
}

// The eight bytes at p as a big-endian word: the first byte most
// significant, so that words order as the bytes do.
inline std::uint64_t BigEndianWord(const std::uint8_t* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
  return x;
}

// The mask that keeps the first min(keyLength, 8) bytes of such a word.
inline std::uint64_t HeadMask(int keyLength) {
  return keyLength >= 8 ? ~std::uint64_t{0} : ~std::uint64_t{0} << (8 * (8 - keyLength));
}

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_NODE_H
