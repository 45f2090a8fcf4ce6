// SPDX-License-Identifier: MIT
#include "demo/start_screen.h"

#include <string>

#include "demo/console.h"
#include "demo/demo_state.h"
#include "demo/error_report.h"
#include "demo/screen.h"

namespace tarnix::demo {

int ShowStartScreen() {
  DrawMainScreen();
  ShowDiskInfo();
  PauseSeconds(2);
  // A key typed while the screen drew and paused answers the prompt.
  const int key = PromptBox(kStartPrompt, 1, TypedAhead::kKeep);
  if (key == kKeyEsc) EndDemo();
  return key;
}

void EndDemo() {
  Console& c = Con();
  c.SetColours(kGrey, kBlack);
  c.Locate(25, 1);
  c.Write(std::string(80, ' '));
  c.Locate(24, 1);
  c.End(0);
}

}  // namespace tarnix::demo
