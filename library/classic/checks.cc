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

KeyedFiles KeyedFileCheck(Library& lib, std::int16_t kfile, std::int16_t dfile) {
  lib.currentKeyFile = kfile;
  lib.currentDataFile = dfile;
  // Both ranges first: a bad number of either kind is 219 before any file
  // is looked up.
  if (!KeyNumberInRange(lib, kfile) || !DataNumberInRange(lib, dfile)) return {{}, kBadFileNumber};
  const Found<KeyFileSlot> key = FindKeyFile(lib, kfile);
  if (key.status != kOk) return {{}, key.status};
  const Found<DataFileSlot> data = FindDataFile(lib, dfile);
  return {{key.slot, data.slot}, data.status};
}

std::int16_t ResetPosition(Library& lib, std::int16_t kfile) {
  const Found<KeyFileSlot> file = KeyFileCheck(lib, kfile);
  if (file.status != kOk) return file.status;
  return RunRequest<engine::kOpClearPosition>(lib, {.key = file.slot});
}

bool KeyRefused(const std::string& Qkey, HighKey high) {
  if (Qkey.empty()) return true;
  const auto first = static_cast<std::uint8_t>(Qkey[0]);
  return first == 0 || (high == HighKey::kRefused && first == 0xFF);
}

}  // namespace tarnix
