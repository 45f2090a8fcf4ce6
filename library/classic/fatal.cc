// SPDX-License-Identifier: MIT
// The fatal-error handler as programs reach it: the host layer reports the
// failures and keeps the handler.
#include <type_traits>

#include "host/fatal.h"
#include "tarnix/fatal.h"

namespace tarnix {

static_assert(std::is_same_v<FatalHandler, host::FatalHandler>);

FatalHandler SetFatalHandler(FatalHandler handler) { return host::SetFatalHandler(handler); }

int FatalErrorNumber() { return host::FatalErrorNumber(); }

const char* FatalPath() { return host::FatalPath(); }

}  // namespace tarnix
