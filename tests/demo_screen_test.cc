// SPDX-License-Identifier: MIT
// The screen helpers and the main screen, on the headless console.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/cp437.h"
#include "demo/demo_state.h"
#include "demo/headless_console.h"
#include "demo/screen.h"
#include "demo/start_screen.h"

namespace tarnix::demo {
namespace {

// Runs the screen helpers against an in-memory console and compares the resulting cells, colours,
// cursor and key codes with worked-out values. The helpers take no console argument: they act on
// the HeadlessConsole that exists at the time, so a test draws through free functions and then
// reads the outcome from con_. The fixture's console is built before the constructor body resets
// the shared Demo state, which gives each fixture test a fresh screen and fresh state. Keys are
// queued beforehand, because a helper that waits for a key does not return to the test until it
// has one. Rows and columns count from 1 throughout.
class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() { ResetDemoState(); }
  // A row's text in UTF-8, for comparing with pictures.
  std::string Row(int row) const { return Cp437ToUtf8(con_.Text(row, 1, kScreenColumns)); }
  HeadlessConsole con_;
};

// The main screen as it must look, and which colours each cell must show:
// a blank shows only its background; a glyph its foreground and background.
const char* const kMainScreen[25] = {
    "                                                                                ",
    "  TARNIX 5.00 DEMO    File:            │  File:            │  File:             ",
    " ──────────────────  ───────────────── │ ───────────────── │ ─────────────────  ",
    "                                       │                   │                    ",
    "   About TARNIX                        │                   │                    ",
    "                                       │                   │                    ",
    " ──────────────────                    │                   │                    ",
    "                                       │                   │                    ",
    "  1. Init TARNIX                       │                   │                    ",
    "  2. Create/Open I                     │                   │                    ",
    "  3. Store/Read                        │                   │                    ",
    "  4. Delete/Read                       │                   │                    ",
    "  5. Close                             │                   │                    ",
    "  6. Create/Open II                    │                   │                    ",
    "  7. Add/Read                          │                   │                    ",
    "  8. Delete/Read                       │                   │                    ",
    "  9. Close                             │                   │                    ",
    "                                       │                   │                    ",
    "                                       │                   │                    ",
    " ──────────────────  ───────────────── │ ───────────────── │ ─────────────────  ",
    "  Keyed files and                      │                   │                    ",
    "  B-tree indexes                       │                   │                    ",
    "▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀",
    "▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀                                                            ",
    "▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀                                                            ",
};

// Foreground and background of the areas: menu panel, its foot, list
// panel, its foot, status area.
struct Area {
  int top, bottom, left, right, fg, bg;
};
// The bounds are inclusive, and the five areas together cover all 25 by 80 cells without
// overlapping, so the loops below check each cell once. Anyone who moves a panel edge must change
// both neighbours to keep it that way.
constexpr Area kAreas[] = {
    {1, 22, 1, 20, 15, 5}, {23, 25, 1, 20, 5, 1}, {1, 22, 21, 80, 15, 1}, {23, 23, 21, 80, 1, 0}, {24, 25, 21, 80, 15, 0},
};

TEST_F(ScreenTest, MainScreenCellsAndColours) {
  DrawMainScreen();
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(Row(row), kMainScreen[row - 1]) << "row " << row;
  for (const Area& a : kAreas) {
    for (int row = a.top; row <= a.bottom; ++row) {
      for (int col = a.left; col <= a.right; ++col) {
        const Cell cell = con_.ReadCell(row, col);
        // An attribute holds the background in its high four bits and the foreground in its low
        // four: 0x5F is 15 on 5, the menu panel's colours.
        EXPECT_EQ(cell.attr >> 4, a.bg) << "background at " << row << "," << col;
        if (cell.ch != ' ') {
          EXPECT_EQ(cell.attr & 15, a.fg) << "foreground at " << row << "," << col;
        }
      }
    }
  }
  EXPECT_EQ(con_.CursorRow(), 24);
  EXPECT_EQ(con_.CursorColumn(), 22);
  EXPECT_FALSE(con_.CursorVisible());
  EXPECT_EQ(con_.Attribute(), 0x0F);
}

// The box is 28 columns wide for a text of 22, three on each side, so with its left edge at 29 the
// text begins at 29 + (28 - 22) / 2 = 32.
TEST_F(ScreenTest, PromptBoxFramesTheTextAndRestoresWhatItCovered) {
  DrawMainScreen();
  const HeadlessConsole::Screen before = con_.Cells();
  bool checked = false;
  // The box exists just while PromptBox waits, so its cells have to be examined from inside the
  // wait. The callback must be set before the call, and the flag proves that it ran; without it
  // the test would pass even if these checks were skipped.
  con_.OnKeyWait([&] {
    checked = true;
    // Rows 10 to 14, columns 29 to 56: grey border, black inside, the text
    // from column 32 in 15 on 0.
    EXPECT_EQ(con_.Text(12, 32, 22), "Press <Enter> to begin");
    EXPECT_EQ(con_.ReadCell(12, 32).attr, 0x0F);
    for (int row = 10; row <= 14; ++row) {
      // The range goes one column beyond the box on either side, to show that the neighbouring
      // cells keep their old contents.
      for (int col = 28; col <= 57; ++col) {
        const bool border = row == 10 || row == 14 || col == 29 || col == 56;
        const int bg = con_.ReadCell(row, col).attr >> 4;
        if (col == 28 || col == 57) {
          // The saved screen is a flat array of rows counted from 0, so row 10, column 28 is at 9
          // * 80 + 27 = 747.
          EXPECT_EQ(con_.ReadCell(row, col), before[(row - 1) * 80 + col - 1]) << row << "," << col;
        } else {
          EXPECT_EQ(bg, border ? 7 : 0) << row << "," << col;
        }
      }
    }
    EXPECT_TRUE(con_.CursorVisible());
  });
  con_.Script({Key('\r')});
  // The result is the code of the key that ended the wait, 13 for Enter.
  EXPECT_EQ(PromptBox("Press <Enter> to begin", 1), 13);
  EXPECT_TRUE(checked);
  EXPECT_EQ(con_.Cells(), before);
  EXPECT_FALSE(con_.CursorVisible());
}

// The start column is left + (width - length) / 2, then limited so that the text stays on the
// screen. A length of 10 over 4,74 gives 4 + 32 = 36; over 75,10 it gives 75, which is pulled back
// to 80 - 10 = 70.
TEST(CenterColumn, Cases) {
  struct Case {
    int length, left, width, column;
  } cases[] = {
      {10, 4, 74, 36},  // inside the box
      {16, 1, 20, 3},   // the menu title
      {22, 29, 28, 32}, // the start prompt
      {80, 1, 80, 1},   // clamped to 80 - length, then to 1
      {79, 1, 80, 1},
      {10, 75, 10, 70}, // would run past column 80: ends in column 79
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CenterColumn(std::string(c.length, 'x'), c.left, c.width), c.column)
        << c.length << " over " << c.left << "," << c.width;
  }
}

// The number of clock readings shows which way the pause ended. The first reading sets the start
// and each later one is a check: from 10:59:58 with n = 3 the readings are :58, :59, :00 and :01,
// four in all. No reading means the length was refused before the clock was consulted; a single
// one means that start plus length reached 86400 seconds, as 86399 + 1 does.
TEST(PauseSeconds, WaitsByTheTimeOfDay) {
  struct Case {
    int h, m, s, n;
    long reads;  // clock readings, one second apart
  } cases[] = {
      {10, 0, 0, 0, 2},     // returns at its first check
      {10, 0, 0, 2, 3},
      {10, 59, 58, 3, 4},   // across the hour
      {10, 0, 0, 60, 61},
      {10, 0, 0, 61, 0},    // above 60: at once
      {23, 59, 57, 5, 1},   // would pass midnight: at once
      {23, 59, 59, 1, 1},
      {23, 59, 59, 0, 2},   // the clock passes midnight while pausing
  };
  for (const Case& c : cases) {
    // A new console for each case starts the count of readings afresh.
    HeadlessConsole con;
    con.SetTime(c.h, c.m, c.s);
    PauseSeconds(c.n);
    EXPECT_EQ(con.ClockReads(), c.reads) << c.h << ":" << c.m << ":" << c.s << " n=" << c.n;
  }
}

// Plain keys return their character code, with a to z raised to capitals. Extended keys return
// 1000 plus the scan code, so Up, scan code 72, gives 1072. The same subtraction of 32 applies to
// scan codes 97 to 122, which makes Alt+F1 (104) indistinguishable from Up to a caller.
TEST_F(ScreenTest, GetKeyDiscardsTypeAheadAndUpperCases) {
  struct Case {
    Keystroke key;
    int code;
  } cases[] = {
      {Key('b'), 66}, {Key('B'), 66}, {Key('7'), 55}, {Key(27), 27}, {Key('\r'), 13},
      {Extended(kScanUp), 1072}, {Extended(kScanPgDn), 1081},
      {Extended(104), 1072},  // Alt+F1: a scan code in the range of a to z loses 32
      {Extended(122), 1090}, {Extended(123), 1123},
  };
  for (const Case& c : cases) {
    // These two keys are already waiting when GetKey starts and must be dropped; the scripted key
    // arrives during the wait and is the one returned.
    con_.TypeAhead({Key('x'), Extended(kScanDown)});
    con_.Script({c.key});
    EXPECT_EQ(GetKey(1), c.code) << int(c.key.ch) << "/" << int(c.key.scan);
    EXPECT_EQ(con_.ScriptLeft(), 0u);
    EXPECT_FALSE(con_.CursorVisible());
  }
  EXPECT_EQ(GetKey(0), 0);  // no key, no wait
}

// A key typed while the start screen drew and paused is not discarded: it
// answers the start prompt (a wait for another key would end the headless
// run with 99).
TEST_F(ScreenTest, TheStartPromptTakesAKeyTypedWhileTheScreenDrew) {
  con_.TypeAhead({Key('\r')});
  EXPECT_EQ(ShowStartScreen(), 13);
  con_.TypeAhead({Key(27)});
  try {
    ShowStartScreen();
    ADD_FAILURE() << "Esc typed ahead did not end the program";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.exitCode, 0);
  }
}

TEST_F(ScreenTest, FillBoxFramesWithGreyAndFillsWithAnyOtherColour) {
  con_.SetColours(15, 0);
  for (int row = 1; row <= 25; ++row) {
    con_.Locate(row, 1);
    con_.Write(std::string(80, 'x'));
  }
  // The arguments are top, left, height, width and colour: 4 rows from row 2 end at row 5, and 5
  // columns from column 3 end at column 7. Colour 7 draws just the border and leaves the x's
  // inside.
  FillBox(2, 3, 4, 5, 7);
  for (int row = 2; row <= 5; ++row) {
    for (int col = 3; col <= 7; ++col) {
      const bool border = row == 2 || row == 5 || col == 3 || col == 7;
      EXPECT_EQ(con_.ReadCell(row, col), (border ? Cell{' ', 0x70} : Cell{'x', 0x0F})) << row << "," << col;
    }
  }
  EXPECT_EQ(con_.ReadCell(2, 8), (Cell{'x', 0x0F}));
  // FillBox leaves its colour set as the current background, so a caller that writes elsewhere
  // afterwards has to set its colours first.
  EXPECT_EQ(con_.Attribute(), 0x7F);  // foreground 15 on the box's colour

  FillBox(10, 10, 2, 3, 1);
  for (int row = 10; row <= 11; ++row) {
    for (int col = 10; col <= 12; ++col) EXPECT_EQ(con_.ReadCell(row, col), (Cell{' ', 0x10}));
  }
  EXPECT_EQ(con_.ReadCell(12, 10), (Cell{'x', 0x0F}));
}

TEST_F(ScreenTest, SaveAndRestoreRegion) {
  DrawMainScreen();
  const HeadlessConsole::Screen before = con_.Cells();
  SaveRegion(2, 4, 21, 74);
  // The buffer begins with the height and width, which is why RestoreRegion needs no more than a
  // corner.
  EXPECT_EQ(Demo.ScreenSaveBuffer[0], 21);
  EXPECT_EQ(Demo.ScreenSaveBuffer[1], 74);
  // Painting the whole screen in another colour makes restored cells easy to tell from the rest:
  // 21 rows from row 2 end at row 22, and 74 columns from column 4 end at column 77.
  FillBox(1, 1, 25, 80, 2);
  RestoreRegion(2, 4);
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const bool inside = row >= 2 && row <= 22 && col >= 4 && col <= 77;
      EXPECT_EQ(con_.ReadCell(row, col), (inside ? before[(row - 1) * 80 + col - 1] : Cell{' ', 0x20})) << row << "," << col;
    }
  }

  // Restored elsewhere, the first saved cell lands at the given corner.
  SaveRegion(2, 4, 1, 10);
  // The second save has replaced the first in the shared buffer, so one row of ten cells comes
  // back, filling columns 61 to 70. Column 71 must keep the green fill.
  RestoreRegion(25, 61);
  EXPECT_EQ(con_.Text(25, 61, 10), "ARNIX 5.00");
  EXPECT_EQ(con_.ReadCell(25, 61).attr, 0x5F);
  EXPECT_EQ(con_.ReadCell(25, 71), (Cell{' ', 0x20}));
}

// A region of 26 rows is one more than the screen has. The program's end reaches the test as an
// exception that carries the exit code, so the test itself can go on.
TEST_F(ScreenTest, SaveRegionLargerThanTheScreenStopsTheProgram) {
  try {
    SaveRegion(1, 1, 26, 80);
    FAIL() << "the program went on";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.exitCode, 1);
    EXPECT_FALSE(con_.AbortMessage().empty());
  }
}

// The arguments are top, left, height, width, lines and direction: +1 moves the text up, -1 moves
// it down and 0 blanks the whole window. Since row r is written in colour r on 1, the attribute of
// a blank tells which row it was taken from: 0x16 is row 6.
TEST_F(ScreenTest, ScrollWindowTakesTheBlankAttributeFromColumnLeft) {
  // The window is rows 4-7, columns 10-12, a letter per row, each row in its
  // own colours; the rows above and below and the columns beside it must
  // stay as they are.
  auto fill = [&] {
    for (int row = 3; row <= 8; ++row) {
      con_.SetColours(row, 1);
      con_.Locate(row, 9);
      con_.Write("|" + std::string(3, static_cast<char>('a' + row - 3)) + "|");
    }
  };
  struct Case {
    int direction;
    const char* rows[6];  // rows 3 to 8, columns 9 to 13
    int blankRow;
    std::uint8_t blankAttr;
  } cases[] = {
      {+1, {"|aaa|", "|ccc|", "|ddd|", "|eee|", "|   |", "|fff|"}, 7, 0x16},  // from row 6, the second to last
      {-1, {"|aaa|", "|   |", "|bbb|", "|ccc|", "|ddd|", "|fff|"}, 4, 0x14},  // from row 4, the top
      {0, {"|aaa|", "|   |", "|   |", "|   |", "|   |", "|fff|"}, 5, 0x16},
  };
  for (const Case& c : cases) {
    fill();
    con_.SetColours(15, 0);
    con_.Locate(1, 1);
    ScrollWindow(4, 10, 4, 3, 1, c.direction);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(con_.Text(3 + i, 9, 5), c.rows[i]) << "direction " << c.direction << " row " << 3 + i;
    EXPECT_EQ(con_.ReadCell(c.blankRow, 11).attr, c.blankAttr) << "direction " << c.direction;
    // Scrolling must not disturb the caller's cursor or colours, set just before the call.
    EXPECT_EQ(con_.CursorRow(), 1);
    EXPECT_EQ(con_.Attribute(), 0x0F);
  }
}

// ListForward moves the counter to the row for the next entry, and the caller then writes there.
// The list has 16 rows, 4 to 19. From entry 17 on the counter stays at 19 and the window moves up
// instead, so after 20 entries row 4 shows entry 5 and row 19 shows entry 20.
TEST_F(ScreenTest, ForwardListScrollsFromTheSeventeenthEntry) {
  DrawMainScreen();
  con_.SetColours(15, 1);
  con_.Locate(10, ListColumn(2));
  con_.Write("other");
  int counter = kForwardStart;
  for (int entry = 1; entry <= 20; ++entry) {
    ListForward(counter, kWindow1);
    con_.Locate(counter, ListColumn(1));
    con_.Write("entry " + std::to_string(entry));
    EXPECT_EQ(counter, entry <= 16 ? 3 + entry : 19);
    if (entry == 16) {
      EXPECT_EQ(con_.Text(4, 23, 8), "entry 1 ");
    }
  }
  for (int row = 4; row <= 19; ++row) {
    // The padding fills nine cells, so characters left over from a longer entry would be noticed.
    EXPECT_EQ(con_.Text(row, 23, 9), "entry " + std::to_string(row + 1) + std::string(row + 1 < 10 ? 2 : 1, ' '));
  }
  EXPECT_EQ(con_.Text(10, 43, 5), "other");                  // window 2 did not scroll
  // Text returns raw code page 437 bytes, where 0xC4 is the horizontal line. Rows 3 and 20 hold
  // the rules directly above and below the scrolling rows.
  EXPECT_EQ(con_.Text(3, 22, 1), "\xC4");                     // nor did the rules
  EXPECT_EQ(con_.Text(20, 22, 1), "\xC4");
  EXPECT_EQ(con_.ReadCell(19, 30).attr >> 4, 1);              // blanks of the panel's colour
}

TEST_F(ScreenTest, ReverseListScrollsDownFromTheSeventeenthEntry) {
  DrawMainScreen();
  int counter = kReverseStart;
  con_.SetColours(15, 1);
  for (int entry = 1; entry <= 18; ++entry) {
    // The window flags can be combined: one call scrolls both lists, and they share one counter.
    // Calling it once per list would move the counter twice for each pair of entries.
    ListReverse(counter, kWindow2 | kWindow3);
    con_.Locate(counter, ListColumn(2));
    con_.Write("e" + std::to_string(entry));
    con_.Locate(counter, ListColumn(3));
    con_.Write("r" + std::to_string(entry));
  }
  EXPECT_EQ(counter, 4);
  for (int row = 4; row <= 19; ++row) {
    // The newest entry is at the top: row 4 holds 18 and row 19 holds 3, the first two having been
    // pushed out at the bottom.
    const std::string n = std::to_string(18 - (row - 4));
    EXPECT_EQ(con_.Text(row, 43, n.size() + 1), "e" + n) << row;
    EXPECT_EQ(con_.Text(row, 63, n.size() + 1), "r" + n) << row;
  }
}

TEST_F(ScreenTest, MarkStepAndStatusLines) {
  DrawMainScreen();
  // Step n stands in row n + 8, so step 3 is in row 11. Its mark occupies column 2 alone, and a
  // later mark replaces the earlier one without touching the label from column 3.
  MarkStep(StepRow(3), Mark::kRunning);
  EXPECT_EQ(con_.ReadCell(11, 2), (Cell{kRunningMark, 0x5F}));
  MarkStep(StepRow(3), Mark::kDone);
  EXPECT_EQ(con_.ReadCell(11, 2), (Cell{kDoneMark, 0x5F}));
  EXPECT_EQ(con_.Text(11, 3, 13), "3. Store/Read");

  con_.Locate(24, 22);
  // 59 characters from column 22 end exactly in column 80, so both status rows are full to the
  // edge before they are cleared.
  con_.Write(std::string(59, 'a'));
  con_.Locate(25, 22);
  con_.Write(std::string(59, 'b'));
  StartStatus();
  EXPECT_EQ(con_.Text(24, 21, 60), std::string(60, ' '));
  EXPECT_EQ(con_.Text(25, 21, 60), std::string(60, ' '));
  EXPECT_EQ(con_.ReadCell(25, 80).attr, 0x00);
  EXPECT_EQ(Row(24), kMainScreen[23]);  // nothing scrolled
  // The cursor and colours end up as DrawMainScreen leaves them, ready for status text to be
  // written without another Locate.
  EXPECT_EQ(con_.CursorRow(), 24);
  EXPECT_EQ(con_.CursorColumn(), 22);
  EXPECT_EQ(con_.Attribute(), 0x0F);
}

}  // namespace
}  // namespace tarnix::demo
