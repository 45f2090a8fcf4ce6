// SPDX-License-Identifier: MIT
#include "host/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarnix::host {

namespace {

void DefaultHandler(const char* message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(1);
}

FatalHandler installed = DefaultHandler;

// One message at a time: a fatal error ends the program (or, under a test
// handler, unwinds out of the library), so the buffer is never shared.
char messageBuffer[768];

// The report in progress.
int reportedError = 0;
char reportedPath[512];

// Reports to the handler installed; a handler that returns gets the
// default treatment.
[[noreturn]] void Report(const char* message, const char* path, int err) {
  reportedError = err;
  std::snprintf(reportedPath, sizeof reportedPath, "%s", path);
  installed(message);
  DefaultHandler(message);
  std::abort();  // not reached: DefaultHandler exits
}

}  // namespace

FatalHandler SetFatalHandler(FatalHandler handler) {
  FatalHandler previous = installed;
  installed = handler != nullptr ? handler : DefaultHandler;
  return previous;
}

void FatalMessage(const char* message, const char* path) { Report(message, path, 0); }

int FatalErrorNumber() { return reportedError; }

const char* FatalPath() { return reportedPath; }

void Fatal(const char* operation, const char* path, int err) {
  if (err != 0) {
    std::snprintf(messageBuffer, sizeof messageBuffer, "TARNIX: %s failed on %s: %s", operation, path,
                  std::strerror(err));
  } else {
    std::snprintf(messageBuffer, sizeof messageBuffer, "TARNIX: %s failed on %s", operation, path);
  }
  Report(messageBuffer, path, err);
}

}  // namespace tarnix::host
