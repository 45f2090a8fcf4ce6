// SPDX-License-Identifier: MIT
#include "demo/terminal_console.h"

#ifndef NCURSES_WIDECHAR
// This must stand before the curses header, which declares the wide-character calls used below,
// such as wget_wch and setcchar, only when it is set.
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

#include <csignal>
#include <clocale>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <string>
#include <thread>

#include "demo/cp437.h"
#include "demo/terminal_check.h"

namespace tarnix::demo {

namespace {

// The number of the signal that asks the program to end, or 0.
volatile std::sig_atomic_t interrupted = 0;

// Only stores the number, because curses and stdio calls are not allowed in a signal handler.
// CheckInterrupt acts on it later, in normal program flow.
void OnSignal(int signal) { interrupted = signal; }

// Between two polls of the keyboard or the clock the program sleeps this
// long, so that waiting keeps no processor busy.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

// The text palette's colours 0-7 (black, blue, green, cyan, red, magenta,
// brown, grey) as curses numbers them.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The glyph in the locale's multibyte encoding; empty when it has none.
std::string Encoded(char32_t glyph) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(glyph), &state);
  return n == static_cast<std::size_t>(-1) ? std::string() : std::string(bytes, n);
}

}  // namespace

TerminalConsole::TerminalConsole() {
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGHUP, OnSignal);
  // Must run before the loop below: wcrtomb encodes for the current locale, and until this call
  // that is the plain "C" locale, whatever the user's environment says.
  std::setlocale(LC_ALL, "");
  for (int ch = 0; ch < 256; ++ch) {
    showable_[ch] = !Encoded(Cp437ToUnicode(static_cast<std::uint8_t>(ch))).empty();
  }
}

std::string TerminalConsole::GlyphText(std::uint8_t ch) const {
  return showable_[ch] ? Encoded(Cp437ToUnicode(ch)) : std::string(1, Cp437ToAscii(ch));
}

TerminalConsole::~TerminalConsole() { Finish(); }

// Render calls this every time, so it returns at once when the screen is already taken over, and
// also after Finish, so that a late call cannot take it again.
void TerminalConsole::Start() {
  if (started_ || finished_) return;
  refusal_ = TerminalRefusal();
  if (!refusal_.empty()) End(2);
  started_ = true;
  // The time in milliseconds curses waits after an Esc byte for the rest of a function key's
  // sequence. A short wait lets a lone Esc through quickly.
  set_escdelay(25);
  if (newterm(nullptr, stdout, stdin) == nullptr) {
    started_ = false;
    refusal_ = "the terminal could not be set up";
    End(2);
  }
  cbreak();
  noecho();
  nonl();
  // Delivers arrow and function keys as single KEY_ codes, which the switch in ReadKey depends on.
  keypad(stdscr, TRUE);
  // Makes wget_wch return ERR at once when no key waits. ReadKey and WaitForRoom count on that to
  // keep checking for signals.
  nodelay(stdscr, TRUE);
  if (has_colors()) {
    start_color();
    colour_ = true;
    // 8 backgrounds times 16 foregrounds need pairs up to 7 * 16 + 15 = 127, hence 128. With 8
    // foregrounds the highest is 63, so fewer than 64 pairs means drawing without colour.
    wide_ = COLORS >= 16 && COLOR_PAIRS >= 128;
    if (!wide_ && COLOR_PAIRS < 64) colour_ = false;
  }
  if (colour_) {
    // Pair number = background * 16 + foreground (or * 8 with 8 colours);
    // pair 0 is black on black.
    assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    const int foregrounds = wide_ ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < foregrounds; ++fg) {
        const int pair = bg * foregrounds + fg;
        if (pair == 0) continue;
        // Bright colours lie 8 above their base colour. Foreground 12 takes entry 4, COLOR_RED
        // (1), and becomes 9.
        const short f = static_cast<short>(kCursesColour[fg & 7] + (fg >= 8 ? 8 : 0));
        init_pair(static_cast<short>(pair), f, kCursesColour[bg]);
      }
    }
  }
}

bool TerminalConsole::FitsTerminal() { return LINES >= kScreenRows && COLS >= kScreenColumns; }

// Reading keys here is also what lets curses take in a new window size and update LINES and COLS,
// so the loop ends by itself once the window is large enough.
void TerminalConsole::WaitForRoom() {
  while (!FitsTerminal()) {
    erase();
    attrset(A_NORMAL);
    mvaddstr(0, 0, "DEMOTNX needs a terminal of at least 80 columns by 25 rows.");
    mvaddstr(1, 0, ("This one has " + std::to_string(COLS) + " by " + std::to_string(LINES) + ".").c_str());
    mvaddstr(2, 0, "Enlarge it to go on, or press Esc to quit.");
    refresh();
    wint_t ch = 0;
    const int got = wget_wch(stdscr, &ch);
    CheckInterrupt();
    if (got == OK && ch == 27) End(0);
    if (got == ERR) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Forgets what was drawn, so that Render does not skip the next drawing, and clearok makes
  // curses repaint the whole screen over the message.
  shown_ = ~std::uint64_t{0};
  clearok(stdscr, TRUE);
}

// Brings the terminal up to date before each wait. The change count in shown_ lets a poll with
// nothing new return before the loop over all cells.
void TerminalConsole::Render() {
  Start();
  if (!FitsTerminal()) WaitForRoom();
  if (shown_ == changes()) return;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenColumns; ++col) {
      const Cell cell = ReadCell(row, col);
      const int fg = cell.attr & 0x0F;
      // Bits 4 to 6 are the background; bit 7 is ignored. Attribute 0x1E gives foreground 14 on
      // background 1: pair 30 with 16 colours, or pair 14 (1 * 8 + 6) plus bold with 8.
      const int bg = (cell.attr >> 4) & 0x07;
      attr_t attrs = A_NORMAL;
      short pair = 0;
      if (colour_) {
        pair = static_cast<short>(wide_ ? bg * 16 + fg : bg * 8 + (fg & 7));
        if (!wide_ && fg >= 8) attrs |= A_BOLD;
      } else {
        if (fg >= 8) attrs |= A_BOLD;
        if (bg != 0) attrs |= A_REVERSE;
      }
      if (showable_[cell.ch]) {
        wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
        cchar_t cc;
        setcchar(&cc, glyph, attrs, pair, nullptr);
        // In a terminal of exactly 80 by 25 the last cell makes this return ERR, as the cursor
        // cannot move on, yet the character is stored. The result is therefore not checked.
        mvadd_wch(row - 1, col - 1, &cc);
      } else {
        const char letter = Cp437LineDrawing(cell.ch);
        const chtype ch = letter != 0 ? NCURSES_ACS(letter) : static_cast<chtype>(Cp437ToAscii(cell.ch));
        mvaddch(row - 1, col - 1, ch | attrs | COLOR_PAIR(pair));
      }
    }
  }
  if (CursorVisible()) {
    curs_set(1);
    move(CursorRow() - 1, CursorColumn() - 1);
  } else {
    curs_set(0);
  }
  refresh();
  shown_ = changes();
}

void TerminalConsole::CheckInterrupt() {
  if (interrupted != 0) End(128 + interrupted);
}

// Returns false when no usable key is there, so the caller must call again. Plain keys fill the
// first member of key; named keys leave it 0 and put a scan code in the second.
bool TerminalConsole::ReadKey(Keystroke& key) {
  CheckInterrupt();
  Render();
  wint_t ch = 0;
  const int got = wget_wch(stdscr, &ch);
  if (got == ERR) {
    std::this_thread::sleep_for(kPollInterval);
    return false;
  }
  if (got == KEY_CODE_YES) {
    int scan = 0;
    switch (ch) {
      case KEY_UP: scan = 72; break;
      case KEY_DOWN: scan = 80; break;
      case KEY_LEFT: scan = 75; break;
      case KEY_RIGHT: scan = 77; break;
      case KEY_PPAGE: scan = 73; break;
      case KEY_NPAGE: scan = 81; break;
      case KEY_HOME: scan = 71; break;
      case KEY_END: scan = 79; break;
      case KEY_IC: scan = 82; break;
      case KEY_DC: scan = 83; break;
      case KEY_ENTER: key = Keystroke{13, 0}; return true;
      case KEY_BACKSPACE: key = Keystroke{8, 0}; return true;
      case KEY_RESIZE:
        // Nothing is drawn here. The next Render repaints everything, or goes to WaitForRoom first
        // if the window is now too small.
        shown_ = ~std::uint64_t{0};
        clearok(stdscr, TRUE);
        return false;
      default:
        // F1 gives 59 and F10 gives 68.
        if (ch >= KEY_F(1) && ch <= KEY_F(10)) scan = 59 + static_cast<int>(ch - KEY_F(1));
        break;
    }
    if (scan == 0) return false;
    key = Keystroke{0, static_cast<std::uint8_t>(scan)};
    return true;
  }
  if (ch == '\n' || ch == '\r') ch = 13;
  // Many terminals send 127 for Backspace. It must be mapped before the next test, which would
  // drop it.
  if (ch == 127) ch = 8;
  if (ch > 126) return false;  // no key of the text screen's keyboard
  key = Keystroke{static_cast<std::uint8_t>(ch), 0};
  return true;
}

TimeOfDay TerminalConsole::Clock() {
  CheckInterrupt();
  Render();
  std::this_thread::sleep_for(kPollInterval);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
}

// Before the screen is taken over the bell is a plain control character, so ringing it does not
// start curses.
void TerminalConsole::Bell() {
  if (!started_) {
    std::fputc('\a', stdout);
    return;
  }
  Render();
  beep();
}

// The flag is set first, so the destructor's call after an explicit one prints nothing again.
void TerminalConsole::Finish() {
  if (finished_) return;
  finished_ = true;
  if (!refusal_.empty()) return;  // nothing was shown
  // Without curses the count follows the cursor: at row 4, column 1, three lines are complete; at
  // row 4, column 10, the fourth has text too.
  int lastRow = kScreenRows;
  if (started_) {
    // Must come before the printing below, which would otherwise land on the curses screen.
    endwin();
  } else {
    // The screen was never taken over: only the lines written so far (the
    // usage text) go to the terminal.
    lastRow = CursorColumn() == 1 ? CursorRow() - 1 : CursorRow();
  }
  for (int row = 1; row <= lastRow; ++row) {
    std::string text;
    for (int col = 1; col <= kScreenColumns; ++col) text += GlyphText(ReadCell(row, col).ch);
    // On a blank row find_last_not_of returns npos, and adding 1 wraps to 0, so the whole row is
    // erased and an empty line printed.
    text.erase(text.find_last_not_of(' ') + 1);
    std::printf("%s\n", text.c_str());
  }
  std::fflush(stdout);
}

}  // namespace tarnix::demo
