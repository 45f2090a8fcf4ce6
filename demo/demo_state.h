// SPDX-License-Identifier: MIT
// DEMOTNX's program-wide state, created at start and alive until the end.
#ifndef TARNIX_DEMO_DEMO_STATE_H
#define TARNIX_DEMO_DEMO_STATE_H

#include <cstdint>

namespace tarnix::demo {

// Key codes of GetKey: an ordinary key's character code after upper-casing,
// 1000 plus the scan code for an extended key.
inline constexpr int kKeyEsc = 27;
inline constexpr int kKeyB = 66;
inline constexpr int kKeyHome = 1071, kKeyUp = 1072, kKeyPgUp = 1073, kKeyEnd = 1079, kKeyDown = 1080,
                     kKeyPgDn = 1081;

// The one saved screen region: byte 0 its height, byte 1 its width, then
// the cells row by row from the top, each row left to right, two bytes per
// cell (character, attribute). At most a whole screen.
inline constexpr int kScreenSaveWords = 2001;

struct DemoState {
  std::int16_t KeyCount = 500;   // how many keys each test stores or adds
  bool RunTestOne = true;        // steps 2 to 5
  bool RunTestTwo = true;        // steps 6 to 9
  int LastKey = 0;               // the key with which the information pages were left
  std::uint8_t ScreenSaveBuffer[kScreenSaveWords * 2] = {};
};

extern DemoState Demo;

// Back to the program-start state, the random generator included (tests
// run the program more than once).
void ResetDemoState();

}  // namespace tarnix::demo

#endif  // TARNIX_DEMO_DEMO_STATE_H
