// SPDX-License-Identifier: MIT
// Little-endian field codecs for the on-disk structures. Every field of a
// key file or data file is read and written through these, so nothing
// depends on struct packing or on the machine's byte order (a little-endian
// machine moves a 16-bit field in one load or store, as its bytes are the
// value's).
#ifndef TARNIX_ENGINE_CODEC_H
#define TARNIX_ENGINE_CODEC_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace tarnix::engine {

inline std::uint16_t Get16(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    // One load: the bytes lie in memory as the value does.
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline void Put16(std::uint8_t* p, std::uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, sizeof v);
    return;
  }
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// A 24-bit value stored as three consecutive bytes, low byte first (node
// entries, links of released records).
inline std::uint32_t Get24(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(Get16(p)) | (static_cast<std::uint32_t>(p[2]) << 16);
}

inline void Put24(std::uint8_t* p, std::uint32_t v) {
  Put16(p, static_cast<std::uint16_t>(v));
  p[2] = static_cast<std::uint8_t>(v >> 16);
}

// A 24-bit value stored in a header as a 16-bit low word at `low` and an
// 8-bit high byte at `high`.
inline std::uint32_t GetSplit24(const std::uint8_t* low, const std::uint8_t* high) {
  return static_cast<std::uint32_t>(Get16(low)) | (static_cast<std::uint32_t>(*high) << 16);
}

inline void PutSplit24(std::uint8_t* low, std::uint8_t* high, std::uint32_t v) {
  Put16(low, static_cast<std::uint16_t>(v));
  *high = static_cast<std::uint8_t>(v >> 16);
}

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_CODEC_H
