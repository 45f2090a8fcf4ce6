// SPDX-License-Identifier: MIT
// The keyed calls that change files: AddKeyRecord, AddKey, UpdateRecord and
// DeleteKeyRecord. Each checks its files and key, runs its operation and
// returns the engine's status. Nothing is copied back.
#include "engine/engine.h"
#include "library/classic/checks.h"
#include "library/classic/request.h"
#include "library/classic/state.h"
#include "tarnix/status.h"
#include "tarnix/tarnix.h"

namespace tarnix {

std::int16_t AddKeyRecord(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey,
                          const std::string& Qrec) {
  const KeyedFiles files = KeyedFileCheck(kfile, dfile);
  if (files.status != kOk) return files.status;
  if (KeyRefused(Qkey, HighKey::kRefused)) return kBadKey;
  return RunRequest<engine::kOpAddKeyRecord>(files, {.key = &Qkey, .record = &Qrec});
}

std::int16_t AddKey(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey) {
  const KeyedFiles files = KeyedFileCheck(kfile, dfile);
  if (files.status != kOk) return files.status;
  if (KeyRefused(Qkey, HighKey::kRefused)) return kBadKey;
  // The key points at the data file's current record.
  return RunRequest<engine::kOpAddKey>(files, {.key = &Qkey});
}

std::int16_t UpdateRecord(std::int16_t dfile, const std::string& Qrec) {
  // Only the data file is named; CurrentKeyFile keeps the number an earlier
  // call left, and the record written is reported under it.
  Lib.currentDataFile = dfile;
  const Found<DataFileSlot> file = FindDataFile(dfile);
  if (file.status != kOk) return file.status;
  return RunRequest<engine::kOpUpdateRecord>({.data = file.slot}, {.record = &Qrec});
}

std::int16_t DeleteKeyRecord(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey) {
  const KeyedFiles files = KeyedFileCheck(kfile, dfile);
  if (files.status != kOk) return files.status;
  if (KeyRefused(Qkey, HighKey::kRefused)) return kBadKey;
  // The released record's link is written from the engine's copy of the
  // free chain, not from the record argument, which keeps its contents.
  return RunRequest<engine::kOpDeleteKeyRecord>(files, {.key = &Qkey});
}

}  // namespace tarnix
