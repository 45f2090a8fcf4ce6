// SPDX-License-Identifier: MIT
// The in-use mark of a file: while a program has a file open through the
// host, its open file description holds a shared lock on one byte of the
// file that nothing else reads, writes or locks. A job that rewrites a whole
// file in place (the tool's repair) takes that byte exclusively first, and
// so never rewrites a file that another program has open and may be
// changing. The marks are open-file-description locks, as the host's other
// locks are: a duplicate of the handle shares the mark, closing the last
// handle of the description drops it, and two opens of one file in one
// process are two marks.
#ifndef TARNIX_HOST_IN_USE_H
#define TARNIX_HOST_IN_USE_H

#include <cstdint>

namespace tarnix::host {

// The marked byte: 2^40. The lock calls of the format take 32-bit offsets
// and lengths, so every range they lock ends below 2^33; the headers lie at
// the start of the file; the largest file of the format (2^24 records of
// 2,048 bytes) ends below 2^35. A lock at 2^40 meets none of them, and the
// file never reaches it (a lock needs no byte to be there).
inline constexpr std::uint64_t kInUseByte = std::uint64_t{1} << 40;

// Marks the file of an open handle in use. False when another holds the
// mark exclusively (nothing is marked then) or the handle takes no locks.
bool MarkInUse(int handle);

// Takes the mark exclusively through `handle` (open for writing): 1 when
// taken, held until the handle is closed; 0 when another open file
// description has the file marked or held; -1 on failure, with err set.
int TakeInUseAlone(int handle, int& err);

// Whether another open file description has the file marked or held, for
// a handle that cannot take the mark (a file open for reading only): 1 or
// 0; -1 on failure, with err set.
int MarkedInUse(int handle, int& err);

}  // namespace tarnix::host

#endif  // TARNIX_HOST_IN_USE_H
