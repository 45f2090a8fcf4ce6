// SPDX-License-Identifier: MIT
#include "host/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarnix::host {

namespace {

// Turns a failed host operation into one message and hands it to the handlers, ending the program
// when none of them leaves by an exception. Fatal builds the text and Message takes one ready
// made; both go through Report. The free functions act on one process-wide FailureReport.
void DefaultHandler(const char* message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace

// Reports to the handler installed; a handler that returns gets the
// default treatment.
void FailureReport::Report(const char* message, const char* path, int err) {
  // The error number and path are stored before a handler runs, since the thrower reads them
  // through the report it is given.
  reportedError_ = err;
  std::snprintf(reportedPath_, sizeof reportedPath_, "%s", path);
  if (thrower_ != nullptr) thrower_(*this, message);
  if (installed_ != nullptr) installed_(message);
  DefaultHandler(message);
  std::abort();  // not reached: DefaultHandler exits
}

FatalHandler FailureReport::SetHandler(FatalHandler handler) {
  // A null installed_ stands for DefaultHandler, so the caller gets a callable pointer back, and
  // passing that pointer in again restores the default.
  FatalHandler previous = installed_ != nullptr ? installed_ : DefaultHandler;
  installed_ = handler == DefaultHandler ? nullptr : handler;
  return previous;
}

void FailureReport::Message(const char* message, const char* path) { Report(message, path, 0); }

void FailureReport::Fatal(const char* operation, const char* path, int err) {
  if (err != 0) {
    char text[128];
    // The pointer strerror_r returns is what gets printed; it need not point into text.
    std::snprintf(message_, sizeof message_, "TARNIX: %s failed on %s: %s", operation, path,
                  strerror_r(err, text, sizeof text));
  } else {
    std::snprintf(message_, sizeof message_, "TARNIX: %s failed on %s", operation, path);
  }
  Report(message_, path, err);
}

FailureReport& ProcessFailures() {
  static FailureReport report;
  return report;
}

FatalHandler SetFatalHandler(FatalHandler handler) { return ProcessFailures().SetHandler(handler); }
void Fatal(const char* operation, const char* path, int err) { ProcessFailures().Fatal(operation, path, err); }
void FatalMessage(const char* message, const char* path) { ProcessFailures().Message(message, path); }
int FatalErrorNumber() { return ProcessFailures().ErrorNumber(); }
const char* FatalPath() { return ProcessFailures().Path(); }

}  // namespace tarnix::host
