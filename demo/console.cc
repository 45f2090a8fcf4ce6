// SPDX-License-Identifier: MIT
#include "demo/console.h"

#include <algorithm>
#include <cstdio>

namespace tarnix::demo {

namespace {
// Keeps the text screen as an array of cells and turns written bytes into cell changes, cursor
// moves and scrolls. Text goes from WriteLine and Write through WriteChar to NewLine, which
// scrolls once the cursor is on the bottom row. Changes to the cells or the cursor call Touch, so
// its counter shows that the picture may need redrawing. SetConsole has to supply a live console
// before Con is used, since Con dereferences the shared pointer.
Console* current = nullptr;

bool OnScreen(int row, int column) {
  return row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns;
}
}  // namespace

Console& Con() { return *current; }
Console* CurrentConsole() { return current; }
void SetConsole(Console* console) { current = console; }

Console::Console() = default;

Cell Console::ReadCell(int row, int column) const {
  if (!OnScreen(row, column)) return Cell{};
  return cells_[row - 1][column - 1];
}

void Console::WriteCell(int row, int column, Cell cell) {
  if (!OnScreen(row, column)) return;
  cells_[row - 1][column - 1] = cell;
  Touch();
}

void Console::Locate(int row, int column) {
  // WriteChar indexes the cells from row_ and column_ directly, so both must stay on the screen:
  // Locate(0, 81) gives row 1, column 80.
  row_ = std::clamp(row, 1, kScreenRows);
  column_ = std::clamp(column, 1, kScreenColumns);
  pendingWrap_ = false;
  Touch();
}

void Console::ShowCursor(bool visible) {
  cursorVisible_ = visible;
  Touch();
}

void Console::SetColours(int foreground, int background) {
  // Each colour is cut to four bits: foreground 15 on background 1 gives 0x1F.
  attr_ = static_cast<std::uint8_t>(((background & 0x0F) << 4) | (foreground & 0x0F));
}

void Console::SetForeground(int foreground) {
  attr_ = static_cast<std::uint8_t>((attr_ & 0xF0) | (foreground & 0x0F));
}

void Console::NewLine() {
  column_ = 1;
  pendingWrap_ = false;
  if (row_ < kScreenRows) {
    ++row_;
  } else {
    ScrollUp(1, attr_, 0, 0, kScreenRows - 1, kScreenColumns - 1);
  }
  Touch();
}

void Console::WriteChar(std::uint8_t ch) {
  // Handled before the pending wrap, so a line feed after a full 80-character row moves down one
  // row, not two.
  if (ch == '\n') {
    NewLine();
    return;
  }
  if (pendingWrap_) NewLine();
  // At least one blank is written, so a tab in column 9 moves to 17. The loop also stops at
  // pendingWrap_, because column_ stays at 80 there and the blanks would otherwise run on into the
  // next row.
  if (ch == '\t') {
    // Blanks up to the next tab stop.
    do {
      WriteChar(' ');
    } while (!pendingWrap_ && (column_ - 1) % 8 != 0);
    return;
  }
  cells_[row_ - 1][column_ - 1] = Cell{ch, attr_};
  if (column_ < kScreenColumns) {
    ++column_;
  } else {
    pendingWrap_ = true;
  }
  Touch();
}

void Console::Write(std::string_view text) {
  for (char c : text) WriteChar(static_cast<std::uint8_t>(c));
}

void Console::WriteLine(std::string_view text) {
  Write(text);
  NewLine();
}

void Console::WriteNumber(std::int64_t value) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%c%lld ", value < 0 ? '-' : ' ',
                static_cast<long long>(value < 0 ? -value : value));
  Write(digits);
}

void Console::Clear() {
  for (auto& row : cells_) std::fill(std::begin(row), std::end(row), Cell{' ', attr_});
  Locate(1, 1);
}

namespace {

// Holds a scroll window to the screen and its line count to the window:
// 0, or more lines than the window has, blanks it whole. False when nothing
// of the window is on the screen.
bool ClipWindow(int& lines, int& top, int& left, int& bottom, int& right) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, kScreenRows - 1);
  right = std::min(right, kScreenColumns - 1);
  if (top > bottom || left > right) return false;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  return true;
}

}  // namespace

void Console::ScrollUp(int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
  if (!ClipWindow(lines, top, left, bottom, right)) return;
  // Going from the top down reads each source row before it is overwritten; ScrollDown goes from
  // the bottom up for the same reason.
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      cells_[r][c] = r + lines <= bottom ? cells_[r + lines][c] : Cell{' ', attr};
    }
  }
  Touch();
}

void Console::ScrollDown(int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
  if (!ClipWindow(lines, top, left, bottom, right)) return;
  for (int r = bottom; r >= top; --r) {
    for (int c = left; c <= right; ++c) {
      cells_[r][c] = r - lines >= top ? cells_[r - lines][c] : Cell{' ', attr};
    }
  }
  Touch();
}

void Console::End(int exitCode) { throw ProgramEnded{exitCode}; }

void Console::Abort(const char* message, int exitCode) {
  // Stored before End throws, as nothing after that call runs.
  abortMessage_ = message;
  End(exitCode);
}

}  // namespace tarnix::demo
