// SPDX-License-Identifier: MIT
// The keyed calls that find and step: GetEqual, GetNext, GetPrev and the two
// composed calls GetFirst and GetLast. Once its request has been made a call
// copies the key and record argument buffers back into the caller's strings
// whatever the status but 207: after a failed request the buffers still
// hold what the previous call left, which is what the caller gets. With 207
// (another program changed the files while the call read them, or since
// this program read their headers: library/classic/read_call.h) the
// caller's strings are left as they were.
#include "engine/engine.h"
#include "library/classic/checks.h"
#include "library/classic/read_call.h"
#include "library/classic/request.h"
#include "library/classic/calls.h"
#include "library/classic/state.h"
#include "tarnix/status.h"
#include "tarnix/tarnix.h"

namespace tarnix {
namespace {

__attribute__((always_inline)) inline void CopyRecordBack(Library& lib, const KeyedFiles& files, std::string& Qrec) {
  CopyBack(Qrec, lib.recordArgBuffer.data(), lib.recordArgBuffer.size(), files.data->RecordLength());
}

__attribute__((always_inline)) inline void CopyBackKeyAndRecord(Library& lib, const KeyedFiles& files, std::string& Qkey,
                                                                std::string& Qrec) {
  CopyBack(Qkey, lib.keyArgBuffer.data(), lib.keyArgBuffer.size(), files.key->KeyLength());
  CopyRecordBack(lib, files, Qrec);
}

// GetEqual's checks and search. The result names the files when the search
// was made (the call then copies the record back); its status is the call's.
KeyedFiles SearchEqual(Library& lib, std::int16_t kfile, std::int16_t dfile, const std::string& Qkey,
                       const std::string& Qrec) {
  KeyedFiles files = KeyedFileCheck(lib, kfile, dfile);
  if (files.status != kOk) return files;
  // A search may look for a key that begins with 255 (GetLast does).
  if (KeyRefused(Qkey, HighKey::kAllowed)) return {{}, kBadKey};
  const ReadCall read(lib, files, WhenChanged::kReload);
  if (!read.Ready()) return {files, kChangedUnderneath};
  files.status = read.Finish(RunReading<engine::kOpFindEqual>(lib, files, {.key = &Qkey, .record = &Qrec}));
  return files;
}

}  // namespace

std::int16_t GetEqual(Library& lib, std::int16_t kfile, std::int16_t dfile, const std::string& Qkey,
                      std::string& Qrec) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  const KeyedFiles search = SearchEqual(lib, kfile, dfile, Qkey, Qrec);
  // On a miss the record argument still holds the caller's own record, so
  // Qrec comes back padded or cut to the record length.
  if (search.data != nullptr && search.status != kChangedUnderneath) CopyRecordBack(lib, search, Qrec);
  return search.status;
}

std::int16_t GetNext(Library& lib, std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  const KeyedFiles files = KeyedFileCheck(lib, kfile, dfile);
  if (files.status != kOk) return files.status;
  const ReadCall read(lib, files, WhenChanged::kRefuse);
  if (!read.Ready()) return kChangedUnderneath;
  // The engine writes the key and record it finds into the argument buffers.
  std::int16_t status = RunReading<engine::kOpFindNext>(lib, files);
  // The first step after a reset lands on the sentinel entry (an all-zero
  // key, no record): step once more. Only the buffer tells; the status
  // does not.
  if (lib.keyArgBuffer[0] == 0 && status != kChangedUnderneath) status = RunReading<engine::kOpFindNext>(lib, files);
  status = read.Finish(status);
  if (status != kChangedUnderneath) CopyBackKeyAndRecord(lib, files, Qkey, Qrec);
  return status;
}

std::int16_t GetPrev(Library& lib, std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  const KeyedFiles files = KeyedFileCheck(lib, kfile, dfile);
  if (files.status != kOk) return files.status;
  const ReadCall read(lib, files, WhenChanged::kRefuse);
  if (!read.Ready()) return kChangedUnderneath;
  std::int16_t status = RunReading<engine::kOpFindPrev>(lib, files);
  // Stepping back from the smallest key lands on the sentinel entry: that
  // is the beginning of the file.
  if (lib.keyArgBuffer[0] == 0 && status != kChangedUnderneath) status = kBeginningOfFile;
  status = read.Finish(status);
  if (status != kChangedUnderneath) CopyBackKeyAndRecord(lib, files, Qkey, Qrec);
  return status;
}

std::int16_t GetFirst(Library& lib, std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  // A bad number shows again in GetNext's own check. The search begins
  // afresh, so headers another program changed since are reloaded first.
  const KeyedFiles files = KeyedFileCheck(lib, kfile, dfile);
  if (files.status == kOk && !RefreshChanged(lib, files)) return kChangedUnderneath;
  ResetPosition(lib, lib.currentKeyFile);
  return GetNext(lib, lib.currentKeyFile, lib.currentDataFile, Qkey, Qrec);
}

std::int16_t GetLast(Library& lib, std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  lib.currentKeyFile = kfile;
  lib.currentDataFile = dfile;
  // Searching for the one-byte key 255 leaves the position after the last
  // key; the step back then finds it. The search's record is dropped.
  static const std::string kAfterLastKey(1, '\xFF');
  static const std::string kNoRecord;
  if (SearchEqual(lib, lib.currentKeyFile, lib.currentDataFile, kAfterLastKey, kNoRecord).status ==
      kChangedUnderneath) {
    return kChangedUnderneath;
  }
  return GetPrev(lib, lib.currentKeyFile, lib.currentDataFile, Qkey, Qrec);
}

// The classic calls, on the process's default library.
std::int16_t GetEqual(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey, std::string& Qrec) {
  return GetEqual(DefaultLibrary(), kfile, dfile, Qkey, Qrec);
}

std::int16_t GetNext(std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec) {
  return GetNext(DefaultLibrary(), kfile, dfile, Qkey, Qrec);
}

std::int16_t GetPrev(std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec) {
  return GetPrev(DefaultLibrary(), kfile, dfile, Qkey, Qrec);
}

std::int16_t GetFirst(std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec) {
  return GetFirst(DefaultLibrary(), kfile, dfile, Qkey, Qrec);
}

std::int16_t GetLast(std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec) {
  return GetLast(DefaultLibrary(), kfile, dfile, Qkey, Qrec);
}

}  // namespace tarnix
