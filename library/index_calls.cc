// The index-only calls: a key file used alone as a sorted set of keys, each
// with a record number of the caller's. Each call checks the key file,
// prepares the key argument, fills the shared request, runs the engine and
// copies the results back.
#include <string>

#include "engine/engine.h"
#include "library/checks.h"
#include "library/state.h"
#include "library/status.h"
#include "library/tarnix.h"

namespace tarnix {

namespace {

// Sets the fields of the request that every index-only call sets.
void FillIndexRequest(KeyFileSlot& file, std::uint16_t op) {
  engine::EngineRequest& r = Lib.request;
  r.op = op;
  r.nodeBuffer = file.nodeBuffer.data();
  r.keyHeader = file.header.data();
  r.keyArg = Lib.keyArgBuffer.data();
  r.keyDrive = file.drive;
}

std::int32_t FoundRecordNo(std::int16_t status) {
  return status == kOk ? engine::EngineRecordNo() : 0;
}

void CopyKeyBack(std::string& Qkey, std::int16_t keylength) {
  CopyBack(Qkey, Lib.keyArgBuffer.data(), Lib.keyArgBuffer.size(), keylength);
}

}  // namespace

std::int16_t StoreKey(std::int16_t kfile, const std::string& Qkey, std::int32_t Qurecno) {
  const Found<KeyFileSlot> file = KeyFileCheck(kfile);
  if (file.status != kOk) return file.status;
  if (KeyRefused(Qkey, HighKey::kRefused)) return kBadKey;
  FillIndexRequest(*file.slot, engine::kOpStoreKey);
  FillArgument(Lib.keyArgBuffer.data(), Lib.keyArgBuffer.size(), Qkey);
  Lib.request.recordNo = Qurecno;
  return engine::RunEngine(Lib.request);
}

std::int16_t RetrieveEqual(std::int16_t kfile, const std::string& Qkey, std::int32_t& Qurecno) {
  const Found<KeyFileSlot> file = KeyFileCheck(kfile);
  if (file.status != kOk) return file.status;
  if (KeyRefused(Qkey, HighKey::kAllowed)) return kBadKey;
  FillIndexRequest(*file.slot, engine::kOpRetrieveEqual);
  FillArgument(Lib.keyArgBuffer.data(), Lib.keyArgBuffer.size(), Qkey);
  const std::int16_t status = engine::RunEngine(Lib.request);
  Qurecno = FoundRecordNo(status);
  return status;
}

std::int16_t RetrieveNext(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  const Found<KeyFileSlot> file = KeyFileCheck(kfile);
  if (file.status != kOk) return file.status;
  FillIndexRequest(*file.slot, engine::kOpRetrieveNext);
  std::int16_t status = engine::RunEngine(Lib.request);
  if (Lib.keyArgBuffer[0] == 0) {
    // The first step after a reset lands on the sentinel entry: step over it.
    FillIndexRequest(*file.slot, engine::kOpRetrieveNext);
    status = engine::RunEngine(Lib.request);
  }
  CopyKeyBack(Qkey, file.slot->KeyLength());
  Qurecno = FoundRecordNo(status);
  return status;
}

std::int16_t RetrievePrev(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  const Found<KeyFileSlot> file = KeyFileCheck(kfile);
  if (file.status != kOk) return file.status;
  FillIndexRequest(*file.slot, engine::kOpRetrievePrev);
  std::int16_t status = engine::RunEngine(Lib.request);
  // Landing on the sentinel entry means there is no caller key before.
  if (Lib.keyArgBuffer[0] == 0) status = kBeginningOfFile;
  CopyKeyBack(Qkey, file.slot->KeyLength());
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
