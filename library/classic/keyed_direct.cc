// SPDX-License-Identifier: MIT
// GetDirect and GetPosition: the two keyed calls that do not run the
// engine. GetDirect reads a record slot of a data file by number straight
// from the file; GetPosition reports the record the engine last moved
// through a key file.
#include <cstdint>

#include "engine/data_format.h"
#include "host/files.h"
#include "library/classic/calls.h"
#include "library/classic/read_call.h"
#include "library/classic/state.h"
#include "tarnix/status.h"
#include "tarnix/tarnix.h"

namespace tarnix {

std::int16_t GetDirect(Library& lib, std::int16_t dfileno, std::int32_t drecno, std::string& Qrec) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  if (drecno <= 0) return kBadRecordNumber;  // Qrec untouched
  const Found<DataFileSlot> file = FindDataFile(lib, dfileno);
  if (file.status == kFileNotOpen) Qrec.clear();
  if (file.status != kOk) return file.status;
  const std::int16_t reclength = file.slot->RecordLength();
  const int bfileno = file.slot->hostFile;
  // The record comes from the file as it is; a change of another program
  // that crossed the read may have left it half written: 207.
  const ReadCall read(lib, {.data = file.slot}, WhenChanged::kIgnore);

  // Slots come from the file's length, released ones included. A record
  // length outside what a data file can have (a damaged header) gives no
  // slots rather than a division by zero or a read past the buffer.
  std::int64_t slots = 0;
  if (engine::RecordLengthValid(reclength)) {
    slots = (lib.files.FileLength(bfileno) - static_cast<std::int64_t>(engine::kDataHeaderSize)) / reclength;
  }
  if (drecno > slots) {
    Qrec.clear();
    return kBadRecordNumber;
  }

  // Straight into the caller's string: the current record, the position
  // and the record buffer stay as they are.
  Qrec.resize(static_cast<std::size_t>(reclength));
  lib.files.ReadAt(bfileno,
                   engine::RecordOffset(static_cast<std::uint32_t>(drecno), static_cast<std::uint32_t>(reclength)),
                   Qrec.data(), Qrec.size());
  return read.Finish(kOk);
}

std::int16_t GetPosition(Library& lib, std::int16_t kfileno, std::int32_t& recno) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  // The entry is kept per number whether or not a file is open under it.
  const KeyFileSlot* slot = KeySlot(lib, kfileno);
  if (slot == nullptr) return kBadFileNumber;
  recno = slot->position;
  return kOk;
}

// The classic calls, on the process's default library.
std::int16_t GetDirect(std::int16_t dfileno, std::int32_t drecno, std::string& Qrec) {
  return GetDirect(DefaultLibrary(), dfileno, drecno, Qrec);
}

std::int16_t GetPosition(std::int16_t kfileno, std::int32_t& recno) {
  return GetPosition(DefaultLibrary(), kfileno, recno);
}

}  // namespace tarnix
