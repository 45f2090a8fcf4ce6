// SPDX-License-Identifier: MIT
// Running one workload of one system in the current process and current
// directory: the timed phases, the checks of their results, the files'
// sizes and the memory taken.
#ifndef TARNIX_BENCH_RUN_H
#define TARNIX_BENCH_RUN_H

#include <cstdint>

#include "bench/subject.h"
#include "bench/workload.h"

namespace bench {

inline constexpr int kMaxPhases = 4;

enum class WorkloadId { kW1, kW2, kW3 };

// The phases of a workload, their names and how many operations each
// counts (a W2 addition counts one record with both its keys; a W2 scan
// counts one record read, over both indexes; a W3 phase counts the records
// it adds).
struct PhaseInfo {
  const char* name;
  std::uint64_t (*operations)(const Workload&);
};
int PhaseCount(WorkloadId id);
const PhaseInfo& Phase(WorkloadId id, int phase);
const char* WorkloadName(WorkloadId id);
// The workload's bit in SubjectInfo::workloads.
unsigned WorkloadBit(WorkloadId id);

// What one run gives; plain bytes, so that a child process can hand it
// back through a pipe.
struct RunResult {
  double microsPerOp[kMaxPhases] = {};
  // The files left in the directory once the system is closed: those that
  // hold the data, and those of a Berkeley DB environment (its shared
  // regions "__db.NNN" and its log files "log.NNNNNNNNNN"). Bytes on disk
  // are the blocks allocated, so that a sparse file counts what it uses.
  std::uint64_t dataBytesOnDisk = 0;
  std::uint64_t dataLength = 0;
  std::uint64_t environmentBytesOnDisk = 0;
  long rssBeforeKb = 0;  // resident set when the system started
  long peakKb = 0;       // highest resident set during the run
};

// Runs the workload on a fresh system in the current directory. With
// markPhases, writes a marker before and after each phase that a system
// call trace shows (a write to descriptor -1).
RunResult RunWorkload(const SubjectInfo& info, WorkloadId id, const Workload& w, bool markPhases);

}  // namespace bench

#endif  // TARNIX_BENCH_RUN_H
