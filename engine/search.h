// SPDX-License-Identifier: MIT
// The read side of the engine: the search inside one node, the path of
// ancestors kept in the key file's descriptor, the search from the root and
// the steps forward and backward in key order. Insertion and deletion use
// the same search and path.
#ifndef TARNIX_ENGINE_SEARCH_H
#define TARNIX_ENGINE_SEARCH_H

#include <cstdint>

namespace tarnix::engine {

// Scans the node in the node buffer for the operation's key. Returns true
// when found (position on entry currentSlot, gapFlag 0); otherwise the
// position is the gap before currentSlot (gapFlag 1).
bool ScanNode();

// Stacks (currentNode, currentSlot, gap) on the path. Sets kIndexTooDeep and
// returns false when the path already holds ten ancestors.
bool PushPath();

// Unstacks the last ancestor into the position. Returns false, changing
// nothing, when the path is empty.
bool PopPath();

// Searches from the root for the operation's key: kOk on the entry,
// kKeyNotFound in the gap where the key would stand, or kIndexTooDeep.
void SearchFromRoot();

// Moves the position to the next entry in key order (kOk), or leaves it
// after the last entry with kEndOfFile; kIndexTooDeep when the path
// overflows.
// The key file must hold more than the sentinel.
void StepForward();

// Moves the position to the previous entry in key order (kOk), or resets it
// with kBeginningOfFile; kIndexTooDeep when the path overflows.
void StepBackward();

// Hands over the entry the position is on: its record becomes the current
// record; the kOpRetrieve* operations return its number, the kOpFind* ones
// read the record.
void DeliverFound();

// True when the key file holds only the sentinel entry.
bool KeyFileEmpty();

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_SEARCH_H
