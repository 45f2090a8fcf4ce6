// SPDX-License-Identifier: MIT
// StatDataFile and StatKeyFile: a file's record or key length, its number of
// records or keys and its host file number, from its slot.
#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/key_format.h"
#include "library/classic/calls.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"

namespace tarnix {

std::int16_t StatDataFile(Library& lib, std::int16_t dfileno, std::int16_t& reclength, std::int32_t& recs,
                          std::int16_t& bfileno) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  const DataFileSlot* slot = DataSlot(lib, dfileno);
  if (slot == nullptr) return kBadFileNumber;
  bfileno = slot->hostFile;
  if (!slot->IsOpen()) return kFileNotOpen;
  const std::uint8_t* header = slot->header.data();
  reclength = slot->RecordLength();
  recs = static_cast<std::int32_t>(engine::GetSplit24(header + engine::data_header::kRecordCountLow,
                                                      header + engine::data_header::kRecordCountHigh));
  return kOk;
}

std::int16_t StatKeyFile(Library& lib, std::int16_t kfileno, std::int16_t& keylength, std::int32_t& keys,
                         std::int16_t& bfileno) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  const KeyFileSlot* slot = KeySlot(lib, kfileno);
  if (slot == nullptr) return kBadFileNumber;
  bfileno = slot->hostFile;
  if (!slot->IsOpen()) return kFileNotOpen;
  const std::uint8_t* header = slot->header.data();
  keylength = slot->KeyLength();
  // The sentinel entry is counted in keyCount but is not a key.
  keys = static_cast<std::int32_t>(engine::GetSplit24(header + engine::key_header::kKeyCountLow,
                                                      header + engine::key_header::kKeyCountHigh)) -
         1;
  return kOk;
}

// The classic calls, on the process's default library.
std::int16_t StatDataFile(std::int16_t dfileno, std::int16_t& reclength, std::int32_t& recs, std::int16_t& bfileno) {
  return StatDataFile(DefaultLibrary(), dfileno, reclength, recs, bfileno);
}

std::int16_t StatKeyFile(std::int16_t kfileno, std::int16_t& keylength, std::int32_t& keys, std::int16_t& bfileno) {
  return StatKeyFile(DefaultLibrary(), kfileno, keylength, keys, bfileno);
}

}  // namespace tarnix
