// SPDX-License-Identifier: MIT
// The keyed calls that find and step: GetEqual, GetNext, GetPrev and the two
// composed calls GetFirst and GetLast. Once its request has been made a call
// copies the key and record argument buffers back into the caller's strings
// whatever the status: after a failed request the buffers still hold what
// the previous call left, which is what the caller gets.
#include "engine/engine.h"
#include "library/classic/checks.h"
#include "library/classic/request.h"
#include "library/classic/state.h"
#include "tarnix/status.h"
#include "tarnix/tarnix.h"

namespace tarnix {
namespace {

void CopyRecordBack(const KeyedFiles& files, std::string& Qrec) {
  CopyBack(Qrec, Lib.recordArgBuffer.data(), Lib.recordArgBuffer.size(), files.data->RecordLength());
}

void CopyBackKeyAndRecord(const KeyedFiles& files, std::string& Qkey, std::string& Qrec) {
  CopyBack(Qkey, Lib.keyArgBuffer.data(), Lib.keyArgBuffer.size(), files.key->KeyLength());
  CopyRecordBack(files, Qrec);
}

// GetEqual's checks and search. The result names the files when the search
// was made (the call then copies the record back); its status is the call's.
KeyedFiles SearchEqual(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey, const std::string& Qrec) {
  KeyedFiles files = KeyedFileCheck(kfile, dfile);
  if (files.status != kOk) return files;
  // A search may look for a key that begins with 255 (GetLast does).
  if (KeyRefused(Qkey, HighKey::kAllowed)) return {{}, kBadKey};
  files.status = RunRequest<engine::kOpFindEqual>(files, {.key = &Qkey, .record = &Qrec});
  return files;
}

}  // namespace

std::int16_t GetEqual(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey, std::string& Qrec) {
  const KeyedFiles search = SearchEqual(kfile, dfile, Qkey, Qrec);
  // On a miss the record argument still holds the caller's own record, so
  // Qrec comes back padded or cut to the record length.
  if (search.data != nullptr) CopyRecordBack(search, Qrec);
  return search.status;
}

std::int16_t GetNext(std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec) {
  const KeyedFiles files = KeyedFileCheck(kfile, dfile);
  if (files.status != kOk) return files.status;
  // The engine writes the key and record it finds into the argument buffers.
  std::int16_t status = RunRequest<engine::kOpFindNext>(files);
  // The first step after a reset lands on the sentinel entry (an all-zero
  // key, no record): step once more. Only the buffer tells; the status
  // does not.
  if (Lib.keyArgBuffer[0] == 0) status = RunRequest<engine::kOpFindNext>(files);
  CopyBackKeyAndRecord(files, Qkey, Qrec);
  return status;
}

std::int16_t GetPrev(std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec) {
  const KeyedFiles files = KeyedFileCheck(kfile, dfile);
  if (files.status != kOk) return files.status;
  std::int16_t status = RunRequest<engine::kOpFindPrev>(files);
  // Stepping back from the smallest key lands on the sentinel entry: that
  // is the beginning of the file.
  if (Lib.keyArgBuffer[0] == 0) status = kBeginningOfFile;
  CopyBackKeyAndRecord(files, Qkey, Qrec);
  return status;
}

std::int16_t GetFirst(std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec) {
  Lib.currentKeyFile = kfile;
  Lib.currentDataFile = dfile;
  // A bad number shows again in GetNext's own check.
  ResetPosition(Lib.currentKeyFile);
  return GetNext(Lib.currentKeyFile, Lib.currentDataFile, Qkey, Qrec);
}

std::int16_t GetLast(std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec) {
  Lib.currentKeyFile = kfile;
  Lib.currentDataFile = dfile;
  // Searching for the one-byte key 255 leaves the position after the last
  // key; the step back then finds it. The search's record is dropped.
  static const std::string kAfterLastKey(1, '\xFF');
  static const std::string kNoRecord;
  SearchEqual(Lib.currentKeyFile, Lib.currentDataFile, kAfterLastKey, kNoRecord);
  return GetPrev(Lib.currentKeyFile, Lib.currentDataFile, Qkey, Qrec);
}

}  // namespace tarnix
