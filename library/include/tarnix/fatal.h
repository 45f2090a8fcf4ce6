// SPDX-License-Identifier: MIT
// Fatal failures: a failing read, write, open or close of a file, a node
// that cannot be valid, exhausted memory in InitTARNIX. They are never
// turned into status codes; the library hands a message to the fatal-error
// handler, which by default writes it to standard error and ends the
// program with exit status 1.
#ifndef TARNIX_FATAL_H
#define TARNIX_FATAL_H

namespace tarnix {

// Receives the whole message, for example
//   "TARNIX: write failed on KEYONE.I: No space left on device".
// A handler may throw instead of ending the program (the C++ layer's
// Session installs one that does). The call it leaves is then left part
// way, but the library stays usable: the file the failure happened on may
// still be closed (its number is freed even when the close fails too), and
// every other file goes on working. A handler that returns is treated like
// the default one.
using FatalHandler = void (*)(const char* message);

// Installs a handler; nullptr restores the default. Returns the previous one.
FatalHandler SetFatalHandler(FatalHandler handler);

// The fatal error being reported, for a handler that turns it into an
// exception: the system's error number (0 when it has none, as for a
// damaged file) and the path of the file it concerns ("" when none). Valid
// while the handler runs.
int FatalErrorNumber();
const char* FatalPath();

}  // namespace tarnix

#endif  // TARNIX_FATAL_H
