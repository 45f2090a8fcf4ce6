// SPDX-License-Identifier: MIT
// The status of the tnx::Error a piece of code throws, for tests of the
// C++ layer that compare it in a table or an EXPECT_EQ.
#ifndef TARNIX_TESTS_SUPPORT_STATUS_THROWN_H
#define TARNIX_TESTS_SUPPORT_STATUS_THROWN_H

#include <tarnix/tarnix.hpp>

namespace tarnix::testing {

// Runs `body` and returns the status of the tnx::Error it throws (-1 when
// it throws none).
template <typename Body>
int StatusThrown(Body body) {
  try {
    body();
  } catch (const tnx::Error& e) {
    return e.status();
  }
  return -1;
}

}  // namespace tarnix::testing

#endif  // TARNIX_TESTS_SUPPORT_STATUS_THROWN_H
