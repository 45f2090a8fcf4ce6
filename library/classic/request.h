// SPDX-License-Identifier: MIT
// The one place that fills the request block: for an operation, the fields
// the engine's table (engine::RequestFields) names, from the files and
// arguments of the call. The other fields keep what an earlier call left.
#ifndef TARNIX_LIBRARY_REQUEST_H
#define TARNIX_LIBRARY_REQUEST_H

#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "host/side_area.h"
#include "library/classic/state.h"

namespace tarnix {

// The files a request works on; an operation that names no file of a kind
// needs no slot of it.
struct RequestFiles {
  KeyFileSlot* key = nullptr;
  DataFileSlot* data = nullptr;
};

// What the caller gives: a key and a record to put into the argument
// buffers (padded with spaces, cut to the buffer; none leaves the buffer's
// contents as they are, for the engine to find or write a key or record
// there), and a record number.
struct RequestArguments {
  const std::string* key = nullptr;
  const std::string* record = nullptr;
  std::int32_t recordNo = 0;
};

// Fills the request block for operation Op.
template <std::uint16_t Op>
inline engine::EngineRequest& FillRequest(Library& lib, RequestFiles files, RequestArguments arguments = {}) {
  using namespace engine;
  constexpr std::uint16_t fields = RequestFields(Op);
  EngineRequest& r = lib.request;
  r.op = Op;
  // The files the engine's transfers reach while it runs the request.
  lib.transferKey = (fields & kKeyHeaderField) != 0 ? files.key : nullptr;
  lib.transferData = (fields & kDataHeaderField) != 0 ? files.data : nullptr;
  if constexpr ((fields & kNodeBufferField) != 0) r.nodeBuffer = files.key->nodeBuffer.data();
  if constexpr ((fields & kRecordBufferField) != 0) r.recordBuffer = files.data->recordBuffer.data();
  if constexpr ((fields & kKeyArgField) != 0) {
    r.keyArg = lib.keyArgBuffer.data();
    if (arguments.key != nullptr) FillArgument(r.keyArg, lib.keyArgBuffer.size(), *arguments.key);
  }
  if constexpr ((fields & kRecordArgField) != 0) {
    r.recordArg = lib.recordArgBuffer.data();
    if (arguments.record != nullptr) FillArgument(r.recordArg, lib.recordArgBuffer.size(), *arguments.record);
  }
  if constexpr ((fields & kKeyHeaderField) != 0) r.keyHeader = files.key->header.data();
  if constexpr ((fields & kDataHeaderField) != 0) r.dataHeader = files.data->header.data();
  if constexpr ((fields & kKeyDriveField) != 0) r.keyDrive = files.key->drive;
  if constexpr ((fields & kDataDriveField) != 0) r.dataDrive = files.data->drive;
  if constexpr ((fields & kRecordNoField) != 0) r.recordNo = arguments.recordNo;
  return r;
}

// Fills the request block for operation Op and runs the engine. The call's
// log of old images is disarmed when it ends (host/side_area.h).
template <std::uint16_t Op>
inline std::int16_t RunRequest(Library& lib, RequestFiles files, RequestArguments arguments = {}) {
  const host::ChangeScope change;
  return lib.engine.Run(FillRequest<Op>(lib, files, arguments));
}

}  // namespace tarnix

#endif  // TARNIX_LIBRARY_REQUEST_H
