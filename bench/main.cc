// SPDX-License-Identifier: MIT
// The benchmark: TARNIX, SQLite, LMDB, Berkeley DB and std::map on the same
// three workloads, for one or more sizes N. Prints Markdown tables of
// microseconds per operation for each phase and each system, with TARNIX's
// time divided by each system's, the sizes of the files and the memory
// taken.
//
// Each workload of each system runs in a child process of its own, in a
// fresh directory that is removed afterwards, so that the peak memory is
// that system's alone and no system inherits another's heap or page cache
// state in its own address space.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/run.h"
#include "bench/subject.h"
#include "bench/threads.h"
#include "bench/workload.h"

namespace bench {

// Ends with _Exit, so neither exit handlers nor destructors run and buffered stdout is dropped;
// stderr is flushed by hand first. In a forked child the status 3 is what RunInDirectory sees as a
// failed run. Nothing here removes the temporary directory, so a caller that wants it gone removes
// it before calling.
void Fail(const char* system, const char* format, ...) {
  std::fprintf(stderr, "bench: %s: ", system);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::_Exit(3);
}

namespace {

// The order here is the order of runs and of table rows when --systems is not given. The ids carry
// meaning beyond the command line: Role and PrintTable compare them with "tarnix", "tarnix-" and
// "map", and ParseOptions looks for "tarnix-cxx". The bit mask decides which workloads Main runs
// for a system.
const SubjectInfo kSubjects[] = {
    {"tarnix", "TARNIX",
     "every node and record written to its file by the call that changes it (through the host's shared mapping of "
     "the file, or pwrite where the file grows); W3 commits in transactions (BeginTransaction, CommitTransaction, "
     "the journal opened with OpenJournal: one write of the journal and one fdatasync a commit)",
     kRunsW1W2 | kRunsW3, MakeTarnix},
    {"tarnix-pread", "TARNIX pread/pwrite",
     "the same with TARNIX_MAP=0: nodes and records move through pread and pwrite, not the shared mapping",
     kRunsW1W2 | kRunsW3, MakeTarnixUnmapped},
    {"tarnix-flush", "TARNIX flushes",
     "W3 committed without a journal, as before transactions: FlushDataFile and FlushKeyFile, dup 1 (two "
     "fdatasyncs, the data file's with a change of length)",
     kRunsW3, MakeTarnixFlushes},
    {"tarnix-txn", "TARNIX in transactions",
     "W1 and W2 with every change (a key; a record with both keys) a transaction of its own, in a Session whose "
     "journal is not synced at commits (syncCommits = false), as the peers' transactions are not",
     kRunsW1W2, MakeTarnixTransactions},
    {"tarnix-cxx", "TARNIX C++ layer",
     "the same files through tarnix/tarnix.hpp: W1 with a KeyFile, its scan by iterating EntryViews() (keys as "
     "views, not copies); W2 with a "
     "Table of both indexes (an addition asks the second index first, a deletion removes both keys); W3 with a "
     "Table of one index, one tnx::Transaction a commit, in a Session with a journal",
     kRunsW1W2 | kRunsW3, MakeTarnixCxx},
    {"map", "std::map", "in memory only: the bound no file-based system can beat", kRunsW1W2, MakeStdMap},
    {"sqlite-off", "SQLite journal=OFF", "autocommit per operation, synchronous=OFF, journal_mode=OFF", kRunsW1W2,
     MakeSqliteJournalOff},
    {"sqlite-delete", "SQLite journal=DELETE",
     "autocommit per operation, synchronous=OFF, the default rollback journal", kRunsW1W2, MakeSqliteDefaultJournal},
    {"lmdb", "LMDB nosync", "one write transaction per operation, MDB_NOSYNC", kRunsW1W2, MakeLmdbNoSync},
    {"lmdb-writemap", "LMDB nosync+writemap", "one write transaction per operation, MDB_NOSYNC|MDB_WRITEMAP",
     kRunsW1W2, MakeLmdbWriteMap},
    {"bdb-txn", "BDB txn nosync",
     "transactional environment, one transaction per operation, DB_TXN_NOSYNC (log stays in the shared log buffer)",
     kRunsW1W2, MakeBdbTxnNoSync},
    {"bdb-txn-write", "BDB txn write-nosync",
     "transactional environment, one transaction per operation, DB_TXN_WRITE_NOSYNC (log written, not fsync'd)",
     kRunsW1W2, MakeBdbTxnWriteNoSync},
    {"bdb-cds", "BDB CDS", "Concurrent Data Store (DB_INIT_CDB): no transactions, one writer lock per call",
     kRunsW1W2, MakeBdbConcurrentDataStore},
    {"lmdb-sync", "LMDB sync", "one write transaction per commit, synced (LMDB's default flags)", kRunsW3,
     MakeLmdbSync},
    {"sqlite-wal-full", "SQLite WAL sync=FULL", "one transaction per commit, journal_mode=WAL, synchronous=FULL",
     kRunsW3, MakeSqliteWalFull},
    {"sqlite-delete-full", "SQLite journal=DELETE sync=FULL",
     "one transaction per commit, the default rollback journal, synchronous=FULL", kRunsW3, MakeSqliteRollbackFull},
    {"bdb-txn-sync", "BDB txn sync",
     "transactional environment, one transaction per commit, synchronous commits (the log synced)", kRunsW3,
     MakeBdbTxnSync},
};

// The defaults apply unless an option replaces them. An empty `subjects` is filled with the whole
// table at the end of ParseOptions, and an empty `threads` tells Main to leave out the threads
// figure. The subject pointers refer to kSubjects, which lives as long as the program.
struct Options {
  std::vector<std::size_t> sizes{10000, 100000, 1000000};
  std::vector<const SubjectInfo*> subjects;
  std::vector<WorkloadId> workloads{WorkloadId::kW1, WorkloadId::kW2, WorkloadId::kW3};
  std::uint64_t seed = 20261222;
  std::string baseDir;
  int repeat = 1;
  bool fork = true;
  bool markPhases = false;
  std::string csv;  // where the rows go as CSV as well, or empty
  // The threads figure: W1 through the C++ layer in each of these numbers of
  // threads at once (when the C++ layer is among the systems).
  std::vector<int> threads{1, 2, 4, 8};
};

// Does not return. ParseOptions relies on that: after an unknown system it would otherwise go on
// to store a null subject.
void Usage() {
  std::fprintf(stderr,
               "usage: tarnix_bench [--n=N[,N...]] [--quick] [--systems=ID[,ID...]] [--workloads=w1,w2,w3,threads]\n"
               "                    [--threads=T[,T...]] [--repeat=K] [--seed=S] [--dir=DIR] [--csv=FILE]\n"
               "                    [--no-fork] [--mark-phases]\n"
               "  --n          sizes to run (default 10000,100000,1000000)\n"
               "  --quick      the same as --n=10000\n"
               "  --threads    the threads figure's numbers of threads (default 1,2,4,8), each thread\n"
               "               with its own Session doing W1 through the C++ layer (workload \"threads\")\n"
               "  --repeat     run each workload of each system K times, each on fresh files, and\n"
               "               report each phase's best time (default 1)\n"
               "  --systems    systems to run (default all):");
  for (const auto& s : kSubjects) std::fprintf(stderr, " %s", s.id);
  std::fprintf(stderr,
               "\n  --dir        where the temporary directories go (default $TMPDIR or /tmp)\n"
               "  --csv        also write every figure to FILE, one row per system, phase and N\n"
               "  --no-fork    run every system in this process (for profilers)\n"
               "  --mark-phases  write a marker a system call trace shows around each phase\n");
  std::exit(2);
}

// Empty items are dropped, so "10,,20," gives "10" and "20", and an empty text gives an empty
// list.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // For "w1,w3" (length 5) the first pass takes "w1" and sets start to 3; the second finds no
  // comma, takes "w3" up to the end and sets start to 6, which ends the loop.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) items.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

// Options are taken from left to right. A repeated --n, --workloads or --threads replaces the
// earlier list, while a repeated --systems adds to it. What depends on several options together,
// the default systems and whether the threads figure runs, is settled after the loop.
Options ParseOptions(int argc, char** argv) {
  Options o;
  // The threads figure is on by default; a --workloads list that does not name "threads" turns it
  // off.
  bool threadsWanted = true;
  const char* tmp = std::getenv("TMPDIR");
  o.baseDir = tmp != nullptr && *tmp != 0 ? tmp : "/tmp";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Returns the text after the prefix, or null when the argument does not start with it:
    // "--n=100" with "--n=" gives "100". The pointer goes into argv rather than into `arg`, so it
    // stays valid after this pass of the loop. A bare "--n=" gives an empty string, which is not
    // null and so still counts as a match.
    auto value = [&](const char* prefix) -> const char* {
      std::size_t n = std::strlen(prefix);
      return arg.compare(0, n, prefix) == 0 ? argv[i] + n : nullptr;
    };
    if (const char* v = value("--n=")) {
      o.sizes.clear();
      for (const auto& item : SplitList(v)) {
        char* end = nullptr;
        unsigned long long n = std::strtoull(item.c_str(), &end, 10);
        // The check on `end` turns away trailing text such as "10k". A number too large for
        // strtoull comes back as its maximum, and "-5" wraps to a huge value, so the upper limit
        // catches both.
        if (*end != 0 || n < 3 || n > 5000000) {
          std::fprintf(stderr, "bench: N must be 3 to 5000000: %s\n", item.c_str());
          std::exit(2);
        }
        o.sizes.push_back(n);
      }
    } else if (arg == "--quick") {
      o.sizes = {10000};
    } else if (const char* v = value("--systems=")) {
      for (const auto& item : SplitList(v)) {
        const SubjectInfo* found = nullptr;
        for (const auto& s : kSubjects) {
          if (item == s.id) found = &s;
        }
        if (found == nullptr) {
          std::fprintf(stderr, "bench: unknown system %s\n", item.c_str());
          Usage();
        }
        o.subjects.push_back(found);
      }
    } else if (const char* v = value("--workloads=")) {
      // The list replaces the default of all three workloads, so --workloads=threads leaves this
      // vector empty and only the threads figure runs.
      o.workloads.clear();
      bool threads = false;
      for (const auto& item : SplitList(v)) {
        if (item == "w1" || item == "W1") {
          o.workloads.push_back(WorkloadId::kW1);
        } else if (item == "w2" || item == "W2") {
          o.workloads.push_back(WorkloadId::kW2);
        } else if (item == "w3" || item == "W3") {
          o.workloads.push_back(WorkloadId::kW3);
        } else if (item == "threads") {
          threads = true;
        } else {
          Usage();
        }
      }
      if (!threads) threadsWanted = false;
    } else if (const char* v = value("--threads=")) {
      o.threads.clear();
      for (const auto& item : SplitList(v)) {
        // atoi gives 0 for text that is not a number, so the lower limit rejects that as well.
        const int t = std::atoi(item.c_str());
        if (t < 1 || t > 256) Usage();
        o.threads.push_back(t);
      }
    } else if (const char* v = value("--repeat=")) {
      o.repeat = std::atoi(v);
      if (o.repeat < 1 || o.repeat > 100) Usage();
    } else if (const char* v = value("--seed=")) {
      o.seed = std::strtoull(v, nullptr, 10);
    } else if (const char* v = value("--dir=")) {
      o.baseDir = v;
    } else if (const char* v = value("--csv=")) {
      o.csv = v;
    } else if (arg == "--no-fork") {
      o.fork = false;
    } else if (arg == "--mark-phases") {
      o.markPhases = true;
    } else {
      Usage();
    }
  }
  if (o.subjects.empty()) {
    for (const auto& s : kSubjects) o.subjects.push_back(&s);
  }
  // The threads figure measures the C++ layer, so it is run only when that system is selected, by
  // name or by default.
  const bool layer = std::any_of(o.subjects.begin(), o.subjects.end(),
                                 [](const SubjectInfo* s) { return std::strcmp(s->id, "tarnix-cxx") == 0; });
  if (!threadsWanted || !layer) o.threads.clear();
  return o;
}

// The run's temporary directory, removed also when the run is interrupted,
// after the child that runs a system, if any, has been ended.
char gBaseDir[4096];
// The process id of the running child, or 0 when there is none. RunInDirectory sets it after the
// fork and clears it once the child is reaped; the signal handler reads it, hence volatile.
volatile pid_t gChild = 0;

// The child is killed and waited for before the tree is removed, since it could otherwise go on
// creating files in the directories being deleted. The error_code overload keeps a failed removal
// from throwing inside the handler. The exit status follows the shell's convention: SIGINT, number
// 2, gives 130.
void RemoveBaseAndExit(int signal) {
  if (gChild > 0) {
    kill(gChild, SIGKILL);
    waitpid(gChild, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(gBaseDir, ignored);
  std::_Exit(128 + signal);
}

// One table row: a system with its figures. With --repeat, the phase times are the best of all the
// runs, but the sizes and memory stay those of the first.
struct Measured {
  const SubjectInfo* subject;
  RunResult result;
  long maxRssKb;  // the child's ru_maxrss, the workload's arrays included
};

// Runs `body` (which returns plain bytes) in `dir`, made here and removed
// afterwards: in a child process of its own unless o.fork is off. `what`
// names it if it fails; maxRssKb gets the process's ru_maxrss.
template <typename Result, typename Body>
Result RunInDirectory(const Options& o, const char* what, const std::filesystem::path& dir, long& maxRssKb,
                      Body body) {
  // Makes only the last level, so the run's base directory must exist already. The directory is
  // gone again when this function returns, which lets repeated runs use the same name.
  std::filesystem::create_directory(dir);
  Result result{};
  // Without a fork the body runs in the harness itself, so the working directory is saved and
  // restored before `dir` is removed. ru_maxrss is then the peak of the whole process so far,
  // earlier systems included.
  if (!o.fork) {
    auto home = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    result = body();
    std::filesystem::current_path(home);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    maxRssKb = usage.ru_maxrss;
  } else {
    int fds[2];
    if (pipe(fds) != 0) Fail("harness", "pipe: %s", std::strerror(errno));
    // Empties the stdio buffers before they are copied by the fork; otherwise a flush in the child
    // would print the parent's pending output a second time.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) Fail("harness", "fork: %s", std::strerror(errno));
    if (pid == 0) {
      // The child inherits the parent's handlers. With the default action restored, an interrupt
      // just ends it, and removing the base directory is left to the parent.
      std::signal(SIGINT, SIG_DFL);
      std::signal(SIGTERM, SIG_DFL);
      close(fds[0]);
      if (chdir(dir.c_str()) != 0) Fail(what, "chdir: %s", std::strerror(errno));
      Result r = body();
      // The result crosses the pipe as raw bytes, so Result must be trivially copyable and hold no
      // pointer to memory the child allocated.
      if (write(fds[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) Fail(what, "result pipe");
      // Leaves without running the exit handlers and static destructors copied from the parent.
      std::_Exit(0);
    }
    gChild = pid;
    // The parent must give up its own write end. While it held one, the read below would never see
    // the end of the pipe if the child died without writing, and the harness would hang.
    close(fds[1]);
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&result);
    // The first read blocks for as long as the child works. A read may return part of the result,
    // so the pieces are gathered; end of file or an error leaves `got` short, which the check
    // after the wait treats as a failure.
    while (got < sizeof result) {
      ssize_t n = read(fds[0], bytes + got, sizeof result - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    struct rusage usage;
    // wait4 gives the resource usage of this one child, where getrusage with RUSAGE_CHILDREN would
    // give the largest of all children so far.
    if (wait4(pid, &status, 0, &usage) != pid) Fail("harness", "wait4: %s", std::strerror(errno));
    // Cleared once the child is reaped, because its process id may then be given to an unrelated
    // process that the signal handler must not kill.
    gChild = 0;
    // A run counts only if the child exited normally, with status 0, and delivered the whole
    // result. One failure ends the whole benchmark, not just this row.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != sizeof result) {
      // The parent of `dir` is the base directory of the whole run. It is removed here because
      // Fail ends the process without any cleanup.
      std::filesystem::remove_all(dir.parent_path());
      Fail("harness", "%s failed (%s %d); the run is void", what, WIFEXITED(status) ? "exit status" : "signal",
           WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    }
    maxRssKb = usage.ru_maxrss;
  }
  std::filesystem::remove_all(dir);
  return result;
}

// Runs one workload of one system in `dir` (made here, removed afterwards).
Measured RunOne(const Options& o, const SubjectInfo& s, WorkloadId id, const Workload& w,
                const std::filesystem::path& dir) {
  Measured m{&s, {}, 0};
  const std::string what = std::string(s.name) + " on " + WorkloadName(id);
  // `what` must outlive this call, as only its character pointer is handed on. The lambda captures
  // by reference, which works in the forked child too, since the child has its own copy of the
  // parent's memory.
  m.result = RunInDirectory<RunResult>(o, what.c_str(), dir, m.maxRssKb,
                                       [&] { return RunWorkload(s, id, w, o.markPhases); });
  return m;
}

// How a system counts in the comparison: TARNIX through its classic calls;
// another way of running it (the C++ layer, pread/pwrite); the in-memory
// bound; or a peer, a file-based system, whose best time in a phase is what
// TARNIX is held against.
const char* Role(const SubjectInfo& s) {
  // The exact match comes first. The prefix test includes the hyphen, so only ids of the form
  // "tarnix-..." count as variants.
  if (std::strcmp(s.id, "tarnix") == 0) return "tarnix";
  if (std::strncmp(s.id, "tarnix-", 7) == 0) return "variant";
  if (std::strcmp(s.id, "map") == 0) return "bound";
  return "peer";
}

// The figures of one table as CSV rows, one for each system and phase:
// workload,n,system,name,role,phase,us_per_op (the header line is written
// when the file is opened). bench/plot.py draws the pictures from them.
void WriteCsvRows(std::FILE* csv, WorkloadId id, const Workload& w, const std::vector<Measured>& rows) {
  // A null file means that --csv was not given.
  if (csv == nullptr) return;
  for (const auto& m : rows) {
    for (int p = 0; p < PhaseCount(id); ++p) {
      std::fprintf(csv, "%s,%zu,%s,\"%s\",%s,%s,%.6g\n", WorkloadName(id), w.n, m.subject->id, m.subject->name,
                   Role(*m.subject), Phase(id, p).name, m.result.microsPerOp[p]);
    }
  }
  // Flushed after each table, so the finished rows are kept if the run later ends through _Exit,
  // as it does in Fail and in the signal handler.
  std::fflush(csv);
}

std::string Grouped(std::uint64_t v) {
  std::string digits = std::to_string(v), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the number of digits left is a multiple of three: for 10000
    // that is at i = 2 with 3 left, giving "10,000". The test i > 0 keeps 100000 from starting
    // with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Micros(double us) {
  char text[32];
  // Fewer decimals as the value grows, to keep about the same number of significant digits:
  // 0.1234, 1.234, 12.34, 123.4. The format is chosen before rounding, so 9.9996 prints as
  // "10.000".
  std::snprintf(text, sizeof text, us < 1 ? "%.4f" : us < 10 ? "%.3f" : us < 100 ? "%.2f" : "%.1f", us);
  return text;
}

void PrintTable(WorkloadId id, const Workload& w, const std::vector<Measured>& rows) {
  // The row the ratios are taken against. It stays null when that system was not selected, and
  // every ratio is then printed as "-".
  const Measured* tarnix = nullptr;
  for (const auto& m : rows) {
    if (std::strcmp(m.subject->id, "tarnix") == 0) tarnix = &m;
  }
  const char* title = id == WorkloadId::kW1   ? "W1 index-only"
                      : id == WorkloadId::kW2 ? "W2 keyed records"
                                              : "W3 durable keyed records";
  std::printf("\n### %s, N = %s\n\n", title, Grouped(w.n).c_str());
  std::printf("| system |");
  for (int p = 0; p < PhaseCount(id); ++p) std::printf(" %s µs/op | ratio |", Phase(id, p).name);
  std::printf(" files KB | env files KB | peak RSS +KB | maxrss KB |\n|---|");
  for (int p = 0; p < PhaseCount(id); ++p) std::printf("---:|---:|");
  std::printf("---:|---:|---:|---:|\n");
  for (const auto& m : rows) {
    std::printf("| %s |", m.subject->name);
    for (int p = 0; p < PhaseCount(id); ++p) {
      double us = m.result.microsPerOp[p];
      std::printf(" %s |", Micros(us).c_str());
      // The test on `us` avoids a division by zero. With 2 µs for TARNIX and 4 µs for this system
      // the ratio is 0.50; TARNIX's own row shows 1.00.
      if (tarnix != nullptr && us > 0) {
        std::printf(" %.2f |", tarnix->result.microsPerOp[p] / us);
      } else {
        std::printf(" - |");
      }
    }
    // The difference in resident size is held at 0 or above before the cast, since a negative
    // value would turn into a huge unsigned number.
    std::printf(" %s | %s | %s | %s |\n", Grouped(m.result.dataBytesOnDisk / 1024).c_str(),
                Grouped(m.result.environmentBytesOnDisk / 1024).c_str(),
                Grouped(static_cast<std::uint64_t>(std::max(0L, m.result.peakKb - m.result.rssBeforeKb))).c_str(),
                Grouped(static_cast<std::uint64_t>(m.maxRssKb)).c_str());
  }
  std::fflush(stdout);
}

// The threads figure at one N: for each number of threads, the best of
// o.repeat runs of each phase, as a table and as CSV rows of workload
// "threads", phase "PHASE:T".
void RunThreadsFigure(const Options& o, const Workload& w, const std::filesystem::path& base, std::FILE* csv) {
  std::printf("\n### Threads, each with its own Session doing W1 through the C++ layer, N = %s\n\n",
              Grouped(w.n).c_str());
  std::printf("µs/op is each phase's wall time divided by the operations of all the threads; Mops/s its inverse.\n\n");
  std::printf("| threads |");
  for (int p = 0; p < kThreadPhases; ++p) std::printf(" %s µs/op | Mops/s |", Phase(WorkloadId::kW1, p).name);
  std::printf("\n|---:|");
  for (int p = 0; p < kThreadPhases; ++p) std::printf("---:|---:|");
  std::printf("\n");
  for (int t : o.threads) {
    ThreadsResult best;
    for (int r = 0; r < o.repeat; ++r) {
      auto start = std::chrono::steady_clock::now();
      long maxRss = 0;
      const std::string what = "W1 in " + std::to_string(t) + " threads";
      ThreadsResult got = RunInDirectory<ThreadsResult>(o, what.c_str(), base / ("threads-" + std::to_string(t)),
                                                        maxRss, [&] { return RunThreads(w, t); });
      std::fprintf(stderr, "N=%zu threads %-3d %6.1f s\n", w.n, t,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      for (int p = 0; p < kThreadPhases; ++p) {
        // The first run is taken as it is, so the initial contents of `best` never enter the
        // comparison. Each phase keeps its own minimum, so the figures in one row may come from
        // different runs.
        if (r == 0 || got.microsPerOp[p] < best.microsPerOp[p]) best.microsPerOp[p] = got.microsPerOp[p];
      }
    }
    std::printf("| %d |", t);
    for (int p = 0; p < kThreadPhases; ++p) {
      const double us = best.microsPerOp[p];
      // Operations per microsecond are the same as millions per second, so the inverse needs no
      // scaling: 0.5 µs/op gives 2.00 Mops/s.
      std::printf(" %s | %.2f |", Micros(us).c_str(), us > 0 ? 1.0 / us : 0.0);
      if (csv != nullptr) {
        // The number of threads goes into the phase column, as in "PHASE:4", so these rows fit the
        // same seven columns as those of WriteCsvRows.
        std::fprintf(csv, "threads,%zu,tarnix-cxx,\"TARNIX C++ layer\",variant,%s:%d,%.6g\n", w.n,
                     Phase(WorkloadId::kW1, p).name, t, us);
      }
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  if (csv != nullptr) std::fflush(csv);
}

void PrintPreamble(const Options& o) {
  std::time_t now = std::time(nullptr);
  char date[64];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S %Z", std::localtime(&now));
  struct utsname u;
  uname(&u);
  std::printf("# TARNIX benchmark\n\n");
  std::printf("Run %s on %s %s %s, %ld processors, seed %llu, files under %s", date, u.sysname, u.release, u.machine,
              sysconf(_SC_NPROCESSORS_ONLN), static_cast<unsigned long long>(o.seed), o.baseDir.c_str());
  if (o.repeat > 1) {
    std::printf(", each phase the best of %d runs on fresh files", o.repeat);
  }
  std::printf(".\n\n");
  std::printf(
      "Durability in W1 and W2, the same for every file-based system: each operation's effects are visible to\n"
      "another process when the call returns (written to the file through the operating system, or, for\n"
      "Berkeley DB, into the environment's shared regions that every process of the environment maps);\n"
      "nothing is synced. In W3 each commit makes everything added before it durable before it returns.\n\n");
  std::printf("Systems:\n\n");
  for (const auto* s : o.subjects) std::printf("- %s: %s.\n", s->name, s->settings);
  // The four %zu in this text take the W3 constants in the order listed at the end of the call:
  // the load batch, the count committed singly, the count committed in batches, and the batch
  // size.
  std::printf(
      "\nW1: N distinct 9-byte keys (capital letter, 8 digits) with 24-bit numbers; insert all in random order,\n"
      "look every key up in another random order, one ordered scan (µs per key), delete every other key in\n"
      "key order. W2: N 16-byte records \"key1-key2\", key1 7 bytes, key2 8 bytes; add (per record: the\n"
      "record and both keys, one transaction on the peers; TARNIX: AddKeyRecord and AddKey), scan both\n"
      "indexes reading each record (µs per record read, 2N reads), delete every third record in key2 order\n"
      "(per record: find it through key2, read it, remove key1, key2 and the record, one transaction;\n"
      "TARNIX: GetEqual, DeleteKey, DeleteKeyRecord; µs per record). Afterwards both indexes are scanned and\n"
      "checked on every system. Peers keep W2 as a table of records keyed by record number and one table per\n"
      "index mapping key to record number. W3: records of W2's shape with one index; N records loaded first\n"
      "(committed every %zu, not timed), then %zu added each committed on its own (commit-1) and %zu\n"
      "committed every %zu (commit-100), µs per record added.\n\n"
      "ratio = TARNIX's µs/op divided by the system's: below 1.00 TARNIX is faster. files KB: blocks on disk\n"
      "of the data files after closing; env files KB: Berkeley DB's region and log files. peak RSS +KB: the\n"
      "highest resident set during the run less the resident set at its start (the shared workload arrays),\n"
      "from /proc/self/status VmHWM and VmRSS; pages of a mapped file (LMDB, TARNIX) count as resident.\n"
      "maxrss KB: the process's getrusage ru_maxrss, the workload arrays included.\n",
      kW3LoadBatch, kW3EachCount, kW3BatchedCount, kW3Batch);
}

// Sets up the base directory and signal handlers, then for each N draws one workload and runs
// every selected system on it, workload by workload. Tables go to stdout and progress to stderr,
// so redirecting stdout gives clean Markdown.
int Main(int argc, char** argv) {
  Options o = ParseOptions(argc, argv);
  auto runStart = std::chrono::steady_clock::now();
  std::filesystem::path base = std::filesystem::path(o.baseDir) / "tarnix-bench-XXXXXX";
  std::string baseText = base.string();
  // mkdtemp replaces the X's in place, so it needs a writable string, and `base` is then set again
  // from the result.
  if (mkdtemp(baseText.data()) == nullptr) Fail("harness", "mkdtemp %s: %s", baseText.c_str(), std::strerror(errno));
  base = baseText;
  // The handler works from this plain array, so it has to be filled before the handlers are
  // installed.
  std::snprintf(gBaseDir, sizeof gBaseDir, "%s", baseText.c_str());
  std::signal(SIGINT, RemoveBaseAndExit);
  std::signal(SIGTERM, RemoveBaseAndExit);
  PrintPreamble(o);
  std::FILE* csv = nullptr;
  if (!o.csv.empty()) {
    // Opened once for the whole run, before any system starts, so an unwritable path fails at once
    // instead of after hours of measuring. An existing file is overwritten.
    csv = std::fopen(o.csv.c_str(), "w");
    if (csv == nullptr) Fail("harness", "%s: %s", o.csv.c_str(), std::strerror(errno));
    std::fprintf(csv, "workload,n,system,name,role,phase,us_per_op\n");
  }
  for (std::size_t n : o.sizes) {
    auto drawStart = std::chrono::steady_clock::now();
    // Drawn once for each N and used by every system, so all of them work on the same data. Forked
    // children get it with the parent's memory, and the time to draw it falls outside their
    // measurements.
    Workload w = MakeWorkload(n, o.seed);
    std::fprintf(stderr, "N=%zu: workload drawn in %.1f s\n", n,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - drawStart).count());
    std::printf("\n## N = %s\n", Grouped(n).c_str());
    for (WorkloadId id : o.workloads) {
      std::vector<Measured> rows;
      for (const auto* s : o.subjects) {
        if ((s->workloads & WorkloadBit(id)) == 0) continue;
        for (int r = 0; r < o.repeat; ++r) {
          auto start = std::chrono::steady_clock::now();
          Measured m = RunOne(o, *s, id, w, base / (std::string(s->id) + "-" + WorkloadName(id)));
          std::fprintf(stderr, "N=%zu %s %-22s %6.1f s\n", n, WorkloadName(id), s->name,
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
          // The first run makes the row, and later ones only lower its phase times. The loop
          // covers all kMaxPhases slots; those past PhaseCount are not printed.
          if (r == 0) {
            rows.push_back(m);
            continue;
          }
          Measured& best = rows.back();
          for (int p = 0; p < kMaxPhases; ++p) {
            best.result.microsPerOp[p] = std::min(best.result.microsPerOp[p], m.result.microsPerOp[p]);
          }
        }
      }
      // There are no rows when none of the selected systems runs this workload; no table is
      // printed then, and WriteCsvRows has nothing to write.
      if (!rows.empty()) PrintTable(id, w, rows);
      WriteCsvRows(csv, id, w, rows);
    }
    if (!o.threads.empty()) RunThreadsFigure(o, w, base, csv);
  }
  std::filesystem::remove_all(base);
  // Closing is checked because a write error, such as a full disk, may show up only when the last
  // buffered bytes go out.
  if (csv != nullptr && std::fclose(csv) != 0) Fail("harness", "%s: %s", o.csv.c_str(), std::strerror(errno));
  std::printf("\nWhole run: %.0f s.\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count());
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::Main(argc, argv); }
