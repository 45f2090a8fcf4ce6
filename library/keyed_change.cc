// The keyed calls that change files: AddKeyRecord, AddKey, UpdateRecord and
// DeleteKeyRecord. Each checks its files and key, fills the request block
// with the fields its operation needs (the others keep what the previous
// call left there) and returns the engine's status. Nothing is copied back.
#include "engine/engine.h"
#include "library/checks.h"
#include "library/keyed_common.h"
#include "library/state.h"
#include "library/status.h"
#include "library/tarnix.h"

namespace tarnix {

std::int16_t AddKeyRecord(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey,
                          const std::string& Qrec) {
  const KeyedFiles files = KeyedFileCheck(kfile, dfile);
  if (files.status != kOk) return files.status;
  if (KeyRefused(Qkey, HighKey::kRefused)) return kBadKey;

  return RunKeyedRequest(engine::kOpAddKeyRecord, files, true, true, &Qkey, &Qrec);
}

std::int16_t AddKey(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey) {
  const KeyedFiles files = KeyedFileCheck(kfile, dfile);
  if (files.status != kOk) return files.status;
  if (KeyRefused(Qkey, HighKey::kRefused)) return kBadKey;

  // The key points at the data file's current record: no record moves, so
  // the record buffer and the record argument are left alone.
  return RunKeyedRequest(engine::kOpAddKey, files, false, false, &Qkey, nullptr);
}

std::int16_t UpdateRecord(std::int16_t dfile, const std::string& Qrec) {
  // Only the data file is named; CurrentKeyFile keeps the number an earlier
  // call left, and the record written is reported under it.
  Lib.currentDataFile = dfile;
  const Found<DataFileSlot> file = FindDataFile(dfile);
  if (file.status != kOk) return file.status;

  engine::EngineRequest& r = Lib.request;
  r.op = engine::kOpUpdateRecord;
  r.recordBuffer = file.slot->recordBuffer.data();
  r.dataHeader = file.slot->header.data();
  r.recordArg = Lib.recordArgBuffer.data();
  FillArgument(r.recordArg, Lib.recordArgBuffer.size(), Qrec);
  r.dataDrive = file.slot->drive;
  return engine::RunEngine(r);
}

std::int16_t DeleteKeyRecord(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey) {
  const KeyedFiles files = KeyedFileCheck(kfile, dfile);
  if (files.status != kOk) return files.status;
  if (KeyRefused(Qkey, HighKey::kRefused)) return kBadKey;

  // The released record's link is written from the engine's copy of the
  // free chain, not from the record argument, which keeps its contents.
  return RunKeyedRequest(engine::kOpDeleteKeyRecord, files, true, false, &Qkey, nullptr);
}

}  // namespace tarnix
