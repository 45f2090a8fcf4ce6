// SPDX-License-Identifier: MIT
// DEMOTNX: explains TARNIX on an 80-by-25 text screen and then exercises it
// on real files in the current directory.
#include <cstdio>
#include <string>

#include "demo/run.h"
#include "demo/terminal_console.h"

int main(int argc, char** argv) {
  std::string arguments;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) arguments += ' ';
    arguments += argv[i];
  }
  tarnix::demo::TerminalConsole console;
  const int exitCode = tarnix::demo::RunDemo(console, arguments);
  console.Finish();
  if (!console.Refusal().empty()) std::fprintf(stderr, "DEMOTNX: %s\n", console.Refusal().c_str());
  if (!console.AbortMessage().empty()) std::fprintf(stderr, "DEMOTNX: %s\n", console.AbortMessage().c_str());
  return exitCode;
}
