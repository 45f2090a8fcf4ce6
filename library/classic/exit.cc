// SPDX-License-Identifier: MIT
// ExitTARNIX: closes every open file, key files first, and returns the
// tables to their program-start state.
#include "library/classic/state.h"
#include "tarnix/tarnix.h"

namespace tarnix {

std::int16_t ExitTARNIX() {
  if (!Lib.libraryInitialised) return kNotInitialised;
  // Free numbers answer 222 and are thereby skipped.
  for (int k = 0; k <= Lib.maxKeyFiles; ++k) CloseKeyFile(static_cast<std::int16_t>(k));
  for (int d = 0; d <= Lib.maxDataFiles; ++d) CloseDataFile(static_cast<std::int16_t>(d));
  // Back to one free element for number 0 and maxima 0, so that every later
  // call checks its numbers against the tables that now exist. The handle
  // table stays installed: it is static and may still hold open handles.
  SizeTables(0, 0);
  Lib.libraryInitialised = false;
  return kOk;
}

}  // namespace tarnix
