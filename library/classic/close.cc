// SPDX-License-Identifier: MIT
// CloseDataFile and CloseKeyFile: the working fields of the header slot go
// back to the file (its persistent fields are there already: every call
// that changes them writes them), the host file is closed and the number is
// free again. So closing a file this program has not changed puts back
// nothing another program may have changed meanwhile.
#include "library/classic/file_slots.h"
#include "library/classic/calls.h"
#include "library/classic/state.h"
#include "library/classic/transaction.h"
#include "tarnix/tarnix.h"

namespace tarnix {

namespace {

template <typename Slot>
std::int16_t Close(Library& lib, Found<Slot> file) {
  if (file.status != kOk) return file.status;
  // A file the running transaction changed stays open until it ends.
  if (lib.changeHook && TransactionHolds(lib, file.slot->hostFile)) return kTransactionRunning;
  CloseSlot(lib.files, *file.slot);
  return kOk;
}

}  // namespace

std::int16_t CloseDataFile(Library& lib, std::int16_t dfileno) {
  const CallOnPending waiting(lib, Waiting::kBringIn);
  return Close(lib, FindDataFile(lib, dfileno));
}

std::int16_t CloseKeyFile(Library& lib, std::int16_t kfileno) {
  const CallOnPending waiting(lib, Waiting::kBringIn);
  return Close(lib, FindKeyFile(lib, kfileno));
}

// The classic calls, on the process's default library.
std::int16_t CloseDataFile(std::int16_t dfileno) { return CloseDataFile(DefaultLibrary(), dfileno); }

std::int16_t CloseKeyFile(std::int16_t kfileno) { return CloseKeyFile(DefaultLibrary(), kfileno); }

}  // namespace tarnix
