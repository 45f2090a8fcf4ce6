// SPDX-License-Identifier: MIT
#include "tools/tnx/text.h"

namespace tnxtool {

namespace {

// Turns bytes into text through this digit table, high four bits first, reads hex of either case
// back through HexValue, and lays out 32-bit numbers byte by byte.
constexpr char kDigits[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void AppendHex(std::string& out, const std::uint8_t* bytes, std::size_t n) {
  const std::size_t at = out.size();
  out.resize(at + 2 * n);
  // Taken after the resize, which may move the buffer.
  char* p = out.data() + at;
  for (std::size_t i = 0; i < n; ++i) {
    *p++ = kDigits[bytes[i] >> 4];
    *p++ = kDigits[bytes[i] & 15];
  }
}

bool DecodeHex(const char* text, std::size_t n, std::string& out) {
  if (n % 2 != 0) return false;
  // Replaces what out held; a bad digit found later leaves it partly filled, while an odd count
  // returns before touching it.
  out.resize(n / 2);
  for (std::size_t i = 0; i < n; i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out[i / 2] = static_cast<char>(high * 16 + low);
  }
  return true;
}

std::string Readable(const std::uint8_t* bytes, std::size_t n) {
  while (n > 0 && bytes[n - 1] == ' ') --n;
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    // Doubled so that a backslash in the data cannot be taken for the start of an escape.
    if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      out += "\\x";
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    }
  }
  return out;
}

// Shifting gives the same bytes on any host: 258 becomes 0, 0, 1, 2.
void PutBigEndian32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

}  // namespace tnxtool
