/*
 * Reads a stored header over its table slot, then clears in memory the fields the disk copy must
 * not supply.
 */
#include "library/header_slots.h"

#include <algorithm>

#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/key_format.h"
#include "host/files.h"
#include "library/state.h"

namespace tarnix {

void ReadDataHeaderSlot(std::int16_t dfileno, int hostFile) {
  DataHeaderSlot& slot = Lib.dataHeaders[dfileno];
  host::ReadAt(hostFile, 0, slot.data(), slot.size());
  // Has to follow the read, which fills the whole slot and would bring the stored bytes back.
  std::fill(slot.begin() + engine::data_header::kReserved12, slot.end(), 0);
}

void ReadKeyHeaderSlot(std::int16_t kfileno, int hostFile) {
  KeyHeaderSlot& slot = Lib.keyHeaders[kfileno];
  host::ReadAt(hostFile, 0, slot.data(), slot.size());
  std::fill(slot.begin() + engine::key_header::kReserved, slot.end(), 0);
  engine::Put16(slot.data() + engine::key_header::kBufferedNode, 0);
}

}  // namespace tarnix
