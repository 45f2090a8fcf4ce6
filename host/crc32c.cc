// SPDX-License-Identifier: MIT
#include "host/crc32c.h"

#include <array>
#include <cstring>

namespace tarnix::host {

namespace {

// Computes the checksum with the SSE4.2 instruction where the processor has it, otherwise one byte
// at a time from a table. Both ways take and return the inverted register; Crc32c alone inverts,
// on entry and exit, so a result can be passed back in to continue over the next bytes.
constexpr std::uint32_t kPolynomial = 0x82F63B78u;  // reflected

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // For i = 128 seven shifts leave 1 and the eighth gives kPolynomial.
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ kPolynomial : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

std::uint32_t ByTable(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) std::uint32_t ByInstruction(std::uint32_t crc, const std::uint8_t* p,
                                                              std::size_t n) {
  std::uint64_t c = crc;
  // Of 19 bytes, two rounds take 16 and the loop below the last 3.
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    c = __builtin_ia32_crc32di(c, v);
  }
  crc = static_cast<std::uint32_t>(c);
  for (; n > 0; --n, ++p) crc = __builtin_ia32_crc32qi(crc, *p);
  return crc;
}
#endif

}  // namespace

std::uint32_t Crc32c(std::uint32_t crc, const void* bytes, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  crc = ~crc;
#if defined(__x86_64__)
  static const bool hasInstruction = __builtin_cpu_supports("sse4.2");
  crc = hasInstruction ? ByInstruction(crc, p, n) : ByTable(crc, p, n);
#else
  crc = ByTable(crc, p, n);
#endif
  return ~crc;
}

}  // namespace tarnix::host
