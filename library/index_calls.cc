// SPDX-License-Identifier: MIT
// The index-only calls: a key file used alone as a sorted set of keys, each
// with a record number of the caller's. Each call checks the key file and
// key, runs its operation and copies the results back.
#include <string>

#include "engine/engine.h"
#include "engine/leaf_step.h"
#include "library/checks.h"
#include "library/request.h"
#include "library/state.h"
#include "library/status.h"
#include "library/tarnix.h"

namespace tarnix {

namespace {

std::int32_t FoundRecordNo(std::int16_t status) {
  return status == kOk ? engine::EngineRecordNo() : 0;
}

void CopyKeyBack(std::string& Qkey, const KeyFileSlot& file) {
  CopyBack(Qkey, Lib.keyArgBuffer.data(), Lib.keyArgBuffer.size(), file.KeyLength());
}

}  // namespace

std::int16_t StoreKey(std::int16_t kfile, const std::string& Qkey, std::int32_t Qurecno) {
  const Found<KeyFileSlot> file = KeyFileCheck(kfile);
  if (file.status != kOk) return file.status;
  if (KeyRefused(Qkey, HighKey::kRefused)) return kBadKey;
  return RunRequest<engine::kOpStoreKey>({.key = file.slot}, {.key = &Qkey, .recordNo = Qurecno});
}

std::int16_t DeleteKey(std::int16_t kfile, const std::string& Qkey) {
  const Found<KeyFileSlot> file = KeyFileCheck(kfile);
  if (file.status != kOk) return file.status;
  if (KeyRefused(Qkey, HighKey::kRefused)) return kBadKey;
  return RunRequest<engine::kOpDeleteKey>({.key = file.slot}, {.key = &Qkey});
}

std::int16_t RetrieveEqual(std::int16_t kfile, const std::string& Qkey, std::int32_t& Qurecno) {
  const Found<KeyFileSlot> file = KeyFileCheck(kfile);
  if (file.status != kOk) return file.status;
  if (KeyRefused(Qkey, HighKey::kAllowed)) return kBadKey;
  const std::int16_t status = RunRequest<engine::kOpRetrieveEqual>({.key = file.slot}, {.key = &Qkey});
  Qurecno = FoundRecordNo(status);
  return status;
}

// A step inside the buffered leaf, or out of the buffered node, is made in
// place (engine/leaf_step.h); a step inside a leaf never lands on the
// sentinel, the first entry of the file.
std::int16_t RetrieveNext(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  const Found<KeyFileSlot> file = KeyFileCheck(kfile);
  if (file.status != kOk) return file.status;
  const engine::EngineRequest& request = FillRequest<engine::kOpRetrieveNext>({.key = file.slot});
  if (engine::StepWithinLeaf(request)) {
    CopyKeyBack(Qkey, *file.slot);
    Qurecno = engine::EngineRecordNo();
    return kOk;
  }
  std::int16_t status = engine::StepAcrossNodes(request) ? engine::EngineStatus() : engine::RunEngine(request);
  // The first step after a reset lands on the sentinel entry: step over it.
  if (Lib.keyArgBuffer[0] == 0) status = RunRequest<engine::kOpRetrieveNext>({.key = file.slot});
  CopyKeyBack(Qkey, *file.slot);
  Qurecno = FoundRecordNo(status);
  return status;
}

std::int16_t RetrievePrev(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  const Found<KeyFileSlot> file = KeyFileCheck(kfile);
  if (file.status != kOk) return file.status;
  std::int16_t status = RunRequest<engine::kOpRetrievePrev>({.key = file.slot});
  // Landing on the sentinel entry means there is no caller key before.
  if (Lib.keyArgBuffer[0] == 0) status = kBeginningOfFile;
  CopyKeyBack(Qkey, *file.slot);
  Qurecno = FoundRecordNo(status);
  return status;
}

std::int16_t RetrieveFirst(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  Lib.currentKeyFile = kfile;
  ResetPosition(Lib.currentKeyFile);
  return RetrieveNext(Lib.currentKeyFile, Qkey, Qurecno);
}

std::int16_t RetrieveLast(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  // Byte 255 sorts after every stored key, so the search ends after the last.
  static const std::string kAfterLastKey(1, '\xFF');
  Lib.currentKeyFile = kfile;
  RetrieveEqual(Lib.currentKeyFile, kAfterLastKey, Qurecno);
  return RetrievePrev(Lib.currentKeyFile, Qkey, Qurecno);
}

}  // namespace tarnix
