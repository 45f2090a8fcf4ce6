// SPDX-License-Identifier: MIT
// The two pieces that write into the status area besides the steps: the
// disk lines of the start screen and the report of a library status that a
// step does not expect.
#ifndef TARNIX_DEMO_ERROR_REPORT_H
#define TARNIX_DEMO_ERROR_REPORT_H

#include <cstdint>

namespace tarnix::demo {

// Two lines about the current drive, from the cursor (row 24, column 22)
// and from row 25, column 22: free and total bytes, sector and cluster size,
// free and total clusters.
void ShowDiskInfo();

// Shows the status on row 25, beeps, pauses, writes the quitting message on
// a line of its own and ends the program (exit code 1). Files are not
// closed here; callers that must close files do so first.
[[noreturn]] void ReportFatalError(std::int16_t status);

}  // namespace tarnix::demo

#endif  // TARNIX_DEMO_ERROR_REPORT_H
