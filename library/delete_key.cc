// DeleteKey: removes a key from a key file; no data file is involved.
#include <string>

#include "engine/engine.h"
#include "library/checks.h"
#include "library/state.h"
#include "library/status.h"
#include "library/tarnix.h"

namespace tarnix {

std::int16_t DeleteKey(std::int16_t kfile, const std::string& Qkey) {
  std::int16_t keylength = 0;
  if (const std::int16_t s = KeyFileCheck(kfile, keylength); s != kOk) return s;
  if (KeyRefused(Qkey, true)) return kBadKey;
  engine::EngineRequest& r = Lib.request;
  r.op = engine::kOpDeleteKey;
  r.nodeBuffer = Lib.nodeBuffers[kfile].data();
  r.keyHeader = Lib.keyHeaders[kfile].data();
  r.keyArg = Lib.keyArgBuffer.data();
  FillArgument(Lib.keyArgBuffer.data(), Lib.keyArgBuffer.size(), Qkey);
  r.keyDrive = Lib.keyFileDrives[kfile];
  return engine::RunEngine(r);
}

}  // namespace tarnix
