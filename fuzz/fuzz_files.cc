// SPDX-License-Identifier: MIT
// libFuzzer target: files that may be anything. The input holds the bytes of
// a key file and of a data file (each after a 16-bit length), then calls
// (fuzz/calls.h). The files are opened and every call runs on them: none
// may crash, whatever the files hold; damage is reported through the fatal
// handler, which here throws. When the checker finds the files sound, with
// every record named by one key, they are an oracle: the calls are held to
// a model read from the files, no fatal error may come, and the files must
// still be sound at the end.
#include <cstdint>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "fuzz/calls.h"
#include "fuzz/workdir.h"
#include "tarnix/tarnix.h"
#include "tarnix/tarnix_files.h"

using namespace tarnix;

namespace {

[[noreturn]] void ThrowFatal(const char* message) { throw std::runtime_error(message); }

void Write(const char* path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The model the files give when the checker passes them, with each record
// named by one key; false otherwise.
bool ModelOf(fuzz::Model& model) {
  files::KeyFile key;
  files::DataFile data;
  std::string error;
  if (!key.Open("K0", error) || !data.Open("D0", error)) return false;
  if (!files::Check(key).empty() || !files::Check(data).empty() ||
      !files::CheckRecords({&key}, data, nullptr).empty()) {
    return false;
  }
  model.keyLength0 = key.header().keyLength;
  model.recordLength = data.header().recordLength;
  std::set<std::uint32_t> named;
  bool once = true;
  files::ForEachEntry(key, [&](const std::uint8_t* k, std::uint32_t r) {
    const std::uint8_t* record = data.record(r);
    once = once && record != nullptr && named.insert(r).second;
    if (record == nullptr) return;
    model.keyed[std::string(reinterpret_cast<const char*>(k), model.keyLength0)] = {
        r, std::string(reinterpret_cast<const char*>(record), static_cast<std::size_t>(model.recordLength))};
  });
  return once;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnterWorkDirectory();
  SetFatalHandler(ThrowFatal);
  fuzz::Input in(data, size);
  fuzz::RemoveFiles();
  Write("K0", in.Bytes(in.Word()));
  Write("D0", in.Bytes(in.Word()));
  fuzz::Model model;
  const bool oracle = ModelOf(model);
  model.keyLength1 = 10;
  try {
    if (CreateKeyFile("K1", 10) != kOk || InitTARNIX(1, 0) != kOk) fuzz::Mismatch("setup", "K1");
    const std::int16_t key = OpenKeyFile("K0", 0);
    const std::int16_t records = OpenDataFile("D0", 0);
    OpenKeyFile("K1", 1);
    if (oracle && (key != kOk || records != kOk)) fuzz::Mismatch("open", "sound files refused");
    fuzz::RunCalls(in, oracle ? &model : nullptr, {"K0", "K1", "D0"});
    if (oracle) fuzz::CheckContents(model);
  } catch (const std::runtime_error& fatal) {
    if (oracle) fuzz::Mismatch("a fatal error on sound files", fatal.what());
  }
  try {
    ExitTARNIX();
  } catch (const std::runtime_error& fatal) {
    if (oracle) fuzz::Mismatch("a fatal error on closing sound files", fatal.what());
  }
  if (oracle) fuzz::CheckSound({"K0"}, "D0", 1);
  return 0;
}
