// SPDX-License-Identifier: MIT
// LoadDataHeader and LoadKeyHeader: re-read a file's header from the disk
// into its table slot, so that this program sees what other programs sharing
// the file last wrote. The working fields of the slot (the data file's
// current record, the key file's buffered node and position) are cleared,
// so that nothing held from before the reload is trusted: the next request
// reads its nodes afresh from the file.
#include "library/classic/checks.h"
#include "library/classic/file_slots.h"
#include "library/classic/state.h"
#include "tarnix/status.h"
#include "tarnix/tarnix.h"

namespace tarnix {

std::int16_t LoadDataHeader(std::int16_t dfile) {
  const Found<DataFileSlot> file = FindDataFile(dfile);
  if (file.status != kOk) return file.status;
  ReadHeader(*file.slot);
  return kOk;
}

std::int16_t LoadKeyHeader(std::int16_t kfile) {
  const Found<KeyFileSlot> file = FindKeyFile(kfile);
  if (file.status != kOk) return file.status;
  ReadHeader(*file.slot);
  return ResetPosition(kfile);
}

}  // namespace tarnix
