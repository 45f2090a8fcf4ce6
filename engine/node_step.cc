// SPDX-License-Identifier: MIT
// A scan's step out of a node, made in place on the descriptor's bytes as a
// step inside a leaf is (engine/leaf_step.h): down from an entry into the
// subtree after it, or up from a node's last entry to the separator after
// it in an ancestor. It does what StepForward does from an entry, reading
// the nodes it passes into the node buffer with the checks FetchNode and
// FetchChild make, without copying the descriptor into the working state
// and back.
#include <cstdint>
#include <cstring>

#include "engine/codec.h"
#include "engine/key_copy.h"
#include "engine/key_format.h"
#include "engine/leaf_step.h"
#include "engine/core.h"
#include "engine/transfer.h"

namespace tarnix::engine {

namespace {

using namespace key_header;

// The descriptor and node buffer of the step, and the header fields that
// the node checks need.
struct NodeStep {
  Storage& storage;
  std::uint8_t* h;
  const std::uint8_t* buffer;
  int keyLength;
  int maxKeys;
  std::uint16_t nextNode;

  std::uint16_t ChildOf(int i) const { return Get16(buffer + ChildOffset(keyLength, i)); }
  int Count() const { return buffer[0]; }

  // Puts node m into the node buffer unless it is there. False where
  // FetchChild or FetchNode would report damage; after a read the
  // descriptor then names no buffered node, so that the general step reads
  // the nodes it needs again and reports what is wrong.
  bool Load(std::uint16_t m) {
    if (m == 0 || m >= nextNode) return false;
    if (Get16(h + kBufferedNode) != m) {
      Put16(h + kBufferedNode, 0);
      ReadNodeBlock(storage, m);
      if (Count() < 1 || Count() > maxKeys) return false;
      Put16(h + kBufferedNode, m);
    }
    return Count() >= 1 && Count() <= maxKeys;
  }
};

}  // namespace

bool Engine::StepAcrossNodes(const EngineRequest& request) {
  std::uint8_t* h = request.keyHeader;
  if (!LeafStepDescriptorValid(h)) return false;
  NodeStep s{storage_, h, request.nodeBuffer, h[kKeyLength], h[kMaxKeys], Get16(h + kNextNode)};
  int depth = h[kPathDepth];
  if (depth % kPathElementSize != 0 || depth > static_cast<int>(kMaxPathDepth)) return false;
  if (s.Count() < 1 || s.Count() > s.maxKeys || h[kCurrentSlot] >= s.Count()) return false;

  std::uint16_t node = Get16(h + kCurrentNode);
  int slot = h[kCurrentSlot] + 1;
  // The gap flag the position has at the end of the file: a step from an
  // entry starts in the gap after it, and each ancestor it returns to gives
  // its own.
  std::uint8_t gap = 1;
  // The path elements pushed on the way down, as the path holds them,
  // written to it once every node on the way has been read and checked.
  std::uint8_t pushed[kMaxPathDepth];
  const int depthBefore = depth;
  std::uint16_t child = s.ChildOf(slot);
  if (child != 0 && slot < s.Count()) {
    // The subtree after the next entry is where a scan goes after this one:
    // have its node on the way.
    const std::uint16_t after = s.ChildOf(slot + 1);
    if (after != 0 && after < s.nextNode) NodeWanted(storage_, after);
  }
  for (; child != 0; child = s.ChildOf(0)) {
    // Down to the smallest key of the subtree after the entry.
    if (depth >= static_cast<int>(kMaxPathDepth)) return false;
    if (!s.Load(child)) return false;
    std::uint8_t* element = pushed + (depth - depthBefore);
    Put16(element, node);
    element[2] = static_cast<std::uint8_t>(slot);
    element[3] = 1;  // the gap flag of every element
    depth += kPathElementSize;
    node = child;
    slot = 0;
  }
  while (slot >= s.Count()) {
    // Up past every ancestor whose subtree this was the last of, to the
    // end of the file when there is none left.
    if (depth == 0) {
      Put16(h + kCurrentNode, node);
      h[kCurrentSlot] = static_cast<std::uint8_t>(slot);
      h[kGapFlag] = gap;
      h[kPathDepth] = 0;
      work_.status = kEndOfFile;
      return true;
    }
    depth -= kPathElementSize;
    const std::uint8_t* element = h + kPath + depth;
    node = Get16(element);
    if (!s.Load(node)) return false;
    slot = element[2] < s.Count() ? element[2] : s.Count();
    gap = element[3];
  }
  if (depth > depthBefore) std::memcpy(h + kPath + depthBefore, pushed, static_cast<std::size_t>(depth - depthBefore));
  Put16(h + kCurrentNode, node);
  h[kCurrentSlot] = static_cast<std::uint8_t>(slot);
  h[kGapFlag] = 0;
  h[kPathDepth] = static_cast<std::uint8_t>(depth);
  KeepLeafProof(h);
  const std::uint8_t* entry = s.buffer + EntryOffset(s.keyLength, slot);
  CopyKeyBytes(request.keyArg, entry, static_cast<std::size_t>(s.keyLength));
  work_.request.recordNo = static_cast<std::int32_t>(Get24(entry + s.keyLength));
  work_.status = kOk;
  return true;
}

}  // namespace tarnix::engine
