// SPDX-License-Identifier: MIT
// Access to the fields of a node held in memory (the node buffer or the
// scratch node), for the key length of the key file in the working state.
// The geometry is engine/key_format.h's: entry i starts at EntryOffset and
// child[i] sits in the two bytes just before it.
#ifndef TARNIX_ENGINE_NODE_H
#define TARNIX_ENGINE_NODE_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/codec.h"
#include "engine/key_format.h"
#include "engine/state.h"

namespace tarnix::engine {

inline int KeyLen() { return Work.key.keyLength; }
inline int EntryLen() { return EntrySize(Work.key.keyLength); }

// The key file's node buffer, named by the request.
inline std::uint8_t* NodeBuf() { return Work.request.nodeBuffer; }

inline std::size_t EntryAt(int i) { return EntryOffset(Work.key.keyLength, i); }
inline std::size_t ChildAt(int i) { return ChildOffset(Work.key.keyLength, i); }

inline int Count(const std::uint8_t* node) { return node[0]; }
inline std::uint16_t Child(const std::uint8_t* node, int i) { return Get16(node + ChildAt(i)); }
inline void SetChild(std::uint8_t* node, int i, std::uint16_t c) { Put16(node + ChildAt(i), c); }
inline const std::uint8_t* KeyOf(const std::uint8_t* node, int i) { return node + EntryAt(i); }
inline std::uint32_t RecordOf(const std::uint8_t* node, int i) {
  return Get24(node + EntryAt(i) + KeyLen());
}

// The key of the operation: the first keyLength bytes of the key argument.
inline const std::uint8_t* ArgKey() { return Work.request.keyArg; }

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
// significant, over the key length. Searches compare many short keys, so the
// comparison is done inline, eight bytes at a time as one big-endian word,
// and the rest as one word of four bytes, one of two and a byte, as far as
// the length has them.
inline int CompareKeys(const std::uint8_t* a, const std::uint8_t* b) {
  std::size_t n = static_cast<std::size_t>(KeyLen());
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

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_NODE_H
