// SPDX-License-Identifier: MIT
// Throughput against threads: 1, 2, 4 and 8 threads (or those given), each
// with a tnx::Session and a key file of its own, run W1's phases together
// (N distinct 9-byte keys inserted in a random order, each looked up in
// another random order, one ordered scan, every other key in key order
// erased). A phase starts in every thread at once and ends when the last
// thread is done; its figure is that wall time divided by the operations of
// all threads together. Every thread checks its own answers (every lookup
// finds its number, the scan sees every key in order, the erasures leave
// half), and a failed check ends the run.
//
// Usage: tarnix_threads [--n=N] [--threads=1,2,4,8] [--repeat=R] [--csv=FILE]
// Prints a Markdown table; with --csv appends rows in the benchmark's CSV
// form (bench/plot.py draws them):
//   threads,N,tarnix-cxx,"TARNIX C++ layer",variant,PHASE:T,us_per_op
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <tarnix/tarnix.hpp>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPhases[] = {"insert", "lookup", "scan", "delete"};
constexpr int kPhaseCount = 4;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "tarnix_threads: %s\n", what.c_str());
  std::exit(3);
}

// One thread's keys: distinct, 9 bytes, a capital letter and 8 digits, with
// their numbers; the insertion and lookup orders.
struct Keys {
  std::vector<std::string> sorted;
  std::vector<std::size_t> insertOrder;
  std::vector<std::size_t> lookupOrder;
};

Keys MakeKeys(std::size_t n, unsigned seed) {
  Keys k;
  std::mt19937_64 random(seed);
  std::vector<std::string> keys;
  keys.reserve(n + n / 8);
  while (keys.size() < n + n / 16) {
    char key[16];
    std::snprintf(key, sizeof key, "%c%08u", static_cast<char>('A' + random() % 26),
                  static_cast<unsigned>(random() % 100000000));
    keys.emplace_back(key);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  if (keys.size() < n) Fail("too few distinct keys drawn");
  std::shuffle(keys.begin(), keys.end(), random);
  keys.resize(n);
  std::sort(keys.begin(), keys.end());
  k.sorted = std::move(keys);
  k.insertOrder.resize(n);
  for (std::size_t i = 0; i < n; ++i) k.insertOrder[i] = i;
  k.lookupOrder = k.insertOrder;
  std::shuffle(k.insertOrder.begin(), k.insertOrder.end(), random);
  std::shuffle(k.lookupOrder.begin(), k.lookupOrder.end(), random);
  return k;
}

std::int32_t NumberOf(std::size_t i) { return static_cast<std::int32_t>((i * 2654435761u) & 0xFFFFFF) | 1; }

// The operations a phase does in one thread.
std::size_t OperationsOf(int phase, std::size_t n) { return phase == 3 ? (n + 1) / 2 : n; }

// One phase of one thread, with its checks.
void RunPhase(int phase, tnx::KeyFile& file, const Keys& k) {
  switch (phase) {
    case 0:
      for (std::size_t i : k.insertOrder) {
        if (!file.Insert(k.sorted[i], NumberOf(i))) Fail("an insertion found its key stored");
      }
      break;
    case 1:
      for (std::size_t i : k.lookupOrder) {
        if (file.Find(k.sorted[i]) != NumberOf(i)) Fail("a lookup missed its number");
      }
      break;
    case 2: {
      std::size_t i = 0;
      for (tnx::EntryView e : file.EntryViews()) {
        if (i >= k.sorted.size() || e.key != k.sorted[i] || e.recno != NumberOf(i)) Fail("the scan went wrong");
        ++i;
      }
      if (i != k.sorted.size()) Fail("the scan ended early");
      break;
    }
    case 3:
      for (std::size_t i = 0; i < k.sorted.size(); i += 2) {
        if (!file.Erase(k.sorted[i])) Fail("an erasure missed its key");
      }
      if (file.Size() != static_cast<std::int32_t>(k.sorted.size() / 2)) Fail("the erasures left the wrong count");
      break;
  }
}

// Seconds of each phase for `threads` threads.
std::vector<double> Run(int threads, std::size_t n, const std::string& dir) {
  std::vector<Keys> keys;
  for (int t = 0; t < threads; ++t) keys.push_back(MakeKeys(n, 1000u + static_cast<unsigned>(t)));
  std::vector<double> seconds(kPhaseCount, 0.0);
  // The clock is read as each barrier opens, by the thread that opens it:
  // a thread that is late to be scheduled (the machine may be busy) shifts
  // nothing.
  Clock::time_point start, end;
  auto started = [&start]() noexcept { start = Clock::now(); };
  auto ended = [&end]() noexcept { end = Clock::now(); };
  std::barrier ready(threads + 1, started);
  std::barrier done(threads + 1, ended);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      tnx::Session session(1, 0);
      tnx::KeyFile file =
          tnx::KeyFile::Create(session, dir + "/T" + std::to_string(t) + ".KEY", static_cast<int>(9));
      for (int phase = 0; phase < kPhaseCount; ++phase) {
        ready.arrive_and_wait();
        RunPhase(phase, file, keys[static_cast<std::size_t>(t)]);
        done.arrive_and_wait();
      }
    });
  }
  for (int phase = 0; phase < kPhaseCount; ++phase) {
    ready.arrive_and_wait();
    done.arrive_and_wait();
    seconds[static_cast<std::size_t>(phase)] = std::chrono::duration<double>(end - start).count();
  }
  for (std::thread& w : workers) w.join();
  return seconds;
}

std::vector<int> ParseList(const char* text) {
  std::vector<int> values;
  for (const char* p = text; *p != '\0';) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p || v < 1 || v > 64) Fail(std::string("not a list of thread counts: ") + text);
    values.push_back(static_cast<int>(v));
    p = *end == ',' ? end + 1 : end;
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t n = 100000;
  std::vector<int> threadCounts = {1, 2, 4, 8};
  int repeat = 3;
  std::string csv;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--n=", 0) == 0) {
      n = std::strtoul(arg.c_str() + 4, nullptr, 10);
    } else if (arg.rfind("--threads=", 0) == 0) {
      threadCounts = ParseList(arg.c_str() + 10);
    } else if (arg.rfind("--repeat=", 0) == 0) {
      repeat = std::max(1, std::atoi(arg.c_str() + 9));
    } else if (arg.rfind("--csv=", 0) == 0) {
      csv = arg.substr(6);
    } else {
      std::fprintf(stderr, "usage: tarnix_threads [--n=N] [--threads=1,2,4,8] [--repeat=R] [--csv=FILE]\n");
      return 2;
    }
  }
  if (n < 2 || n > 1000000) Fail("N must be 2 to 1,000,000");

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tarnix-threads-" + std::to_string(getpid()));
  std::printf("### W1 with threads, each with its own Session and key file, N = %zu keys a thread (best of %d)\n\n",
              n, repeat);
  std::printf("| threads | phase | µs/op (all threads) | million ops/s | × one thread |\n|---:|---|---:|---:|---:|\n");
  std::FILE* out = csv.empty() ? nullptr : std::fopen(csv.c_str(), "a");
  if (!csv.empty() && out == nullptr) Fail("cannot write " + csv);
  std::vector<double> single(kPhaseCount, 0.0);
  for (int threads : threadCounts) {
    std::vector<double> best(kPhaseCount, 1e300);
    for (int r = 0; r < repeat; ++r) {
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      const std::vector<double> s = Run(threads, n, dir.string());
      for (int p = 0; p < kPhaseCount; ++p) best[static_cast<std::size_t>(p)] = std::min(best[static_cast<std::size_t>(p)], s[static_cast<std::size_t>(p)]);
    }
    for (int p = 0; p < kPhaseCount; ++p) {
      const double ops = static_cast<double>(OperationsOf(p, n)) * threads;
      const double us = best[static_cast<std::size_t>(p)] * 1e6 / ops;
      if (threads == 1) single[static_cast<std::size_t>(p)] = us;
      const double speedup = single[static_cast<std::size_t>(p)] > 0 ? single[static_cast<std::size_t>(p)] / us : 0;
      std::printf("| %d | %s | %.4f | %.2f | %.2f |\n", threads, kPhases[p], us, 1.0 / us, speedup);
      if (out != nullptr) {
        std::fprintf(out, "threads,%zu,tarnix-cxx,\"TARNIX C++ layer\",variant,%s:%d,%.6f\n", n, kPhases[p], threads,
                     us);
      }
    }
    std::fflush(stdout);
  }
  if (out != nullptr) std::fclose(out);
  std::filesystem::remove_all(dir);
  return 0;
}
