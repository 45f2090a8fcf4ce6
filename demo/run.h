// SPDX-License-Identifier: MIT
// The program's main sequence: command line, start screen, information
// pages, the tests as the options allow, and the ending.
#ifndef TARNIX_DEMO_RUN_H
#define TARNIX_DEMO_RUN_H

#include <string_view>

#include "demo/console.h"

namespace tarnix::demo {

// Step 1 always; steps 2 to 5 if RunTestOne; steps 6 to 9 if RunTestTwo.
void RunTests();

// Runs DEMOTNX on `console` from its start to its end with the argument
// text `arguments` and returns the exit code: 0 for a normal ending, 1 after
// a fatal error. A fatal error of the host's file services is reported
// through the console's Abort.
int RunDemo(Console& console, std::string_view arguments);

}  // namespace tarnix::demo

#endif  // TARNIX_DEMO_RUN_H
