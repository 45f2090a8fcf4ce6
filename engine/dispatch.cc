// SPDX-License-Identifier: MIT
// Engine::Run: copies the descriptors in, runs one operation, copies them back.
#include <algorithm>

#include "engine/engine.h"
#include "engine/leaf_step.h"
#include "engine/core.h"
#include "engine/status.h"

namespace tarnix::engine {

// Copies the working descriptors back into the request's slots when the
// operation ends. A fatal handler may throw instead of ending the program,
// and so leave an operation part way: then the file the failure happened
// on keeps the header its slot had before the request (the one on disk
// still matches it, or the file may only be closed), with no node named as
// held in the buffer, which may hold any node or one half read; the other
// file's descriptor goes back, as it holds what was written to that file.
class Engine::StoreBack {
 public:
  explicit StoreBack(EngineState& work) : work_(work) {}
  StoreBack(const StoreBack&) = delete;
  StoreBack& operator=(const StoreBack&) = delete;
  ~StoreBack() {
    const bool dataFailed = !done_ && work_.recordTransfer;
    const bool keyFailed = !done_ && !work_.recordTransfer;
    work_.recordTransfer = false;
    if (work_.keyLoaded) {
      if (keyFailed) {
        Put16(work_.request.keyHeader + key_header::kBufferedNode, 0);
      } else {
        EncodeKeyHeader(work_.key, work_.request.keyHeader, work_.pathElementsLive);
      }
    }
    if (work_.dataLoaded && !dataFailed) EncodeDataHeader(work_.data, work_.request.dataHeader);
  }
  void Done() { done_ = true; }

 private:
  EngineState& work_;
  bool done_ = false;
};

// The caller has just stored the request's fields one by one; a copy in
// wider pieces, each spanning two of those stores, would have to wait for
// them to reach the cache. So each field is loaded as it was stored: a
// value passed through Scalar cannot be merged with its neighbour.
template <typename T>
__attribute__((always_inline)) inline T Scalar(T value) {
  asm("" : "+r"(value));
  return value;
}

__attribute__((always_inline)) inline void CopyRequest(const EngineRequest& from, EngineRequest& to) {
  to.op = Scalar(from.op);
  to.nodeBuffer = Scalar(from.nodeBuffer);
  to.recordBuffer = Scalar(from.recordBuffer);
  to.keyArg = Scalar(from.keyArg);
  to.recordArg = Scalar(from.recordArg);
  to.keyHeader = Scalar(from.keyHeader);
  to.dataHeader = Scalar(from.dataHeader);
  to.keyDrive = Scalar(from.keyDrive);
  to.dataDrive = Scalar(from.dataDrive);
  to.recordNo = Scalar(from.recordNo);
  to.positionFromSearch = Scalar(from.positionFromSearch);
}

std::int16_t Engine::Run(const EngineRequest& request) {
  CopyRequest(request, work_.request);
  if (work_.request.op > kOpRetrievePrev) return work_.status = kBadOperation;

  const std::uint16_t fields = RequestFields(work_.request.op);
  work_.keyLoaded = (fields & kKeyHeaderField) != 0;
  if (work_.keyLoaded) {
    const std::size_t depth = work_.request.keyHeader[key_header::kPathDepth];
    work_.pathElementsLive = std::min(depth, kMaxPathDepth) / kPathElementSize;
    DecodeKeyHeader(work_.request.keyHeader, work_.key, work_.pathElementsLive);
  }
  work_.dataLoaded = (fields & kDataHeaderField) != 0;
  if (work_.dataLoaded) DecodeDataHeader(work_.request.dataHeader, work_.data);

  StoreBack storeBack(work_);
  work_.status = kOk;
  switch (work_.request.op) {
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
  return work_.status;
}

}  // namespace tarnix::engine
