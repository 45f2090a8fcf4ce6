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
void FillIndexRequest(std::int16_t kfile, std::uint16_t op) {
  engine::EngineRequest& r = Lib.request;
  r.op = op;
  r.nodeBuffer = Lib.nodeBuffers[kfile].data();
  r.keyHeader = Lib.keyHeaders[kfile].data();
  r.keyArg = Lib.keyArgBuffer.data();
  r.keyDrive = Lib.keyFileDrives[kfile];
}

std::int32_t FoundRecordNo(std::int16_t status) {
  return status == kOk ? engine::EngineRecordNo() : 0;
}

void CopyKeyBack(std::string& Qkey, std::int16_t keylength) {
  CopyBack(Qkey, Lib.keyArgBuffer.data(), Lib.keyArgBuffer.size(), keylength);
}

}  // namespace

std::int16_t StoreKey(std::int16_t kfile, const std::string& Qkey, std::int32_t Qurecno) {
  std::int16_t keylength = 0;
  if (const std::int16_t s = KeyFileCheck(kfile, keylength); s != kOk) return s;
  if (KeyRefused(Qkey, true)) return kBadKey;
  FillIndexRequest(kfile, engine::kOpStoreKey);
  FillArgument(Lib.keyArgBuffer.data(), Lib.keyArgBuffer.size(), Qkey);
  Lib.request.recordNo = Qurecno;
  return engine::RunEngine(Lib.request);
}

std::int16_t RetrieveEqual(std::int16_t kfile, const std::string& Qkey, std::int32_t& Qurecno) {
  std::int16_t keylength = 0;
  if (const std::int16_t s = KeyFileCheck(kfile, keylength); s != kOk) return s;
  if (KeyRefused(Qkey, false)) return kBadKey;
  FillIndexRequest(kfile, engine::kOpRetrieveEqual);
  FillArgument(Lib.keyArgBuffer.data(), Lib.keyArgBuffer.size(), Qkey);
  const std::int16_t status = engine::RunEngine(Lib.request);
  Qurecno = FoundRecordNo(status);
  return status;
}

std::int16_t RetrieveNext(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  std::int16_t keylength = 0;
  if (const std::int16_t s = KeyFileCheck(kfile, keylength); s != kOk) return s;
  FillIndexRequest(kfile, engine::kOpRetrieveNext);
  std::int16_t status = engine::RunEngine(Lib.request);
  if (Lib.keyArgBuffer[0] == 0) {
    // The first step after a reset lands on the sentinel entry: step over it.
    FillIndexRequest(kfile, engine::kOpRetrieveNext);
    status = engine::RunEngine(Lib.request);
  }
  CopyKeyBack(Qkey, keylength);
  Qurecno = FoundRecordNo(status);
  return status;
}

std::int16_t RetrievePrev(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  std::int16_t keylength = 0;
  if (const std::int16_t s = KeyFileCheck(kfile, keylength); s != kOk) return s;
  FillIndexRequest(kfile, engine::kOpRetrievePrev);
  std::int16_t status = engine::RunEngine(Lib.request);
  // Landing on the sentinel entry means there is no caller key before.
  if (Lib.keyArgBuffer[0] == 0) status = kBeginningOfFile;
  CopyKeyBack(Qkey, keylength);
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
