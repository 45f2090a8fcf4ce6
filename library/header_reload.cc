// LoadDataHeader and LoadKeyHeader: re-read a file's header from the disk
// into its table slot, so that this program sees what other programs sharing
// the file last wrote. The working fields of the slot (the data file's
// current record, the key file's buffered node and position) are cleared,
// so that nothing held from before the reload is trusted: the next request
// reads its nodes afresh from the file.
#include "library/checks.h"
#include "library/header_slots.h"
#include "library/state.h"
#include "library/status.h"
#include "library/tarnix.h"

namespace tarnix {

std::int16_t LoadDataHeader(std::int16_t dfile) {
  if (!DataNumberInRange(dfile)) return kBadFileNumber;
  std::int16_t reclength = 0, bfileno = 0;
  std::int32_t recs = 0;
  StatDataFile(dfile, reclength, recs, bfileno);
  if (bfileno == 0) return kFileNotOpen;

  ReadDataHeaderSlot(dfile, bfileno);
  return kOk;
}

std::int16_t LoadKeyHeader(std::int16_t kfile) {
  if (!KeyNumberInRange(kfile)) return kBadFileNumber;
  std::int16_t keylength = 0, bfileno = 0;
  std::int32_t keys = 0;
  StatKeyFile(kfile, keylength, keys, bfileno);
  if (bfileno == 0) return kFileNotOpen;

  ReadKeyHeaderSlot(kfile, bfileno);
  return ResetPosition(kfile);
}

}  // namespace tarnix
