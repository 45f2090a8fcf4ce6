// SPDX-License-Identifier: MIT
// Fatal errors of the host's file operations. Failures of open, read, write
// and close are never turned into status codes: the host layer reports the
// operation, the path and the system's error text, and the program ends.
// Embedding programs and tests may install their own handler.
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

// Installs a handler; nullptr restores the default. Returns the previous one.
FatalHandler SetFatalHandler(FatalHandler handler);

// Reports a fatal error: "<operation> failed on <path>: <strerror(err)>".
// err 0 leaves out the system text.
[[noreturn]] void Fatal(const char* operation, const char* path, int err);
// Reports a fatal error with a message of the caller's, about the file at
// `path` ("" when it concerns no one file).
[[noreturn]] void FatalMessage(const char* message, const char* path = "");

// The fatal error being reported, for a handler that turns it into an
// exception: the system's error number (0 when it has none, as for a
// damaged file) and the path of the file it concerns ("" when none). Valid
// while the handler runs.
int FatalErrorNumber();
const char* FatalPath();

}  // namespace tarnix::host

#endif  // TARNIX_HOST_FATAL_H
