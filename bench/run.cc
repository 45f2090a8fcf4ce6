// SPDX-License-Identifier: MIT
#include "bench/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
// Without the valgrind header both macros expand to nothing, and Mark still makes its traceable
// write.
#define CALLGRIND_DUMP_STATS_AT(text)
#endif

namespace bench {
namespace {

// These functions give the divisor that turns a phase's total time into time per operation. They
// take the workload because most counts depend on its size; the W3 counts are fixed.
std::uint64_t AllKeys(const Workload& w) { return w.n; }
std::uint64_t W1Deletions(const Workload& w) { return w.w1DeleteOrder.size(); }
std::uint64_t BothIndexes(const Workload& w) { return 2 * w.n; }
std::uint64_t W2Deletions(const Workload& w) { return w.w2DeleteOrder.size(); }
std::uint64_t W3Each(const Workload&) { return kW3EachCount; }
std::uint64_t W3Batched(const Workload&) { return kW3BatchedCount; }

// The position in each of these tables is the phase number that RunW1, RunW2 and RunW3 pass to
// Time, and also the index into microsPerOp. A new phase has to be added here, in PhaseCount and
// in the matching function, within kMaxPhases.
constexpr PhaseInfo kW1Phases[] = {
    {"insert", AllKeys}, {"lookup", AllKeys}, {"scan", AllKeys}, {"delete", W1Deletions}};
constexpr PhaseInfo kW2Phases[] = {{"add", AllKeys}, {"scan", BothIndexes}, {"delete", W2Deletions}};
constexpr PhaseInfo kW3Phases[] = {{"commit-1", W3Each}, {"commit-100", W3Batched}};

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
long ProcStatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  std::size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    // The colon must follow the name directly, so a longer field name with the same beginning does
    // not match. For "VmRSS:   1234 kB", stol skips the blanks and stops before the unit, giving
    // 1234.
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::stol(line.substr(n + 1));
  }
  return -1;
}

// Makes the kernel's peak resident set start again from the current one.
void ResetPeakRss() {
  std::ofstream out("/proc/self/clear_refs");
  // A failure to open or write goes unreported; VmHWM may then still hold an earlier peak.
  out << "5";
}

// Marks the start or end of a phase for the profilers: a system call trace
// shows a write of "phase W1 insert begin" to descriptor -1, and under
// callgrind the counts start from zero at a phase's start and are written
// out, named "W1 insert", at its end. Costs nothing when `on` is false.
void Mark(bool on, WorkloadId id, const char* phase, bool begin) {
  if (!on) return;
  char text[96];
  int n = std::snprintf(text, sizeof text, "phase %s %s %s", WorkloadName(id), phase, begin ? "begin" : "end");
  // Descriptor -1 is invalid, so the call fails by design but still appears in a trace with its
  // text. A success would break that assumption and aborts.
  if (::write(-1, text, static_cast<std::size_t>(n)) >= 0) std::abort();
  if (begin) {
    CALLGRIND_ZERO_STATS;
  } else {
    std::snprintf(text, sizeof text, "%s %s", WorkloadName(id), phase);
    CALLGRIND_DUMP_STATS_AT(text);
  }
}

// Compares both the number of items and their checksum, so a missing entry and a wrong one are
// each reported. A mismatch ends the process through Fail.
void ExpectDigest(const SubjectInfo& info, const char* what, const Digest& got, const Digest& wanted) {
  if (got.count != wanted.count || got.hash != wanted.hash) {
    Fail(info.name, "%s gave %llu items (checksum %016llx), expected %llu (checksum %016llx)", what,
         static_cast<unsigned long long>(got.count), static_cast<unsigned long long>(got.hash),
         static_cast<unsigned long long>(wanted.count), static_cast<unsigned long long>(wanted.hash));
  }
}

void ExpectCount(const SubjectInfo& info, std::uint64_t records, std::uint64_t wanted) {
  if (records != wanted) {
    Fail(info.name, "%llu records stored, expected %llu", static_cast<unsigned long long>(records),
         static_cast<unsigned long long>(wanted));
  }
}

// Times one phase: the call runs every operation of the phase.
template <typename Body>
double Time(bool mark, WorkloadId id, int phase, const Workload& w, Body body) {
  const PhaseInfo& p = Phase(id, phase);
  // Both marks lie outside the two clock readings, so their cost is not counted in the phase.
  Mark(mark, id, p.name, true);
  auto start = std::chrono::steady_clock::now();
  body();
  auto stop = std::chrono::steady_clock::now();
  Mark(mark, id, p.name, false);
  double micros = std::chrono::duration<double, std::micro>(stop - start).count();
  std::uint64_t ops = p.operations(w);
  // 10,000 operations in 25 ms are 25,000 µs, which gives 2.5 µs each. A phase without operations
  // gives 0 instead of dividing by zero.
  return ops == 0 ? 0.0 : micros / static_cast<double>(ops);
}

// Each timed phase is followed by its check, outside the timing, and the next phase relies on the
// state left behind: the lookups and the scan need all keys stored, and the deletions come last.
// Opening and closing are not timed.
void RunW1(const SubjectInfo& info, Subject& s, const Workload& w, bool mark, RunResult& r) {
  const WorkloadId id = WorkloadId::kW1;
  s.W1Open();
  r.microsPerOp[0] = Time(mark, id, 0, w, [&] { s.W1Insert(w); });
  std::uint64_t sum = 0;
  r.microsPerOp[1] = Time(mark, id, 1, w, [&] { sum = s.W1Lookup(w); });
  if (sum != w.w1LookupSum) Fail(info.name, "lookups summed to %llu", static_cast<unsigned long long>(sum));
  Digest scan;
  r.microsPerOp[2] = Time(mark, id, 2, w, [&] { scan = s.W1Scan(); });
  ExpectDigest(info, "the scan", scan, w.w1Scan);
  r.microsPerOp[3] = Time(mark, id, 3, w, [&] { s.W1Delete(w); });
  ExpectDigest(info, "a scan after the deletions", s.W1Scan(), w.w1AfterDelete);
  s.W1Close();
}

// Scans both indexes as a single phase, which is why its operation count is 2N. After the
// deletions both indexes are scanned again and the records counted, so that an index entry or a
// record left behind is noticed.
void RunW2(const SubjectInfo& info, Subject& s, const Workload& w, bool mark, RunResult& r) {
  const WorkloadId id = WorkloadId::kW2;
  s.W2Open();
  r.microsPerOp[0] = Time(mark, id, 0, w, [&] { s.W2Add(w); });
  Digest scan1, scan2;
  r.microsPerOp[1] = Time(mark, id, 1, w, [&] {
    scan1 = s.W2Scan(1);
    scan2 = s.W2Scan(2);
  });
  ExpectDigest(info, "the scan of index 1", scan1, w.w2ScanKey1);
  ExpectDigest(info, "the scan of index 2", scan2, w.w2ScanKey2);
  r.microsPerOp[2] = Time(mark, id, 2, w, [&] { s.W2Delete(w); });
  ExpectDigest(info, "a scan of index 1 after the deletions", s.W2Scan(1), w.w2Key1AfterDelete);
  ExpectDigest(info, "a scan of index 2 after the deletions", s.W2Scan(2), w.w2Key2AfterDelete);
  ExpectCount(info, s.W2RecordCount(), w.w2RecordsAfterDelete);
  s.W2Close();
}

// The first n records are loaded, committed every kW3LoadBatch, and not
// timed; the phases then add to a store of n records.
void RunW3(const SubjectInfo& info, Subject& s, const Workload& w, bool mark, RunResult& r) {
  const WorkloadId id = WorkloadId::kW3;
  s.W3Open();
  // The three calls add adjoining ranges of the W3 arrays: first up to n, then kW3EachCount
  // records with a commit after each, then kW3BatchedCount records with a commit every kW3Batch.
  // No record is added twice, and the final scan must find them all.
  s.W3Add(w, 0, w.n, kW3LoadBatch);
  const std::size_t each = w.n + kW3EachCount;
  r.microsPerOp[0] = Time(mark, id, 0, w, [&] { s.W3Add(w, w.n, each, 1); });
  r.microsPerOp[1] = Time(mark, id, 1, w, [&] { s.W3Add(w, each, each + kW3BatchedCount, kW3Batch); });
  ExpectDigest(info, "the scan after the commits", s.W3Scan(), w.w3Scan);
  ExpectCount(info, s.W3RecordCount(), w.W3Count());
  s.W3Close();
}

}  // namespace

int PhaseCount(WorkloadId id) {
  switch (id) {
    case WorkloadId::kW1: return 4;
    case WorkloadId::kW2: return 3;
    case WorkloadId::kW3: return 2;
  }
  return 0;
}

// The phase number is not checked; it must be from 0 to PhaseCount(id) - 1.
const PhaseInfo& Phase(WorkloadId id, int phase) {
  switch (id) {
    case WorkloadId::kW1: return kW1Phases[phase];
    case WorkloadId::kW2: return kW2Phases[phase];
    case WorkloadId::kW3: break;
  }
  return kW3Phases[phase];
}

const char* WorkloadName(WorkloadId id) {
  switch (id) {
    case WorkloadId::kW1: return "W1";
    case WorkloadId::kW2: return "W2";
    case WorkloadId::kW3: break;
  }
  return "W3";
}

// W1 and W2 share one bit, so a system runs both of them or neither.
unsigned WorkloadBit(WorkloadId id) { return id == WorkloadId::kW3 ? kRunsW3 : kRunsW1W2; }

// Works in the current directory, which must be fresh, because all regular files found there at
// the end are counted as the system's own.
RunResult RunWorkload(const SubjectInfo& info, WorkloadId id, const Workload& w, bool markPhases) {
  RunResult r;
  r.rssBeforeKb = ProcStatusKb("VmRSS");
  ResetPeakRss();
  {
    // The inner block destroys the system before the files are measured, so that whatever it
    // writes or releases on destruction is settled by then. The peak is read while the object
    // still exists.
    std::unique_ptr<Subject> s = info.make();
    switch (id) {
      case WorkloadId::kW1: RunW1(info, *s, w, markPhases, r); break;
      case WorkloadId::kW2: RunW2(info, *s, w, markPhases, r); break;
      case WorkloadId::kW3: RunW3(info, *s, w, markPhases, r); break;
    }
    r.peakKb = ProcStatusKb("VmHWM");
  }
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    struct stat st;
    if (::stat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string name = entry.path().filename().string();
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are
    // 4,096 bytes.
    auto onDisk = static_cast<std::uint64_t>(st.st_blocks) * 512;
    if (name.starts_with("__db.") || name.starts_with("log.")) {
      r.environmentBytesOnDisk += onDisk;
    } else {
      r.dataBytesOnDisk += onDisk;
      r.dataLength += static_cast<std::uint64_t>(st.st_size);
    }
  }
  return r;
}

}  // namespace bench
