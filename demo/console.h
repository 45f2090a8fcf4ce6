// SPDX-License-Identifier: MIT
// The console DEMOTNX draws on: an 80-by-25 colour text screen of cells (a
// code page 437 character and an attribute byte each, background * 16 +
// foreground), a cursor, a current colour pair, the BIOS window scroll, the
// keyboard read without waiting, the time of day, and the bell.
//
// The screen itself lives here, in memory, for every backend; a backend adds
// only what touches the outside world: showing the cells, the keyboard, the
// clock, the bell and the program's ending. TerminalConsole (ncursesw) is the
// real one; HeadlessConsole runs the program in tests with scripted keys and
// a clock the test controls.
//
// Rows and columns are 1-based (1..25, 1..80) except for the BIOS scroll,
// which takes 0-based corners as the video service does.
#ifndef TARNIX_DEMO_CONSOLE_H
#define TARNIX_DEMO_CONSOLE_H

#include <cstdint>
#include <string>
#include <string_view>


namespace tarnix::demo {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// One keystroke as the keyboard service gives it: an ordinary key is its
// character code with scan 0 unused; an extended key has ch 0 and a scan
// code.
struct Keystroke {
  std::uint8_t ch = 0;
  std::uint8_t scan = 0;
};

// Thrown by Console::End: the program has ended with this exit code. The
// top level (RunDemo) catches it; nothing else does.
struct ProgramEnded {
  int exitCode = 0;
};

// The time of day in whole seconds.
struct TimeOfDay {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
};

class Console {
 public:
  Console();
  virtual ~Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // --- Cells -------------------------------------------------------------
  // Cells outside the screen read as a grey blank; writes there are dropped.
  Cell ReadCell(int row, int column) const;
  void WriteCell(int row, int column, Cell cell);

  // --- Cursor and colours ------------------------------------------------
  void Locate(int row, int column);
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  void ShowCursor(bool visible);
  bool CursorVisible() const { return cursorVisible_; }
  void SetColours(int foreground, int background);
  void SetForeground(int foreground);  // the background stays
  std::uint8_t Attribute() const { return attr_; }

  // --- Text output, at the cursor in the current colours ------------------
  // Line feed (10) moves to column 1 of the next row and tab (9) to the next
  // tab stop (columns 9, 17, ...); every other byte is a glyph. A row is
  // left only when the next character comes, so text ending in column 80
  // keeps the cursor on its row; a new row below row 25 scrolls the screen
  // up one line.
  void Write(std::string_view text);
  void WriteChar(std::uint8_t ch);
  void WriteLine(std::string_view text = {});  // text, then a line feed
  // The number format: a blank or a minus sign, the digits, one blank.
  void WriteNumber(std::int64_t value);

  // Clears the whole screen in the current colours; cursor to row 1 column 1.
  void Clear();

  // The video service's window scroll, 0-based inclusive corners. Up by
  // `lines` (0 or at least the window's height: the whole window blanks), or
  // down. Blank lines get `attr`. Cursor and colours stay.
  void ScrollUp(int lines, std::uint8_t attr, int top, int left, int bottom, int right);
  void ScrollDown(int lines, std::uint8_t attr, int top, int left, int bottom, int right);

  // Bumps whenever a cell, the cursor or its visibility changes.
  std::uint64_t changes() const { return changes_; }

  // --- The outside world, per backend -------------------------------------
  // Reads one keystroke without waiting; false when none is waiting.
  virtual bool ReadKey(Keystroke& key) = 0;
  // The time of day in whole seconds.
  virtual TimeOfDay Clock() = 0;
  virtual void Bell() = 0;
  // Ends the program with an exit code by throwing ProgramEnded.
  [[noreturn]] void End(int exitCode);
  // A run-time error of the program, or a fatal error of the host's file
  // services: the message is kept for the ending to show, and the program
  // ends with exit code 1 (or the one given).
  [[noreturn]] void Abort(const char* message, int exitCode = 1);
  const std::string& AbortMessage() const { return abortMessage_; }

 private:
  void NewLine();
  void Touch() { ++changes_; }

  Cell cells_[kScreenRows][kScreenColumns];
  int row_ = 1;
  int column_ = 1;
  bool pendingWrap_ = false;  // the last character went into column 80
  bool cursorVisible_ = true;
  std::uint8_t attr_ = 0x07;
  std::uint64_t changes_ = 0;
  std::string abortMessage_;
};

// The console the program draws on. Set by RunDemo for the program's run.
Console& Con();
Console* CurrentConsole();
void SetConsole(Console* console);

}  // namespace tarnix::demo

#endif  // TARNIX_DEMO_CONSOLE_H
