// SPDX-License-Identifier: MIT
// ExitTARNIX: closes every open file, key files first, and returns the
// tables to their program-start state.
#include "library/classic/calls.h"
#include "library/classic/state.h"
#include "library/classic/transaction.h"
#include "tarnix/tarnix.h"

namespace tarnix {

std::int16_t ExitTARNIX(Library& lib) {
  const CallOnPending waiting(lib, Waiting::kBringIn);
  if (!lib.libraryInitialised) return kNotInitialised;
  // A transaction still running is rolled back, and the journal closed.
  RollbackTransaction(lib);
  CloseJournal(lib);
  // Free numbers answer 222 and are thereby skipped.
  for (int k = 0; k <= lib.maxKeyFiles; ++k) CloseKeyFile(lib, static_cast<std::int16_t>(k));
  for (int d = 0; d <= lib.maxDataFiles; ++d) CloseDataFile(lib, static_cast<std::int16_t>(d));
  // Back to one free element for number 0 and maxima 0, so that every later
  // call checks its numbers against the tables that now exist. The handle
  // table stays installed: it is static and may still hold open handles.
  SizeTables(lib, 0, 0);
  lib.libraryInitialised = false;
  return kOk;
}

// The classic calls, on the process's default library.
std::int16_t ExitTARNIX() { return ExitTARNIX(DefaultLibrary()); }

}  // namespace tarnix
