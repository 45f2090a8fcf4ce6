// SPDX-License-Identifier: MIT
#include "demo/terminal_check.h"

#include <unistd.h>

#include <cstdlib>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace tarnix::demo {

namespace {
constexpr const char* kRunInTerminal = "; run DEMOTNX in a terminal of at least 80 columns by 25 rows";
constexpr const char* kSetTerm = "; set TERM to the terminal's type, for example xterm-256color";
}  // namespace

std::string TerminalRefusal() {
  if (!isatty(STDIN_FILENO)) return std::string("standard input is not a terminal") + kRunInTerminal;
  if (!isatty(STDOUT_FILENO)) return std::string("standard output is not a terminal") + kRunInTerminal;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return std::string("TERM is not set") + kSetTerm;
  const std::string type = std::string("the terminal type \"") + term + "\"";
  int err = 0;
  // Passing err makes setupterm return an error instead of printing its own message and exiting.
  // err is then -1 when no terminfo database exists, which changing TERM would not cure, so that
  // case gets its own text.
  if (setupterm(term, STDOUT_FILENO, &err) != OK) {
    if (err == -1) return "no terminfo database was found to look up TERM in";
    return type + " is not known here" + kSetTerm;
  }
  const char* cup = tigetstr("cup");
  // tigetstr returns null for a capability the type lacks and the pointer value -1 for a name that
  // is no string capability.
  const bool placesCursor = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  // Only the flag is used from here on, because this frees the entry.
  del_curterm(cur_term);
  if (!placesCursor) return type + " cannot place the cursor" + kRunInTerminal;
  return {};
}

}  // namespace tarnix::demo
