// SPDX-License-Identifier: MIT
// FlushDataFile and FlushKeyFile: the working fields of the header slot go
// back to the file (the persistent ones are there already), which stays
// open. With dup not 0 the host also commits the file (its buffers and
// directory entry reach the disk) through Host::CommitOpen, which on DOS
// duplicates the handle and closes the duplicate.
#include "host/files.h"
#include "host/host.h"
#include "library/classic/file_slots.h"
#include "library/classic/calls.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"

namespace tarnix {

namespace {

std::int16_t Commit(Library& lib, int number) {
  int err = 0;
  return host::CurrentHost().CommitOpen(lib.files.HandleOf(number), err) ? kOk : kHostFilesFailure;
}

template <typename Slot>
std::int16_t Flush(Library& lib, Found<Slot> file, std::int16_t dup) {
  if (file.status != kOk) return file.status;
  WriteWorkingFields(lib.files, file.slot->hostFile, *file.slot);
  return dup != 0 ? Commit(lib, file.slot->hostFile) : kOk;
}

}  // namespace

std::int16_t FlushDataFile(Library& lib, std::int16_t dfileno, std::int16_t dup) {
  const CallOnPending waiting(lib, Waiting::kBringIn);
  return Flush(lib, FindDataFile(lib, dfileno), dup);
}

std::int16_t FlushKeyFile(Library& lib, std::int16_t kfileno, std::int16_t dup) {
  const CallOnPending waiting(lib, Waiting::kBringIn);
  return Flush(lib, FindKeyFile(lib, kfileno), dup);
}

// The classic calls, on the process's default library.
std::int16_t FlushDataFile(std::int16_t dfileno, std::int16_t dup) {
  return FlushDataFile(DefaultLibrary(), dfileno, dup);
}

std::int16_t FlushKeyFile(std::int16_t kfileno, std::int16_t dup) {
  return FlushKeyFile(DefaultLibrary(), kfileno, dup);
}

}  // namespace tarnix
