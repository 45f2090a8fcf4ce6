// The file-number checks shared by the record-access calls, and the
// position reset.
#include "library/checks.h"

#include "engine/engine.h"
#include "library/state.h"
#include "library/tarnix.h"

namespace tarnix {

std::int16_t ResetPosition(std::int16_t kfile) {
  std::int16_t keylength = 0;
  const std::int16_t status = KeyFileCheck(kfile, keylength);
  if (status != kOk) return status;
  // Operation 0 reads nothing but the key descriptor; the other fields keep
  // what earlier calls left in them.
  Lib.request.op = engine::kOpClearPosition;
  Lib.request.keyHeader = Lib.keyHeaders[kfile].data();
  return engine::RunEngine(Lib.request);
}

bool KeyRefused(const std::string& Qkey, bool refuseHigh) {
  if (Qkey.empty()) return true;
  const auto first = static_cast<std::uint8_t>(Qkey[0]);
  return first == 0 || (refuseHigh && first == 0xFF);
}

}  // namespace tarnix
