// SPDX-License-Identifier: MIT
// Bytes as text: lower-case hex for the dump, and a readable form for
// people (trailing spaces removed, bytes other than printable ASCII
// escaped).
#ifndef TARNIX_TOOLS_TNX_TEXT_H
#define TARNIX_TOOLS_TNX_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tnxtool {

// Appends the bytes in lower-case hex.
void AppendHex(std::string& out, const std::uint8_t* bytes, std::size_t n);
// Decodes hex; false when a character is not a hex digit or the count is odd.
bool DecodeHex(const char* text, std::size_t n, std::string& out);

// The bytes with trailing spaces removed, a backslash as "\\", and every
// byte outside printable ASCII as "\xHH".
std::string Readable(const std::uint8_t* bytes, std::size_t n);

// The 4 bytes of a record number, most significant first.
void PutBigEndian32(std::uint8_t* out, std::uint32_t value);

}  // namespace tnxtool

#endif  // TARNIX_TOOLS_TNX_TEXT_H
