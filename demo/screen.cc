// SPDX-License-Identifier: MIT
#include "demo/screen.h"

#include <string>

#include "demo/console.h"
#include "demo/demo_state.h"
#include <tarnix/tarnix_version.h>

namespace tarnix::demo {

// Draws the main screen and supplies the boxes, prompts, list windows, pauses and key input, with
// rows and columns counted from 1. The drawing helpers change the colours and the cursor, so
// callers set their own again afterwards. PromptBox shows the usual path: SaveRegion, two FillBox
// calls, the text, GetKey, RestoreRegion. CenterColumn halves width and length separately: 22
// characters in a box at column 29, 28 wide, start at 29 + 14 - 11 = 32. Text that would pass
// column 79 is moved left, but never beyond column 1.
int CenterColumn(std::string_view text, int left, int width) {
  const int length = static_cast<int>(text.size());
  int column = left + width / 2 - length / 2;
  if (column > 80 - length) column = 80 - length;
  if (column < 1) column = 1;
  return column;
}

void ClearStatusLines() {
  Console& c = Con();
  c.SetColours(kBlack, kBlack);
  c.Locate(24, 22);
  c.Write(std::string(59, ' '));
  c.Locate(25, 22);
  c.Write(std::string(59, ' '));
  c.SetColours(kWhite, kBlack);
}

void StartStatus() {
  ClearStatusLines();
  Con().Locate(24, 22);
  Con().SetColours(kWhite, kBlack);
}

namespace {
// Packs the time as hhmmss digits, so that a later time of the same day is a larger number.
long ClockValue(const TimeOfDay& t) { return t.hours * 10000L + t.minutes * 100L + t.seconds; }
}  // namespace

void PauseSeconds(int n) {
  // Up to 60 seconds, one carry into the minutes is enough: from 10:59:59 a pause of 2 gives
  // second 61, then minute 60, and so 11:00:01, target 110001. A longer pause is skipped
  // altogether.
  if (n > 60) return;
  const TimeOfDay start = Con().Clock();
  int seconds = start.seconds + n;
  int minutes = start.minutes;
  int hours = start.hours;
  if (seconds > 59) {
    ++minutes;
    seconds -= 60;
    if (minutes > 59) {
      ++hours;
      minutes -= 60;
      // The pause would pass midnight: no wait at all.
      if (hours > 23) return;
    }
  }
  const long target = hours * 10000L + minutes * 100L + seconds;
  // A clock reading below the start means midnight has passed since: the
  // pause is over (else it would wait for the target on the next day).
  const long begun = ClockValue(start);
  for (;;) {
    const long now = ClockValue(Con().Clock());
    if (now >= target || now < begun) break;
  }
}

namespace {
std::uint8_t UpperCase(std::uint8_t byte) { return byte >= 97 && byte <= 122 ? byte - 32 : byte; }
}  // namespace

int GetKey(int wait, TypedAhead typedAhead) {
  Console& c = Con();
  c.ShowCursor(true);
  Keystroke key;
  if (typedAhead == TypedAhead::kDiscard) {
    while (c.ReadKey(key)) {
    }
  }
  int code = 0;
  do {
    if (c.ReadKey(key)) {
      // A key with a character gives its upper-case code, so b and B are both 66; one without
      // gives 1000 plus its scan code, which keeps the two kinds apart. The code 0 means no key
      // and is returned only when wait is 0.
      code = key.ch != 0 ? UpperCase(key.ch) : 1000 + UpperCase(key.scan);
    }
  } while (code == 0 && wait != 0);
  c.ShowCursor(false);
  return code;
}

void SaveRegion(int top, int left, int height, int width) {
  if (height > 25 || width > 80 || height < 0 || width < 0) Con().Abort("Subscript out of range in SaveRegion");
  // The buffer holds height, width, then character and attribute of each cell, row by row; the
  // information window takes 2 + 21 * 74 * 2 = 3110 bytes. A second save replaces the first, so
  // saves cannot be nested.
  std::uint8_t* p = Demo.ScreenSaveBuffer;
  *p++ = static_cast<std::uint8_t>(height);
  *p++ = static_cast<std::uint8_t>(width);
  for (int r = top; r < top + height; ++r) {
    for (int col = left; col < left + width; ++col) {
      const Cell cell = Con().ReadCell(r, col);
      *p++ = cell.ch;
      *p++ = cell.attr;
    }
  }
}

// The caller must pass the same corner as to SaveRegion, since only the size is stored with the
// cells.
void RestoreRegion(int top, int left) {
  const std::uint8_t* p = Demo.ScreenSaveBuffer;
  const int height = *p++;
  const int width = *p++;
  for (int r = top; r < top + height; ++r) {
    for (int col = left; col < left + width; ++col) {
      Con().WriteCell(r, col, Cell{p[0], p[1]});
      p += 2;
    }
  }
}

void FillBox(int top, int left, int height, int width, int colour) {
  Console& c = Con();
  c.SetColours(kBlack, colour);
  const std::string blanks(static_cast<std::size_t>(width > 0 ? width : 0), ' ');
  // Grey means a frame one cell thick with the inside left as it is; other colours fill the whole
  // box.
  if (colour != kGrey) {
    for (int r = top; r < top + height; ++r) {
      c.Locate(r, left);
      c.Write(blanks);
    }
  } else {
    c.Locate(top, left);
    c.Write(blanks);
    for (int r = top + 1; r < top + height; ++r) {
      c.Locate(r, left);
      c.Write(" ");
      c.Locate(r, left + width - 1);
      c.Write(" ");
    }
    c.Locate(top + height - 1, left);
    c.Write(blanks);
  }
  c.SetForeground(kWhite);
}

void ScrollWindow(int top, int left, int height, int width, int lines, int direction) {
  Console& c = Con();
  // The scroll calls take inclusive corners counted from 0: a list window at row 4, column 22, 16
  // high and 18 wide, becomes 3, 21 to 18, 38.
  const int r0 = top - 1, c0 = left - 1, r1 = top + height - 2, c1 = left + width - 2;
  if (direction >= 0) {
    // Upward, and with a count of 0 (direction 0) the whole window blanks.
    const std::uint8_t attr = c.ReadCell(top + height - 2, left).attr;
    c.ScrollUp(direction > 0 ? lines : 0, attr, r0, c0, r1, c1);
  } else {
    const std::uint8_t attr = c.ReadCell(top, left).attr;
    c.ScrollDown(lines, attr, r0, c0, r1, c1);
  }
}

int PromptBox(std::string_view text, int wait, TypedAhead typedAhead) {
  Console& c = Con();
  const int length = static_cast<int>(text.size());
  const int top = 10, height = 5, width = length + 6, left = 40 - length / 2;
  SaveRegion(top, left, height, width);
  FillBox(top, left, height, width, kGrey);
  FillBox(top + 1, left + 1, height - 2, width - 2, kBlack);
  c.Locate(12, CenterColumn(text, left, width));
  c.SetColours(kWhite, kBlack);
  c.Write(text);
  const int code = GetKey(wait, typedAhead);
  RestoreRegion(top, left);
  return code;
}

void MarkStep(int row, Mark mark) {
  Console& c = Con();
  c.SetColours(kWhite, kMagenta);
  c.Locate(row, 2);
  c.WriteChar(mark == Mark::kRunning ? kRunningMark : kDoneMark);
  c.WriteLine();
}

namespace {

// Entry i lands on row i + 2 through WriteLine alone, so the order must agree with kAboutRow and
// StepRow: step 1 is entry 7, row 9. The labels leave column 2 blank for the mark from MarkStep.
const char* const kMenuLines[] = {
    nullptr,  // row 2: the title, centred
    "rule",   // row 3
    "",
    "   About TARNIX",
    "",
    "rule",  // row 7
    "",
    "  1. Init TARNIX",
    "  2. Create/Open I",
    "  3. Store/Read",
    "  4. Delete/Read",
    "  5. Close",
    "  6. Create/Open II",
    "  7. Add/Read",
    "  8. Delete/Read",
    "  9. Close",
    "",
    "",
    "rule",  // row 20
    "  Keyed files and",
    "  B-tree indexes",
};

void WriteRule(int row, int column) {
  Con().Locate(row, column);
  Con().Write(std::string(17, static_cast<char>(kHorizontal)));
}

}  // namespace

void DrawMainScreen() {
  Console& c = Con();
  c.Clear();
  c.ShowCursor(false);

  FillBox(1, 1, 22, 20, kMagenta);
  c.SetColours(kWhite, kMagenta);
  constexpr std::string_view kTitle = "TARNIX " TARNIX_VERSION_TEXT " DEMO";
  c.Locate(2, CenterColumn(kTitle, 1, 20));
  for (const char* line : kMenuLines) {
    // The null entry is tested first, because a string_view must not be built from a null pointer.
    if (line == nullptr) {
      c.WriteLine(kTitle);
    } else if (std::string_view(line) == "rule") {
      c.WriteLine(" " + std::string(18, static_cast<char>(kHorizontal)));
    } else {
      c.WriteLine(line);
    }
  }

  c.SetColours(kMagenta, kBlue);
  const std::string foot(20, static_cast<char>(kUpperHalf));
  c.Locate(23, 1);
  c.WriteLine(foot);
  c.Write(foot);
  c.Locate(25, 1);
  c.Write(foot);

  c.SetForeground(kWhite);
  FillBox(1, 21, 22, 60, kBlue);
  c.SetColours(kWhite, kBlue);
  for (int w = 1; w <= 3; ++w) {
    c.Locate(2, ListColumn(w));
    c.Write("File:");
  }
  for (int w = 1; w <= 3; ++w) WriteRule(3, ListLeft(w));
  // These lines run on into rows 23 and 24, where the foot and the status area cover them, so both
  // must be drawn afterwards.
  for (int r = 2; r <= 24; ++r) {
    c.Locate(r, 40);
    c.WriteChar(kVertical);
    c.Locate(r, 60);
    c.WriteChar(kVertical);
  }
  for (int w = 1; w <= 3; ++w) WriteRule(20, ListLeft(w));

  c.SetColours(kBlue, kBlack);
  c.Locate(23, 21);
  c.Write(std::string(60, static_cast<char>(kUpperHalf)));

  c.SetForeground(kWhite);
  FillBox(24, 21, 2, 60, kBlack);
  c.SetColours(kWhite, kBlack);
  c.Locate(24, 22);
}

// Call this before writing each entry. The first 16 entries take rows 4 to 19; the 17th would be
// on row 20, so the windows scroll by one and it goes on row 19. Windows listed side by side
// belong in one call, which keeps their rows level.
void ListForward(int& counter, int windows) {
  ++counter;
  if (counter > 19) {
    for (int w = 1; w <= 3; ++w) {
      if (windows & (1 << (w - 1))) ScrollWindow(kListTop, ListLeft(w), kListHeight, kListWidth, 1, +1);
    }
    counter = 19;
  }
}

void ListReverse(int& counter, int windows) {
  --counter;
  if (counter < 4) {
    for (int w = 1; w <= 3; ++w) {
      if (windows & (1 << (w - 1))) ScrollWindow(kListTop, ListLeft(w), kListHeight, kListWidth, 1, -1);
    }
    counter = 4;
  }
}

void ClearListWindow(int window) { ScrollWindow(kListTop, ListLeft(window), kListHeight, kListWidth, 1, 0); }

void WriteQuoted(std::string_view name) {
  Console& c = Con();
  c.WriteChar('"');
  c.Write(name);
  c.WriteChar('"');
}

}  // namespace tarnix::demo
