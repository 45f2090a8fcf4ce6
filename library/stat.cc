// StatDataFile and StatKeyFile: a file's record or key length, its number of
// records or keys and its host file number. The file checks of the other
// calls (library/checks.h) read the same table entries.
#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/key_format.h"
#include "library/state.h"
#include "library/tarnix.h"

namespace tarnix {

std::int16_t StatDataFile(std::int16_t dfileno, std::int16_t& reclength, std::int32_t& recs,
                          std::int16_t& bfileno) {
  if (!DataNumberInRange(dfileno)) return kBadFileNumber;
  bfileno = Lib.dataHostFiles[dfileno];
  if (bfileno == 0) return kFileNotOpen;
  const std::uint8_t* slot = Lib.dataHeaders[dfileno].data();
  reclength = static_cast<std::int16_t>(engine::Get16(slot + engine::data_header::kRecordLength));
  recs = static_cast<std::int32_t>(engine::GetSplit24(slot + engine::data_header::kRecordCountLow,
                                                      slot + engine::data_header::kRecordCountHigh));
  return kOk;
}

std::int16_t StatKeyFile(std::int16_t kfileno, std::int16_t& keylength, std::int32_t& keys,
                         std::int16_t& bfileno) {
  if (!KeyNumberInRange(kfileno)) return kBadFileNumber;
  bfileno = Lib.keyHostFiles[kfileno];
  if (bfileno == 0) return kFileNotOpen;
  const std::uint8_t* slot = Lib.keyHeaders[kfileno].data();
  keylength = slot[engine::key_header::kKeyLength];
  // The sentinel entry is counted in keyCount but is not a key.
  keys = static_cast<std::int32_t>(engine::GetSplit24(slot + engine::key_header::kKeyCountLow,
                                                      slot + engine::key_header::kKeyCountHigh)) -
         1;
  return kOk;
}

}  // namespace tarnix
