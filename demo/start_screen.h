// SPDX-License-Identifier: MIT
// Where DEMOTNX begins and ends: the start screen with the disk lines and
// the start prompt, and the ending that leaves the screen orderly.
#ifndef TARNIX_DEMO_START_SCREEN_H
#define TARNIX_DEMO_START_SCREEN_H

namespace tarnix::demo {

inline constexpr const char* kStartPrompt = "Press <Enter> to begin";

// Draws the main screen and the disk lines, pauses 2 seconds and waits at
// the start prompt. Esc ends the program through EndDemo; any other key is
// returned.
int ShowStartScreen();

// Blanks row 25 in grey on black, leaves the cursor at row 24, column 1,
// and ends the program normally.
[[noreturn]] void EndDemo();

}  // namespace tarnix::demo

#endif  // TARNIX_DEMO_START_SCREEN_H
