// SPDX-License-Identifier: MIT
// RunEngine: copies the descriptors in, runs one operation, copies them back.
#include <algorithm>

#include "engine/engine.h"
#include "engine/leaf_step.h"
#include "engine/ops.h"
#include "engine/state.h"
#include "engine/status.h"

namespace tarnix::engine {

EngineState Work;
LeafStepProof LeafProof;

namespace {

// Copies the working descriptors back into the request's slots when the
// operation ends. A fatal handler may throw instead of ending the program,
// and so leave an operation part way: then the file the failure happened
// on keeps the header its slot had before the request (the one on disk
// still matches it, or the file may only be closed), with no node named as
// held in the buffer, which may hold any node or one half read; the other
// file's descriptor goes back, as it holds what was written to that file.
class StoreBack {
 public:
  StoreBack() = default;
  StoreBack(const StoreBack&) = delete;
  StoreBack& operator=(const StoreBack&) = delete;
  ~StoreBack() {
    const bool dataFailed = !done_ && Work.recordTransfer;
    const bool keyFailed = !done_ && !Work.recordTransfer;
    Work.recordTransfer = false;
    if (Work.keyLoaded) {
      if (keyFailed) {
        Put16(Work.request.keyHeader + key_header::kBufferedNode, 0);
      } else {
        EncodeKeyHeader(Work.key, Work.request.keyHeader, Work.pathElementsLive);
      }
    }
    if (Work.dataLoaded && !dataFailed) EncodeDataHeader(Work.data, Work.request.dataHeader);
  }
  void Done() { done_ = true; }

 private:
  bool done_ = false;
};

}  // namespace

std::int16_t RunEngine(const EngineRequest& request) {
  Work.request = request;
  if (Work.request.op > kOpRetrievePrev) return Work.status = kBadOperation;

  const std::uint16_t fields = RequestFields(Work.request.op);
  Work.keyLoaded = (fields & kKeyHeaderField) != 0;
  if (Work.keyLoaded) {
    const std::size_t depth = Work.request.keyHeader[key_header::kPathDepth];
    Work.pathElementsLive = std::min(depth, kMaxPathDepth) / kPathElementSize;
    DecodeKeyHeader(Work.request.keyHeader, Work.key, Work.pathElementsLive);
  }
  Work.dataLoaded = (fields & kDataHeaderField) != 0;
  if (Work.dataLoaded) DecodeDataHeader(Work.request.dataHeader, Work.data);

  StoreBack storeBack;
  Work.status = kOk;
  switch (Work.request.op) {
    case kOpClearPosition: ClearPosition(); break;
    case kOpFindEqual:
    case kOpRetrieveEqual: FindEqual(); break;
    case kOpFindNext:
    case kOpRetrieveNext: FindNext(); break;
    case kOpFindPrev:
    case kOpRetrievePrev: FindPrev(); break;
    case kOpAddKeyRecord:
    case kOpAddKey:
    case kOpStoreKey: InsertKey(); break;
    case kOpUpdateRecord: RewriteCurrentRecord(); break;
    case kOpDeleteKeyRecord:
    case kOpDeleteKey: RemoveKeyOp(); break;
  }
  storeBack.Done();
  return Work.status;
}

std::int32_t EngineRecordNo() { return Work.request.recordNo; }

std::int16_t EngineStatus() { return Work.status; }

}  // namespace tarnix::engine
