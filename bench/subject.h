// SPDX-License-Identifier: MIT
// One system under measurement. Each phase is one call that runs the whole
// loop of operations, so the harness times a phase without a virtual call
// per operation and a profile shows each system's phases by name.
//
// Every adapter checks the result of every call it makes and ends the
// process through Fail() on anything unexpected: a benchmark that went on
// after a failed operation would time the failure.
//
// The files of a workload live in the current directory, which the harness
// makes fresh for each workload of each system.
#ifndef TARNIX_BENCH_SUBJECT_H
#define TARNIX_BENCH_SUBJECT_H

#include <cstdint>
#include <memory>
#include <string>

#include "bench/workload.h"

namespace bench {

// Prints the message with the system's name and ends the process.
[[noreturn]] void Fail(const char* system, const char* format, ...) __attribute__((format(printf, 2, 3)));

class Subject {
 public:
  virtual ~Subject() = default;

  // W1: an index of (key, number) pairs.
  virtual void W1Open() = 0;
  // Inserts every key with its number, in w1InsertOrder, one operation each.
  virtual void W1Insert(const Workload& w) = 0;
  // Looks every key up in w1LookupOrder, checks the number found, and
  // returns the sum of the numbers.
  virtual std::uint64_t W1Lookup(const Workload& w) = 0;
  // One full scan in key order.
  virtual Digest W1Scan() = 0;
  // Deletes the keys of w1DeleteOrder, one operation each.
  virtual void W1Delete(const Workload& w) = 0;
  virtual void W1Close() = 0;

  // W2: records of 16 bytes indexed by key1 (index 1) and key2 (index 2).
  virtual void W2Open() = 0;
  // Adds each record with both its keys: one transaction per record where
  // the system has transactions.
  virtual void W2Add(const Workload& w) = 0;
  // Scans index 1 or 2 in key order, reading each key's record.
  virtual Digest W2Scan(int index) = 0;
  // For each key2 of w2DeleteOrder: finds the record through index 2, takes
  // its key1 from the record's first bytes, and removes key1 from index 1,
  // key2 from index 2 and the record; one transaction per record.
  virtual void W2Delete(const Workload& w) = 0;
  // The number of records stored (a check after the deletions).
  virtual std::uint64_t W2RecordCount() = 0;
  virtual void W2Close() = 0;

  // W3: records of 16 bytes indexed by one key, made durable by commits.
  // A system without W3 in its SubjectInfo's workloads keeps these, which
  // end the run.
  virtual void W3Open() { NoW3(); }
  // Adds the records [from, to) of the W3 arrays with their keys and
  // commits to stable storage after every `every` records and after the
  // last (CommitsAfter): when a commit returns, the records added before it
  // survive a crash of the machine.
  virtual void W3Add(const Workload&, std::size_t, std::size_t, std::size_t) { NoW3(); }
  // Scans the index in key order, reading each key's record.
  virtual Digest W3Scan() { NoW3(); }
  virtual std::uint64_t W3RecordCount() { NoW3(); }
  virtual void W3Close() { NoW3(); }

 protected:
  // Whether W3Add commits after adding record i of [from, to).
  static bool CommitsAfter(std::size_t i, std::size_t from, std::size_t to, std::size_t every) {
    return (i + 1 - from) % every == 0 || i + 1 == to;
  }

 private:
  [[noreturn]] static void NoW3() { Fail("harness", "this system does not run W3"); }
};

// The systems, by name, each with a one-line description of its settings
// and the workloads it runs: a system set up not to sync runs W1 and W2, one
// set up to sync runs W3.
inline constexpr unsigned kRunsW1W2 = 1, kRunsW3 = 2;
struct SubjectInfo {
  const char* id;  // as the command line names it
  const char* name;
  const char* settings;
  unsigned workloads;
  std::unique_ptr<Subject> (*make)();
};

std::unique_ptr<Subject> MakeTarnix();
std::unique_ptr<Subject> MakeTarnixUnmapped();
std::unique_ptr<Subject> MakeTarnixFlushes();
std::unique_ptr<Subject> MakeTarnixTransactions();
std::unique_ptr<Subject> MakeTarnixCxx();
std::unique_ptr<Subject> MakeStdMap();
std::unique_ptr<Subject> MakeSqliteJournalOff();
std::unique_ptr<Subject> MakeSqliteDefaultJournal();
std::unique_ptr<Subject> MakeLmdbNoSync();
std::unique_ptr<Subject> MakeLmdbWriteMap();
std::unique_ptr<Subject> MakeBdbTxnNoSync();
std::unique_ptr<Subject> MakeBdbTxnWriteNoSync();
std::unique_ptr<Subject> MakeBdbConcurrentDataStore();
std::unique_ptr<Subject> MakeSqliteWalFull();
std::unique_ptr<Subject> MakeSqliteRollbackFull();
std::unique_ptr<Subject> MakeLmdbSync();
std::unique_ptr<Subject> MakeBdbTxnSync();

}  // namespace bench

#endif  // TARNIX_BENCH_SUBJECT_H
