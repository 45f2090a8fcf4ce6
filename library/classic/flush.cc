// SPDX-License-Identifier: MIT
// FlushDataFile and FlushKeyFile: the working fields of the header slot go
// back to the file (the persistent ones are there already), which stays
// open. With dup not 0 the host also commits the file (its buffers and
// directory entry reach the disk) through Host::CommitOpen, which on DOS
// duplicates the handle and closes the duplicate.
#include "host/files.h"
#include "host/host.h"
#include "library/classic/file_slots.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"

namespace tarnix {

namespace {

std::int16_t Commit(int number) {
  int err = 0;
  return host::CurrentHost().CommitOpen(host::HandleOf(number), err) ? kOk : kHostFilesFailure;
}

template <typename Slot>
std::int16_t Flush(Found<Slot> file, std::int16_t dup) {
  if (file.status != kOk) return file.status;
  WriteWorkingFields(file.slot->hostFile, *file.slot);
  return dup != 0 ? Commit(file.slot->hostFile) : kOk;
}

}  // namespace

std::int16_t FlushDataFile(std::int16_t dfileno, std::int16_t dup) { return Flush(FindDataFile(dfileno), dup); }

std::int16_t FlushKeyFile(std::int16_t kfileno, std::int16_t dup) { return Flush(FindKeyFile(kfileno), dup); }

}  // namespace tarnix
