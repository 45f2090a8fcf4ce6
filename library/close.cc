// CloseDataFile and CloseKeyFile: the header slot goes back to offset 0 of
// the file, the host file is closed and the number is free again.
#include "host/files.h"
#include "library/state.h"
#include "library/tarnix.h"

namespace tarnix {

std::int16_t CloseDataFile(std::int16_t dfileno) {
  if (!DataNumberInRange(dfileno)) return kBadFileNumber;
  const int h = Lib.dataHostFiles[dfileno];
  if (h == 0) return kFileNotOpen;
  host::WriteAt(h, 0, Lib.dataHeaders[dfileno].data(), engine::kDataHeaderSize);
  host::CloseFile(h);
  Lib.dataHostFiles[dfileno] = 0;
  return kOk;
}

std::int16_t CloseKeyFile(std::int16_t kfileno) {
  if (!KeyNumberInRange(kfileno)) return kBadFileNumber;
  const int h = Lib.keyHostFiles[kfileno];
  if (h == 0) return kFileNotOpen;
  host::WriteAt(h, 0, Lib.keyHeaders[kfileno].data(), engine::kKeyHeaderSize);
  host::CloseFile(h);
  Lib.keyHostFiles[kfileno] = 0;
  return kOk;
}

}  // namespace tarnix
