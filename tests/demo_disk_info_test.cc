// SPDX-License-Identifier: MIT
// The disk lines of the start screen and the fatal-error report, on the
// headless console with the simulated host's drive.
#include <string>

#include <gtest/gtest.h>

#include "demo/demo_state.h"
#include "demo/error_report.h"
#include "demo/headless_console.h"
#include "demo/screen.h"
#include "tests/support/sim_host.h"
#include "tarnix/tarnix.h"

namespace tarnix::demo {
namespace {

class DiskInfoTest : public ::testing::Test {
 protected:
  DiskInfoTest() {
    ResetDemoState();
    host::SetHost(&sim_);
  }
  ~DiskInfoTest() override { host::SetHost(nullptr); }

  host::SimHost sim_;
  HeadlessConsole con_;
};

TEST_F(DiskInfoTest, TwoLinesAboutTheCurrentDrive) {
  const struct {
    host::DiskFigures figures;  // sectors per cluster, free clusters, bytes per sector, total clusters
    const char* first;
    const char* second;
  } cases[] = {
      {{4, 1234, 512, 5678},
       "C: has 2527232 of 11628544 bytes free using 512-byte",
       "sectors and 2K clusters with 1234 of 5678 clusters free"},
      {{1, 10, 512, 20},
       "C: has 5120 of 10240 bytes free using 512-byte",
       "sectors and \xAB K clusters with 10 of 20 clusters free"},
      {{2, 10, 512, 20},
       "C: has 10240 of 20480 bytes free using 512-byte",
       "sectors and 1K clusters with 10 of 20 clusters free"},
      {{64, 60000, 512, 65000},  // 32K clusters, counts above 32767
       "C: has 1966080000 of 2129920000 bytes free using 512-byte",
       "sectors and 32K clusters with 60000 of 65000 clusters free"},
      {{128, 65535, 512, 65535},  // byte totals beyond 32 bits
       "C: has 4294901760 of 4294901760 bytes free using 512-byte",
       "sectors and 64K clusters with 65535 of 65535 clusters free"},
  };
  for (const auto& c : cases) {
    sim_.SetDrive('C', c.figures);
    DrawMainScreen();
    ShowDiskInfo();
    EXPECT_EQ(con_.Text(24, 21, 60), std::string(" ") + c.first + std::string(59 - std::string(c.first).size(), ' '));
    EXPECT_EQ(con_.Text(25, 21, 60), std::string(" ") + c.second + std::string(59 - std::string(c.second).size(), ' '));
    EXPECT_EQ(con_.ReadCell(24, 22).attr, 0x0F);
  }
}

TEST_F(DiskInfoTest, FatalErrorShowsTheStatusBeepsAndQuits) {
  DrawMainScreen();
  // Text left on row 25 by an earlier status stays right of the message.
  con_.Locate(25, 22);
  con_.Write(std::string(59, '#'));
  const long start = con_.Seconds();
  try {
    ReportFatalError(219);
    FAIL() << "the program went on";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.exitCode, 1);
  }
  EXPECT_EQ(con_.Bells(), 1);
  EXPECT_GE(con_.Seconds() - start, 4);
  // Three line feeds on the bottom row moved the screen up three lines: the
  // error line, the quitting message on a line of its own, an empty line.
  EXPECT_EQ(con_.RowText(22), con_.Text(22, 1, 21) + "TARNIX error: 219 " + std::string(41, '#'));
  EXPECT_EQ(con_.Text(23, 21, 60), " This demo has met with fatal error 219 and is quitting." + std::string(4, ' '));
  EXPECT_EQ(con_.RowText(24), "");
  EXPECT_EQ(con_.RowText(25), "");
  EXPECT_EQ(con_.ReadCell(23, 22).attr, 0x0F);
  EXPECT_EQ(con_.Text(2, 1, 16), "   About TARNIX ");  // row 5 of the menu, moved up
}

}  // namespace
}  // namespace tarnix::demo
