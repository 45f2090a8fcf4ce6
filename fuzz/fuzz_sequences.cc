// SPDX-License-Identifier: MIT
// libFuzzer target: call sequences on new files. The first bytes choose the
// key lengths of the two key files and the record length of the data file;
// the rest are calls (fuzz/calls.h), each held to a std::map model. At the
// end both indexes are read back whole against the model, and the checker
// must find nothing wrong with any of the three files.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/calls.h"
#include "fuzz/workdir.h"
#include "tarnix/tarnix.h"
#include "tarnix/tarnix_files.h"

using namespace tarnix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnterWorkDirectory();
  fuzz::Input in(data, size);
  fuzz::Model model;
  model.keyLength0 = 1 + in.Byte() % 64;
  model.keyLength1 = 1 + in.Byte() % 64;
  model.recordLength = 3 + in.Byte() % 120;
  fuzz::RemoveFiles();
  if (CreateKeyFile("K0", static_cast<std::int16_t>(model.keyLength0)) != kOk ||
      CreateKeyFile("K1", static_cast<std::int16_t>(model.keyLength1)) != kOk ||
      CreateDataFile("D0", static_cast<std::int16_t>(model.recordLength)) != kOk || InitTARNIX(1, 0) != kOk ||
      OpenKeyFile("K0", 0) != kOk || OpenKeyFile("K1", 1) != kOk || OpenDataFile("D0", 0) != kOk) {
    fuzz::Mismatch("setup", "the files could not be made");
  }
  fuzz::RunCalls(in, &model, {"K0", "K1", "D0"});
  fuzz::CheckContents(model);
  ExitTARNIX();
  fuzz::CheckSound({"K0", "K1"}, "D0", 1);
  return 0;
}
