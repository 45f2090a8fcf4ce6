// SPDX-License-Identifier: MIT
// Code page 437, the character set of the text screen, as Unicode: the
// terminal backend shows cells with it and tests compare screens with it.
// Where the locale cannot show a glyph, the terminal backend draws its
// stand-in from the terminal's line-drawing set, or else a plain ASCII one.
#ifndef TARNIX_DEMO_CP437_H
#define TARNIX_DEMO_CP437_H

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnix::demo {

char32_t Cp437ToUnicode(std::uint8_t ch);
// A string of code page 437 bytes in UTF-8.
std::string Cp437ToUtf8(std::string_view text);

// The letter that names the glyph's stand-in in the VT100 line-drawing set
// (curses' alternate character set: 'q' for a horizontal line, 'l' for an
// upper left corner, '0' for a solid block), or 0 when it has none. Double
// lines get the single ones.
char Cp437LineDrawing(std::uint8_t ch);
// A printable ASCII character (0x20 to 0x7E) for the glyph: itself for
// ASCII, '-' '|' '+' for lines and corners, '#' for blocks and shades, '>'
// for the running mark and '*' for the tick.
char Cp437ToAscii(std::uint8_t ch);

}  // namespace tarnix::demo

#endif  // TARNIX_DEMO_CP437_H
