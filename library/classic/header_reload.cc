// SPDX-License-Identifier: MIT
// LoadDataHeader and LoadKeyHeader: re-read a file's header from the disk
// into its table slot, so that this program sees what other programs sharing
// the file last wrote. The working fields of the slot (the data file's
// current record, the key file's buffered node and position) are cleared,
// so that nothing held from before the reload is trusted: the next request
// reads its nodes afresh from the file.
#include "library/classic/checks.h"
#include "library/classic/file_slots.h"
#include "library/classic/calls.h"
#include "library/classic/state.h"
#include "tarnix/status.h"
#include "tarnix/tarnix.h"

namespace tarnix {

std::int16_t LoadDataHeader(Library& lib, std::int16_t dfile) {
  const CallOnPending waiting(lib, Waiting::kBringIn);
  const Found<DataFileSlot> file = FindDataFile(lib, dfile);
  if (file.status != kOk) return file.status;
  return ReadHeader(lib.files, *file.slot) ? kOk : kChangedUnderneath;
}

std::int16_t LoadKeyHeader(Library& lib, std::int16_t kfile) {
  const CallOnPending waiting(lib, Waiting::kBringIn);
  const Found<KeyFileSlot> file = FindKeyFile(lib, kfile);
  if (file.status != kOk) return file.status;
  if (!ReadHeader(lib.files, *file.slot)) return kChangedUnderneath;
  return ResetPosition(lib, kfile);
}

// The classic calls, on the process's default library.
std::int16_t LoadDataHeader(std::int16_t dfile) { return LoadDataHeader(DefaultLibrary(), dfile); }

std::int16_t LoadKeyHeader(std::int16_t kfile) { return LoadKeyHeader(DefaultLibrary(), kfile); }

}  // namespace tarnix
