// SPDX-License-Identifier: MIT
// The threads figure: T threads at once, each with a Session and a key file
// of its own, each doing W1 (the same keys, orders and checks as the W1 of
// the tables) through the C++ layer. Each phase starts in every thread at
// once (a barrier) and is timed from that start until the last thread ends
// it; its figure is that wall time divided by the operations of all the
// threads together, so 1 / figure is the throughput, in millions of
// operations a second.
#include "bench/threads.h"

#include <barrier>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/subject.h"
#include "tarnix/tarnix.hpp"

namespace bench {
namespace {

constexpr const char* kName = "TARNIX threads";

void Expect(bool ok, const char* what) {
  if (!ok) Fail(kName, "%s did not give what it should", what);
}

// One thread's W1 on its own file; `phase` is called around each phase.
template <typename Phase>
void ThreadW1(const Workload& w, int thread, Phase&& phase) {
  tnx::Session session(1, 1);
  tnx::KeyFile file = tnx::KeyFile::Create(session, "T" + std::to_string(thread) + ".KEY",
                                           static_cast<int>(kW1KeyLength));
  phase([&] {
    for (std::uint32_t i : w.w1InsertOrder) {
      Expect(file.Insert(w.W1Key(i), static_cast<std::int32_t>(w.w1Values[i])), "Insert");
    }
  });
  std::uint64_t sum = 0;
  phase([&] {
    for (std::uint32_t i : w.w1LookupOrder) {
      const std::optional<std::int32_t> value = file.Find(w.W1Key(i));
      Expect(value && static_cast<std::uint32_t>(*value) == w.w1Values[i], "Find");
      sum += static_cast<std::uint32_t>(*value);
    }
  });
  Expect(sum == w.w1LookupSum, "the lookups' sum");
  Digest scan;
  phase([&] {
    for (tnx::EntryView e : file.EntryViews()) scan.AddItem(e.key, static_cast<std::uint32_t>(e.recno));
  });
  Expect(scan == w.w1Scan, "the scan");
  phase([&] {
    for (std::uint32_t i : w.w1DeleteOrder) Expect(file.Erase(w.W1Key(i)), "Erase");
  });
  file.Close();
}

}  // namespace

ThreadsResult RunThreads(const Workload& w, int threads) {
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> starts(kThreadPhases), ends(kThreadPhases);
  int phase = 0;  // the phase the threads are at; moved on by the barrier's completion
  // Twice a phase: all threads at its start, then all at its end.
  bool atStart = true;
  auto step = [&]() noexcept {
    if (atStart) {
      starts[static_cast<std::size_t>(phase)] = Clock::now();
    } else {
      ends[static_cast<std::size_t>(phase)] = Clock::now();
      ++phase;
    }
    atStart = !atStart;
  };
  std::barrier sync(threads, step);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      ThreadW1(w, t, [&](auto&& body) {
        sync.arrive_and_wait();
        body();
        sync.arrive_and_wait();
      });
    });
  }
  for (std::thread& t : running) t.join();
  ThreadsResult r;
  const std::uint64_t operations[kThreadPhases] = {w.n, w.n, w.n, w.w1DeleteOrder.size()};
  for (int p = 0; p < kThreadPhases; ++p) {
    const double micros =
        std::chrono::duration<double, std::micro>(ends[static_cast<std::size_t>(p)] - starts[static_cast<std::size_t>(p)])
            .count();
    r.microsPerOp[p] = micros / static_cast<double>(operations[p] * static_cast<std::uint64_t>(threads));
  }
  return r;
}

}  // namespace bench
