// DeleteKey: removes a key from a key file; no data file is involved.
#include <string>

#include "engine/engine.h"
#include "library/checks.h"
#include "library/state.h"
#include "library/status.h"
#include "library/tarnix.h"

namespace tarnix {

std::int16_t DeleteKey(std::int16_t kfile, const std::string& Qkey) {
  const Found<KeyFileSlot> file = KeyFileCheck(kfile);
  if (file.status != kOk) return file.status;
  if (KeyRefused(Qkey, HighKey::kRefused)) return kBadKey;
  engine::EngineRequest& r = Lib.request;
  r.op = engine::kOpDeleteKey;
  r.nodeBuffer = file.slot->nodeBuffer.data();
  r.keyHeader = file.slot->header.data();
  r.keyArg = Lib.keyArgBuffer.data();
  FillArgument(Lib.keyArgBuffer.data(), Lib.keyArgBuffer.size(), Qkey);
  r.keyDrive = file.slot->drive;
  return engine::RunEngine(r);
}

}  // namespace tarnix
