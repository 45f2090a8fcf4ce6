// SPDX-License-Identifier: MIT
// The operations that RunEngine dispatches to. Each works on the working
// state Work and sets Work.status.
#ifndef TARNIX_ENGINE_OPS_H
#define TARNIX_ENGINE_OPS_H

namespace tarnix::engine {

// No position: before the first key, the path empty; the gap flag is kept.
void ClearPosition();         // kOpClearPosition
void FindEqual();             // kOpFindEqual, kOpRetrieveEqual
void FindNext();              // kOpFindNext, kOpRetrieveNext
void FindPrev();              // kOpFindPrev, kOpRetrievePrev
void InsertKey();             // kOpAddKeyRecord, kOpAddKey, kOpStoreKey
void RewriteCurrentRecord();  // kOpUpdateRecord
void RemoveKeyOp();           // kOpDeleteKeyRecord, kOpDeleteKey

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_OPS_H
