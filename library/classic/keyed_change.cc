// SPDX-License-Identifier: MIT
// The keyed calls that change files: AddKeyRecord, AddKey, UpdateRecord and
// DeleteKeyRecord. Each checks its files and key, runs its operation and
// returns the engine's status. Nothing is copied back.
#include "engine/engine.h"
#include "library/classic/checks.h"
#include "library/classic/request.h"
#include "library/classic/calls.h"
#include "library/classic/state.h"
#include "tarnix/status.h"
#include "tarnix/tarnix.h"

namespace tarnix {

std::int16_t AddKeyRecord(Library& lib, std::int16_t kfile, std::int16_t dfile, const std::string& Qkey,
                          const std::string& Qrec) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  const KeyedFiles files = KeyedFileCheck(lib, kfile, dfile);
  if (files.status != kOk) return files.status;
  if (KeyRefused(Qkey, HighKey::kRefused)) return kBadKey;
  return RunRequest<engine::kOpAddKeyRecord>(lib, files, {.key = &Qkey, .record = &Qrec});
}

std::int16_t AddKey(Library& lib, std::int16_t kfile, std::int16_t dfile, const std::string& Qkey) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  const KeyedFiles files = KeyedFileCheck(lib, kfile, dfile);
  if (files.status != kOk) return files.status;
  if (KeyRefused(Qkey, HighKey::kRefused)) return kBadKey;
  // The key points at the data file's current record.
  return RunRequest<engine::kOpAddKey>(lib, files, {.key = &Qkey});
}

std::int16_t UpdateRecord(Library& lib, std::int16_t dfile, const std::string& Qrec) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  // Only the data file is named; CurrentKeyFile keeps the number an earlier
  // call left, and the record written is reported under it.
  lib.currentDataFile = dfile;
  const Found<DataFileSlot> file = FindDataFile(lib, dfile);
  if (file.status != kOk) return file.status;
  return RunRequest<engine::kOpUpdateRecord>(lib, {.data = file.slot}, {.record = &Qrec});
}

std::int16_t DeleteKeyRecord(Library& lib, std::int16_t kfile, std::int16_t dfile, const std::string& Qkey) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  const KeyedFiles files = KeyedFileCheck(lib, kfile, dfile);
  if (files.status != kOk) return files.status;
  if (KeyRefused(Qkey, HighKey::kRefused)) return kBadKey;
  // The released record's link is written from the engine's copy of the
  // free chain, not from the record argument, which keeps its contents.
  return RunRequest<engine::kOpDeleteKeyRecord>(lib, files, {.key = &Qkey});
}

// The classic calls, on the process's default library.
std::int16_t AddKeyRecord(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey, const std::string& Qrec) {
  return AddKeyRecord(DefaultLibrary(), kfile, dfile, Qkey, Qrec);
}

std::int16_t AddKey(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey) {
  return AddKey(DefaultLibrary(), kfile, dfile, Qkey);
}

std::int16_t UpdateRecord(std::int16_t dfile, const std::string& Qrec) {
  return UpdateRecord(DefaultLibrary(), dfile, Qrec);
}

std::int16_t DeleteKeyRecord(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey) {
  return DeleteKeyRecord(DefaultLibrary(), kfile, dfile, Qkey);
}

}  // namespace tarnix
