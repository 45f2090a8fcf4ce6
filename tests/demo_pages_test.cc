// SPDX-License-Identifier: MIT
// The information pages: the page loop's keys, the page window and the
// texts at their rows, columns and colours.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo_state.h"
#include "demo/headless_console.h"
#include "demo/info_pages.h"
#include "demo/screen.h"

namespace tarnix::demo {
namespace {

// Each test starts with fresh demo state and the main screen already drawn, because the page loop
// opens its window over that screen. The fixture's members are constructed before the constructor
// body runs, so con_ exists by the time DrawMainScreen draws.
class PagesTest : public ::testing::Test {
 protected:
  PagesTest() {
    ResetDemoState();
    DrawMainScreen();
  }

  // The page on screen: its label on the top border, or the contents.
  int ShownPage() const {
    // Columns 70 to 75 hold six characters such as "Pg 4/9": index 3 is the page digit and the
    // text from index 4 must be "/9", giving 4.
    const std::string label = con_.Text(2, 70, 6);
    if (label.substr(0, 3) == "Pg " && label.substr(4) == "/9") return label[3] - '0';
    if (con_.Text(7, 33, 17) == "Table of Contents") return 0;
    // Neither a label nor the contents heading was found; -1 matches no page number, so the
    // comparison in the calling test fails.
    return -1;
  }

  // Runs the page loop on `keys` and returns the pages shown, in order.
  std::vector<int> Run(const std::vector<Keystroke>& keys) {
    std::vector<int> shown;
    // The hook fires once per wait for a key, so the result has one entry per scripted key,
    // including the key that ends the loop: '7', 'B' gives {0, 7}.
    con_.OnKeyWait([&] { shown.push_back(ShownPage()); });
    con_.Script(keys);
    ShowInfoPages();
    return shown;
  }

  HeadlessConsole con_;
};

TEST_F(PagesTest, KeyTable) {
  const Keystroke up = Extended(kScanUp), down = Extended(kScanDown), pgUp = Extended(kScanPgUp),
                  pgDn = Extended(kScanPgDn), home = Extended(kScanHome), end = Extended(kScanEnd), esc = Key(27);
  // Each case lists the page visible when each key is read, so pages and keys have equal length.
  // Both 'B' and 'b' must leave 66 in LastKey. The 104 in the last case is 32 above 72, the PC
  // scan code of Up, the same distance as from 'B' to 'b'.
  const struct {
    const char* name;
    std::vector<Keystroke> keys;
    std::vector<int> pages;
    int lastKey;
  } cases[] = {
      {"B on the contents", {Key('B')}, {0}, 66},
      {"b on a topic page", {Key('4'), Key('b')}, {0, 4}, 66},
      {"Esc on the contents", {esc}, {0}, 27},
      {"Esc on page 5 goes to the contents", {Key('5'), esc, esc}, {0, 5, 0}, 27},
      {"digits", {Key('7'), Key('2'), Key('0'), Key('9'), Key('B')}, {0, 7, 2, 0, 9}, 66},
      {"Up on the contents shows 9", {up, up, Key('B')}, {0, 9, 8}, 66},
      {"PgUp", {pgUp, Key('B')}, {0, 9}, 66},
      {"Down, PgDn, Enter and Space", {down, pgDn, Key('\r'), Key(' '), Key('B')}, {0, 1, 2, 3, 4}, 66},
      {"after page 9 comes the contents", {end, down, end, Key('\r'), end, Key(' '), Key('B')}, {0, 9, 0, 9, 0, 9, 0}, 66},
      {"Home and End", {Key('6'), home, end, home, Key('B')}, {0, 6, 0, 9, 0}, 66},
      {"Alt+F1 reads as Up", {Extended(104), Key('B')}, {0, 9}, 66},
  };
  // The cases share one console and one demo state, so they also show that the loop opens on the
  // contents whatever page the previous case ended on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.keys), c.pages);
    EXPECT_EQ(Demo.LastKey, c.lastKey);
    // A loop that ended too early, for example on the first Esc of page 5, would leave keys
    // unread.
    EXPECT_EQ(con_.ScriptLeft(), 0u);
  }
}

TEST_F(PagesTest, TheCoveredScreenComesBackWithTheAboutLineDone) {
  // The expected final screen is captured with the done mark first, then the mark is set back to
  // running. ShowInfoPages must therefore both restore the covered cells and change the mark
  // itself.
  MarkStep(kAboutRow, Mark::kDone);
  const HeadlessConsole::Screen before = con_.Cells();
  MarkStep(kAboutRow, Mark::kRunning);
  bool runningMark = false;
  // Column 2 lies left of the page window, which starts at column 4, so the mark stays visible
  // while a page is up.
  con_.OnKeyWait([&] { runningMark = con_.ReadCell(5, 2).ch == kRunningMark; });
  con_.Script({Key('3'), Key('B')});
  ShowInfoPages();
  EXPECT_TRUE(runningMark);
  EXPECT_EQ(con_.Cells(), before);
}

TEST_F(PagesTest, TypeAheadWhileAPageIsDrawnIsDiscarded) {
  // If this early B were accepted, the loop would end on the contents and page 2 would never be
  // shown.
  con_.TypeAhead({Key('B')});
  EXPECT_EQ(Run({Key('2'), Key('B')}), (std::vector<int>{0, 2}));
}

// A text at (row, column) and the colours of its first cell.
struct Placed {
  int row, column;
  // Not owned: the characters must stay alive until Check returns.
  const char* text;
  std::uint8_t attr;
};

class PageTextTest : public PagesTest {
 protected:
  // Shows page n and checks the frame, then each text.
  void Check(int page, const std::vector<Placed>& texts) {
    bool seen = false;
    // The checks run inside the key wait because the window is removed again before ShowInfoPages
    // returns. The first wait is on the contents, so other pages are skipped until the requested
    // one appears.
    con_.OnKeyWait([&] {
      if (ShownPage() != page) return;
      seen = true;
      SCOPED_TRACE("page " + std::to_string(page));
      // Grey border, black inside.
      for (int row = 2; row <= 22; ++row) {
        for (int col = 4; col <= 77; ++col) {
          // The high four bits of an attribute are the background: 0x70 gives 7 for the frame,
          // 0x0F gives 0 inside.
          const bool border = row == 2 || row == 22 || col == 4 || col == 77;
          ASSERT_EQ(con_.ReadCell(row, col).attr >> 4, border ? 7 : 0) << row << "," << col;
        }
      }
      EXPECT_EQ(con_.Text(22, 69, 7), "more...");
      EXPECT_EQ(con_.ReadCell(22, 69).attr, 0x70);
      for (const Placed& p : texts) {
        const std::string text = p.text;
        EXPECT_EQ(con_.Text(p.row, p.column, static_cast<int>(text.size())), text) << p.row << "," << p.column;
        EXPECT_EQ(con_.ReadCell(p.row, p.column).attr, p.attr) << p.text;
        EXPECT_EQ(con_.Text(p.row, p.column - 1, 1), " ") << p.text;  // starts exactly there
      }
    });
    con_.Script({Key(static_cast<char>('0' + page)), Key('B')});
    ShowInfoPages();
    // Without this flag, a page that never appeared would pass with none of its checks run.
    EXPECT_TRUE(seen) << "page " << page << " was not shown";
  }
};

TEST_F(PageTextTest, ContentsPage) {
  std::vector<Placed> texts = {
      {4, 36, "TARNIX 5.00", 0x0F},
      {5, 20, "A FILE ACCESS METHOD FOR QB/PDS PROGRAMMERS", 0x0F},
      {7, 33, "Table of Contents", 0x0F},
      {8, 33, "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4 ", 0x02},
      {10, 9, "1. Technical Specifications", 0x0F},
      {16, 9, "7. Storing and Retrieving from Key Files (Index-Only Manager)", 0x0F},
      {18, 9, "9. Network Support Routines", 0x0F},
      {20, 12, "Press a number above, B to begin the demo, or Esc to quit", 0x0F},
      {2, 70, "\x20\x20\x20\x20\x20\x20", 0x70},  // no page label
  };
  Check(0, texts);
}

TEST_F(PageTextTest, TitlesAreCentredAndUnderlined) {
  const struct {
    int page;
    const char* title;
    int column;
  } titles[] = {
      {1, "Technical Specifications", 29},
      {2, "Initializing TARNIX and Creating Files", 22},
      {3, "Opening, Closing and Flushing Files", 24},
      {4, "Get Information About Key and Data Files", 21},
      {5, "Adding to Key and Data Files", 27},
      {6, "Getting from Key and Data Files", 26},
      {7, "Storing and Retrieving from Key Files (Index-Only Manager)", 12},
      {8, "Deleting from Key and Data Files", 25},
      {9, "Network Support Routines", 29},
  };
  // The expected columns follow 41 minus half the length, rounded down: 24 characters start at 29,
  // and 35 characters start at 41 - 17 = 24.
  for (const auto& t : titles) {
    const std::string label = "Pg " + std::to_string(t.page) + "/9";
    const std::string rule(std::string(t.title).size(), '\xC4');
    // The blank after the rule proves that the underline is no longer than the title. The
    // temporary strings live until the end of this full expression, so their pointers stay valid
    // throughout Check.
    Check(t.page, {{2, 70, label.c_str(), 0x70}, {4, t.column, t.title, 0x0F}, {5, t.column, (rule + " ").c_str(), 0x02}});
  }
}

TEST_F(PageTextTest, LabelsAndValuesOfPageOne) {
  // Only the first cell's colour is compared, so a value needs its own entry at the column where
  // the colour changes. On row 7 the label starts at column 8 in 0x0F and the value, with its
  // leading blank, at 27 in 0x07.
  Check(1, {
               {7, 8, "Max keys/keyfile :  5,504,940 keys (65,535 nodes)", 0x0F},
               {7, 27, " 5,504,940", 0x07},
               {11, 8, "Max rec length : 32,767 bytes", 0x0F},
               {11, 25, "32,767", 0x07},
               {14, 8, "Max open data files: 250 files at one time", 0x0F},
               {16, 28, "proprietary B-TREE, ASCII sort", 0x07},
               {18, 8, "Complete specs and file formats are listed in the manual.", 0x0F},
           });
}

TEST_F(PageTextTest, DescriptionAndCallLines) {
  Check(6, {
               {7, 8, "Get the key equal to Qkey$ (or if not found the one following) and", 0x0F},
               {12, 11, "status = GetEqual(kfile,dfile,Qkey$,Qrec$)", 0x07},
               {18, 8, "Access a data record directly by record number.", 0x0F},
               {20, 11, "status = GetDirect(dfileno,drecno&,Qrec$)", 0x07},
           });
  Check(9, {
               {8, 8, "Lock and unlock key and data files and records.", 0x0F},
               {10, 11, "stat = LoadDataHeader(dfile)", 0x07},
               {17, 11, "stat = UnlockRecord(dfile,recno&)", 0x07},
           });
}

TEST_F(PagesTest, EveryBodyLineIsADescriptionOrACall) {
  // Page 1 is left out because its lines mix labels and values in two colours.
  for (int page = 2; page <= 9; ++page) {
    con_.OnKeyWait([&] {
      if (ShownPage() != page) return;
      int lines = 0;
      for (int row = 7; row <= 21; ++row) {
        int col = 5;
        while (col <= 76 && con_.ReadCell(row, col).ch == ' ') ++col;
        // The scan covers the inside of the frame, columns 5 to 76; reaching 77 means the row is
        // blank.
        if (col > 76) continue;
        ++lines;
        const std::uint8_t attr = con_.ReadCell(row, col).attr;
        EXPECT_TRUE((col == 8 && attr == 0x0F) || (col == 11 && attr == 0x07))
            << "page " << page << " row " << row << " column " << col << " attr " << int(attr);
      }
      // A page with an empty body would otherwise pass, as blank rows are skipped.
      EXPECT_GT(lines, 0) << "page " << page;
    });
    con_.Script({Key(static_cast<char>('0' + page)), Key('B')});
    ShowInfoPages();
  }
}

}  // namespace
}  // namespace tarnix::demo
