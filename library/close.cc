// CloseDataFile and CloseKeyFile: the header slot goes back to offset 0 of
// the file, the host file is closed and the number is free again.
#include "library/file_slots.h"
#include "library/state.h"
#include "library/tarnix.h"

namespace tarnix {

namespace {

template <typename Slot>
std::int16_t Close(Found<Slot> file) {
  if (file.status != kOk) return file.status;
  CloseSlot(*file.slot);
  return kOk;
}

}  // namespace

std::int16_t CloseDataFile(std::int16_t dfileno) { return Close(FindDataFile(dfileno)); }

std::int16_t CloseKeyFile(std::int16_t kfileno) { return Close(FindKeyFile(kfileno)); }

}  // namespace tarnix
