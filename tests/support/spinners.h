// SPDX-License-Identifier: MIT
// Processes that spin until they are stopped: the load under which the kill
// tests' kills land, so that a kill catches a program in the middle of its
// copies as well as between its calls.
#ifndef TARNIX_TESTS_SUPPORT_SPINNERS_H
#define TARNIX_TESTS_SUPPORT_SPINNERS_H

#include <sys/types.h>

#include <vector>

namespace tarnix::testing {

std::vector<pid_t> Spinners(int n);
void StopSpinners(const std::vector<pid_t>& pids);

}  // namespace tarnix::testing

#endif  // TARNIX_TESTS_SUPPORT_SPINNERS_H
