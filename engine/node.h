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

// One read of a byte or a child pointer of a node that may change while it
// is read: the value taken is the value tested and used.
inline std::uint8_t ReadOnce(const std::uint8_t* p) { return *static_cast<const volatile std::uint8_t*>(p); }
inline std::uint16_t ReadOnce16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(ReadOnce(p) | (ReadOnce(p + 1) << 8));
}

// A node's 512 bytes copied in 16-byte pieces, inline: the copy a compiler
// makes of a fixed 512 bytes by itself is a string move, which starts slowly.
inline void CopyNode(std::uint8_t* to, const std::uint8_t* from) {
#pragma GCC unroll 32
  for (std::size_t i = 0; i < kNodeSize; i += 16) {
    std::uint8_t piece[16];
    std::memcpy(piece, from + i, sizeof piece);
    std::memcpy(to + i, piece, sizeof piece);
  }
}

// Where a key stands among the entries of a node, which ascend: the first
// slot whose key is not below it (the count when there is none), and
// whether that key equals it.
struct NodeSlot {
  int slot;
  bool equal;
};

// From a key length of 3 an entry holds eight bytes from its key's start
// (the key, its record number and the next child pointer), so the entries'
// first key bytes are compared as one masked big-endian word, against the
// key's taken once; only entries whose first eight bytes equal the key's
// compare the rest. Shorter keys compare byte by byte. Only the first
// `count` entries are read, whatever they hold.
inline NodeSlot FindInNode(const std::uint8_t* node, int count, const std::uint8_t* key, int keyLength) {
  const std::size_t step = static_cast<std::size_t>(EntrySize(keyLength));
  const std::uint8_t* entry = node + kEntryAreaOffset;
  int i = 0;
  if (keyLength >= 3) {
    const std::uint64_t mask = HeadMask(keyLength);
    const std::uint64_t wanted = BigEndianWord(key) & mask;
    const std::size_t rest = keyLength > 8 ? static_cast<std::size_t>(keyLength - 8) : 0;
    for (; i < count; ++i, entry += step) {
      if ((BigEndianWord(entry) & mask) < wanted) [[likely]] continue;
      if ((BigEndianWord(entry) & mask) > wanted) break;
      const int c = rest == 0 ? 0 : CompareKeyBytes(entry + 8, key + 8, rest);
      if (c == 0) return {i, true};
      if (c > 0) break;
    }
  } else {
    for (; i < count; ++i, entry += step) {
      const int c = CompareKeyBytes(entry, key, static_cast<std::size_t>(keyLength));
      if (c == 0) return {i, true};
      if (c > 0) break;
    }
  }
  return {i, false};
}

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_NODE_H
