// Placeholders for the operations the engine does not have yet; each
// answers 211. They go away as the search, insertion and deletion land.
#include "engine/ops.h"
#include "engine/state.h"

namespace tarnix::engine {

void FindEqual() { E.status = 211; }
void FindNext() { E.status = 211; }
void FindPrev() { E.status = 211; }
void InsertKey() { E.status = 211; }
void RewriteCurrentRecord() { E.status = 211; }
void RemoveKeyOp() { E.status = 211; }

}  // namespace tarnix::engine
