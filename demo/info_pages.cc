// SPDX-License-Identifier: MIT
#include "demo/info_pages.h"

#include <string>
#include <string_view>

#include "demo/console.h"
#include "demo/demo_state.h"
#include "demo/page_texts.h"
#include "demo/screen.h"
#include <tarnix/tarnix_version.h>

namespace tarnix::demo {

namespace {

// Shows a window of information pages over the main screen and moves between them by key.
// ShowInfoPages saves the covered cells, then alternates ShowPage, which draws a page and leaves
// the key it read in Demo.LastKey, with NextPage, which turns that key into a page number. Page 0
// is drawn by DrawContents, the others by DrawTopic from kPages. The covered cells stay in the one
// shared save buffer until the end, so PromptBox, which saves into the same buffer, must not run
// in between.
constexpr int kTop = 2, kLeft = 4, kHeight = 21, kWidth = 74;

// Entry i names page i + 1: the digit in the text is the key that NextPage turns into that page,
// so the order must match kPages.
const char* const kContents[] = {
    "1. Technical Specifications",
    "2. Initializing TARNIX and Creating Files",
    "3. Opening, Closing and Flushing Files",
    "4. Get Information About Key and Data Files",
    "5. Adding to Key and Data Files",
    "6. Getting from Key and Data Files",
    "7. Storing and Retrieving from Key Files (Index-Only Manager)",
    "8. Deleting from Key and Data Files",
    "9. Network Support Routines",
};

std::string Rule(std::size_t length) { return std::string(length, static_cast<char>(kHorizontal)); }

void DrawContents() {
  Console& c = Con();
  c.SetColours(kWhite, kBlack);
  constexpr std::string_view kName = "TARNIX " TARNIX_VERSION_TEXT;
  constexpr std::string_view kSubtitle = "A FILE ACCESS METHOD FOR QB/PDS PROGRAMMERS";
  c.Locate(4, CenterColumn(kName, kLeft, kWidth));
  c.WriteLine(kName);
  c.Locate(5, CenterColumn(kSubtitle, kLeft, kWidth));
  c.WriteLine(kSubtitle);
  c.WriteLine();
  c.Locate(7, 33);
  c.WriteLine("Table of Contents");
  c.SetColours(kGreen, kBlack);
  c.Locate(8, 33);
  c.WriteLine(Rule(17));
  c.SetColours(kWhite, kBlack);
  int row = 10;
  for (const char* line : kContents) {
    c.Locate(row++, 9);
    c.WriteLine(line);
  }
  c.Locate(20, 12);
  c.WriteLine("Press a number above, B to begin the demo, or Esc to quit");
}

// The page must be 1 to 9, as it indexes kPages unchecked; ShowPage sends 0 to DrawContents
// instead.
void DrawTopic(int page) {
  Console& c = Con();
  const PageText& text = kPages[page];
  c.SetColours(kBlack, kGrey);
  c.Locate(2, 70);
  c.Write("Pg " + std::to_string(page) + "/9");

  const std::string_view title = text.title;
  const int column = CenterColumn(title, kLeft, kWidth);
  c.SetColours(kWhite, kBlack);
  c.Locate(4, column);
  c.WriteLine(title);
  c.SetColours(kGreen, kBlack);
  c.Locate(5, column);
  c.WriteLine(Rule(title.size()));
  c.SetColours(kWhite, kBlack);
  c.WriteLine();

  for (int i = 0; i < text.lineCount; ++i) {
    const PageLine& line = text.lines[i];
    switch (line.kind) {
      case LineKind::kDescription:
        c.SetColours(kWhite, kBlack);
        c.Locate(line.row, 8);
        c.WriteLine(line.text);
        break;
      case LineKind::kCall:
        c.SetColours(kGrey, kBlack);
        c.Locate(line.row, 11);
        c.WriteLine(line.text);
        break;
      case LineKind::kLabel:
        c.SetColours(kWhite, kBlack);
        c.Locate(line.row, 8);
        c.Write(line.text);
        c.SetColours(kGrey, kBlack);
        c.WriteLine(line.value);
        c.SetColours(kWhite, kBlack);
        break;
    }
  }
}

}  // namespace

int ShowPage(int page) {
  Console& c = Con();
  FillBox(kTop, kLeft, kHeight, kWidth, kGrey);
  // FillBox draws only a frame in grey, so the inside needs this second box, which also wipes the
  // page shown before.
  FillBox(kTop + 1, kLeft + 1, kHeight - 2, kWidth - 2, kBlack);
  if (page == 0) {
    DrawContents();
  } else {
    DrawTopic(page);
  }
  c.SetColours(kBlack, kGrey);
  c.Locate(22, 69);
  c.Write("more...");
  Demo.LastKey = GetKey(1);
  return Demo.LastKey;
}

int NextPage(int page, int key) {
  // GetKey returns keys without a character as 1000 and up, so none of them falls in this range;
  // '7' gives 55 - 48 = 7.
  if (key >= '0' && key <= '9') return key - '0';
  switch (key) {
    case kKeyUp:
    case kKeyPgUp:
      return page == 0 ? kPageCount - 1 : page - 1;
    case kKeyDown:
    case kKeyPgDn:
      return page == kPageCount - 1 ? 0 : page + 1;
    case kKeyHome:
      return 0;
    case kKeyEnd:
      return kPageCount - 1;
    // Without this case Esc would reach the default and change the page, and ShowInfoPages could
    // no longer tell the contents page from a topic page.
    case kKeyEsc:
      return page;
    default:
      return page == kPageCount - 1 ? 0 : page + 1;
  }
}

void ShowInfoPages() {
  MarkStep(kAboutRow, Mark::kRunning);
  SaveRegion(kTop, kLeft, kHeight, kWidth);
  int page = 0;
  do {
    ShowPage(page);
    page = NextPage(page, Demo.LastKey);
    if (Demo.LastKey == kKeyEsc && page != 0) {
      // Esc on a topic page goes back to the contents.
      page = 0;
      // With Esc left in place the loop condition would end the pages here.
      Demo.LastKey = 255;
    }
  } while (Demo.LastKey != kKeyEsc && Demo.LastKey != kKeyB);
  RestoreRegion(kTop, kLeft);
  MarkStep(kAboutRow, Mark::kDone);
}

}  // namespace tarnix::demo
