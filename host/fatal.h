// SPDX-License-Identifier: MIT
// Fatal errors of the host's file operations. Failures of open, read, write
// and close are never turned into status codes: the host layer reports the
// operation, the path and the system's error text, and the program ends.
// Embedding programs and tests may install their own handler, for each
// running library (FailureReport).
#ifndef TARNIX_HOST_FATAL_H
#define TARNIX_HOST_FATAL_H

namespace tarnix::host {

// Receives the whole message, for example
//   "TARNIX: write failed on KEYONE.I: No space left on device".
// The default handler writes it to standard error and ends the program with
// exit status 1. A handler may throw instead (the C++ layer's Session
// installs one that does). The call it leaves is then left part way, but
// the library stays usable: the file the failure happened on may still be
// closed (its number is freed even when the close fails too), and every
// other file goes on working. A handler that returns is treated like the
// default one.
using FatalHandler = void (*)(const char* message);

// The failure reporting of one running library: the handler installed and
// the report being made. Each library instance has its own, so that two
// libraries in two threads report their failures each to its own handler;
// the process's own (ProcessFailures) serves the default library and the
// host's own process-wide services.
class FailureReport {
 public:
  // Installs a handler; nullptr restores the default. Returns the previous one.
  FatalHandler SetHandler(FatalHandler handler);
  // A handler that is given the report, for a C++ Session's library that
  // throws its failures; while one is set it is called before the handler
  // SetHandler installed. nullptr removes it.
  using Thrower = void (*)(const FailureReport& report, const char* message);
  void SetThrower(Thrower thrower) { thrower_ = thrower; }

  // Reports a fatal error: "<operation> failed on <path>: <strerror(err)>".
  // err 0 leaves out the system text.
  [[noreturn]] void Fatal(const char* operation, const char* path, int err);
  // Reports a fatal error with a message of the caller's, about the file at
  // `path` ("" when it concerns no one file).
  [[noreturn]] void Message(const char* message, const char* path = "");

  // The fatal error being reported, for a handler that turns it into an
  // exception: the system's error number (0 when it has none, as for a
  // damaged file) and the path of the file it concerns ("" when none).
  // Valid while the handler runs.
  int ErrorNumber() const { return reportedError_; }
  const char* Path() const { return reportedPath_; }

 private:
  [[noreturn]] void Report(const char* message, const char* path, int err);

  FatalHandler installed_ = nullptr;   // nullptr: the default handler
  Thrower thrower_ = nullptr;
  // One message at a time: a fatal error ends the program (or, under a
  // handler that throws, unwinds out of the library).
  char message_[768] = {};
  int reportedError_ = 0;
  char reportedPath_[512] = {};
};

// The process's failure reporting: the default library's, and that of the
// host's process-wide services (the process header).
FailureReport& ProcessFailures();

// The same as ProcessFailures()'s members.
FatalHandler SetFatalHandler(FatalHandler handler);
[[noreturn]] void Fatal(const char* operation, const char* path, int err);
[[noreturn]] void FatalMessage(const char* message, const char* path = "");
int FatalErrorNumber();
const char* FatalPath();

}  // namespace tarnix::host

#endif  // TARNIX_HOST_FATAL_H
