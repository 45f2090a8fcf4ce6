// SPDX-License-Identifier: MIT
// Whether DEMOTNX can take over the terminal it was started in: standard
// input and output must both be terminals, and the terminal's type (TERM)
// must be known and able to place the cursor anywhere on the screen.
#ifndef TARNIX_DEMO_TERMINAL_CHECK_H
#define TARNIX_DEMO_TERMINAL_CHECK_H

#include <string>

namespace tarnix::demo {

// Empty when the screen can be used; otherwise one line saying why not.
std::string TerminalRefusal();

}  // namespace tarnix::demo

#endif  // TARNIX_DEMO_TERMINAL_CHECK_H
