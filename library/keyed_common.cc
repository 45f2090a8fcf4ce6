#include "library/keyed_common.h"

#include "engine/engine.h"
#include "library/checks.h"
#include "library/state.h"
#include "library/status.h"

namespace tarnix {

std::int16_t KeyedFileCheck(std::int16_t kfile, std::int16_t dfile, KeyedLengths& lengths) {
  Lib.currentKeyFile = kfile;
  Lib.currentDataFile = dfile;
  // Both ranges first: a bad number of either kind is 219 before any file
  // is looked up.
  if (!KeyNumberInRange(kfile) || !DataNumberInRange(dfile)) return kBadFileNumber;
  std::int16_t status = KeyFileCheck(Lib.currentKeyFile, lengths.keylength);
  if (status != kOk) return status;
  return DataFileCheck(Lib.currentDataFile, lengths.reclength);
}

std::int16_t RunKeyedRequest(std::uint16_t op, std::int16_t kfile, std::int16_t dfile, bool withRecordBuffer,
                             bool withRecordArg, const std::string* key, const std::string* record) {
  engine::EngineRequest& r = Lib.request;
  r.op = op;
  r.nodeBuffer = Lib.nodeBuffers[kfile].data();
  if (withRecordBuffer) r.recordBuffer = Lib.recordBuffers[dfile].data();
  r.keyHeader = Lib.keyHeaders[kfile].data();
  r.dataHeader = Lib.dataHeaders[dfile].data();
  r.keyArg = Lib.keyArgBuffer.data();
  if (key != nullptr) FillArgument(r.keyArg, Lib.keyArgBuffer.size(), *key);
  if (withRecordArg) {
    r.recordArg = Lib.recordArgBuffer.data();
    if (record != nullptr) FillArgument(r.recordArg, Lib.recordArgBuffer.size(), *record);
  }
  r.keyDrive = Lib.keyFileDrives[kfile];
  r.dataDrive = Lib.dataFileDrives[dfile];
  return engine::RunEngine(r);
}

}  // namespace tarnix
