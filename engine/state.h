// SPDX-License-Identifier: MIT
// The engine's working state, one per Engine (engine/core.h). It is valid
// only during one Engine::Run: the request and both descriptors are copied in at the start and
// the descriptors copied back at the end (a step inside a leaf, made in
// place, copies nothing: engine/leaf_step.h). Nothing carries over from one
// call to the next except the record number of the last request
// (Engine::RecordNo) and the leaf step's record of descriptor bytes that
// passed its checks (engine/leaf_step.h), which depends on those bytes'
// values alone.
#ifndef TARNIX_ENGINE_STATE_H
#define TARNIX_ENGINE_STATE_H

#include <cstdint>

#include "engine/data_format.h"
#include "engine/engine.h"
#include "engine/key_format.h"
#include "engine/status.h"

namespace tarnix::engine {

inline constexpr std::size_t kScratchNodeSize = kNodeSize + kKeyHeaderSize;  // 574

// The entry being put into a node by an insertion.
struct CarriedEntry {
  std::uint16_t leftChild = 0;
  std::uint8_t key[kMaxKeyLength] = {};
  std::uint32_t recordNo = 0;  // 24-bit
  std::uint16_t rightChild = 0;
};

struct EngineState {
  EngineRequest request;       // working copy of the request
  KeyHeader key;               // working copy of bytes 0..58 of the key header slot
  bool keyLoaded = false;      // whether `key` was loaded (and is stored back)
  // Path elements of `key` that hold the slot's values: those in use when
  // the request began, and every one pushed since. Only these are decoded
  // and stored back; the slot's other path bytes stay as they are.
  std::size_t pathElementsLive = 0;
  DataHeader data;             // working copy of the data header slot
  bool dataLoaded = false;
  std::int16_t status = kOk;   // status of the operation in progress
  // A record transfer is under way: a failure that leaves the request now
  // is the data file's (any other is the key file's).
  bool recordTransfer = false;

  CarriedEntry carried;                        // insertion's carried entry
  std::uint8_t scratchNode[kScratchNodeSize];  // room for one node plus one entry
  // The left halves of the nodes an insertion split, leaf first, kept until
  // the level above has taken the middle entry: the whole node stays on
  // disk until then.
  int leftHalves = 0;
  std::uint16_t leftHalfNode[kPathElements + 1] = {};
  std::uint8_t leftHalf[kPathElements + 1][kNodeSize];
  std::uint16_t mergedRight = 0;  // a merge's right node, released once its parent is written
};

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_STATE_H
