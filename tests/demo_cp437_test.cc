// SPDX-License-Identifier: MIT
// The stand-ins for code page 437 glyphs that a locale cannot show: every
// glyph has a printable ASCII one, and the lines, corners and blocks also
// have one in the terminal's line-drawing set.
#include <cstdint>

#include <gtest/gtest.h>

#include "demo/cp437.h"

namespace tarnix::demo {
namespace {

TEST(Cp437Fallback, EveryGlyphHasAPrintableAsciiStandIn) {
  for (int ch = 0; ch < 256; ++ch) {
    const char ascii = Cp437ToAscii(static_cast<std::uint8_t>(ch));
    EXPECT_GE(ascii, 0x20) << ch;
    EXPECT_LE(ascii, 0x7E) << ch;
    if (ch >= 0x20 && ch <= 0x7E) {
      EXPECT_EQ(ascii, ch);
    }
  }
}

TEST(Cp437Fallback, TheGlyphsOfTheScreensHaveTheirStandIns) {
  struct Case {
    std::uint8_t ch;
    char32_t unicode;  // what the code stands for, to keep the table honest
    char ascii;
    char lineDrawing;
  };
  const Case cases[] = {
      {196, U'─', '-', 'q'}, {179, U'│', '|', 'x'}, {218, U'┌', '+', 'l'}, {191, U'┐', '+', 'k'},
      {192, U'└', '+', 'm'}, {217, U'┘', '+', 'j'}, {195, U'├', '+', 't'}, {180, U'┤', '+', 'u'},
      {194, U'┬', '+', 'w'}, {193, U'┴', '+', 'v'}, {197, U'┼', '+', 'n'}, {205, U'═', '=', 'q'},
      {186, U'║', '|', 'x'}, {201, U'╔', '+', 'l'}, {188, U'╝', '+', 'j'}, {206, U'╬', '+', 'n'},
      {219, U'█', '#', '0'}, {223, U'▀', '#', '0'}, {177, U'▒', '#', 'a'}, {16, U'►', '>', 0},
      {251, U'√', '*', 0},   {171, U'½', '?', 0},   {248, U'°', 'o', 'f'}, {0, U' ', ' ', 0},
      {130, U'é', 'e', 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.ch), c.unicode) << int{c.ch};
    EXPECT_EQ(Cp437ToAscii(c.ch), c.ascii) << int{c.ch};
    EXPECT_EQ(Cp437LineDrawing(c.ch), c.lineDrawing) << int{c.ch};
  }
}

// Every box-drawing and block glyph (codes 176 to 223) is drawn from the
// line-drawing set, and no ASCII character has one (it shows as itself).
TEST(Cp437Fallback, LinesAndBlocksAllHaveALineDrawingStandIn) {
  for (int ch = 176; ch <= 223; ++ch) EXPECT_NE(Cp437LineDrawing(static_cast<std::uint8_t>(ch)), 0) << ch;
  for (int ch = 32; ch < 127; ++ch) EXPECT_EQ(Cp437LineDrawing(static_cast<std::uint8_t>(ch)), 0) << ch;
}

}  // namespace
}  // namespace tarnix::demo
