// SPDX-License-Identifier: MIT
#include "demo/run.h"

#include "demo/command_line.h"
#include "demo/demo_state.h"
#include "demo/index_only_steps.h"
#include "demo/info_pages.h"
#include "demo/key_record_steps.h"
#include "demo/start_screen.h"
#include "tarnix/tarnix.h"

namespace tarnix::demo {

namespace {
// Drives the program from start to end on one console. RunDemo sets the console first, since the
// state, the screens and this fatal handler work through it, then shows the screens and runs the
// chosen tests. An ending inside any step reaches RunDemo as ProgramEnded, which carries the exit
// code.
void OnHostFatal(const char* message) { Con().Abort(message); }
}  // namespace

void RunTests() {
  InitStep();
  if (Demo.RunTestOne) {
    CreateOpenStepOne();
    StoreReadStep();
    DeleteReadStepOne();
    CloseStepOne();
  }
  if (Demo.RunTestTwo) {
    CreateOpenStepTwo();
    AddReadStep();
    DeleteReadStepTwo();
    CloseStepTwo();
  }
}

int RunDemo(Console& console, std::string_view arguments) {
  SetConsole(&console);
  ResetDemoState();
  const FatalHandler previous = SetFatalHandler(OnHostFatal);
  int exitCode = 0;
  try {
    ReadCommandLine(arguments);
    ShowStartScreen();
    ShowInfoPages();
    if (Demo.LastKey != kKeyEsc) RunTests();
    // EndDemo does not return, so a normal ending also leaves through the catch below.
    EndDemo();
  } catch (const ProgramEnded& ended) {
    exitCode = ended.exitCode;
  }
  SetFatalHandler(previous);
  return exitCode;
}

}  // namespace tarnix::demo
