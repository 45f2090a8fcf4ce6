// The operations that RunEngine dispatches to. Each works on the working
// state E and sets E.status.
#ifndef TARNIX_ENGINE_OPS_H
#define TARNIX_ENGINE_OPS_H

namespace tarnix::engine {

void ClearPosition();    // op 0
void FindEqual();        // ops 1, 10
void FindNext();         // ops 2, 11
void FindPrev();         // ops 3, 12
void InsertKey();        // ops 4, 5, 7
void RewriteCurrentRecord();  // op 6
void RemoveKeyOp();      // ops 8, 9

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_OPS_H
