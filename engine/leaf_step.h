// SPDX-License-Identifier: MIT
// The commonest step of kOpRetrieveNext, from an entry of a leaf to the next
// entry of the same leaf. In a scan most steps are this one: only the slot
// moves on by one inside the buffered leaf, and copying the descriptor into
// the working state and back would be most of their cost. So RetrieveNext
// first tries the step here, on the descriptor's bytes where they lie,
// inline.
#ifndef TARNIX_ENGINE_LEAF_STEP_H
#define TARNIX_ENGINE_LEAF_STEP_H

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/codec.h"
#include "engine/engine.h"
#include "engine/key_copy.h"
#include "engine/key_format.h"
#include "engine/node.h"
#include "engine/core.h"

namespace tarnix::engine {

// The leaf step's proof (LeafStepProof) is the Engine's (engine/core.h).

inline std::uint64_t Word(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline bool Engine::MatchesLeafProof(const std::uint8_t* h) const {
  return ((Word(h) ^ leafProof_.head[0]) | (Word(h + 8) ^ leafProof_.head[1])) == 0 &&
         h[key_header::kGapFlag] == 0;
}

inline void Engine::KeepLeafProof(const std::uint8_t* h) { leafProof_.head = {Word(h), Word(h + 8)}; }

// The checks of the descriptor that FetchNode and StepForward make before
// a step from the entry in currentSlot of the buffered node: a position on
// an entry, in the buffered node, a header whose key length and entries per
// node agree, a node inside the file, and more than the sentinel.
inline bool LeafStepDescriptorValid(const std::uint8_t* h) {
  using namespace key_header;
  const std::uint16_t node = Get16(h + kCurrentNode);
  if (h[kGapFlag] != 0 || node == 0 || node != Get16(h + kBufferedNode)) return false;
  if (!KeyShapeValid(h[kKeyLength], h[kMaxKeys])) return false;
  return node < Get16(h + kNextNode) && GetSplit24(h + kKeyCountLow, h + kKeyCountHigh) > 1;
}

// Whether the descriptor passes the checks of a step from its position
// (LeafStepDescriptorValid), by its proof or by the checks themselves,
// which then make its bytes the proof.
inline bool Engine::LeafStepAllowed(const std::uint8_t* h) {
  if (MatchesLeafProof(h)) return true;
  if (!LeafStepDescriptorValid(h)) return false;
  KeepLeafProof(h);
  return true;
}

// The step is that of StepForward from an entry when the child after it is
// 0, with the checks FetchNode makes of the node; the descriptor passed its
// own (LeafStepAllowed), which give the key length KL. h is the descriptor,
// n the node buffer, keyArg the key argument. Returns the entry stepped to
// when the step is that one: the slot in the descriptor and the key argument
// are set, recno is the entry's record number, and of the working state only
// the request's record number and the status are set. Anything else (another node's entry next, an inner node, a count
// that fails its check) returns nullptr having changed nothing, and the
// general way takes it and reports what is wrong. One instance per key
// length, so that the offsets and copies are fixed.
template <int KL>
inline const std::uint8_t* Engine::StepWithinLeaf(std::uint8_t* h, const std::uint8_t* n, std::uint8_t* keyArg,
                                                  std::int32_t& recno) {
  using namespace key_header;
  const int count = Count(n);
  const int next = h[kCurrentSlot] + 1;
  if (count > h[kMaxKeys] || next >= count) return nullptr;
  const std::uint8_t* entry = n + EntryOffset(KL, next);
  if (Get16(entry - kChildSize) != 0) return nullptr;  // a subtree comes first
  recno = static_cast<std::int32_t>(Get24(entry + KL));
  h[kCurrentSlot] = static_cast<std::uint8_t>(next);
  CopyKeyBytes(keyArg, entry, KL);
  work_.request.recordNo = recno;
  work_.status = kOk;
  return entry;
}

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_LEAF_STEP_H
