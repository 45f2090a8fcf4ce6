// SPDX-License-Identifier: MIT
#include "demo/demo_state.h"

#include "demo/random.h"

namespace tarnix::demo {

DemoState Demo;

void ResetDemoState() {
  Demo = DemoState{};
  ResetRandom();
}

}  // namespace tarnix::demo
