// SPDX-License-Identifier: MIT
#include "tests/support/spinners.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace tarnix::testing {

// Forks children that spin in an endless loop and returns their pids, which StopSpinners needs to
// kill and reap them; a fork that fails adds no pid, so fewer than `n` may come back.
std::vector<pid_t> Spinners(int n) {
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::atomic<unsigned long> spins = 0;
      for (;;) spins.fetch_add(1, std::memory_order_relaxed);
    }
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

void StopSpinners(const std::vector<pid_t>& pids) {
  for (const pid_t pid : pids) {
    kill(pid, SIGKILL);
    // Reaps the killed child, which would otherwise remain a zombie.
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace tarnix::testing
