// SPDX-License-Identifier: MIT
// CRC-32C (Castagnoli), the checksum of the journal's header, tail and
// records: the processor's instruction where it has one, a table otherwise.
#ifndef TARNIX_HOST_CRC32C_H
#define TARNIX_HOST_CRC32C_H

#include <cstddef>
#include <cstdint>

namespace tarnix::host {

// The CRC of n bytes, continuing from `crc` (0 to start).
std::uint32_t Crc32c(std::uint32_t crc, const void* bytes, std::size_t n);

}  // namespace tarnix::host

#endif  // TARNIX_HOST_CRC32C_H
