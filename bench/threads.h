// SPDX-License-Identifier: MIT
// The threads figure (bench/threads.cc): W1 in T threads at once, each with
// its own Session and key file.
#ifndef TARNIX_BENCH_THREADS_H
#define TARNIX_BENCH_THREADS_H

#include "bench/workload.h"

namespace bench {

// W1's phases: insert, lookup, scan, delete.
inline constexpr int kThreadPhases = 4;

struct ThreadsResult {
  // Each phase's wall time divided by the operations of all the threads.
  double microsPerOp[kThreadPhases] = {};
};

// Runs W1 in `threads` threads at once, in the current directory.
ThreadsResult RunThreads(const Workload& w, int threads);

}  // namespace bench

#endif  // TARNIX_BENCH_THREADS_H
