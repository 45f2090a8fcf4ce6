// SPDX-License-Identifier: MIT
// The library's host query calls: FileExists, CurrentDrive, DiskFreeSpace,
// DosVersion and SystemFileCount, on the real host and on the simulated one.
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/sim_host.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tests/support/temp_dir.h"

namespace tarnix {
namespace {

using host::DiskFigures;
using host::SimHost;

// Each test starts in a temporary directory holding one small file and one subdirectory, so
// relative paths such as KEYONE.I resolve without touching real data.
class HostQueries : public tarnix::testing::InTempDir {
 protected:
  void SetUp() override {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a query looks for it.
    std::ofstream("KEYONE.I") << "*";
    std::filesystem::create_directory("SUBDIR");
  }
};

TEST_F(HostQueries, FileExistsAnswersForEveryKindOfEntry) {
  // Maps drive D to SUBDIR. The variable outlives this test within the process, so a test that
  // needs D to be missing has to unset it first.
  setenv("TARNIX_DRIVES", ("D=" + dir_.path() + "/SUBDIR").c_str(), 1);
  std::ofstream("SUBDIR/DATA.II") << "S";
  struct Case {
    std::string path;
    std::int16_t expected;
  };
  // The answer is -1 for found, directories included, and 0 for not found. DATA.II exists only in
  // SUBDIR, so the two D: rows pass only through the mapping, in either letter case. The last path
  // is built with an explicit length of 13 (8 name bytes, the zero, 4 more) because a plain
  // literal would stop at the zero.
  const Case cases[] = {
      {"KEYONE.I", -1},   {"SUBDIR", -1},         {"MISSING.I", 0},  {"", 0},
      {"C:KEYONE.I", -1}, {"D:DATA.II", -1},      {"d:DATA.II", -1}, {"Q:KEYONE.I", 0},
      {"NODIR/X", 0},     {std::string("KEYONE.I\0junk", 13), -1},  // the zero byte ends the path
  };
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.path), c.expected) << c.path;
}

TEST_F(HostQueries, FileExistsLeavesThePathAndAZeroByteInThePathBuffer) {
  // A filler that appears in no expected result, so a byte the call fails to overwrite shows up.
  // The 8 name bytes and the zero leave 55 of the 64 bytes to be spaces.
  DefaultLibrary().pathBuffer.fill('#');
  FileExists("KEYONE.I");
  const std::string expected = std::string("KEYONE.I") + '\0' + std::string(64 - 9, ' ');
  EXPECT_EQ(std::string(DefaultLibrary().pathBuffer.begin(), DefaultLibrary().pathBuffer.end()), expected);

  // 63 bytes fit with their zero byte; a longer path keeps 63 and is still
  // answered for the whole of it.
  const std::string name63(63, 'n');
  std::ofstream(name63) << "x";
  EXPECT_EQ(FileExists(name63), -1);
  EXPECT_EQ(DefaultLibrary().pathBuffer[62], 'n');
  EXPECT_EQ(DefaultLibrary().pathBuffer[63], 0);
  const std::string name70(70, 'n');
  // The first 63 bytes of this name are exactly the file created above, so a lookup of the
  // shortened buffer would wrongly answer -1.
  EXPECT_EQ(FileExists(name70), 0);
  std::ofstream(name70) << "x";
  EXPECT_EQ(FileExists(name70), -1);
  EXPECT_EQ(DefaultLibrary().pathBuffer[63], 0);
}

TEST_F(HostQueries, CurrentDriveIsCAndVersionIsFiveOnThePosixHost) {
  EXPECT_EQ(CurrentDrive(), 67);
  EXPECT_EQ(DosVersion(), 500);
  struct rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  // The count is a signed 16-bit value, hence the cap: a limit of 40000 cast without it would come
  // out as -25536.
  const rlim_t expected = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 32767 ? 32767 : limit.rlim_cur;
  EXPECT_EQ(SystemFileCount(), static_cast<std::int16_t>(expected));
}

// The starting values are all different and act as markers: a field that still holds its own after
// a query was not written.
struct Figures {
  std::uint16_t freeclusters = 1111, totalclusters = 2222, bytespersector = 3333, sectorspercluster = 4444;
  std::int32_t freebytes = 5555;
};

Figures Query(const std::string& drive) {
  Figures f;
  DiskFreeSpace(drive, f.freeclusters, f.totalclusters, f.bytespersector, f.sectorspercluster, f.freebytes);
  return f;
}

TEST_F(HostQueries, DiskFreeSpaceOfTheRealCurrentDrive) {
  const Figures at = Query("@");
  EXPECT_EQ(at.bytespersector, 512);
  EXPECT_GT(at.sectorspercluster, 0);
  EXPECT_LE(at.freeclusters, at.totalclusters);
  // The leading 32-bit unsigned factor keeps the whole product unsigned.
  EXPECT_EQ(static_cast<std::uint32_t>(at.freebytes),
            std::uint32_t{at.sectorspercluster} * at.freeclusters * at.bytespersector);
  EXPECT_GE(at.freebytes, 0);
  // "C", "c" and an empty string name the same drive.
  for (const char* drive : {"C", "c", "C:\\KEYONE.I", ""}) {
    // Free clusters are not compared, since other programs may change the free space between two
    // queries.
    const Figures same = Query(drive);
    EXPECT_EQ(same.sectorspercluster, at.sectorspercluster) << drive;
    EXPECT_EQ(same.totalclusters, at.totalclusters) << drive;
  }
}

TEST_F(HostQueries, DiskFreeSpaceOfAMissingDriveSetsOnlyFreeBytes) {
  // Without this, a D mapping left by an earlier test would make "D:DATA.II" name an existing
  // drive.
  unsetenv("TARNIX_DRIVES");
  for (const char* drive : {"q", "Q", "A", "D:DATA.II", "1", "[", "\xC4"}) {
    const Figures f = Query(drive);
    EXPECT_EQ(f.freebytes, -1) << drive;
    EXPECT_EQ(f.freeclusters, 1111) << drive;
    EXPECT_EQ(f.totalclusters, 2222) << drive;
    EXPECT_EQ(f.bytespersector, 3333) << drive;
    EXPECT_EQ(f.sectorspercluster, 4444) << drive;
  }
}

TEST_F(HostQueries, SimulatedDrivesReportTheirFiguresAndStayPositiveWhenLarge) {
  SimHost sim;
  host::SetHost(&sim);
  // The figures are, in order, sectors per cluster, free clusters, bytes per sector and total
  // clusters.
  sim.SetDrive('Q', DiskFigures{64, 40000, 512, 65535});
  sim.SetDrive('D', DiskFigures{4, 1234, 512, 5678});

  Figures q = Query("q");
  EXPECT_EQ(q.sectorspercluster, 64);
  EXPECT_EQ(q.freeclusters, 40000);  // above 32767, still unsigned
  EXPECT_EQ(q.bytespersector, 512);
  EXPECT_EQ(q.totalclusters, 65535);
  EXPECT_EQ(q.freebytes, 1310720000);

  // The largest figures the POSIX host ever reports.
  sim.SetDrive('Q', DiskFigures{64, 65535, 512, 65535});
  // 64 * 65535 * 512 is 32767 below the largest signed 32-bit value, so the result stays positive.
  EXPECT_EQ(Query("Q").freebytes, 2147450880);

  // "@" follows the current drive.
  EXPECT_EQ(Query("@").freeclusters, 60000);
  sim.SetCurrentDrive('D');
  EXPECT_EQ(CurrentDrive(), 68);
  const Figures d = Query("@");
  EXPECT_EQ(d.freeclusters, 1234);
  EXPECT_EQ(d.freebytes, 4 * 1234 * 512);

  sim.SetVersion(211);
  EXPECT_EQ(DosVersion(), 211);
  // The simulated host is a local object, so it is uninstalled before it goes out of scope; the
  // version then reads 500 again, no longer the simulated 211.
  host::SetHost(nullptr);
  EXPECT_EQ(DosVersion(), 500);
}

}  // namespace
}  // namespace tarnix
