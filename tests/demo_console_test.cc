// SPDX-License-Identifier: MIT
// The console's text output: the number format, line feeds, the last
// column and the bottom row, and tab stops.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "demo/headless_console.h"

namespace tarnix::demo {
namespace {

TEST(Console, NumbersAreABlankOrMinusTheDigitsAndABlank) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {{0, " 0 "}, {500, " 500 "}, {-7, "-7 "}, {2527232, " 2527232 "}, {-32768, "-32768 "}};
  for (const auto& c : cases) {
    HeadlessConsole con;
    con.Locate(3, 5);
    con.WriteNumber(c.value);
    EXPECT_EQ(con.Text(3, 5, 12), c.text + std::string(12 - std::string(c.text).size(), ' '));
    EXPECT_EQ(con.CursorColumn(), 5 + static_cast<int>(std::string(c.text).size()));
  }
}

TEST(Console, TextInTheLastColumnWrapsOnlyWhenMoreFollows) {
  HeadlessConsole con;
  con.SetColours(15, 0);
  con.Locate(25, 1);
  con.Write(std::string(80, 'z'));
  EXPECT_EQ(con.Text(25, 1, 80), std::string(80, 'z'));  // no scroll yet
  EXPECT_EQ(con.Text(24, 1, 1), " ");
  con.Write("!");
  EXPECT_EQ(con.Text(24, 1, 80), std::string(80, 'z'));  // the screen moved up one line
  EXPECT_EQ(con.Text(25, 1, 2), "! ");
  EXPECT_EQ(con.ReadCell(25, 2).attr, 0x0F);              // the new line in the current colours
}

TEST(Console, LineFeedOnTheBottomRowScrollsTheScreen) {
  HeadlessConsole con;
  con.Locate(1, 1);
  con.Write("top");
  con.Locate(25, 22);
  con.WriteLine("last");
  EXPECT_EQ(con.CursorRow(), 25);
  EXPECT_EQ(con.CursorColumn(), 1);
  EXPECT_EQ(con.Text(24, 22, 4), "last");
  EXPECT_EQ(con.Text(1, 1, 3), "   ");
}

TEST(Console, TabMovesToTheNextStop) {
  HeadlessConsole con;
  con.Write("\tA");
  EXPECT_EQ(con.Text(1, 1, 10), "        A ");
  con.Locate(2, 3);
  con.Write("\tB");
  EXPECT_EQ(con.Text(2, 9, 1), "B");
}

}  // namespace
}  // namespace tarnix::demo
