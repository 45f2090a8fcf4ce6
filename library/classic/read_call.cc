// SPDX-License-Identifier: MIT
#include "library/classic/read_call.h"

#include "engine/engine.h"
#include "library/classic/file_slots.h"

namespace tarnix {

// Keeps slots in step with their files' change counters. Reload rereads headers that fell behind;
// NoteTwins sets the flag on which a change calls MarkTwins, which moves the file's other
// up-to-date slots forward.
bool ReadCall::Reload(Library& lib, RequestFiles files) {
  if (files.key != nullptr && files.key->readBefore != files.key->seen) {
    if (!ReadHeader(lib.files, *files.key)) return false;
    RunRequest<engine::kOpClearPosition>(lib, {.key = files.key});
  }
  if (files.data != nullptr && files.data->readBefore != files.data->seen) {
    if (!ReadHeader(lib.files, *files.data)) return false;
  }
  // Noted afresh, since a counter may have moved again during the reload.
  return Look(files);
}

void MarkTwins(Library& lib, const host::ChangeCounter* counter, std::uint64_t before, std::uint64_t after) {
  auto mark = [&](auto& slot) {
    // A slot that was already behind keeps its old count, so its next read call still sees the
    // change.
    if (slot.IsOpen() && slot.counter == counter && slot.seen == before) slot.seen = after;
  };
  for (int k = 0; k <= lib.maxKeyFiles; ++k) mark(lib.keyFiles[k]);
  for (int d = 0; d <= lib.maxDataFiles; ++d) mark(lib.dataFiles[d]);
}

void NoteTwins(Library& lib, const host::ChangeCounter* counter) {
  int open = 0;
  auto count = [&](const auto& slot) { open += slot.IsOpen() && slot.counter == counter ? 1 : 0; };
  for (int k = 0; k <= lib.maxKeyFiles; ++k) count(lib.keyFiles[k]);
  for (int d = 0; d <= lib.maxDataFiles; ++d) count(lib.dataFiles[d]);
  if (open > 1) lib.twins = true;
}

}  // namespace tarnix
