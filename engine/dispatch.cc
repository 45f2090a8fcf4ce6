// RunEngine: copies the descriptors in, runs one operation, copies them back;
// a scan's step inside a leaf is made in place first when it can be.
#include <algorithm>

#include "engine/engine.h"
#include "engine/leaf_step.h"
#include "engine/ops.h"
#include "engine/state.h"

namespace tarnix::engine {

EngineState E;

namespace {

bool UsesKeyDescriptor(std::uint16_t op) { return op != kOpUpdateRecord; }

bool UsesDataDescriptor(std::uint16_t op) {
  switch (op) {
    case kOpClearPosition:
    case kOpStoreKey:
    case kOpDeleteKey:
    case kOpRetrieveEqual:
    case kOpRetrieveNext:
    case kOpRetrievePrev:
      return false;
    default:
      return true;
  }
}

}  // namespace

void ClearPosition() {
  E.key.currentNode = 0;
  E.key.currentSlot = 0;
  E.key.pathDepth = 0;
  E.status = 0;
}

std::int16_t RunEngine(const EngineRequest& request) {
  if (request.op == kOpRetrieveNext && StepWithinLeaf(request)) return E.status = 0;
  E.request = request;
  if (E.request.op > kOpRetrievePrev) return E.status = 211;

  E.keyLoaded = UsesKeyDescriptor(E.request.op);
  if (E.keyLoaded) {
    const std::size_t depth = E.request.keyHeader[key_header::kPathDepth];
    E.pathElementsLive = std::min(depth, kMaxPathDepth) / 4;
    DecodeKeyHeader(E.request.keyHeader, E.key, E.pathElementsLive);
  }
  E.dataLoaded = UsesDataDescriptor(E.request.op);
  if (E.dataLoaded) DecodeDataHeader(E.request.dataHeader, E.data);

  E.status = 0;
  switch (E.request.op) {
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

  if (E.keyLoaded) EncodeKeyHeader(E.key, E.request.keyHeader, E.pathElementsLive);
  if (E.dataLoaded) EncodeDataHeader(E.data, E.request.dataHeader);
  return E.status;
}

std::int32_t EngineRecordNo() { return E.request.recordNo; }

}  // namespace tarnix::engine
