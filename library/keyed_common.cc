/*
 * Points the shared request block at two files' slots and the argument buffers in Lib, then runs
 * the engine on it and returns its status.
 */
#include "library/keyed_common.h"

#include "engine/engine.h"
#include "library/state.h"
#include "library/status.h"

namespace tarnix {

std::int16_t RunKeyedRequest(std::uint16_t op, const KeyedFiles& files, bool withRecordBuffer,
                             bool withRecordArg, const std::string* key, const std::string* record) {
  engine::EngineRequest& r = Lib.request;
  r.op = op;
  // Both slots are dereferenced whatever the flags, so the caller's file check must have passed.
  r.nodeBuffer = files.key->nodeBuffer.data();
  if (withRecordBuffer) r.recordBuffer = files.data->recordBuffer.data();
  r.keyHeader = files.key->header.data();
  r.dataHeader = files.data->header.data();
  r.keyArg = Lib.keyArgBuffer.data();
  if (key != nullptr) FillArgument(r.keyArg, Lib.keyArgBuffer.size(), *key);
  if (withRecordArg) {
    r.recordArg = Lib.recordArgBuffer.data();
    // Without withRecordArg, a record passed in is ignored.
    if (record != nullptr) FillArgument(r.recordArg, Lib.recordArgBuffer.size(), *record);
  }
  r.keyDrive = files.key->drive;
  r.dataDrive = files.data->drive;
  return engine::RunEngine(r);
}

}  // namespace tarnix
