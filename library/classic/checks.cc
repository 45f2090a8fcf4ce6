// SPDX-License-Identifier: MIT
// The file checks shared by the record-access calls, the key test and the
// position reset.
#include "library/classic/checks.h"

#include "engine/engine.h"
#include "library/classic/request.h"
#include "library/classic/calls.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"

namespace tarnix {

std::int16_t ResetPosition(Library& lib, std::int16_t kfile) {
  const Found<KeyFileSlot> file = KeyFileCheck(lib, kfile);
  if (file.status != kOk) return file.status;
  return RunRequest<engine::kOpClearPosition>(lib, {.key = file.slot});
}

}  // namespace tarnix
