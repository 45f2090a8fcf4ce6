// SPDX-License-Identifier: MIT
// The commonest step of kOpRetrieveNext, from an entry of a leaf to the next
// entry of the same leaf. In a scan most steps are this one: only the slot moves on by
// one inside the buffered leaf, and copying the descriptor into the working
// state and back would be most of their cost. So RunEngine first tries the
// step here, on the descriptor's bytes where they lie, inline.
#ifndef TARNIX_ENGINE_LEAF_STEP_H
#define TARNIX_ENGINE_LEAF_STEP_H

#include <cstdint>

#include "engine/codec.h"
#include "engine/engine.h"
#include "engine/key_copy.h"
#include "engine/key_format.h"
#include "engine/node.h"
#include "engine/state.h"

namespace tarnix::engine {

// The step is that of StepForward from an entry when the child after it is
// 0, with the checks FetchNode makes of the header and the node. Returns
// true when the request was that step: the slot in the descriptor and the
// key argument are set, and of the working state only the request's record
// number. Anything else (a gap, another node, the node's last entry, an
// inner node, a check that fails) returns false having changed nothing, and
// the general way takes it and reports what is wrong.
inline bool StepWithinLeaf(const EngineRequest& request) {
  using namespace key_header;
  std::uint8_t* h = request.keyHeader;
  const std::uint16_t node = Get16(h + kCurrentNode);
  if (h[kGapFlag] != 0 || node == 0 || node != Get16(h + kBufferedNode)) return false;
  const int keyLength = h[kKeyLength];
  const int maxKeys = h[kMaxKeys];
  if (!KeyShapeValid(keyLength, maxKeys)) return false;
  if (node >= Get16(h + kNextNode) || GetSplit24(h + kKeyCountLow, h + kKeyCountHigh) <= 1) return false;
  const std::uint8_t* n = request.nodeBuffer;
  const int count = Count(n);
  const int next = h[kCurrentSlot] + 1;
  if (count > maxKeys || next >= count) return false;
  const std::uint8_t* entry = n + EntryOffset(keyLength, next);
  if (Get16(entry - kChildSize) != 0) return false;  // a subtree comes first
  h[kCurrentSlot] = static_cast<std::uint8_t>(next);
  CopyKeyBytes(request.keyArg, entry, static_cast<std::size_t>(keyLength));
  Work.request.recordNo = static_cast<std::int32_t>(Get24(entry + keyLength));
  return true;
}

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_LEAF_STEP_H
